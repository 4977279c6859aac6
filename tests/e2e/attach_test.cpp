// Attaching to running programs (locally and through a debug server connection that the IDE
// passes over a Unix-domain socket) and loading core files, end to end.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugSessionTest.h"
#include "RemotePeers.h"

namespace vexlora {
namespace {

using ::testing::MatchesRegex;
using ::testing::Not;

// In the tracing stop of a debugger that holds the process stopped.
bool HeldByDebugger(pid_t pid) { return StatusField(pid, "State").rfind("t", 0) == 0; }

class AttachTest : public DebugSessionTest {
protected:
    std::string SocketPath() const { return client.temp_dir() + "/fd.sock"; }
};

// The breakpoint is set before the attach, so that LLDB inserts it while the attach holds the
// program: LLDB can report a breakpoint that a running program hits at once, while LLDB is still
// inserting it, as a plain SIGTRAP.
TEST_F(AttachTest, AttachByPidLeavesTheProgramRunningUntilItHitsABreakpoint) {
    ChildProcess spin({FixturePath("spin")});
    ASSERT_TRUE(CreateTarget(FixturePath("spin")).is_valid());
    const int breakpoint = AddSpinBreakpoint();
    CommonResponse attached = Attach(spin.pid);
    ASSERT_TRUE(attached.is_valid()) << attached.error_message();

    // The first stop the IDE hears of is the breakpoint's, after the program was resumed.
    ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), breakpoint);
    EXPECT_EQ(stop.frame().function(), "pause_briefly");
    EXPECT_EQ(StateBroadcasts(), "rs");

    ASSERT_TRUE(Kill().is_valid());
    WaitForExit();
    const int status = spin.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(AttachTest, AttachByNameThenDetachLeavesTheProgramRunning) {
    // A name that no other program on the machine has, so that the name picks exactly one.
    const std::string name = "spin" + std::to_string(getpid());
    const std::string program = client.temp_dir() + "/" + name;
    {
        std::ifstream source(FixturePath("spin"), std::ios::binary);
        std::ofstream copy(program, std::ios::binary);
        copy << source.rdbuf();
    }
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    ChildProcess spin({program});
    ASSERT_TRUE(CreateTarget(program).is_valid());
    CommonResponse attached = AttachByName(name, false);
    ASSERT_TRUE(attached.is_valid()) << attached.error_message();
    GetThreads_Res threads = GetThreads();
    ASSERT_TRUE(threads.common_response().is_valid());
    ASSERT_EQ(threads.thread_size(), 1);
    EXPECT_EQ(threads.thread(0).tid(), static_cast<uint64_t>(spin.pid));

    ASSERT_TRUE(Detach().is_valid());
    EXPECT_TRUE(WaitUntil([&] { return !HeldByDebugger(spin.pid); }));
    EXPECT_TRUE(spin.Alive());
}

TEST_F(AttachTest, AttachToAMissingProcessFailsWithLLDBsText) {
    pid_t gone = 0;
    {
        ChildProcess shortLived({"/bin/true"});
        shortLived.Wait();
        gone = shortLived.pid;
    }
    ASSERT_TRUE(CreateTarget(FixturePath("spin")).is_valid());
    CommonResponse attached = Attach(gone);
    EXPECT_FALSE(attached.is_valid());
    EXPECT_THAT(attached.error_message(), Not(""));
}

TEST_F(AttachTest, CoreFileIsReportedStoppedBeforeTheAnswer) {
    ChildProcess crash({FixturePath("crash")}, client.temp_dir());
    const int status = crash.Wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    std::string core;
    if (DIR* dir = opendir(client.temp_dir().c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name).rfind("core", 0) == 0) {
                core = client.temp_dir() + "/" + entry->d_name;
            }
        }
        closedir(dir);
    }
    if (core.empty() || !WCOREDUMP(status)) {
        GTEST_SKIP() << "this machine writes no core file into the working directory";
    }

    ASSERT_TRUE(CreateTarget(FixturePath("crash")).is_valid());
    CommonResponse loaded = LoadCore(core);
    ASSERT_TRUE(loaded.is_valid()) << loaded.error_message();
    // Answered requests see their stop broadcast before their answer.
    bool stopSeen = false;
    for (const CompositeResponse& frame : client.Frames()) {
        if (frame.has_composite_broadcast() &&
            frame.composite_broadcast().has_process_interrupted()) {
            stopSeen = true;
        }
        if (frame.has_load_core()) {
            EXPECT_TRUE(stopSeen);
            break;
        }
    }
    ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.thread().stop_reason_info().stop_reason(), ThreadStopReasonSignal);
    EXPECT_EQ(stop.thread().stop_reason_info().signal(), SIGABRT);
    EXPECT_EQ(stop.thread().stop_reason_info().signal_name(), "SIGABRT");

    GetFrames_Res frames = GetFrames(stop.thread().id(), 0, 100, false);
    ASSERT_TRUE(frames.common_response().is_valid());
    bool crashFrameFound = false;
    for (const LLDBFrame& frame : frames.frame()) {
        if (frame.function() == "crash_now") {
            crashFrameFound = true;
            EXPECT_EQ(frame.line(), FixtureLine("crash.c", "// crash: abort"));
        }
    }
    EXPECT_TRUE(crashFrameFound) << frames.DebugString();
}

