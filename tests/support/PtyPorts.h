#pragma once
// Real pseudo-terminal ports for tests.
//
// TPortFolder makes a fresh folder and points PORTBENCH_PORTS at it for its
// lifetime, so "\\.\COM<n>" resolves to <folder>/com<n>. Add(n) makes a pty pair
// and links com<n> to its slave side; the test plays the far end on the master.
// The fixture keeps a slave descriptor of its own open, as a cable would stay
// plugged in, so the master never sees a hang-up between the program's opens.

#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace testsupport {

class TPtyPort {
public:
    TPtyPort();
    TPtyPort(const TPtyPort&) = delete;
    TPtyPort& operator=(const TPtyPort&) = delete;
    ~TPtyPort();

    [[nodiscard]] const std::string& SlavePath() const { return FSlavePath; }
    [[nodiscard]] int Master() const { return FMaster; }
    [[nodiscard]] int Slave() const { return FSlave; }

    // Writes all of Bytes to the far end, waiting as needed.
    void Write(const std::string& Bytes) const;
    // What has arrived at the far end so far, without waiting.
    [[nodiscard]] std::string ReadAvailable() const;
    // Reads at the far end until Count bytes came or Limit passed.
    [[nodiscard]] std::string ReadFor(std::size_t Count, std::chrono::milliseconds Limit) const;
    // The device goes away: the master side closes.
    void Vanish();

private:
    int FMaster = -1;
    int FSlave = -1;
    std::string FSlavePath;
};

class TPortFolder {
public:
    TPortFolder();
    TPortFolder(const TPortFolder&) = delete;
    TPortFolder& operator=(const TPortFolder&) = delete;
    ~TPortFolder();

    TPtyPort& Add(unsigned Number);
    // Removes com<Number> (the pty goes too).
    void Remove(unsigned Number);
    [[nodiscard]] std::string PathOf(unsigned Number) const;
    [[nodiscard]] std::string Path() const { return FDir.path().toStdString(); }

private:
    QTemporaryDir FDir;
    std::string FPrevious;
    bool FHadPrevious = false;
    std::map<unsigned, std::unique_ptr<TPtyPort>> FPorts;
};

// Where COM Number leads now, as the window's Connect would open it.
std::string ComPath(unsigned Number);

} // namespace testsupport
