// What a paused reader shows of flow control, from what was seen: flow
// control holds only where the sender was held back, nothing was lost, and
// something shows flow control did it.

#include "cable/FlowReading.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using cable::TFlowVerdict;
using serial::TFlow;

// Runs a table of observations through ReadFlow and checks both the verdict and whether FlowFailed
// counts it as a failure. Each case's Seen fills in a pause result, while the flow setting and the
// lost bytes are passed beside it. Neighbouring cases differ in little, so that each shows which
// single fact turns the verdict.
TEST(FlowReading, HoldsOnlyWhereItWasShown)
{
    struct TCase {
        const char* Name;
        TFlow Flow;
        std::function<void(cable::TPauseResult&)> Seen;
        std::uint64_t Lost;
        TFlowVerdict Verdict;
    };
    // Being held back is needed for Held but is not enough: used alone under RTS/CTS, this gives
    // NotProven.
    const auto Held = [](cable::TPauseResult& P) { P.HeldBack = true; };
    const std::vector<TCase> Cases{
        {"RTS/CTS, CTS changes counted", TFlow::RtsCts,
         [&](auto& P) {
             Held(P);
             P.CtsChanges = 2;
         },
         0, TFlowVerdict::Held},
        {"RTS/CTS, CTS seen low (Windows)", TFlow::RtsCts,
         [&](auto& P) {
             Held(P);
             P.CtsHoldSeen = true;
         },
         0, TFlowVerdict::Held},
        {"XON/XOFF, the driver's own XOFF counted", TFlow::XonXoff,
         [&](auto& P) {
             Held(P);
             P.FlowCharactersSent = 6;
         },
         0, TFlowVerdict::Held},
        {"XON/XOFF, an XOFF obeyed (Windows)", TFlow::XonXoff,
         [&](auto& P) {
             Held(P);
             P.XoffHoldSeen = true;
         },
         0, TFlowVerdict::Held},
        {"held back, but by the port itself", TFlow::RtsCts, Held, 0, TFlowVerdict::NotProven},
        {"an XOFF is no sign under RTS/CTS", TFlow::RtsCts,
         [&](auto& P) {
             Held(P);
             // The same count of 6 that earns Held under XON/XOFF proves nothing here.
             P.FlowCharactersSent = 6;
         },
         0, TFlowVerdict::NotProven},
        {"nothing held back, nothing lost", TFlow::XonXoff, [](auto&) {}, 0, TFlowVerdict::NotExercised},
        {"bytes lost, whatever else was seen", TFlow::RtsCts,
         [&](auto& P) {
             Held(P);
             // These are the signs of the first case, which reads Held with 0 bytes lost; 4096
             // lost bytes outweigh them.
             P.CtsChanges = 2;
         },
         4096, TFlowVerdict::DidNotHold},
        {"no flow control set", TFlow::None, Held, 4096, TFlowVerdict::Unset},
        {"flow control as the port had it", TFlow::AsFound, Held, 0, TFlowVerdict::Unset},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Made anew for each case, so no sign carries over from the one before.
        cable::TPauseResult P;
        P.Seconds = 3;
        C.Seen(P);
        const TFlowVerdict V = cable::ReadFlow(P, C.Flow, C.Lost);
        EXPECT_EQ(static_cast<int>(V), static_cast<int>(C.Verdict));
        // NotProven and NotExercised fail just as DidNotHold does. Unset does not, even with 4096
        // bytes lost, as no flow control was asked for that could have failed.
        EXPECT_EQ(cable::FlowFailed(V), C.Verdict != TFlowVerdict::Held && C.Verdict != TFlowVerdict::Unset);
    }
}

} // namespace
