// The report writers on arbitrary bytes: a JSON string is valid UTF-8 and
// decodes back to the bytes given where they were UTF-8, with U+FFFD where
// they were not, and never throws; HTML text has no markup character, control
// character or invalid byte raw; XML text is valid UTF-8 of XML characters only, its
// markup always escaped, and (for text without a backslash, which it keeps
// as it is) reads back to the bytes given.

#include "cli/Json.h"
#include "cli/TermText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>

namespace {

[[noreturn]] void Fail() { std::abort(); }

std::string Utf8(std::uint32_t Code)
{
    std::string Out;
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
    return Out;
}

// Decodes Text as strict UTF-8 into code points; nothing when it is not.
std::optional<std::u32string> Decode(const std::string& Text)
{
    std::u32string Out;
    for (std::size_t I = 0; I < Text.size();) {
        const auto B = static_cast<unsigned char>(Text[I]);
        const std::size_t Length = B < 0x80              ? 1
                                 : B >= 0xC2 && B < 0xE0 ? 2
                                 : B >= 0xE0 && B < 0xF0 ? 3
                                 : B >= 0xF0 && B < 0xF5 ? 4
                                                         : 0;
        if (Length == 0 || I + Length > Text.size())
            return std::nullopt;
        std::uint32_t Code = Length == 1 ? B : B & (0x7F >> Length);
        for (std::size_t K = 1; K < Length; ++K) {
            const auto C = static_cast<unsigned char>(Text[I + K]);
            if ((C & 0xC0) != 0x80)
                return std::nullopt;
            Code = (Code << 6) | (C & 0x3F);
        }
        // Re-encoding must give the same bytes: no overlong forms, no surrogates.
        if ((Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF || Utf8(Code) != Text.substr(I, Length))
            return std::nullopt;
        Out += static_cast<char32_t>(Code);
        I += Length;
    }
    return Out;
}

unsigned HexDigits(const std::string& Text, std::size_t At, std::size_t Count)
{
    if (At + Count > Text.size())
        Fail();
    unsigned Value = 0;
    for (std::size_t K = 0; K < Count; ++K) {
        const char C = Text[At + K];
        const int D = C >= '0' && C <= '9' ? C - '0'
                    : C >= 'a' && C <= 'f' ? C - 'a' + 10
                    : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                           : -1;
        if (D < 0)
            Fail();
        Value = Value * 16 + static_cast<unsigned>(D);
    }
    return Value;
}

// A JSON string as a reader would take it.
std::string JsonBytes(const std::string& Json)
{
    if (Json.size() < 2 || Json.front() != '"' || Json.back() != '"' || !Decode(Json))
        Fail();
    std::string Out;
    for (std::size_t I = 1; I + 1 < Json.size(); ++I) {
        const auto C = static_cast<unsigned char>(Json[I]);
        if (C < 0x20 || C == '"')
            Fail();
        if (C != '\\') {
            Out += static_cast<char>(C);
            continue;
        }
        const char E = Json[++I];
        if (E == '"' || E == '\\' || E == '/')
            Out += E;
        else if (E == 'n')
            Out += '\n';
        else if (E == 't')
            Out += '\t';
        else if (E == 'r')
            Out += '\r';
        else if (E == 'b')
            Out += '\b';
        else if (E == 'f')
            Out += '\f';
        else if (E == 'u') {
            const unsigned Code = HexDigits(Json, I + 1, 4);
            I += 4;
            if (Code >= 0xD800 && Code <= 0xDFFF)
                Fail();
            else
                Out += Utf8(Code);
        } else {
            Fail();
        }
    }
    return Out;
}

bool XmlChar(char32_t C)
{
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD)
        || (C >= 0x10000 && C <= 0x10FFFF);
}

// XML text as a parser sees it: UTF-8 of XML characters, no markup left raw.
// Markup text: valid UTF-8 of characters Allowed takes, no markup
// character raw, and every & the start of one of References.
template <typename TAllowed>
void CheckMarkup(const std::string& Markup, TAllowed Allowed, std::initializer_list<const char*> References)
{
    const std::optional<std::u32string> Chars = Decode(Markup);
    if (!Chars)
        Fail();
    for (const char32_t C : *Chars)
        if (!Allowed(C) || C == '<' || C == '"')
            Fail();
    for (std::size_t I = Markup.find('&'); I != std::string::npos; I = Markup.find('&', I + 1)) {
        const std::size_t End = Markup.find(';', I);
        const std::string Name = End == std::string::npos ? "" : Markup.substr(I + 1, End - I - 1);
        if (std::none_of(References.begin(), References.end(), [&Name](const char* R) { return Name == R; }))
            Fail();
    }
}

void CheckXml(const std::string& Xml)
{
    CheckMarkup(Xml, XmlChar, {"amp", "lt", "gt", "quot", "#9", "#10", "#13"});
}

// HTML text: as XML's, and no control character, quote or > raw either.
void CheckHtml(const std::string& Html)
{
    CheckMarkup(Html,
                [](char32_t C) {
                    return C >= 0x20 && C != 0x7F && !(C >= 0x80 && C < 0xA0) && C != '\'' && C != '>';
                },
                {"amp", "lt", "gt", "quot", "#39", "#9", "#10"});
}

// XML text read back: references as their characters, \xHH as the byte,
// \uHHHH as the character.
std::string XmlBytes(const std::string& Xml)
{
    std::string Out;
    for (std::size_t I = 0; I < Xml.size(); ++I) {
        if (Xml[I] == '&') {
            const std::size_t End = Xml.find(';', I);
            if (End == std::string::npos)
                Fail();
            const std::string Name = Xml.substr(I + 1, End - I - 1);
            if (Name == "amp")
                Out += '&';
            else if (Name == "lt")
                Out += '<';
            else if (Name == "gt")
                Out += '>';
            else if (Name == "quot")
                Out += '"';
            else if (Name == "#9")
                Out += '\t';
            else if (Name == "#10")
                Out += '\n';
            else if (Name == "#13")
                Out += '\r';
            else
                Fail();
            I = End;
        } else if (Xml[I] == '\\' && I + 1 < Xml.size() && Xml[I + 1] == 'x') {
            Out += static_cast<char>(HexDigits(Xml, I + 2, 2));
            I += 3;
        } else if (Xml[I] == '\\' && I + 1 < Xml.size() && Xml[I + 1] == 'u') {
            Out += Utf8(HexDigits(Xml, I + 2, 4));
            I += 5;
        } else {
            Out += Xml[I];
        }
    }
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    std::string Json = JsonLine(TJson(Text));
    if (Json.back() != '\n')
        Fail();
    Json.pop_back();
    const std::string Back = JsonBytes(Json);
    if (Decode(Text) ? Back != Text : Back.find("\xEF\xBF\xBD") == std::string::npos)
        Fail();
    const std::string Xml = XmlText(Text);
    CheckXml(Xml);
    if (Text.find('\\') == std::string::npos && XmlBytes(Xml) != Text)
        Fail();
    CheckHtml(HtmlText(Text));
    return 0;
}
