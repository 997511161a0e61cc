#pragma once
// TNetworkDevice: a serial port behind a network server, as one more serial
// device (see serial/SerialDevice.h): rfc2217://HOST:PORT or tcp://HOST:PORT,
// or a link that holds one. Open connects, agrees the telnet options, asks
// the line the server holds and has its buffers purged, each within a bound;
// the line format goes to the server and its answers are what GetCommState
// holds (an answer no line can hold is refused, and never held). For tcp:// the
// line is the server's to set: what was asked is taken as held.
//
// The modem lines go through SET-CONTROL (RTS, DTR, a break, each answered
// with the state the server holds) and NOTIFY-MODEMSTATE (CTS, DSR, DCD,
// RI, told by the server when they change): a server that answers no
// SET-CONTROL (ser2net in front of a pty) has none, as a pty has none. The
// first look at them asks the server their state, within the bound; a look
// after a change waits, within a bound of its own, for the server's notice
// of the inputs. No error counters: the line-state notices carry no counts.

#include "TelnetLink.h"
#include "serial/OpenResult.h"
#include "serial/SerialDevice.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace netport {

// How long a connection, and each step of the set-up and of a line change, may take.
inline constexpr std::chrono::milliseconds SetupLimit{3000};

class TNetworkDevice final : public serial::TSerialDevice {
public:
    // Url: the network port itself (rfc2217://HOST:PORT, tcp://HOST:PORT), a
    // link to one already followed (NetworkPortAt).
    static std::unique_ptr<TNetworkDevice> Open(const std::string& Url, serial::TOpenResult& Why,
                                                std::chrono::milliseconds Limit = SetupLimit);

    [[nodiscard]] serial::TLineSettings GetCommState() const override { return FHeld; }
    bool SetCommState(const serial::TLineSettings& Settings) override;
    std::string TakeLine(const serial::TLineSettings& Settings) override;
    [[nodiscard]] int LineError() const override { return 0; }

    long ReadSome(std::uint8_t* Buffer, std::size_t Size) override
    {
        // What a write left queued goes on as the reader comes by: a sender
        // that writes no more (its stream done) still gets its last bytes out.
        FLink.Flush();
        return FLink.ReadSome(Buffer, Size);
    }
    long WriteSome(const std::uint8_t* Data, std::size_t Size) override
    {
        return FLink.WriteSome(Data, Size);
    }
    std::uint32_t Write(const std::string& Data) override;
    [[nodiscard]] std::size_t OutputQueued() const override { return FLink.OutputQueued(); }
    bool WaitUntilSent(std::chrono::milliseconds Limit) override;
    [[nodiscard]] base::TWaitHandle WaitHandle() const override { return FLink.Socket().InputHandle(); }
    [[nodiscard]] bool Gone() const override { return FLink.Gone(); }

    [[nodiscard]] bool GetModemLines(serial::TModemLines& Lines) const override;
    bool SetModemLines(const serial::TModemLines& Lines) override;
    bool SetBreak(bool On) override;
    [[nodiscard]] bool GetCounters(serial::TLineCounters& /*Counters*/) const override { return false; }

private:
    TNetworkDevice(TTelnetLink Link, std::chrono::milliseconds Limit);
    // Waits, up to Until, for the socket to take more; false once it failed or time ran out.
    bool WaitWritable(std::chrono::steady_clock::time_point Until) const;

    // The outputs as the server holds them, asked at the first look; false where it answered no SET-CONTROL.
    bool KnowOutputs() const;
    bool SetOutput(std::uint8_t Value, bool& Held);

    // Reading the server's notices is reading the device: the link moves on in a look at the lines.
    mutable TTelnetLink FLink;
    std::chrono::milliseconds FLimit;
    serial::TLineSettings FHeld;
    TTelnetLink::TFailure FLastLine;
    mutable std::optional<bool> FHasLines;
    mutable bool FRts = false;
    mutable bool FDtr = false;
    // When an output last changed: the inputs' notice after it is waited for.
    std::chrono::steady_clock::time_point FChangedAt;
};

} // namespace netport
