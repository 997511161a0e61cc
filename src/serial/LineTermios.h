#pragma once
// The termios settings a port runs with, computed from our line settings, and
// our line settings read back from termios. No descriptor is touched here, so
// every flag can be checked in a table.
//
// A port runs raw: every byte passes unchanged in both directions, except
// that on a line whose driver really took 7 data bits the eighth bit of each
// received byte is cleared (ISTRIP), as a Windows driver masks received bytes
// to the configured data bits. Bridges that pass the parity bit up in bit 7
// would otherwise turn a clean echo into a mismatch.

#include "SerialDevice.h"

#include <termios.h>

namespace serial {

// Found, made raw: no echo, no line editing, no signals, no CR/LF
// translation, no software flow control, no parity checks or marks; the
// receiver on and the modem lines ignored. Hardware flow control stays as found.
termios RawTermios(const termios& Found);

// T with the rate, data bits, parity, stop bits and flow control of
// Settings. False (T unchanged) for a rate the speed table has no constant
// for; ApplyFormat then sets the rest, and the rate goes by termios2.
bool ApplyLineSettings(termios& T, const TLineSettings& Settings);
void ApplyFormat(termios& T, const TLineSettings& Settings);

// What T says about the line (a rate outside the table as 0; flow control
// as None, RtsCts or XonXoff).
TLineSettings LineSettingsOf(const termios& T);

// T with its input side matched to the data bits that took effect: ISTRIP
// exactly when the line has 7 data bits.
termios MatchInputToLine(const termios& T);

// What to leave on the port at close: the settings found at open, except that
// the far end is never echoed to (see SerialDevicePosix.cpp).
termios ClosingTermios(const termios& Found);

} // namespace serial
