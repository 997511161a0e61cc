#pragma once
// The kernel's arbitrary-rate interface (termios2, BOTHER), for rates the
// standard speed table has no constant for. Kept apart from <termios.h>,
// whose struct the kernel's header defines again.

namespace serial {

// Sets Fd's input and output rate to Rate bits a second, the rest of its
// settings as they are; false where the driver refuses.
bool SetArbitraryRate(int Fd, int Rate);

// The output rate Fd's driver holds, in bits a second; 0 where it cannot be read.
int ArbitraryRate(int Fd);

} // namespace serial
