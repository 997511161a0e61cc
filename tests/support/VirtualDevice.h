#pragma once
// A running portbench-vdevice, with PORTBENCH_PORTS pointing at its ports.

#include "testkit/BuiltPaths.h"
#include "testkit/EventLoop.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testsupport {

class TVirtualDevice {
public:
    explicit TVirtualDevice(const QStringList& Arguments)
    {
        FProcess.setProgram(QString(testkit::built::VirtualDevice));
        // Every device keeps its record, JSON lines, in a file of its own.
        FProcess.setArguments(QStringList{"--record", FRecordDir.path() + "/record.jsonl"} + Arguments);
        FProcess.start();
        EXPECT_TRUE(FProcess.waitForStarted());
        EXPECT_TRUE(WaitUntil([&] { return Output().find("PORTBENCH_PORTS=") != std::string::npos; }));
        const std::string Out = Output();
        const auto At = Out.find("PORTBENCH_PORTS=") + 16;
        Folder = Out.substr(At, Out.find('\n', At) - At);
        ::setenv("PORTBENCH_PORTS", Folder.c_str(), 1);
    }
    TVirtualDevice(const TVirtualDevice&) = delete;
    TVirtualDevice& operator=(const TVirtualDevice&) = delete;
    ~TVirtualDevice()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            FProcess.waitForFinished(5000);
        }
        ::unsetenv("PORTBENCH_PORTS");
    }

    std::string Output()
    {
        FOutput += FProcess.readAllStandardOutput().toStdString();
        return FOutput;
    }
    // What the device said on standard error so far.
    std::string Errors()
    {
        FErrors += FProcess.readAllStandardError().toStdString();
        return FErrors;
    }
    // The device's record so far: one JSON object a line.
    [[nodiscard]] std::string Record() const
    {
        QFile File(FRecordDir.path() + "/record.jsonl");
        return File.open(QIODevice::ReadOnly) ? File.readAll().toStdString() : std::string();
    }
    // One line on the device's standard input (with --control).
    void Command(const std::string& Line)
    {
        FProcess.write((Line + "\n").c_str());
        FProcess.waitForBytesWritten(1000);
    }
    [[nodiscard]] qint64 Pid() const { return FProcess.processId(); }
    int Terminate()
    {
        FProcess.terminate();
        EXPECT_TRUE(FProcess.waitForFinished(5000));
        return FProcess.exitCode();
    }

    std::string Folder;

private:
    QTemporaryDir FRecordDir;
    QProcess FProcess;
    std::string FOutput;
    std::string FErrors;
};

// One ports folder for the ports of several virtual devices (each COM
// number linked to its device's own), PORTBENCH_PORTS pointing at it.
class TJoinedPorts {
public:
    explicit TJoinedPorts(const std::vector<std::pair<const TVirtualDevice*, unsigned>>& Ports)
    {
        for (const auto& [Device, Number] : Ports) {
            const std::string Name = "/com" + std::to_string(Number);
            EXPECT_EQ(::symlink((Device->Folder + Name).c_str(), (FDir.path().toStdString() + Name).c_str()),
                      0);
        }
        ::setenv("PORTBENCH_PORTS", FDir.path().toUtf8().constData(), 1);
    }
    TJoinedPorts(const TJoinedPorts&) = delete;
    TJoinedPorts& operator=(const TJoinedPorts&) = delete;
    ~TJoinedPorts() { ::unsetenv("PORTBENCH_PORTS"); }

private:
    QTemporaryDir FDir;
};

// The wire's own counts, from its record, by the port the stream came from.
inline std::map<std::string, QJsonObject> WireCounts(const std::string& Record)
{
    std::map<std::string, QJsonObject> Counts;
    std::istringstream Lines(Record);
    for (std::string Line; std::getline(Lines, Line);) {
        const QJsonObject E = QJsonDocument::fromJson(QByteArray::fromStdString(Line)).object();
        if (E["event"].toString() == "counts")
            Counts[E["from"].toString().toStdString()] = E;
    }
    return Counts;
}

} // namespace testsupport
