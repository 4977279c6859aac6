// Every end of a session is clean: Exit_Req and the IDE's close are seen while answers wait for
// an IDE that does not read, the process ends within the grace period (its own teardown
// included), an attached program runs on unharmed, and nothing that the session starts holds or
// writes to the IDE's connection.
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugSessionTest.h"
#include "RemotePeers.h"

namespace vexlora {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What the server writes on standard error when the grace period ends the process.
constexpr char kDeadlineLine[] = "did not end within";
// Answers of 1 MiB, more than enough of them to pass the 16 MiB bound of unread answers.
constexpr int kUnreadAnswers = 24;
constexpr int kAnswersBeyondTheBound = 17;

enum class Ending { ExitRequest, ClosedConnection };

void PrintTo(Ending ending, std::ostream* out) {
    *out << (ending == Ending::ExitRequest ? "ExitRequest" : "ClosedConnection");
}

std::string EndingName(const ::testing::TestParamInfo<Ending>& info) {
    return info.param == Ending::ExitRequest ? "ExitRequest" : "ClosedConnection";
}

// Exit_Req leaves the connection open, as an IDE that goes on without reading.
void EndSession(TestIdeClient& client, Ending ending) {
    if (ending == Ending::ExitRequest) {
        EXPECT_TRUE(client.SendExit());
    } else {
        client.CloseConnection();
    }
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void CreateFile(const std::string& path) { std::ofstream(path).put('x'); }

// A shell command whose answer is `width` characters: `number`, padded with zeros in front.
// `padding` makes the request itself as many bytes longer; `marker`, when given, is created
// once the answer is written. (No `$`: the platform may hand the command to a shell of its own.)
CompositeRequest PaddedNumber(int number, int width, size_t padding = 0,
                              const std::string& marker = "") {
    std::string command = "sh -c 'printf %0" + std::to_string(width) + "d " +
                          std::to_string(number) + (marker.empty() ? "" : "; : > " + marker) + "'";
    if (padding > 0) {
        command += " " + std::string(padding, 'p');
    }
    CompositeRequest request;
    request.mutable_execute_shell_command()->set_command(command);
    return request;
}

// Stops reading and has the server answer requests of 1 MiB each; returns once more than the
// 16 MiB of the bound have been answered and left unread.
void LeaveAnswersUnread(TestIdeClient& client) {
    client.PauseReading();
    const auto marker = [&](int number) {
        return client.temp_dir() + "/answered." + std::to_string(number);
    };
    for (int number = 0; number < kUnreadAnswers; ++number) {
        ASSERT_TRUE(client.Send(PaddedNumber(number, 1024 * 1024, 0, marker(number))));
    }
    ASSERT_TRUE(WaitUntil([&] { return FileExists(marker(kAnswersBeyondTheBound - 1)); }))
        << "the server did not answer beyond the bound";
}

// Makes LLDB wait a minute for a halt that does not come, as a user's settings may: an end that
// waited for it would last far longer than any time-out below.
void SetLongInterruptTimeout(TestIdeClient& client) {
    mkdir(client.home_dir().c_str(), 0700);
    std::ofstream(client.home_dir() + "/.lldbinit")
        << "settings set target.process.interrupt-timeout 60\n";
}

class UnreadAnswersTest : public ::testing::TestWithParam<Ending> {};

// The reader goes on reading while the answers wait: the end is seen at once and runs the
// normal teardown.
TEST_P(UnreadAnswersTest, EndingWhileAnswersWaitForTheIdeIsSeenAndEndsNormally) {
    TestIdeClient client;
    client.StartSession();
    LeaveAnswersUnread(client);
    CompositeRequest small;
    small.mutable_get_threads();
    ASSERT_TRUE(client.Send(small));

    EndSession(client, GetParam());
    EXPECT_EQ(client.WaitForExit(), 0);
    EXPECT_THAT(client.ServerStderr(), Not(HasSubstr(kDeadlineLine)));
}

INSTANTIATE_TEST_SUITE_P(Endings, UnreadAnswersTest,
                         ::testing::Values(Ending::ExitRequest, Ending::ClosedConnection),
                         EndingName);

// An IDE on one thread with blocking sockets writes all its requests before it reads: the
// requests are held, not lost, and every one is answered in order. The first answer alone passes
// the bound, and the IDE writes the others once it is on its way, so that they arrive while
// answers wait.
TEST(OneThreadedIdeTest, ManyRequestsWrittenBeforeAnyAnswerIsReadAreAllAnsweredInOrder) {
    constexpr int kRequests = 1000;
    constexpr int kFirstAnswerWidth = 32 * 1024 * 1024;
    constexpr int kAnswerWidth = 24000;
    TestIdeClient client;
    client.StartSession();
    client.PauseReading();
    std::atomic<bool> written{false};
    std::thread ide([&] {
        if (!client.Send(PaddedNumber(0, kFirstAnswerWidth)) ||
            !WaitUntil([&] { return client.UnreadBytes() > 0; })) {
            return;
        }
        for (int number = 1; number < kRequests; ++number) {
            // Requests large enough that the sockets cannot hold them all while nobody reads.
            if (!client.Send(PaddedNumber(number, kAnswerWidth, 40 * 1024))) {
                return;
            }
        }
        written = true;
    });
    const bool allWritten = WaitUntil([&] { return written.load(); });
    if (!allWritten) {
        client.CloseConnection();  // ends the blocked write
    }
    ide.join();
    ASSERT_TRUE(allWritten) << "the IDE's writes blocked: the server stopped reading";

    client.ResumeReading();
    for (int number = 0; number < kRequests; ++number) {
        const ExecuteShellCommand_Res answer =
            client.WaitForResponse(CompositeResponse::kExecuteShellCommandFieldNumber)
                .execute_shell_command();
        ASSERT_TRUE(answer.common_response().is_valid()) << number;
        ASSERT_EQ(answer.output().size(),
                  static_cast<size_t>(number == 0 ? kFirstAnswerWidth : kAnswerWidth))
            << number;
        ASSERT_EQ(std::stoi(answer.output()), number);
    }
}

// A TCP listener that takes connections and never answers them.
class SilentListener {
public:
    SilentListener() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(fd, 4), 0);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd); }

    bool Connected() const {
        pollfd waiting{fd, POLLIN, 0};
        return poll(&waiting, 1, 0) > 0;
    }

    int fd;
    int port = 0;
};

