#include "LocaleStamp.h"

#include "base/LogStamp.h"

#include <vector>

namespace base {
namespace {

struct TToken {
    enum class TKind { Literal, Hour, Minute, Second, AmPm, Other } Kind;
    QString Text; // the literal's characters, or the field's pattern letters
    bool Quoted = false;
};

bool IsPatternLetter(QChar C) { return C.isLetter() && C.unicode() < 0x80; }

// Qt's format as fields and literal text; quoted text is literal, '' a quote.
std::vector<TToken> Tokens(const QString& Format)
{
    std::vector<TToken> Out;
    const auto Literal = [&Out](const QString& Text) {
        if (!Out.empty() && Out.back().Kind == TToken::TKind::Literal && !Out.back().Quoted)
            Out.back().Text += Text;
        else
            Out.push_back({TToken::TKind::Literal, Text});
    };
    for (qsizetype I = 0; I < Format.size();) {
        const QChar C = Format[I];
        if (C == QLatin1Char('\'')) {
            if (I + 1 < Format.size() && Format[I + 1] == QLatin1Char('\'')) {
                Literal(QStringLiteral("'"));
                I += 2;
                continue;
            }
            QString Quoted;
            qsizetype J = I + 1;
            for (; J < Format.size(); ++J) {
                if (Format[J] == QLatin1Char('\'')) {
                    if (J + 1 < Format.size() && Format[J + 1] == QLatin1Char('\'')) {
                        Quoted += QLatin1Char('\'');
                        ++J;
                        continue;
                    }
                    break;
                }
                Quoted += Format[J];
            }
            // Quoted words are kept apart from the unquoted text around them.
            Out.push_back({TToken::TKind::Literal, Quoted, true});
            I = J + 1;
            continue;
        }
        if (!IsPatternLetter(C)) {
            Literal(QString(C));
            ++I;
            continue;
        }
        qsizetype J = I;
        const QChar Lower = C.toLower();
        if (Lower == QLatin1Char('a')) {
            // a, A, ap, AP, aP, Ap
            J = I + 1;
            if (J < Format.size() && Format[J].toLower() == QLatin1Char('p'))
                ++J;
        } else {
            while (J < Format.size() && Format[J] == C)
                ++J;
        }
        const QString Pattern = Format.mid(I, J - I);
        TToken::TKind Kind = TToken::TKind::Other;
        if (Lower == QLatin1Char('h'))
            Kind = TToken::TKind::Hour;
        else if (C == QLatin1Char('m'))
            Kind = TToken::TKind::Minute;
        else if (C == QLatin1Char('s'))
            Kind = TToken::TKind::Second;
        else if (Lower == QLatin1Char('a') || Lower == QLatin1Char('b'))
            Kind = TToken::TKind::AmPm; // b and B, CLDR's day periods, as AM/PM
        Out.push_back({Kind, Pattern});
        I = J;
    }
    return Out;
}

std::ptrdiff_t Find(const std::vector<TToken>& Tokens, TToken::TKind Kind)
{
    for (std::size_t I = 0; I < Tokens.size(); ++I)
        if (Tokens[I].Kind == Kind)
            return static_cast<std::ptrdiff_t>(I);
    return -1;
}

// The unquoted text between two tokens, and whether a quoted word or another
// field came in between.
QString Between(const std::vector<TToken>& Tokens, std::ptrdiff_t From, std::ptrdiff_t To, bool& Interrupted)
{
    QString Text;
    Interrupted = false;
    for (std::ptrdiff_t I = From + 1; I < To; ++I) {
        const TToken& T = Tokens[static_cast<std::size_t>(I)];
        if (T.Kind == TToken::TKind::Literal && !T.Quoted)
            Text += T.Text;
        else
            Interrupted = true;
    }
    return Text;
}

// The joiner between the time and its designator: one plain blank for each
// space-like character there. Newer CLDR data joins English AM/PM with a
// narrow no-break space, but a stamp reads "7:11:52 PM" as on every Windows.
QString Blanks(const QString& Text)
{
    QString Out;
    for (const QChar C : Text)
        if (C.isSpace())
            Out += QLatin1Char(' ');
    return Out;
}

// The separator in the text between hours and minutes: its punctuation.
// Words there ("h", "시", "時") are units, not a separator.
QString Punctuation(const QString& Text, bool& Words)
{
    QString Out;
    for (const QChar C : Text) {
        if (C.isLetter())
            Words = true;
        else if (!C.isSpace())
            Out += C;
    }
    return Out;
}

QString Number(const QLocale& Locale, int Value, bool TwoDigits)
{
    QString Text = Locale.toString(Value);
    if (TwoDigits && Value < 10)
        Text.prepend(Locale.zeroDigit());
    return Text;
}

QString TimeText(const QTime& Time, const QLocale& Locale, const QString& Format)
{
    const std::vector<TToken> T = Tokens(Format);
    const std::ptrdiff_t Hour = Find(T, TToken::TKind::Hour);
    const std::ptrdiff_t Minute = Find(T, TToken::TKind::Minute);
    const std::ptrdiff_t Second = Find(T, TToken::TKind::Second);
    const std::ptrdiff_t AmPm = Find(T, TToken::TKind::AmPm);

    bool Interrupted = false;
    QString Separator;
    if (Hour >= 0 && Minute > Hour)
        Separator = Punctuation(Between(T, Hour, Minute, Interrupted), Interrupted);
    if (Separator.isEmpty() || Interrupted)
        Separator = QStringLiteral(":");

    const bool TwelveHour
        = AmPm >= 0 && Hour >= 0 && T[static_cast<std::size_t>(Hour)].Text[0] == QLatin1Char('h');
    const bool PadHour = Hour >= 0 && T[static_cast<std::size_t>(Hour)].Text.size() >= 2;
    int H = Time.hour();
    if (TwelveHour)
        H = H % 12 == 0 ? 12 : H % 12;
    QString Text = Number(Locale, H, PadHour) + Separator + Number(Locale, Time.minute(), true) + Separator
                 + Number(Locale, Time.second(), true);
    if (!TwelveHour)
        return Text;
    const QString Designator = Time.hour() < 12 ? Locale.amText() : Locale.pmText();
    if (AmPm < Hour) {
        const QString Join = Blanks(Between(T, AmPm, Hour, Interrupted));
        return Designator + Join + Text;
    }
    const std::ptrdiff_t Last = Second >= 0 ? Second : (Minute >= 0 ? Minute : Hour);
    const QString Join = Blanks(Between(T, Last, AmPm, Interrupted));
    return Text + Join + Designator;
}

// The short date format with a two-digit year, outside quotes, widened to four.
QString FourDigitYear(const QString& Format)
{
    QString Out;
    bool Quoted = false;
    for (qsizetype I = 0; I < Format.size();) {
        const QChar C = Format[I];
        if (C == QLatin1Char('\'')) {
            Quoted = !Quoted;
            Out += C;
            ++I;
            continue;
        }
        if (!Quoted && C == QLatin1Char('y')) {
            qsizetype J = I;
            while (J < Format.size() && Format[J] == QLatin1Char('y'))
                ++J;
            Out += J - I == 2 ? QStringLiteral("yyyy") : Format.mid(I, J - I);
            I = J;
            continue;
        }
        Out += C;
        ++I;
    }
    return Out;
}

} // namespace

QString LocaleDateTimeText(const QDateTime& When, const QLocale& Locale, const QString& ShortDateFormat,
                           const QString& LongTimeFormat)
{
    return Locale.toString(When.date(), FourDigitYear(ShortDateFormat)) + QLatin1Char(' ')
         + TimeText(When.time(), Locale, LongTimeFormat);
}

QString LocaleDateTimeText(const QDateTime& When, const QLocale& Locale)
{
    // The C locale names no order people read alike: ISO 8601, as the companion writes it there.
    if (Locale.language() == QLocale::C)
        return When.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return LocaleDateTimeText(When, Locale, Locale.dateFormat(QLocale::ShortFormat),
                              Locale.timeFormat(QLocale::LongFormat));
}

QString NowText() { return LocaleDateTimeText(QDateTime::currentDateTime(), QLocale::system()); }

std::string LogStamp() { return "[" + NowText().toStdString() + "] "; }

} // namespace base
