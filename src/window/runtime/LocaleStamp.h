#pragma once
// The local date and time as the user's locale writes them, for log stamps.
//
// The date is the locale's short date, a two-digit year widened to four. The
// time is built from its parts, read from the locale's long time format as
// tokens (quoted text respected): the hours, padded only where the format
// pads them; the locale's time separator (the punctuation between hours and
// minutes in that format; ':' where there is none, or words such as "h"
// stand there instead); two-digit minutes and
// seconds; and on a 12-hour clock the locale's AM/PM text on the side the
// format puts it, joined by a plain blank where the format has any kind of
// space there (none where it has none). Zones, quoted words and other text of the format are left out.
// Digits and designators are the locale's own characters.
// Example, en_US: "6/29/2013 7:11:52 PM".
//
// The locale comes from LC_ALL / LC_TIME / LANG through QLocale::system().

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace base {

QString LocaleDateTimeText(const QDateTime& When, const QLocale& Locale);

// The same from given formats (Qt's date and time format syntax), for locales
// whose data this Qt lacks.
QString LocaleDateTimeText(const QDateTime& When, const QLocale& Locale, const QString& ShortDateFormat,
                           const QString& LongTimeFormat);

// One reading of the local clock in the system locale.
QString NowText();

} // namespace base
