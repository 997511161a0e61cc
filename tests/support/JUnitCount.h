#pragma once
// A JUnit report's test cases and failures, counted as a CI server reads
// them; (-1, -1) where the file does not parse.

#include <QFile>
#include <QXmlStreamReader>

#include <utility>

namespace testsupport {

inline std::pair<int, int> JUnitCasesAndFailures(const QString& Path)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return {-1, -1};
    QXmlStreamReader Xml(&File);
    int Cases = 0;
    int Failures = 0;
    while (!Xml.atEnd()) {
        Xml.readNext();
        if (Xml.isStartElement() && Xml.name() == QStringLiteral("testcase"))
            ++Cases;
        if (Xml.isStartElement() && Xml.name() == QStringLiteral("failure"))
            ++Failures;
    }
    if (Xml.hasError())
        return {-1, -1};
    return {Cases, Failures};
}

} // namespace testsupport
