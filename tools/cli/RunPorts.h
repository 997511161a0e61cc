#pragma once
// Device paths for --out and --in. The console opens ports by COM number, so
// a run given a path (/dev/ttyUSB0, /dev/serial/by-id/...) gets a ports
// folder of its own for its lifetime: a COM number linking to each path, and
// to wherever a COM number given beside it leads now, with PORTBENCH_PORTS
// pointing there. The port texts are then those numbers; the same console
// code opens them.

#include <string>

// The COM number a port text opens (its low 8 bits, as the console takes
// it), or -1 where the text is no number.
int ComNumberOf(const std::string& Text);

class TRunPorts {
public:
    // Out and In: the texts as given; rewritten to numbers where a path stands.
    TRunPorts(std::string& Out, std::string& In, bool Echo);
    TRunPorts(const TRunPorts&) = delete;
    TRunPorts& operator=(const TRunPorts&) = delete;
    ~TRunPorts();

    // What each side was, for the summary and the report: "COM7", or the path.
    [[nodiscard]] const std::string& OutName() const { return FOutName; }
    [[nodiscard]] const std::string& InName() const { return FInName; }
    // Whether a path was given (and the folder made).
    [[nodiscard]] bool Private() const { return !FFolder.empty(); }
    // Why the folder could not be made; empty when all is well.
    [[nodiscard]] const std::string& Problem() const { return FProblem; }

private:
    std::string FFolder;
    std::string FOutName;
    std::string FInName;
    std::string FProblem;
    std::string FOldOverride;
    bool FHadOverride = false;
};