enum class AttachedEnd {
    ExitWhileTheIdeDoesNotRead,
    ExitDuringAPlatformConnection,
    ExitDuringPythonCode
};

// A program the test started and the session attached to, with a breakpoint on a function that
// the program calls only when the test says so, after the session.
class AttachedProgramEndTest : public DebugSessionTest,
                               public ::testing::WithParamInterface<AttachedEnd> {
protected:
    std::string Trigger() const { return client.temp_dir() + "/trigger"; }
    std::string Called() const { return client.temp_dir() + "/called"; }
};

TEST_P(AttachedProgramEndTest, TheProgramRunsOnUnharmedAfterTheSession) {
    ChildProcess program({FixturePath("late_call"), Trigger(), Called()});
    ASSERT_TRUE(CreateTarget(FixturePath("late_call")).is_valid());
    const AddBreakpoint_Res breakpoint = AddBreakpoint(Symbol("called_late"));
    ASSERT_TRUE(breakpoint.common_response().is_valid()) << breakpoint.DebugString();
    ASSERT_TRUE(Attach(program.pid).is_valid());

    // Two requests that nothing interrupts: a platform connection that is never answered, and
    // Python code that sleeps.
    SilentListener silent;
    const std::string scriptRuns = client.temp_dir() + "/script-runs";
    CompositeRequest blocking;
    switch (GetParam()) {
        case AttachedEnd::ExitWhileTheIdeDoesNotRead:
            LeaveAnswersUnread(client);
            break;
        case AttachedEnd::ExitDuringAPlatformConnection:
            blocking.mutable_connect_platform()->set_platform("remote-linux");
            blocking.mutable_connect_platform()->set_url("connect://127.0.0.1:" +
                                                         std::to_string(silent.port));
            ASSERT_TRUE(client.Send(blocking));
            ASSERT_TRUE(WaitUntil([&] { return silent.Connected(); })) << "no platform connection";
            break;
        case AttachedEnd::ExitDuringPythonCode:
            blocking.mutable_handle_console_command()->set_thread_id(0);
            blocking.mutable_handle_console_command()->set_frame_index(0);
            blocking.mutable_handle_console_command()->set_command(
                "script import time; open('" + scriptRuns + "', 'w').close(); time.sleep(600)");
            ASSERT_TRUE(client.Send(blocking));
            ASSERT_TRUE(WaitUntil([&] { return FileExists(scriptRuns); })) << "no script runs";
            break;
    }
    ASSERT_TRUE(client.SendExit());
    EXPECT_EQ(client.WaitForExit(), 0);
    if (GetParam() == AttachedEnd::ExitWhileTheIdeDoesNotRead) {
        EXPECT_THAT(client.ServerStderr(), Not(HasSubstr(kDeadlineLine)));
    }

    EXPECT_TRUE(WaitUntil([&] { return RunsFree(program.pid); }))
        << "the program is still held; state " << StatusField(program.pid, "State");
    CreateFile(Trigger());
    EXPECT_TRUE(WaitUntil([&] { return FileExists(Called()) || !program.Alive(); }));
    EXPECT_TRUE(FileExists(Called())) << "the program did not get through the function";
    EXPECT_TRUE(program.Alive()) << "wait status " << program.Wait();
}

