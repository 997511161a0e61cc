#pragma once
// The far end of one of the program's ports, where the device reads what the
// program sends and writes its answers. Either a pseudo-terminal of the
// device's own, published as <folder>/com<N>, or a terminal it is given: the
// host side of a virtual machine's serial port, say, whose near end the
// program opens inside the machine.
//
// A published port keeps a slave descriptor of its own open, as a plugged-in
// cable would be, so that the master sees no hang-up while the program has
// the port closed.

#include "serial/Fd.h"

#include <cstdint>
#include <string>

class TFarEnd {
public:
    // A new pseudo-terminal, linked as <Folder>/com<Number>.
    TFarEnd(const std::string& Folder, unsigned Number);
    // The terminal at Path, put in raw mode.
    explicit TFarEnd(const std::string& Path);
    TFarEnd(const TFarEnd&) = delete;
    TFarEnd& operator=(const TFarEnd&) = delete;
    ~TFarEnd(); // removes the link, if any

    [[nodiscard]] int Fd() const { return FFar.Get(); }

    // Reads what is waiting (up to Max bytes), without blocking.
    [[nodiscard]] std::string ReadAvailable(std::size_t Max = SIZE_MAX) const;
    // Writes what the port takes now, without blocking; the count taken.
    std::size_t WriteSome(const std::string& Bytes) const;
    // Fills the queue towards this far end from the near side, as a program
    // that wrote and was never read would, until it takes no more; the count
    // queued. A given terminal has no near side of ours: nothing is queued.
    std::size_t Fill() const;

private:
    serial::TFd FFar;
    serial::TFd FKeepOpen;
    std::string FLink;
    std::string FPty; // where FLink leads while it is ours
};
