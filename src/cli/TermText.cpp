#include "TermText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at the front of Text, or 0; its
// code point in Code.
std::size_t Utf8Length(std::string_view Text, std::uint32_t& Code)
{
    // Read as unsigned, since a plain char may be negative from 0x80 up and would spoil the
    // comparisons. Text must not be empty, as its first byte is read before any check of its size;
    // Escape's loop condition keeps that.
    const auto B = [&Text](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char First = B(0);
    std::size_t Length = 0;
    std::uint32_t Min = 0;
    if (First < 0x80) {
        Code = First;
        return 1;
    }
    // The first byte's high bits give the length and its low bits the start of the code point. Min
    // is the least value that needs this length, for the overlong check below: C0 80 decodes to 0,
    // under 0x80, and is refused.
    if ((First & 0xE0) == 0xC0) {
        Length = 2;
        Code = First & 0x1F;
        Min = 0x80;
    } else if ((First & 0xF0) == 0xE0) {
        Length = 3;
        Code = First & 0x0F;
        Min = 0x800;
    } else if ((First & 0xF8) == 0xF0) {
        Length = 4;
        Code = First & 0x07;
        Min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not valid.
    if (Text.size() < Length)
        return 0;
    for (std::size_t I = 1; I < Length; ++I) {
        if ((B(I) & 0xC0) != 0x80)
            return 0;
        // Each further byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        Code = (Code << 6) | (B(I) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not valid.
    if (Code < Min || (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF)
        return 0;
    return Length;
}

// Format must take exactly one unsigned. The result is cut at 15 characters, more than the escapes
// here need.
std::string Hex(const char* Format, unsigned Value)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, Format, Value);
    return Text;
}

// Text with each valid UTF-8 character as Each writes it to Out (given its
// code point, its bytes and the text after it), and each byte that is not
// part of valid UTF-8 in BadByte's form.
template <typename TEach>
std::string Escape(std::string_view Text, const char* BadByte, TEach Each)
{
    std::string Out;
    for (std::size_t I = 0; I < Text.size();) {
        std::uint32_t Code = 0;
        const std::size_t N = Utf8Length(Text.substr(I), Code);
        if (N == 0) {
            // Only one byte is passed over, so that decoding starts afresh at the next: E2
            // followed by "A" gives \xe2 and then a plain A.
            Out += Hex(BadByte, static_cast<unsigned char>(Text[I]));
            ++I;
            continue;
        }
        Each(Out, Code, Text.substr(I, N), Text.substr(I + N));
        I += N;
    }
    return Out;
}

} // namespace

std::string TerminalText(std::string_view Text)
{
    return Escape(Text, "\\x%02x",
                  [](std::string& Out, std::uint32_t Code, std::string_view Char, std::string_view Rest) {
                      if (Code == '\\')
                          Out += BackslashText(Rest);
                      else if (Code == '\n')
                          Out += "\\n";
                      else if (Code == '\t')
                          Out += "\\t";
                      else if (Code == '\r')
                          Out += "\\r";
                      else if (Code == 0x1B)
                          Out += "\\e";
                      else if (Code < 0x20 || Code == 0x7F)
                          Out += Hex("\\x%02x", Code);
                      else if (Code >= 0x80 && Code <= 0x9F)
                          Out += Hex("\\u%04x", Code);
                      else
                          Out += Char;
                  });
}

void SayLine(FILE* To, std::string_view Text)
{
    // The line end is added after the escaping, or it would be escaped too; line feeds within Text
    // have become \n by then.
    const std::string Line = TerminalText(Text) + "\n";
    std::fwrite(Line.data(), 1, Line.size(), To);
}

void SayLines(FILE* To, std::string_view Lines)
{
    for (std::size_t At = 0, End = 0; At < Lines.size(); At = End + 1) {
        End = std::min(Lines.find('\n', At), Lines.size());
        SayLine(To, Lines.substr(At, End - At));
    }
}

namespace {

// What XML and HTML text part in: HTML references the apostrophe and shows
// CR, DEL and the C1 controls as bytes; XML references CR and cannot carry
// U+FFFE and U+FFFF.
struct TMarkup {
    bool Apostrophe = false;
    bool CarriageReturn = false;
    bool DelAndC1 = false;
    bool NonCharacters = false;
};

std::string MarkupText(std::string_view Text, const TMarkup& M)
{
    return Escape(
        Text, "\\x%02x",
        [&M](std::string& Out, std::uint32_t Code, std::string_view Char, std::string_view /*Rest*/) {
            switch (Code) {
            case '&': Out += "&amp;"; return;
            case '<': Out += "&lt;"; return;
            case '>': Out += "&gt;"; return;
            case '"': Out += "&quot;"; return;
            case '\t': Out += "&#9;"; return;
            case '\n': Out += "&#10;"; return;
            case '\'': Out += M.Apostrophe ? std::string_view("&#39;") : Char; return;
            case '\r':
                if (M.CarriageReturn) {
                    Out += "&#13;";
                    return;
                }
                break;
            default: break;
            }
            if (Code < 0x20 || (M.DelAndC1 && Code >= 0x7F && Code < 0xA0))
                Out += Hex("\\x%02x", Code);
            else if (M.NonCharacters && (Code == 0xFFFE || Code == 0xFFFF))
                Out += Hex("\\u%04x", Code);
            else
                Out += Char;
        });
}

} // namespace

std::string XmlText(std::string_view Text)
{
    TMarkup Xml;
    Xml.CarriageReturn = true;
    Xml.NonCharacters = true;
    return MarkupText(Text, Xml);
}

std::string HtmlText(std::string_view Text)
{
    TMarkup Html;
    Html.Apostrophe = true;
    Html.DelAndC1 = true;
    return MarkupText(Text, Html);
}