INSTANTIATE_TEST_SUITE_P(Ends, AttachedProgramEndTest,
                         ::testing::Values(AttachedEnd::ExitWhileTheIdeDoesNotRead,
                                           AttachedEnd::ExitDuringAPlatformConnection,
                                           AttachedEnd::ExitDuringPythonCode),
                         [](const ::testing::TestParamInfo<AttachedEnd>& info) {
                             switch (info.param) {
                                 case AttachedEnd::ExitWhileTheIdeDoesNotRead:
                                     return "ExitWhileTheIdeDoesNotRead";
                                 case AttachedEnd::ExitDuringAPlatformConnection:
                                     return "ExitDuringAPlatformConnection";
                                 case AttachedEnd::ExitDuringPythonCode:
                                     break;
                             }
                             return "ExitDuringPythonCode";
                         });

// A session that ends right after a step over, while the program is in the middle of the step:
// ending the program does not wait for LLDB's halt, so every round ends within the grace period.
class EndMidStepTest : public ::testing::TestWithParam<int> {};

TEST_P(EndMidStepTest, FrameThatDoesNotParseRightAfterAStepOverEndsTheSessionAndTheProgram) {
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TestIdeClient client;
        SetLongInterruptTimeout(client);
        client.StartSession();
        CompositeRequest create;
        create.mutable_create_target()->set_exe_path(FixturePath("late_call"));
        ASSERT_TRUE(client.Request(create).create_target().common_response().is_valid());
        CompositeRequest breakpoint;
        breakpoint.mutable_add_breakpoint()->set_file("late_call.c");
        breakpoint.mutable_add_breakpoint()->set_line(FixtureLine("late_call.c", "// break: rest"));
        breakpoint.mutable_add_breakpoint()->set_ignore_source_hash(false);
        ASSERT_TRUE(client.Request(breakpoint).add_breakpoint().common_response().is_valid());
        CompositeRequest launch;
        CommandLine* commandLine = launch.mutable_launch()->mutable_command_line();
        commandLine->set_exe_path("");
        commandLine->set_working_dir("");
        commandLine->add_param(client.temp_dir() + "/never-created");
        commandLine->add_param(client.temp_dir() + "/called");
        const Launch_Res launched = client.Request(launch).launch();
        ASSERT_TRUE(launched.has_pid()) << launched.DebugString();
        const pid_t program = static_cast<pid_t>(launched.pid());
        const CompositeBroadcast stop =
            client.WaitForBroadcast(CompositeBroadcast::kProcessInterruptedFieldNumber);

        CompositeRequest step;
        step.mutable_step_over()->set_thread_id(stop.process_interrupted().thread().id());
        std::string bytes = step.SerializeAsString();
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        bytes.insert(0, std::string(reinterpret_cast<const char*>(&length), sizeof(length)));
        bytes += std::string("\x03\x00\x00\x00\xff\xff\xff", 7);  // a frame that does not parse
        ASSERT_TRUE(client.SendBytes(bytes));

        EXPECT_EQ(client.WaitForExit(), 0);
        EXPECT_TRUE(WaitUntil([&] { return ProcessGone(program); }))
            << "the launched program outlived the server";
    }
}

INSTANTIATE_TEST_SUITE_P(Batches, EndMidStepTest, ::testing::Range(0, 4));

// A remote debug server that no longer answers (stopped) cannot hold the end either.
class StoppedDebugServerTest : public DebugSessionTest,
                               public ::testing::WithParamInterface<Ending> {
protected:
    void SetUp() override {
        SetLongInterruptTimeout(client);
        DebugSessionTest::SetUp();
    }
};

