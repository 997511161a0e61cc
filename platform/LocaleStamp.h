#pragma once
// The local date and time as the user's locale writes them, for log stamps:
// the locale's short date (a two-digit year widened to four) and the time as
// hours, minutes and seconds joined by the locale's separator, minutes and
// seconds with two digits, hours padded only where the locale pads them, and
// the AM/PM designator where the locale uses a 12-hour clock, on the side the
// locale puts it. Example, en_US: "6/29/2013 7:11:52 PM".
//
// The locale comes from LC_ALL / LC_TIME / LANG through QLocale::system().

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace platform {

QString LocaleDateTimeText(const QDateTime& When, const QLocale& Locale);

// One reading of the local clock in the system locale.
QString NowText();

} // namespace platform
