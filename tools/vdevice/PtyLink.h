#pragma once
// A pseudo-terminal port published as <folder>/com<N>.
//
// The device plays the far end on the master side. It keeps a slave
// descriptor of its own open, as a plugged-in cable would be, so that the
// master sees no hang-up while the program has the port closed.

#include "serial/Fd.h"

#include <string>

class TPtyLink {
public:
    TPtyLink(const std::string& Folder, unsigned Number);
    TPtyLink(const TPtyLink&) = delete;
    TPtyLink& operator=(const TPtyLink&) = delete;
    ~TPtyLink(); // removes the link

    [[nodiscard]] int Master() const { return FMaster.Get(); }
    [[nodiscard]] const std::string& Link() const { return FLink; }
    [[nodiscard]] const std::string& Device() const { return FDevice; }

    // Reads what is waiting, without blocking.
    [[nodiscard]] std::string ReadAvailable() const;
    // Writes what the port takes now, without blocking; the count taken.
    std::size_t WriteSome(const std::string& Bytes) const;

private:
    serial::TFd FMaster;
    serial::TFd FSlave;
    std::string FLink;
    std::string FDevice;
};
