#pragma once
// Text from outside (a link's target, a lock holder's name, a port text as
// typed) as the companion writes it: for a terminal, with every control
// character escaped as `ls` quotes names, so that no row can be forged and
// no escape sequence reaches the terminal; for JSON and XML, always valid
// UTF-8 that their parsers take.

#include <cstdio>
#include <string>
#include <string_view>

// Valid UTF-8 stays as it is, except: a backslash becomes "\\" (on Windows,
// see BackslashText), control characters (C0, DEL and the C1 range) become
// \n, \t, \r, \e or \xHH (\u00HH for C1), and each byte that is not part of
// valid UTF-8 becomes \xHH.
std::string TerminalText(std::string_view Text);

// How a backslash is written there, Rest being the text after it: "\\" on
// Linux; on Windows, whose paths are full of them (\\.\COM9), as itself unless
// Rest would read as one of the escapes above (n, t, r, e, x or u first; never
// a backslash, which it does not double), then as \x5c.
std::string BackslashText(std::string_view Rest);

// Text, escaped as above, and a newline, to To.
void SayLine(FILE* To, std::string_view Text);
// Lines, each said so, that a name in them cannot reach the terminal raw.
void SayLines(FILE* To, std::string_view Lines);

// Text for XML, in content or in an attribute. Valid UTF-8 passes through,
// the markup characters and the line breaks as references (a line break in an
// attribute survives a parser's normalizing); what XML 1.0 cannot carry at
// all (C0 controls but tab and the line breaks, U+FFFE and U+FFFF, bytes that
// are not valid UTF-8) becomes \xHH or \uHHHH, for a reader to see.
std::string XmlText(std::string_view Text);

// Text for HTML, in content or in an attribute. Valid UTF-8 passes through,
// the markup characters as references; control characters (tab and line
// feed but as references) and bytes that are not valid UTF-8 become \xHH,
// for a reader to see.
std::string HtmlText(std::string_view Text);