TEST_F(AttachTest, FileThatIsNoCoreFailsTheLoadWithoutAStop) {
    ASSERT_TRUE(CreateTarget(FixturePath("crash")).is_valid());
    CommonResponse loaded = LoadCore(FixtureSourcePath("crash.c"));
    EXPECT_FALSE(loaded.is_valid());
    EXPECT_THAT(loaded.error_message(), Not(""));
    for (const CompositeBroadcast& broadcast : client.Broadcasts()) {
        EXPECT_FALSE(broadcast.has_process_interrupted());
    }
}

TEST_F(AttachTest, ConnectionThatIsNotPassedFailsTheRemoteLaunch) {
    ASSERT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
    const std::string path = SocketPath();

    Launch_Res noService = RemoteLaunch(path);
    EXPECT_FALSE(noService.common_response().is_valid());
    EXPECT_EQ(noService.common_response().error_message(),
              "Couldn't connect to unix service: '" + path + "': No such file or directory");

    // A path longer than a Unix-domain address can hold is refused before any connection.
    const std::string tooLong = client.temp_dir() + "/" + std::string(200, 'x');
    Launch_Res longPath = RemoteLaunch(tooLong);
    EXPECT_FALSE(longPath.common_response().is_valid());
    EXPECT_EQ(longPath.common_response().error_message(),
              "Couldn't connect to unix service: '" + tooLong + "': File name too long");

    struct PeerCase {
        const char* name;
        std::function<void(int)> serve;
        const char* error;
    };
    const PeerCase cases[] = {
        {"closes at once", [](int) {}, "Source fd [0-9]+ closed connection"},
        {"sends no descriptor", [](int connection) { DescriptorPeer::Send(connection, {}); },
         "Source fd [0-9]+: unexpected message size: 0"},
    };
    for (const PeerCase& peerCase : cases) {
        SCOPED_TRACE(peerCase.name);
        DescriptorPeer peer(path, peerCase.serve);
        Launch_Res launched = RemoteLaunch(path);
        EXPECT_FALSE(launched.common_response().is_valid());
        EXPECT_THAT(launched.common_response().error_message(), MatchesRegex(peerCase.error));
        EXPECT_FALSE(launched.has_pid());
    }
}

TEST_F(AttachTest, RemoteLaunchRunsThroughThePassedConnection) {
    ASSERT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
    const int breakpoint = AddBreakpointAt(kHelloSource, "// break: add");
    DebugServerConnection connection;
    DescriptorPeer peer(SocketPath(),
                        [&](int socket) { DescriptorPeer::Send(socket, {connection.ends[0]}); });

    Launch_Res launched = RemoteLaunch(SocketPath());
    ASSERT_TRUE(launched.common_response().is_valid()) << launched.DebugString();
    EXPECT_GT(launched.pid(), 0);
    ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), breakpoint);
    EXPECT_EQ(stop.frame().function(), "add");
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), kHelloExitStatus);
}

