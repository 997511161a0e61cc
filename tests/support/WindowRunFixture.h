#pragma once
// A test run end to end through the window: the window on ports COM9 (out)
// and COM7 (in), and the test playing the device between them.

#include "support/FarEndFixture.h"
#include "support/WindowFixture.h"

#include <QMetaObject>

namespace testsupport {

class WindowRunFixture : public FarEndFixture<WindowFixture> {
protected:
    // Starts test Test (0 Echo Test, 1 Send Pairs) on the two ports.
    void Start(int Test = 0)
    {
        Choose(Test, "9", "7");
        Click();
        ASSERT_EQ(Form->ConnectButton()->text(), "Disconnect");
    }
    // Clicks as a user does: the click waits in the event queue for the loop.
    void PostClick() const
    {
        QMetaObject::invokeMethod(Form->ConnectButton(), "click", Qt::QueuedConnection);
    }
};

} // namespace testsupport
