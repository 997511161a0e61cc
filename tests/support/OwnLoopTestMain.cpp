// The test binary of the runtime the companion runs on: our own event loop on
// the main thread, no Qt.

#include "base/PollLoop.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    base::TPollLoop Loop;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