// A peer may pass more descriptors than the one connection: Palindor uses the first and keeps
// none of the others open. A remote launch leaves the program running, so it is held at a
// breakpoint while the descriptors are looked at, and continued from there.
TEST_F(AttachTest, RemoteLaunchClosesFurtherPassedDescriptors) {
    ASSERT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
    const int breakpoint = AddBreakpointAt(kHelloSource, "// break: add");
    DebugServerConnection connection;
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    DescriptorPeer peer(SocketPath(), [&](int socket) {
        DescriptorPeer::Send(socket, {connection.ends[0], pipeEnds[0]});
    });

    Launch_Res launched = RemoteLaunch(SocketPath());
    ASSERT_TRUE(launched.common_response().is_valid()) << launched.DebugString();
    ASSERT_EQ(WaitForStop().thread().stop_reason_info().codepoint_id(), breakpoint);
    close(pipeEnds[0]);
    // With no read end left anywhere, the write end reports an error at once.
    pollfd writeEnd{pipeEnds[1], POLLOUT, 0};
    ASSERT_EQ(poll(&writeEnd, 1, 20000), 1);
    EXPECT_NE(writeEnd.revents & POLLERR, 0) << "Palindor kept the extra descriptor open";
    close(pipeEnds[1]);
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), kHelloExitStatus);
}

// The breakpoint is set before the attach, as in the local attach above.
TEST_F(AttachTest, RemoteAttachResumesTheProgram) {
    ChildProcess spin({FixturePath("spin")});
    ASSERT_TRUE(CreateTarget(FixturePath("spin")).is_valid());
    const int breakpoint = AddSpinBreakpoint();
    DebugServerConnection connection;
    DescriptorPeer peer(SocketPath(),
                        [&](int socket) { DescriptorPeer::Send(socket, {connection.ends[0]}); });

    CommonResponse attached = RemoteAttach(spin.pid, SocketPath());
    ASSERT_TRUE(attached.is_valid()) << attached.error_message();
    // Resumed at once: the first stop the IDE hears of is the breakpoint's.
    ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), breakpoint);
    ASSERT_TRUE(Kill().is_valid());
    WaitForExit();
}

// The port a debug server chose, from the text it writes to `fd` (or its port file) once listening.
int ReadPort(int fd) {
    std::string text;
    char byte = 0;
    while (read(fd, &byte, 1) == 1 && byte != '\0' && byte != '\n') {
        text.push_back(byte);
    }
    return text.empty() ? 0 : std::stoi(text);
}

// A debug server listening on a loopback port it chose, with `program` (an argument list after
// "--") or without one.
struct ListeningDebugServer {
    explicit ListeningDebugServer(const std::vector<std::string>& program = {}) {
        int portPipe[2];
        EXPECT_EQ(pipe2(portPipe, O_CLOEXEC), 0);
        std::vector<std::string> argv = {PALINDOR_LLDB_SERVER, "gdbserver", "127.0.0.1:0", "--pipe",
                                         std::to_string(portPipe[1])};
        if (!program.empty()) {
            argv.push_back("--");
            argv.insert(argv.end(), program.begin(), program.end());
        }
        server = std::make_unique<ChildProcess>(argv, "", portPipe[1]);
        close(portPipe[1]);
        port = ReadPort(portPipe[0]);
        close(portPipe[0]);
        EXPECT_GT(port, 0);
    }

    std::string Url() const { return "connect://127.0.0.1:" + std::to_string(port); }

    std::unique_ptr<ChildProcess> server;
    int port = 0;
};

CommonResponse ConnectProcess(TestIdeClient& client, const std::string& url) {
    CompositeRequest request;
    request.mutable_connect_process()->set_url(url);
    request.mutable_connect_process()->set_plugin("gdb-remote");
    return client.Request(request).connect_process().common_response();
}

TEST_F(AttachTest, ProcessConnectionResumesTheServersProgram) {
    const ListeningDebugServer server({FixturePath("hello")});
    ASSERT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
    const int breakpoint = AddBreakpointAt(kHelloSource, "// break: add");
    CommonResponse connected = ConnectProcess(client, server.Url());
    ASSERT_TRUE(connected.is_valid()) << connected.error_message();
    // Resumed at once: the first stop the IDE hears of is the breakpoint's.
    ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), breakpoint);
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), kHelloExitStatus);
}

