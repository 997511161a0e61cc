#include "LocaleStamp.h"

#include <QRegularExpression>

namespace platform {
namespace {

// The short date format with its year, if it has only two digits, widened to four.
QString DateFormat(const QLocale& Locale)
{
    QString Format = Locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression TwoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    Format.replace(TwoDigitYear, QStringLiteral("yyyy"));
    return Format;
}

// The locale's long time format without its time zone: hours, minutes,
// seconds and, on a 12-hour clock, the designator where the locale puts it.
QString TimeFormat(const QLocale& Locale)
{
    QString Format = Locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression Zone(QStringLiteral("\\s*\\(?t+\\)?\\s*"));
    Format.replace(Zone, QStringLiteral(" "));
    Format = Format.trimmed();
    // Minutes and seconds always take two digits.
    static const QRegularExpression Minutes(QStringLiteral("(?<!m)m(?!m)"));
    static const QRegularExpression Seconds(QStringLiteral("(?<!s)s(?!s)"));
    Format.replace(Minutes, QStringLiteral("mm"));
    Format.replace(Seconds, QStringLiteral("ss"));
    return Format;
}

} // namespace

QString LocaleDateTimeText(const QDateTime& When, const QLocale& Locale)
{
    return Locale.toString(When.date(), DateFormat(Locale)) + QLatin1Char(' ')
         + Locale.toString(When.time(), TimeFormat(Locale));
}

QString NowText() { return LocaleDateTimeText(QDateTime::currentDateTime(), QLocale::system()); }

} // namespace platform
