#pragma once
// Line settings, the stand-in for a DCB: rate, data bits, parity, stop bits
// and flow control.

namespace serial {

enum class TParity { None, Odd, Even, Mark, Space };
enum class TStopBits { One, Two };
// AsFound: hardware flow control as the driver had it, software flow control
// off (the ports' own default); the others set both as named.
enum class TFlow { AsFound, None, RtsCts, XonXoff };

struct TLineSettings {
    int BaudRate = 9600;
    int ByteSize = 8;
    TParity Parity = TParity::None;
    TStopBits StopBits = TStopBits::One;
    TFlow Flow = TFlow::AsFound;

    bool operator==(const TLineSettings&) const = default;
};

} // namespace serial
