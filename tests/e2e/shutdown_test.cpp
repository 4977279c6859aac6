// Ending the session while a debugged program is still alive: the server must end at once with
// status 0, killing a program it launched and leaving an attached one running.
#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {
namespace {

// Gone, or a zombie that only waits for its parent to reap it.
bool ProcessGone(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    return StatusField(pid, "State").rfind("Z", 0) == 0;
}

// Running or sleeping without a tracer, as opposed to held stopped by a debugger.
bool RunsFree(pid_t pid) {
    const std::string state = StatusField(pid, "State");
    return StatusField(pid, "TracerPid") == "0" &&
           (state.rfind("R", 0) == 0 || state.rfind("S", 0) == 0);
}

enum class Ending { ExitRequest, ClosedConnection };

struct ShutdownCase {
    const char* name;
    Ending ending;
    bool stopped_at_breakpoint;
};

void PrintTo(const ShutdownCase& shutdownCase, std::ostream* out) { *out << shutdownCase.name; }

class ShutdownTest : public DebugSessionTest,
                     public ::testing::WithParamInterface<ShutdownCase> {
protected:
    void EndSession() {
        if (GetParam().ending == Ending::ExitRequest) {
            ASSERT_TRUE(client.SendExit());
        } else {
            client.CloseConnection();
        }
    }

    // A breakpoint in spin's loop when the case wants the program stopped.
    void PrepareProgram() {
        if (GetParam().stopped_at_breakpoint) {
            breakpoint = AddSpinBreakpoint();
        }
    }

    // Waits until the program runs, or has stopped at the breakpoint.
    void AwaitProgramState() {
        if (GetParam().stopped_at_breakpoint) {
            EXPECT_EQ(WaitForStop().thread().stop_reason_info().codepoint_id(), breakpoint);
        } else {
            client.WaitForBroadcast(CompositeBroadcast::kProcessRunningFieldNumber);
        }
    }

    int breakpoint = -1;
};

TEST_P(ShutdownTest, EndingTheSessionKillsTheLaunchedProgramAndExitsWithZero) {
    ASSERT_TRUE(CreateTarget(FixturePath("spin")).is_valid());
    PrepareProgram();
    const Launch_Res launched = Launch();
    ASSERT_TRUE(launched.common_response().is_valid()) << launched.DebugString();
    ASSERT_TRUE(launched.has_pid());
    const pid_t program = static_cast<pid_t>(launched.pid());
    AwaitProgramState();
    ASSERT_FALSE(ProcessGone(program));

    EndSession();
    EXPECT_EQ(client.WaitForExit(), 0);
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(program); }))
        << "the launched program outlived the server";
}

TEST_P(ShutdownTest, EndingTheSessionDetachesFromAnAttachedProgramAndExitsWithZero) {
    // Started by the test, so that it has a parent that reaps it.
    ChildProcess program({FixturePath("spin")});
    ASSERT_TRUE(CreateTarget(FixturePath("spin")).is_valid());
    PrepareProgram();
    ASSERT_TRUE(Attach(program.pid).is_valid());
    AwaitProgramState();

    EndSession();
    EXPECT_EQ(client.WaitForExit(), 0);
    EXPECT_TRUE(WaitUntil([&] { return RunsFree(program.pid); }))
        << "the attached program is still held; state " << StatusField(program.pid, "State");
    EXPECT_TRUE(program.Alive());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ShutdownTest,
    ::testing::Values(ShutdownCase{"ExitRequestWhileRunning", Ending::ExitRequest, false},
                      ShutdownCase{"ExitRequestWhileStopped", Ending::ExitRequest, true},
                      ShutdownCase{"ClosedConnectionWhileRunning", Ending::ClosedConnection,
                                   false},
                      ShutdownCase{"ClosedConnectionWhileStopped", Ending::ClosedConnection,
                                   true}),
    [](const ::testing::TestParamInfo<ShutdownCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vexlora