// A debug server without a program: the connection stays and reports nothing, and a launch or
// an attach through it follows.
class ProgramlessConnectionTest : public AttachTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramlessConnectionTest, WaitsForALaunchOrAttachThroughIt) {
    const bool attach = GetParam();
    std::unique_ptr<ChildProcess> spin;
    if (attach) {
        spin = std::make_unique<ChildProcess>(std::vector<std::string>{FixturePath("spin")});
    }
    const ListeningDebugServer server;
    ASSERT_TRUE(CreateTarget(FixturePath(attach ? "spin" : "hello")).is_valid());
    const int breakpoint =
        attach ? AddSpinBreakpoint() : AddBreakpointAt(kHelloSource, "// break: add");
    const CommonResponse connected = ConnectProcess(client, server.Url());
    ASSERT_TRUE(connected.is_valid()) << connected.error_message();
    EXPECT_EQ(StateBroadcasts(), "");

    const CommonResponse started = attach ? Attach(spin->pid) : Launch().common_response();
    ASSERT_TRUE(started.is_valid()) << started.error_message();
    EXPECT_EQ(WaitForStop().thread().stop_reason_info().codepoint_id(), breakpoint);
    ASSERT_TRUE(Kill().is_valid());
    WaitForExit();
    // The connection itself was neither resumed nor lost.
    EXPECT_EQ(StateBroadcasts(), "rsx");
}

INSTANTIATE_TEST_SUITE_P(LaunchOrAttach, ProgramlessConnectionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Attach" : "Launch");
                         });

TEST_F(AttachTest, ProcessConnectionToNoServerAnswersTheFailureOnly) {
    const ReservedPort unused;
    const CommonResponse connected =
        ConnectProcess(client, "connect://127.0.0.1:" + std::to_string(unused.port()));
    EXPECT_FALSE(connected.is_valid());
    EXPECT_THAT(connected.error_message(), Not(""));
    EXPECT_EQ(StateBroadcasts(), "");
    const CommonResponse killed = Kill();
    EXPECT_FALSE(killed.is_valid());
    EXPECT_EQ(killed.error_message(), "process does not exist");
    EXPECT_EQ(StateBroadcasts(), "");
}

// Connections that fail, or are refused, leave a stopped program as it was: it still reports,
// and can be continued and killed.
TEST_F(AttachTest, FailedConnectionsLeaveTheStoppedProgramToBeDebugged) {
    LaunchHelloStoppedAt("// break: add");
    const int returnBreakpoint = AddBreakpointAt(kHelloSource, "// break: main return");
    const std::string missing = SocketPath();
    const ReservedPort unused;
    const std::string noServer = "connect://127.0.0.1:" + std::to_string(unused.port());

    // Connecting the program's own target would end the program.
    EXPECT_EQ(RemoteLaunch(missing).common_response().error_message(),
              "a process is already being debugged");
    EXPECT_EQ(RemoteAttach(getpid(), missing).error_message(),
              "a process is already being debugged");
    EXPECT_EQ(ConnectProcess(client, noServer).error_message(),
              "a process is already being debugged");

    ASSERT_TRUE(CreateTarget(FixturePath("spin")).is_valid());
    const std::string noService =
        "Couldn't connect to unix service: '" + missing + "': No such file or directory";
    EXPECT_EQ(RemoteLaunch(missing).common_response().error_message(), noService);
    EXPECT_EQ(RemoteAttach(getpid(), missing).error_message(), noService);
    const CommonResponse connected = ConnectProcess(client, noServer);
    EXPECT_FALSE(connected.is_valid());
    EXPECT_THAT(connected.error_message(), Not(""));

    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForStop().thread().stop_reason_info().codepoint_id(), returnBreakpoint);
    ASSERT_TRUE(Kill().is_valid());
    WaitForExit();
    // The failures themselves reported nothing.
    EXPECT_EQ(StateBroadcasts(), "rsrsx");
}

