// The stop reason that a thread record carries is always one the model names: an IDE that
// parses the record with its required-field check rejects any other number.
#include <gtest/gtest.h>

#include "session/Conversions.h"

namespace vexlora {
namespace {

TEST(StopReasonTest, EveryLLDBReasonBecomesOneTheModelNames) {
    struct Case {
        lldb::StopReason lldb;
        ThreadStopReason model;
    };
    const Case cases[] = {
        {lldb::eStopReasonInvalid, ThreadStopReasonInvalid},
        {lldb::eStopReasonBreakpoint, ThreadStopReasonBreakpoint},
        {lldb::eStopReasonSignal, ThreadStopReasonSignal},
        {lldb::eStopReasonInstrumentation, ThreadStopReasonInstrumentation},
        {lldb::eStopReasonProcessorTrace, ThreadStopReasonTrace},
        {lldb::eStopReasonFork, ThreadStopReasonNone},
        {lldb::eStopReasonVFork, ThreadStopReasonNone},
        {lldb::eStopReasonVForkDone, ThreadStopReasonNone},
        {static_cast<lldb::StopReason>(lldb::eStopReasonVForkDone + 1), ThreadStopReasonNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadStopReasonOf(c.lldb), c.model) << c.lldb;
    }
}

}  // namespace
}  // namespace vexlora
