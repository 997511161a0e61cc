/*
 * Gives each test a new form and drives it through its own widgets. SetUp installs the error hook
 * and then makes the form; a test fills the fields with Choose, presses with Click, and reads the
 * outcome from the log, the latest-sent text or Reports. Ports exists before SetUp runs and
 * outlives the form.
 */
#pragma once
// The window on real ptys: the form offscreen, the ports in a fresh
// PORTBENCH_PORTS folder, error reports captured instead of shown.

#include "base/ErrorReport.h"
#include "run/TestRun.h"
#include "support/LogLines.h"
#include "support/PtyPorts.h"
#include "testkit/EventLoop.h"
#include "window/LogModel.h"
#include "window/MainUnit.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class WindowFixture : public ::testing::Test {
protected:
    TPortFolder Ports;
    std::vector<std::string> Reports;
    std::unique_ptr<TMainForm> Form;

    void SetUp() override
    {
        base::SetOnException([this](const std::string& M) { Reports.push_back(M); });
        Form = std::make_unique<TMainForm>();
    }
    void TearDown() override
    {
        // The form goes while the hook is still set, so an error reported during its destruction
        // lands in Reports. The hook captures this fixture and must be cleared before the fixture
        // dies.
        Form.reset();
        base::SetOnException(nullptr);
    }

    void Click() const { Form->ConnectButton()->click(); }

    void Choose(int Test, const std::string& Out, const std::string& In = "7") const
    {
        Form->SetTestRadiosItemIndex(Test);
        Form->OutPortEdit()->setText(QString::fromStdString(Out));
        Form->InPortEdit()->setText(QString::fromStdString(In));
    }

    [[nodiscard]] std::vector<std::string> LogLines(std::size_t From = 0) const
    {
        std::vector<std::string> Lines;
        // With 5 lines, From 3 gives the last two and From 9 gives none.
        for (std::size_t I = From; I < Form->Log().Count(); ++I)
            Lines.emplace_back(Form->Log().Line(I));
        return Lines;
    }

    static bool Stamped(const std::string& Line, const std::string& Text)
    {
        return testsupport::Stamped(Line, Text);
    }

    // Runs the loop for Duration, counting the probes sent (each one changes Form->Run().LatestSent()).
    [[nodiscard]] std::size_t CountProbesFor(std::chrono::milliseconds Duration)
    {
        std::size_t Probes = 0;
        std::string Last = Form->Run().LatestSent();
        WaitUntil(
            [&] {
                // Only a change of text is seen: two probes sent between looks count as one, and a
                // repeated text as none.
                if (Form->Run().LatestSent() != Last) {
                    Last = Form->Run().LatestSent();
                    ++Probes;
                }
                // Never done, so the wait lasts the whole Duration.
                return false;
            },
            Duration);
        return Probes;
    }

    [[nodiscard]] std::size_t CountStamped(const std::string& Text, std::size_t From = 0) const
    {
        // The whole log is passed, so From is applied once, by the helper.
        return testsupport::CountStamped(LogLines(), Text, From);
    }
};

} // namespace testsupport
