#pragma once
// The line format every test runs at: 19200 baud, 7 data bits, even parity,
// one stop bit. Ports open at 9600 and are switched to the test rate.

namespace serial {

constexpr int OpenBaud = 9600;
constexpr int TestBaud = 19200;
constexpr int TestDataBits = 7;
// Start bit, seven data bits, parity, stop bit.
constexpr int TestBitsPerCharacter = 10;
constexpr int TestCharactersPerSecond = TestBaud / TestBitsPerCharacter;

} // namespace serial