TEST_P(StoppedDebugServerTest, EndingTheSessionEndsTheServerWithinTheGracePeriod) {
    ChildProcess program({FixturePath("spin")});
    ASSERT_TRUE(CreateTarget(FixturePath("spin")).is_valid());
    DebugServerConnection connection;
    const std::string socketPath = client.temp_dir() + "/fd.sock";
    DescriptorPeer peer(socketPath,
                        [&](int socket) { DescriptorPeer::Send(socket, {connection.ends[0]}); });
    ASSERT_TRUE(RemoteAttach(program.pid, socketPath).is_valid());
    ASSERT_EQ(kill(connection.server->pid, SIGSTOP), 0);
    ASSERT_TRUE(WaitUntil([&] { return StatusField(connection.server->pid, "State")[0] == 'T'; }));

    EndSession(client, GetParam());
    // The grace period is 3 s; LLDB alone would wait a minute for the server.
    EXPECT_EQ(client.WaitForExit(std::chrono::seconds(20)), 0);
    kill(connection.server->pid, SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(Endings, StoppedDebugServerTest,
                         ::testing::Values(Ending::ExitRequest, Ending::ClosedConnection),
                         EndingName);

// The process whose arguments are exactly `argv`; -1 when there is none.
pid_t ProcessWithCommandLine(const std::vector<std::string>& argv) {
    std::string wanted;
    for (const std::string& arg : argv) {
        wanted += arg + '\0';
    }
    pid_t found = -1;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
            if (pid > 0 && ReadFile("/proc/" + std::to_string(pid) + "/cmdline") == wanted) {
                found = pid;
            }
        }
        closedir(proc);
    }
    return found;
}

// Programs that the session starts (shell commands, debug servers) get none of the server's
// descriptors: they can neither hold the IDE's connection open nor write into its stream.
class ChildDescriptorsTest : public DebugSessionTest {
protected:
    // Traces from the start, so that the log file is open before any command runs.
    ServerOptions SessionOptions() const override { return {{}, {{"GLOG_v", "1"}}, {}, ""}; }

    ExecuteShellCommand_Res Shell(const std::string& command) {
        ExecuteShellCommand_Req request;
        request.set_command(command);
        return client.Request(request);
    }
};

TEST_F(ChildDescriptorsTest, ShellCommandsSeeOnlyTheStandardDescriptors) {
    std::string writes;
    std::string links = "readlink";
    for (int fd = 3; fd < 16; ++fd) {
        writes += "(printf garbage >&" + std::to_string(fd) + ") 2>/dev/null; ";
        links += " /proc/self/fd/" + std::to_string(fd);
    }
    const ExecuteShellCommand_Res written = Shell("sh -c '" + writes + "true'");
    ASSERT_TRUE(written.common_response().is_valid()) << written.DebugString();
    // Nothing reached the IDE's stream: the next answer arrives as framed.
    EXPECT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
    // readlink opens nothing itself: whatever it names was inherited.
    const ExecuteShellCommand_Res listed = Shell(links);
    ASSERT_TRUE(listed.common_response().is_valid()) << listed.DebugString();
    EXPECT_EQ(listed.output(), "");
    EXPECT_THAT(client.ServerLog(), HasSubstr("LLDB version")) << "the log file was not open";
}

TEST_F(ChildDescriptorsTest, ABackgroundProcessOfAShellCommandDoesNotKeepTheConnectionOpen) {
    // A duration of its own, by which the background process is found.
    const std::string duration = "600." + std::to_string(client.server_pid());
    const ExecuteShellCommand_Res started =
        Shell("sh -c 'sleep " + duration + " </dev/null >/dev/null 2>&1 &'");
    ASSERT_TRUE(started.common_response().is_valid()) << started.DebugString();
    pid_t background = -1;
    ASSERT_TRUE(WaitUntil([&] {
        background = ProcessWithCommandLine({"sleep", duration});
        return background > 0;
    }));
    for (const std::string& link : DescriptorLinks(background)) {
        EXPECT_THAT(link, Not(HasSubstr("socket:")));
    }

    ASSERT_TRUE(client.SendExit());
    EXPECT_EQ(client.WaitForExit(), 0);
    EXPECT_TRUE(client.WaitForDisconnect());
    kill(background, SIGKILL);
}

}  // namespace
}  // namespace vexlora
