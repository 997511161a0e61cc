#pragma once
// Bytes as the window's widgets show them: one character a byte, the glyphs
// of base/ByteText.h.

#include "base/ByteText.h"

#include <QString>
#include <string_view>

inline QString ByteText(std::string_view Bytes)
{
    QString Text(static_cast<qsizetype>(Bytes.size()), Qt::Uninitialized);
    QChar* Out = Text.data();
    for (const char C : Bytes)
        *Out++ = QChar(base::ByteGlyph(static_cast<unsigned char>(C)));
    return Text;
}