// The descriptor number of the server's connection to the IDE, whose peer port is `port`.
std::string IdeSocketDescriptor(pid_t server, int port) {
    char peer[16];
    std::snprintf(peer, sizeof(peer), ":%04X", port);
    const std::string table = ReadFile("/proc/" + std::to_string(server) + "/net/tcp");
    for (const std::string& line : Lines(table)) {
        std::istringstream fields(line);
        std::string slot, local, remote, field;
        fields >> slot >> local >> remote;
        if (remote.size() < 5 || remote.substr(remote.size() - 5) != peer) {
            continue;
        }
        for (int skip = 0; skip < 7; ++skip) {
            fields >> field;
        }
        const std::string socket = "socket:[" + field + "]";
        for (const std::string& link : DescriptorLinks(server)) {
            const size_t arrow = link.find(" -> ");
            if (link.substr(arrow + 4) == socket) {
                return link.substr(0, arrow);
            }
        }
    }
    return "";
}

// LLDB would take the descriptor from under the session: the request would never return.
TEST_F(AttachTest, DescriptorURLsOfTheServersOwnDescriptorsAreRefused) {
    const std::string ideSocket = IdeSocketDescriptor(client.server_pid(), client.port());
    ASSERT_NE(ideSocket, "");
    const std::string url = "fd://" + ideSocket;

    EXPECT_THAT(ConnectProcess(client, url).error_message(),
                MatchesRegex("fd:// URLs are refused.*"));
    CompositeRequest platform;
    platform.mutable_connect_platform()->set_platform("remote-linux");
    platform.mutable_connect_platform()->set_url(url);
    EXPECT_THAT(client.Request(platform).connect_platform().common_response().error_message(),
                MatchesRegex("fd:// URLs are refused.*"));
    EXPECT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
    EXPECT_EQ(IdeSocketDescriptor(client.server_pid(), client.port()), ideSocket);
}

// The passed descriptor leads nowhere (its peer is closed), so each connection fails after the
// descriptor has arrived.
TEST_F(AttachTest, FailedRemoteConnectionsKeepNoPassedDescriptor) {
    ASSERT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
    const auto failRemoteLaunch = [&] {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        close(ends[1]);
        {
            DescriptorPeer peer(SocketPath(),
                                [&](int socket) { DescriptorPeer::Send(socket, {ends[0]}); });
            EXPECT_FALSE(RemoteLaunch(SocketPath()).common_response().is_valid());
        }
        close(ends[0]);
    };
    // The first connection may open what LLDB keeps for all later ones.
    failRemoteLaunch();
    const std::vector<std::string> before = DescriptorLinks(client.server_pid());
    for (int attempt = 0; attempt < 10; ++attempt) {
        failRemoteLaunch();
    }
    // LLDB's taking over of standard input may close it meanwhile; nothing opens.
    std::vector<std::string> opened;
    for (const std::string& link : DescriptorLinks(client.server_pid())) {
        if (std::find(before.begin(), before.end(), link) == before.end()) {
            opened.push_back(link);
        }
    }
    EXPECT_EQ(opened, std::vector<std::string>());
    EXPECT_EQ(StateBroadcasts(), "");
}

TEST_F(AttachTest, PlatformConnectionReachesARemotePlatform) {
    const std::string portFile = client.temp_dir() + "/platform.port";
    ChildProcess server({PALINDOR_LLDB_SERVER, "platform", "--server", "--listen", "127.0.0.1:0",
                         "--socket-file", portFile});
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(portFile).empty(); }));
    const std::string url = "connect://127.0.0.1:" + Lines(ReadFile(portFile)).at(0);

    auto connectPlatform = [&](const std::string& platform, const std::string& to) {
        CompositeRequest request;
        request.mutable_connect_platform()->set_platform(platform);
        request.mutable_connect_platform()->set_url(to);
        return client.Request(request).connect_platform().common_response();
    };
    // An unknown platform fails, and a known one is still selected after it.
    CommonResponse unknown = connectPlatform("no-such-platform", url);
    EXPECT_FALSE(unknown.is_valid());
    EXPECT_EQ(unknown.error_message(), "platform not found");
    CommonResponse connected = connectPlatform("remote-linux", url);
    EXPECT_TRUE(connected.is_valid()) << connected.error_message();
}

}  // namespace
}  // namespace vexlora
