// Ending the session while a debugged program is still alive: the server must end at once with
// status 0, killing a program it launched and leaving an attached one running. This holds while
// the program floods the connection with output, and while a request is blocked inside LLDB.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {
namespace {

// The debug servers that a server started by this test runs (LLDB's lldb-server children).
std::vector<pid_t> DebugServersOfTheServer() {
    std::vector<pid_t> servers;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return servers;
    }
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0 || StatusField(pid, "Name") != "lldb-server") {
            continue;
        }
        const pid_t parent = static_cast<pid_t>(std::atol(StatusField(pid, "PPid").c_str()));
        if (std::atol(StatusField(parent, "PPid").c_str()) == getpid()) {
            servers.push_back(pid);
        }
    }
    closedir(proc);
    return servers;
}

enum class Ending { ExitRequest, ClosedConnection };

void EndSession(TestIdeClient& client, Ending ending) {
    if (ending == Ending::ExitRequest) {
        EXPECT_TRUE(client.SendExit());
    }
    client.CloseConnection();
}

struct ShutdownCase {
    const char* name;
    Ending ending;
    bool stopped_at_breakpoint;
};

void PrintTo(const ShutdownCase& shutdownCase, std::ostream* out) { *out << shutdownCase.name; }

class ShutdownTest : public DebugSessionTest, public ::testing::WithParamInterface<ShutdownCase> {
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
                      ShutdownCase{"ClosedConnectionWhileRunning", Ending::ClosedConnection, false},
                      ShutdownCase{"ClosedConnectionWhileStopped", Ending::ClosedConnection, true}),
    [](const ::testing::TestParamInfo<ShutdownCase>& info) { return info.param.name; });

// A program that prints without pause keeps the server writing when the IDE goes: whichever of
// the server's reader and writer notices first, the end is a normal one and the program is killed.
class EndingShutdownTest : public ::testing::TestWithParam<Ending> {};

TEST_P(EndingShutdownTest, EndingTheSessionDuringAnOutputFloodExitsWithZeroAndKillsTheProgram) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TestIdeClient client;
        client.StartSession();
        CompositeRequest create;
        create.mutable_create_target()->set_exe_path(FixturePath("output_flood"));
        ASSERT_TRUE(client.Request(create).create_target().common_response().is_valid());
        CompositeRequest launch;
        CommandLine* commandLine = launch.mutable_launch()->mutable_command_line();
        commandLine->set_exe_path("");
        commandLine->set_working_dir("");
        commandLine->add_param("1000000000000");
        const Launch_Res launched = client.Request(launch).launch();
        ASSERT_TRUE(launched.has_pid()) << launched.DebugString();
        const pid_t program = static_cast<pid_t>(launched.pid());
        client.WaitForBroadcast(CompositeBroadcast::kTargetProcessOutputFieldNumber);

        EndSession(client, GetParam());
        EXPECT_EQ(client.WaitForExit(), 0);
        EXPECT_TRUE(WaitUntil([&] { return ProcessGone(program); }))
            << "the launched program outlived the server";
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingShutdownTest,
                         ::testing::Values(Ending::ExitRequest, Ending::ClosedConnection),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return info.param == Ending::ExitRequest ? "ExitRequest"
                                                                      : "ClosedConnection";
                         });

// Starts a console command whose Python code sleeps for ten minutes; returns once it runs.
void StartSleepingScript(TestIdeClient& client) {
    const std::string marker = client.temp_dir() + "/script-running";
    CompositeRequest console;
    console.mutable_handle_console_command()->set_thread_id(0);
    console.mutable_handle_console_command()->set_frame_index(0);
    console.mutable_handle_console_command()->set_command("script import time; open('" + marker +
                                                          "', 'w').close(); time.sleep(600)");
    ASSERT_TRUE(client.Send(console));
    ASSERT_TRUE(WaitUntil([&] { return access(marker.c_str(), F_OK) == 0; }))
        << "the script did not start";
}

CommonResponse CreateTargetOf(TestIdeClient& client, const std::string& program) {
    CompositeRequest create;
    create.mutable_create_target()->set_exe_path(FixturePath(program));
    return client.Request(create).create_target().common_response();
}

// Nothing interrupts Python code that a console command runs: once the grace period has passed,
// the server ends anyway, with the status of a normal end, and kills the program it launched.
TEST_P(EndingShutdownTest, EndingTheSessionDuringAnUninterruptibleRequestKillsTheLaunchedProgram) {
    TestIdeClient client;
    client.StartSession();
    ASSERT_TRUE(CreateTargetOf(client, "spin").is_valid());
    CompositeRequest launch;
    launch.mutable_launch()->mutable_command_line()->set_exe_path("");
    launch.mutable_launch()->mutable_command_line()->set_working_dir("");
    const Launch_Res launched = client.Request(launch).launch();
    ASSERT_TRUE(launched.has_pid()) << launched.DebugString();
    const pid_t program = static_cast<pid_t>(launched.pid());
    StartSleepingScript(client);

    EndSession(client, GetParam());
    EXPECT_EQ(client.WaitForExit(), 0);
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(program); }))
        << "the launched program outlived the server";
}

TEST_P(EndingShutdownTest, EndingTheSessionDuringAnUninterruptibleRequestFreesTheAttachedProgram) {
    ChildProcess program({FixturePath("spin")});
    TestIdeClient client;
    client.StartSession();
    ASSERT_TRUE(CreateTargetOf(client, "spin").is_valid());
    CompositeRequest attach;
    attach.mutable_attach()->set_pid(program.pid);
    ASSERT_TRUE(client.Request(attach).attach().common_response().is_valid());
    StartSleepingScript(client);

    EndSession(client, GetParam());
    EXPECT_EQ(client.WaitForExit(), 0);
    EXPECT_TRUE(WaitUntil([&] { return RunsFree(program.pid); }))
        << "the attached program is still held; state " << StatusField(program.pid, "State");
    EXPECT_TRUE(program.Alive());
}

