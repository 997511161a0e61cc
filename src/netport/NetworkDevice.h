#pragma once
// TNetworkDevice: a serial port behind a network server, as one more serial
// device (see serial/SerialDevice.h): rfc2217://HOST:PORT or tcp://HOST:PORT,
// or a link that holds one. Open connects, agrees the telnet options and has
// the server's buffers purged, each within a bound; the line format goes to
// the server and its answers are what GetCommState holds. For tcp:// the
// line is the server's to set: what was asked is taken as held.
//
// Not here yet: the modem lines, a break and the server's line-state
// notices (the calls say the device has none).

#include "TelnetLink.h"
#include "serial/OpenResult.h"
#include "serial/SerialDevice.h"

#include <chrono>
#include <memory>
#include <string>

namespace netport {

// How long a connection, and each step of the set-up and of a line change, may take.
inline constexpr std::chrono::milliseconds SetupLimit{3000};

class TNetworkDevice final : public serial::TSerialDevice {
public:
    static std::unique_ptr<TNetworkDevice> Open(const std::string& Path, serial::TOpenResult& Why,
                                                std::chrono::milliseconds Limit = SetupLimit);

    [[nodiscard]] serial::TLineSettings GetCommState() const override { return FHeld; }
    bool SetCommState(const serial::TLineSettings& Settings) override;
    std::string TakeLine(const serial::TLineSettings& Settings) override;
    [[nodiscard]] int LineError() const override { return 0; }

    long ReadSome(std::uint8_t* Buffer, std::size_t Size) override { return FLink.ReadSome(Buffer, Size); }
    long WriteSome(const std::uint8_t* Data, std::size_t Size) override
    {
        return FLink.WriteSome(Data, Size);
    }
    std::uint32_t Write(const std::string& Data) override;
    [[nodiscard]] std::size_t OutputQueued() const override { return FLink.OutputQueued(); }
    bool WaitUntilSent(std::chrono::milliseconds Limit) override;
    [[nodiscard]] base::TWaitHandle WaitHandle() const override { return FLink.Socket().InputHandle(); }
    [[nodiscard]] bool Gone() const override { return FLink.Gone(); }

    [[nodiscard]] bool GetModemLines(serial::TModemLines& /*Lines*/) const override { return false; }
    bool SetModemLines(const serial::TModemLines& /*Lines*/) override { return false; }
    bool SetBreak(bool /*On*/) override { return false; }
    [[nodiscard]] bool GetCounters(serial::TLineCounters& /*Counters*/) const override { return false; }

private:
    TNetworkDevice(TTelnetLink Link, std::chrono::milliseconds Limit);
    // Waits, up to Until, for the socket to take more; false once it failed or time ran out.
    bool WaitWritable(std::chrono::steady_clock::time_point Until) const;

    TTelnetLink FLink;
    std::chrono::milliseconds FLimit;
    serial::TLineSettings FHeld;
    TTelnetLink::TFailure FLastLine;
};

} // namespace netport
