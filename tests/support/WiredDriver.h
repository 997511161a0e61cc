#pragma once
// TWiredDriver: ttys with modem control lines, played over pseudo-terminals
// (which have none): each tty's outputs are kept as set, and its inputs come
// from the wires the test lays between outputs and inputs, as a plug or a
// cable would carry them. Everything else goes to the real pty.

#include "serial/TtyDriver.h"

#include <map>
#include <tuple>
#include <vector>

namespace testsupport {

class TWiredDriver : public serial::TTtyDriver {
public:
    enum class TOut { Rts, Dtr };
    enum class TIn { Cts, Dsr, Dcd, Ri };
    // A wire from one tty's output to a tty's input, by the ttys' descriptors.
    struct TWire {
        int FromFd;
        TOut Out;
        int ToFd;
        TIn In;
    };
    std::vector<TWire> Wires;
    // Inputs held on whatever the outputs do, by descriptor.
    std::vector<std::pair<int, TIn>> AlwaysOn;
    // Breaks sent, by descriptor, counted at every descriptor a TX wire reaches (here: all).
    mutable std::map<int, serial::TModemLines> Outputs;
    mutable std::uint64_t Breaks = 0;
    bool Counters = true;

    bool GetModemLines(int Fd, serial::TModemLines& L) const override
    {
        L = Outputs[Fd];
        L.Cts = L.Dsr = L.Dcd = L.Ri = false;
        const auto Set = [&L](TIn In) {
            (In == TIn::Cts ? L.Cts : In == TIn::Dsr ? L.Dsr : In == TIn::Dcd ? L.Dcd : L.Ri) = true;
        };
        for (const TWire& W : Wires) {
            const serial::TModemLines& From = Outputs[W.FromFd];
            if (W.ToFd == Fd && (W.Out == TOut::Rts ? From.Rts : From.Dtr))
                Set(W.In);
        }
        for (const auto& [On, In] : AlwaysOn)
            if (On == Fd)
                Set(In);
        return true;
    }

    bool SetModemLines(int Fd, const serial::TModemLines& L) const override
    {
        serial::TModemLines& O = Outputs[Fd];
        O.Rts = L.Rts;
        O.Dtr = L.Dtr;
        O.Loop = L.Loop;
        return true;
    }

    bool SetBreak(int /*Fd*/, bool On) const override
    {
        Breaks += On ? 1 : 0;
        return true;
    }

    bool GetCounters(int /*Fd*/, serial::TLineCounters& C) const override
    {
        C = {};
        C.Break = Breaks;
        return Counters;
    }
};

} // namespace testsupport
