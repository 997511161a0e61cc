#pragma once
// The built portbench-cli, run as a user would, with its exit status and
// both streams. Every summary it is asked for (--summary-json) is held to the
// published schema.

#include "testkit/BuiltPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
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

// A summary file, where there is one, fits schema/summary.schema.json.
inline void ExpectSummaryFitsSchema(const QString& Path)
{
    // Only a file the program wrote: a refused run leaves none, and /dev/null is none.
    if (!QFileInfo(Path).isFile())
        return;
    QProcess Validator;
    Validator.setProcessChannelMode(QProcess::MergedChannels);
    Validator.start(QStringLiteral("/usr/bin/python3"),
                    {QString(testkit::built::SourceDir) + "/tests/schema/validate.py", Path});
    EXPECT_TRUE(Validator.waitForFinished(30000));
    EXPECT_EQ(Validator.exitCode(), 0) << Validator.readAll().toStdString();
}

// The JSON object Text holds; an empty one, and a failure, where it holds none.
inline QJsonObject JsonOf(const std::string& Text)
{
    QJsonParseError Error{};
    const QJsonDocument Document = QJsonDocument::fromJson(QByteArray::fromStdString(Text), &Error);
    EXPECT_TRUE(Error.error == QJsonParseError::NoError && Document.isObject()) << Text;
    return Document.object();
}

// The summary a run wrote to Path, held to the schema first.
inline QJsonObject SummaryAt(const QString& Path)
{
    ExpectSummaryFitsSchema(Path);
    QFile F(Path);
    EXPECT_TRUE(F.open(QIODevice::ReadOnly)) << Path.toStdString();
    return QJsonDocument::fromJson(F.readAll()).object();
}

// Stdout: where standard output goes instead of a pipe ("" for the pipe).
inline TCliResult Cli(const QStringList& Arguments,
                      const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment(),
                      int TimeoutMs = 30000, const QString& Stdout = {})
{
    QProcess P;
    P.setProcessEnvironment(Env);
    if (!Stdout.isEmpty())
        P.setStandardOutputFile(Stdout);
    P.start(QString(testkit::built::Cli), Arguments);
    EXPECT_TRUE(P.waitForFinished(TimeoutMs)) << Arguments.join(' ').toStdString();
    TCliResult Result{P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
                      P.readAllStandardOutput().toStdString(), P.readAllStandardError().toStdString()};
    for (qsizetype I = 0; I + 1 < Arguments.size(); ++I)
        if (Arguments[I] == QStringLiteral("--summary-json"))
            ExpectSummaryFitsSchema(Arguments[I + 1]);
    return Result;
}

} // namespace testsupport