// A request that blocks inside LLDB must not hold the server, nor the program, once the session
// ends: the server ends and the program is killed (launched) or runs on untraced (attached).
enum class Blocker { WaitingAttachByName, EndlessExpressionLaunched, EndlessExpressionAttached };

struct BlockedCase {
    const char* name;
    Blocker blocker;
    Ending ending;
};

void PrintTo(const BlockedCase& blockedCase, std::ostream* out) { *out << blockedCase.name; }

class BlockedShutdownTest : public DebugSessionTest,
                            public ::testing::WithParamInterface<BlockedCase> {
protected:
    // The breakpoint in the program's loop, set before the program is launched or attached to:
    // LLDB can report a breakpoint that a running program hits at once, while LLDB is still
    // inserting it, as a plain SIGTRAP.
    int AddLoopBreakpoint() { return AddBreakpointAt("never_returns.c", "// break: loop"); }

    // Waits for the program to stop at the loop breakpoint and starts an expression that never
    // returns; returns once the expression runs.
    void StartEndlessExpression(int breakpoint) {
        const ProcessInterrupted_Broadcast stop = WaitForStop();
        ASSERT_EQ(stop.thread().stop_reason_info().codepoint_id(), breakpoint);
        const std::string marker = client.temp_dir() + "/expression-running";
        CompositeRequest request;
        EvaluateExpression_Req* evaluate = request.mutable_evaluate_expression();
        evaluate->set_expression("never_returns(\"" + marker + "\")");
        evaluate->set_thread_id(stop.thread().id());
        evaluate->set_frame_index(0);
        ASSERT_TRUE(client.Send(request));
        ASSERT_TRUE(WaitUntil([&] { return access(marker.c_str(), F_OK) == 0; }))
            << "the expression did not start";
    }
};

TEST_P(BlockedShutdownTest, EndingTheSessionEndsTheServerAndFreesTheProgram) {
    const BlockedCase& blocked = GetParam();
    pid_t launchedProgram = -1;
    std::unique_ptr<ChildProcess> attachedProgram;
    switch (blocked.blocker) {
        case Blocker::WaitingAttachByName: {
            CompositeRequest request;
            request.mutable_attach_by_name()->set_name("never-started-program");
            request.mutable_attach_by_name()->set_to_wait(true);
            ASSERT_TRUE(client.Send(request));
            ASSERT_TRUE(WaitUntil([] { return !DebugServersOfTheServer().empty(); }))
                << "the attach did not start waiting";
            break;
        }
        case Blocker::EndlessExpressionLaunched: {
            ASSERT_TRUE(CreateTarget(FixturePath("never_returns")).is_valid());
            const int breakpoint = AddLoopBreakpoint();
            const Launch_Res launched = Launch();
            ASSERT_TRUE(launched.has_pid()) << launched.DebugString();
            launchedProgram = static_cast<pid_t>(launched.pid());
            StartEndlessExpression(breakpoint);
            break;
        }
        case Blocker::EndlessExpressionAttached: {
            attachedProgram = std::make_unique<ChildProcess>(
                std::vector<std::string>{FixturePath("never_returns")});
            ASSERT_TRUE(CreateTarget(FixturePath("never_returns")).is_valid());
            const int breakpoint = AddLoopBreakpoint();
            ASSERT_TRUE(Attach(attachedProgram->pid).is_valid());
            StartEndlessExpression(breakpoint);
            break;
        }
    }
    // Requests behind the blocked one are never served.
    ASSERT_TRUE(client.Send(CompositeRequest()));

    EndSession(client, blocked.ending);
    EXPECT_EQ(client.WaitForExit(), 0);
    EXPECT_TRUE(WaitUntil([] { return DebugServersOfTheServer().empty(); }))
        << "a debug server outlived the server";
    if (launchedProgram > 0) {
        EXPECT_TRUE(WaitUntil([&] { return ProcessGone(launchedProgram); }))
            << "the launched program outlived the server";
    }
    if (attachedProgram) {
        EXPECT_TRUE(WaitUntil([&] { return RunsFree(attachedProgram->pid); }))
            << "the attached program is still held; state "
            << StatusField(attachedProgram->pid, "State");
        EXPECT_TRUE(attachedProgram->Alive());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blockers, BlockedShutdownTest,
    ::testing::Values(BlockedCase{"ExitDuringWaitingAttachByName", Blocker::WaitingAttachByName,
                                  Ending::ExitRequest},
                      BlockedCase{"CloseDuringWaitingAttachByName", Blocker::WaitingAttachByName,
                                  Ending::ClosedConnection},
                      BlockedCase{"ExitDuringEndlessExpressionOfLaunchedProgram",
                                  Blocker::EndlessExpressionLaunched, Ending::ExitRequest},
                      BlockedCase{"CloseDuringEndlessExpressionOfLaunchedProgram",
                                  Blocker::EndlessExpressionLaunched, Ending::ClosedConnection},
                      BlockedCase{"ExitDuringEndlessExpressionOfAttachedProgram",
                                  Blocker::EndlessExpressionAttached, Ending::ExitRequest},
                      BlockedCase{"CloseDuringEndlessExpressionOfAttachedProgram",
                                  Blocker::EndlessExpressionAttached, Ending::ClosedConnection}),
    [](const ::testing::TestParamInfo<BlockedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vexlora
