#pragma once
// The built portbench-cli, run as a user would, with its exit status and
// both streams. PORTBENCH_CLI is its path (set by the build).

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>

namespace testsupport {

struct TCliResult {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// Stdout: where standard output goes instead of a pipe ("" for the pipe).
inline TCliResult Cli(const QStringList& Arguments,
                      const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment(),
                      int TimeoutMs = 30000, const QString& Stdout = {})
{
    QProcess P;
    P.setProcessEnvironment(Env);
    if (!Stdout.isEmpty())
        P.setStandardOutputFile(Stdout);
    P.start(QStringLiteral(PORTBENCH_CLI), Arguments);
    EXPECT_TRUE(P.waitForFinished(TimeoutMs)) << Arguments.join(' ').toStdString();
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
            P.readAllStandardOutput().toStdString(), P.readAllStandardError().toStdString()};
}

} // namespace testsupport
