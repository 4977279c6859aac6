// The events the server reports without being asked: the debugged program's output, its stops
// and exits, and loaded modules, across launches of one session.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {
namespace {

// Every server here runs without the variables that tell LLDB where its debug server and its
// Python package live: the server must find both on its own.
ServerOptions WithoutLLDBVariables() {
    ServerOptions options;
    options.unset_env = {"LLDB_DEBUGSERVER_PATH", "PYTHONPATH"};
    return options;
}

// What output_flood writes for `lines` lines, carriage returns included.
std::string FloodOutput(long lines) {
    // A line has 82 characters: a seven-digit index, the letters and digits, the count of lines
    // still due, and "\r\n". The 128-byte buffer thus holds one with its terminator. For `lines` 3
    // the first line starts with 0000000 and ends with 0000003, the last starts with 0000002 and
    // ends with 0000001, so a lost, repeated or swapped line changes the text. Zero lines give an
    // empty string.
    std::string text;
    char line[128];
    for (long index = 0; index < lines; ++index) {
        snprintf(line, sizeof(line),
                 "%07ld abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 %07ld\r\n",
                 index, lines - index);
        text += line;
    }
    return text;
}

// Turns what the program writes into what the broadcasts are expected to carry. Every '\r' goes,
// wherever it stands, so a flood line shrinks from 82 to 81 bytes. Sizes compared with received
// text must be taken after this call, sizes compared with bytes written before it.
std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The parent of a process, or 0 when it is gone.
pid_t ParentOf(pid_t pid) {
    const std::string parent = StatusField(pid, "PPid");
    // The empty check comes first because std::stol throws on an empty string, and a process may
    // end between being listed and being read.
    return parent.empty() ? 0 : static_cast<pid_t>(std::stol(parent));
}

// A live process running `executable` that descends from `ancestor`, or 0.
pid_t ProgramBelow(pid_t ancestor, const std::string& executable) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return 0;
    pid_t found = 0;
    while (const dirent* entry = readdir(processes)) {
        // Names in /proc that are not numbers, such as "self", convert to 0 and are skipped by the
        // `pid > 0` test below.
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        char target[4096];
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        // readlink adds no terminator, so the string is built from the returned length. It fails
        // for a process that has just ended or may not be inspected, and the scan then moves on to
        // the next entry.
        const ssize_t length = pid > 0 ? readlink(link.c_str(), target, sizeof(target)) : -1;
        if (length <= 0 || std::string(target, static_cast<size_t>(length)) != executable) {
            continue;
        }
        // Climbs from the parent, so `ancestor` never matches itself. With server 100, a helper
        // 120 below it and the program 130, `up` is 120, then 100, and 130 is found. The climb
        // ends at process 1, or at 0 when a parent has gone. The `found == 0` test ends it after a
        // match and keeps the first match if later entries fit too.
        for (pid_t up = ParentOf(pid); up > 1 && found == 0; up = ParentOf(up)) {
            if (up == ancestor) found = pid;
        }
    }
    closedir(processes);
    return found;
}

// The bytes a process has written so far.
size_t BytesWritten(pid_t pid) {
    // The kernel's wchar counter adds up the bytes passed to write calls, whichever stream they
    // went to. It counts carriage returns as well, so it compares with the raw text. The result is
    // 0 when the file yields no such line.
    for (const std::string& line : Lines(ReadFile("/proc/" + std::to_string(pid) + "/io"))) {
        if (line.rfind("wchar: ", 0) == 0) return std::stoul(line.substr(7));
    }
    return 0;
}

// Shared by the output, module and console tests. CollectOutput takes broadcasts as they arrive,
// while CountBroadcasts looks back over what the client has received, so counts are read after a
// wait that marks the end of the events in question.
class EventsTest : public DebugSessionTest {
protected:
    ServerOptions SessionOptions() const override { return WithoutLLDBVariables(); }

    // Output broadcasts in arrival order until `length` bytes have come; a wait that times out
    // fails the test and ends the collection.
    std::vector<TargetProcessOutput_Broadcast> CollectOutput(size_t length) {
        std::vector<TargetProcessOutput_Broadcast> chunks;
        size_t received = 0;
        // The loop ends on a byte total because the number of chunks is not fixed. The last chunk
        // is kept whole, so the result may exceed `length`, and comparing sizes afterwards also
        // catches surplus text in that chunk. A `length` of 0 returns without waiting.
        while (received < length) {
            const CompositeBroadcast broadcast =
                client.WaitForBroadcast(CompositeBroadcast::kTargetProcessOutputFieldNumber);
            // A wait that ran out yields a broadcast without this field. Leaving here hands back
            // the partial output instead of waiting again for text that may never come.
            if (!broadcast.has_target_process_output()) {
                break;
            }
            chunks.push_back(broadcast.target_process_output());
            received += chunks.back().text().size();
        }
        return chunks;
    }

    // Launches output_flood with far more output than the connection's buffers hold and stops
    // reading until the program has written all of it and ended, or stopped at `exit` when
    // `stopAtExit`; then reads again and checks what arrives.
    void FloodWhileNotReading(bool stopAtExit) {
        constexpr long kLines = 400000;  // about 32 MB
        // Two forms of the same text: `written` keeps the carriage returns and is measured against
        // the bytes the program wrote, `expected` drops them and is measured against the
        // broadcasts. They differ by one byte per flood line, 400000 in all.
        const std::string written = FloodOutput(kLines) + "end of output\n";
        const std::string expected = WithoutCarriageReturns(written);
        const CommonResponse created = CreateTarget(FixturePath("output_flood"));
        ASSERT_TRUE(created.is_valid()) << created.error_message();
        // The program reaches `exit` with its output already written but is still alive, which
        // gives the second variant a stop that must queue behind the output.
        if (stopAtExit) {
            AddBreakpoint_Req atExit;
            atExit.set_symbol_pattern("exit");
            ASSERT_TRUE(AddBreakpoint(atExit).common_response().is_valid());
        }
        // The /proc link names the resolved file, so a fixture path with a symbolic link in it
        // would never compare equal. realpath allocates the result, which is freed once copied.
        char* resolved = realpath(FixturePath("output_flood").c_str(), nullptr);
        ASSERT_NE(resolved, nullptr);
        const std::string executable = resolved;
        free(resolved);

        // Reading stops before the launch is sent, so no output can drain early. From here until
        // ResumeReading requests go out with Send, since a call that waits for its answer could
        // not get one.
        client.PauseReading();
        LaunchOptions options;
        options.args = {std::to_string(kLines)};
        CompositeRequest launch;
        FillCommandLine(options, launch.mutable_launch()->mutable_command_line());
        ASSERT_TRUE(client.Send(launch));
        const pid_t server = client.server_pid();
        // The program must be seen alive first. Without this wait, the later wait for its absence
        // could succeed before the launch had even started it.
        EXPECT_TRUE(WaitUntil([&] { return ProgramBelow(server, executable) > 0; }));
        if (stopAtExit) {
            // Both conditions are needed. A traced program may also stop during startup, so the
            // state alone proves nothing, and the byte count alone may be reached before the
            // breakpoint. The lower-case "t" is the kernel's mark for a tracing stop. The count
            // uses >= because it covers all writes of the process.
            EXPECT_TRUE(WaitUntil([&] {
                const pid_t program = ProgramBelow(server, executable);
                return program > 0 && BytesWritten(program) >= written.size() &&
                       StatusField(program, "State").rfind("t", 0) == 0;
            }));
        } else {
            // Here the program must be gone altogether, so the rest of its output can only come
            // from what was held back on the way to the client.
            EXPECT_TRUE(WaitUntil([&] { return ProgramBelow(server, executable) == 0; }));
        }
        // A second request goes out while the output is still held up. Its answer is awaited
        // further down, which shows that the backlog does not swallow requests.
        CompositeRequest policy;
        policy.mutable_values_filtering_policy()->set_filter_enabled(1);
        ASSERT_TRUE(client.Send(policy));
        client.ResumeReading();

        EXPECT_TRUE(client.WaitForResponse(CompositeResponse::kLaunchFieldNumber)
                        .launch()
                        .common_response()
                        .is_valid());
        std::string received;
        for (const TargetProcessOutput_Broadcast& chunk : CollectOutput(expected.size())) {
            received += chunk.text();
        }
        // The sizes are compared first, so a timeout shows up as two numbers. The contents are
        // then compared as a plain truth value, since EXPECT_EQ would print both strings of about
        // 32 MB on a mismatch.
        ASSERT_EQ(received.size(), expected.size());
        EXPECT_TRUE(received == expected) << "the output differs from what the program wrote";
        EXPECT_TRUE(client.WaitForResponse(CompositeResponse::kValuesFilteringPolicyFieldNumber)
                        .values_filtering_policy()
                        .common_response()
                        .is_valid());
        if (stopAtExit) {
            // The stop is awaited after the output has been collected, and the program has to be
            // continued from `exit` before it can end.
            WaitForStop();
            EXPECT_TRUE(Continue().is_valid());
        }
        EXPECT_EQ(WaitForExit().exit_code(), 0);
        const std::vector<CompositeBroadcast> broadcasts = client.Broadcasts();
        // Output may not follow the exit. The search covers the range from the exit broadcast to
        // the end. That range would be empty without such a broadcast, but WaitForExit above has
        // already required one.
        const auto exited = std::find_if(broadcasts.begin(), broadcasts.end(),
                                         [](const auto& b) { return b.has_process_exited(); });
        EXPECT_TRUE(std::none_of(exited, broadcasts.end(),
                                 [](const auto& b) { return b.has_target_process_output(); }));
    }

    // Takes a field number so that one helper serves each kind of broadcast. Reflection finds the
    // field by its number and asks whether it is set. Nothing is consumed, so repeated calls give
    // running totals over the session.
    int CountBroadcasts(int field) const {
        int count = 0;
        for (const CompositeBroadcast& broadcast : client.Broadcasts()) {
            const google::protobuf::FieldDescriptor* descriptor =
                CompositeBroadcast::descriptor()->FindFieldByNumber(field);
            count += broadcast.GetReflection()->HasField(broadcast, descriptor) ? 1 : 0;
        }
        return count;
    }
};

// A local launch without stream paths gives the program one terminal for both of its streams,
// which LLDB reports as standard output.
TEST_F(EventsTest, LargeOutputArrivesWholeAndInOrderInChunksOfAtMost1024Bytes) {
    constexpr long kLines = 60000;  // about 4.9 MB
    const std::string expected = WithoutCarriageReturns(FloodOutput(kLines)) + "end of output\n";
    LaunchOptions options;
    options.args = {std::to_string(kLines)};
    LaunchProgram("output_flood", options);

    std::string received;
    for (const TargetProcessOutput_Broadcast& chunk : CollectOutput(expected.size())) {
        // These two checks are fatal because a broken splitter would otherwise repeat the same
        // failure for thousands of chunks. At 1024 bytes at most, 4.9 MB needs more than 4700 of
        // them.
        ASSERT_LE(chunk.text().size(), 1024u);
        ASSERT_EQ(chunk.text().find('\r'), std::string::npos);
        EXPECT_EQ(chunk.output_type(), OutputTypeStdout);
        received += chunk.text();
    }
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "the output differs from what the program wrote";
    EXPECT_EQ(WaitForExit().exit_code(), 0);
}

// An IDE that stops reading while the program floods its output gets all of it once it reads
// again: every line, in order, and before the exit, whether the program has ended meanwhile or
// waits stopped on its way out; answers to requests still come.
TEST_F(EventsTest, OutputWaitsWhileTheIdeDoesNotReadUntilTheProgramHasEnded) {
    FloodWhileNotReading(false);
}

TEST_F(EventsTest, OutputWaitsWhileTheIdeDoesNotReadUntilTheProgramHasStopped) {
    FloodWhileNotReading(true);
}

// With both paths set the program writes straight to the files. They keep the carriage returns
// that the broadcasts lack, hence the comparison with the raw FloodOutput(3), 246 bytes. The
// closing line goes to standard error and lands alone in the second file. The files are read and
// the broadcasts counted after the exit, when nothing more is written.
TEST_F(EventsTest, LaunchWithStreamPathsWritesTheFilesAndBroadcastsNoOutput) {
    LaunchOptions options;
    options.args = {"3"};
    options.stdout_path = client.temp_dir() + "/program-stdout.txt";
    options.stderr_path = client.temp_dir() + "/program-stderr.txt";
    LaunchProgram("output_flood", options);
    EXPECT_EQ(WaitForExit().exit_code(), 0);

    EXPECT_EQ(ReadFile(*options.stdout_path), FloodOutput(3));
    EXPECT_EQ(ReadFile(*options.stderr_path), "end of output\n");
    EXPECT_EQ(CountBroadcasts(CompositeBroadcast::kTargetProcessOutputFieldNumber), 0);
}

// The breakpoint sits in code that a worker runs, so naming the first thread by default would be
// noticed. The codepoint id must be positive, as it identifies the breakpoint that was hit.
TEST_F(EventsTest, StopAtUserBreakpointNamesTheThreadThatHitIt) {
    const ProcessInterrupted_Broadcast stop =
        LaunchStoppedAt("threads", AtMarker("threads.c", "// break: worker"));
    EXPECT_EQ(stop.thread().stop_reason_info().stop_reason(), ThreadStopReasonBreakpoint);
    EXPECT_GT(stop.thread().stop_reason_info().codepoint_id(), 0);
    // The first thread is main, which only waits.
    EXPECT_NE(stop.thread().id(), 1u);
    EXPECT_EQ(stop.frame().function(), "reach_breakpoint");
    EXPECT_EQ(stop.frame().line(), FixtureLine("threads.c", "// break: worker"));
}

TEST_F(EventsTest, ModulesLoadedAreBroadcastAfterLaunch) {
    LaunchProgram("hello");
    // Waits for a broadcast in which some module path contains `part`. Modules may be spread over
    // several broadcasts, so the predicate passes over those that do not name the wanted one. The
    // leading slash ties the match to the start of a file name, and "/libc.so" also fits a name
    // with a version suffix.
    const auto loaded_module = [&](const std::string& part) {
        return client
            .WaitForBroadcast(
                CompositeBroadcast::kModulesLoadedFieldNumber, kDefaultTimeout,
                [&](const CompositeBroadcast& broadcast) {
                    for (const std::string& module : broadcast.modules_loaded().modules()) {
                        if (module.find(part) != std::string::npos) {
                            return true;
                        }
                    }
                    return false;
                })
            .has_modules_loaded();
    };
    EXPECT_TRUE(loaded_module("/hello"));
    EXPECT_TRUE(loaded_module("/libc.so"));
    EXPECT_EQ(WaitForExit().exit_code(), 3);
}

TEST_F(EventsTest, LaunchAndPythonWorkWithoutLLDBVariablesInTheEnvironment) {
    LaunchProgram("hello");
    EXPECT_EQ(WaitForExit().exit_code(), 3);

    // The product is computed by the interpreter, so 42 cannot come from an echo of the command
    // text. The print does not arrive in the command's own result, which is why only success and
    // the empty error text are checked on it.
    const HandleConsoleCommand_Res script = Console("script print(6*7)");
    EXPECT_NE(script.success(), 0) << script.DebugString();
    EXPECT_EQ(script.err(), "");
    // LLDB's embedded Python prints to the debugger's output, the server's standard output,
    // which is unbuffered once a launch has set up listening.
    EXPECT_NE(client.ServerStdout().find("42\n"), std::string::npos) << client.ServerStdout();
}

TEST_F(EventsTest, LaterLaunchesKeepEventsFlowingWithoutRepeats) {
    // One full run: launch, nine bytes of output ("total 42\n"), exit with 3. A fatal assertion
    // inside the lambda leaves only the lambda, not the test.
    const auto run_hello = [&] {
        const CommonResponse launched = Launch().common_response();
        ASSERT_TRUE(launched.is_valid()) << launched.error_message();
        std::string output;
        for (const TargetProcessOutput_Broadcast& chunk : CollectOutput(9)) {
            output += chunk.text();
        }
        EXPECT_EQ(output, "total 42\n");
        EXPECT_EQ(WaitForExit().exit_code(), 3);
    };
    const int modulesEvents = CompositeBroadcast::kModulesLoadedFieldNumber;

    ASSERT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
    run_hello();
    // The first run sets the measure, because the number of module broadcasts depends on the
    // system. With 3 in the first run the total after the second must be 6: more would mean events
    // delivered twice, fewer that some were lost.
    const int loadedInFirstRun = CountBroadcasts(modulesEvents);
    EXPECT_GT(loadedInFirstRun, 0);
    run_hello();
    EXPECT_EQ(CountBroadcasts(modulesEvents), 2 * loadedInFirstRun);

    // A new target gets its own subscriptions.
    ASSERT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
    run_hello();
}

// Changes made through console commands reach the IDE as broadcasts of their own.
TEST_F(EventsTest, ConsoleChangesOfBreakpointsFramesAndPromptAreBroadcast) {
    const ProcessInterrupted_Broadcast stop = LaunchHelloStoppedAt("// break: add");
    ASSERT_EQ(stop.frame().function(), "add");
    const int breakpoint = stop.thread().stop_reason_info().codepoint_id();
    const std::string id = std::to_string(breakpoint);

    // The order matters: the breakpoint starts enabled, so disabling and then enabling changes its
    // state both times and each command has a broadcast to cause.
    const struct {
        std::string command;
        BreakpointChangedEventType change;
    } changes[] = {
        {"breakpoint disable " + id, Disabled},
        {"breakpoint enable " + id, Enabled},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.command);
        EXPECT_NE(Console(change.command).success(), 0);
        const BreakpointChanged_Broadcast changed =
            client.WaitForBroadcast(CompositeBroadcast::kBreakpointChangedFieldNumber)
                .breakpoint_changed();
        EXPECT_EQ(changed.event_type(), change.change);
        EXPECT_EQ(changed.breakpoint().id(), breakpoint);
        EXPECT_EQ(changed.location_size(), 1);
    }

    // Frame 0 is `add`, so frame 1 is its caller `main`. The thread stays the same and only the
    // selected frame changes.
    EXPECT_NE(Console("frame select 1").success(), 0);
    const SelectedFrameChanged_Broadcast frame =
        client.WaitForBroadcast(CompositeBroadcast::kSelectedFrameChangedFieldNumber)
            .selected_frame_changed();
    EXPECT_EQ(frame.thread().id(), stop.thread().id());
    EXPECT_EQ(frame.frame().number(), 1);
    EXPECT_EQ(frame.frame().function(), "main");

    // The quotes keep the trailing space in the setting, and the broadcast must carry it too.
    EXPECT_NE(Console("settings set prompt '(palindor) '").success(), 0);
    EXPECT_EQ(client.WaitForBroadcast(CompositeBroadcast::kChangePromptFieldNumber)
                  .change_prompt()
                  .prompt(),
              "(palindor) ");
}

// Derives from DebugSessionTest directly, so the environment changes of EventsTest do not apply.
// The tests compare the whole history of state broadcasts as a string, r for running, s for
// stopped, x for exited, which exposes a repeated or missing report that single waits would miss.
class ProcessEventsTest : public DebugSessionTest {
protected:
    CommonResponse Suspend() {
        CompositeRequest request;
        // Suspend has no fields to fill. Touching the member is what marks it as the chosen
        // request.
        request.mutable_suspend();
        return client.Request(request).suspend().common_response();
    }
};

// The debugger's dummy target serves an attach without a target; its process reports all the
// same.
TEST_F(ProcessEventsTest, AttachWithoutATargetReportsRunningStopAndExit) {
    ChildProcess spin({FixturePath("spin")});
    const CommonResponse attached = Attach(spin.pid);
    ASSERT_TRUE(attached.is_valid()) << attached.error_message();
    // The running report is awaited before the suspend, so that the stop that follows belongs to
    // the suspend and not to the attach.
    client.WaitForBroadcast(CompositeBroadcast::kProcessRunningFieldNumber);

    ASSERT_TRUE(Suspend().is_valid());
    const ProcessInterrupted_Broadcast stop = WaitForStop();
    // On Linux the main thread's id equals the process id, so this ties the stop to the attached
    // child.
    EXPECT_EQ(stop.thread().tid(), static_cast<uint64_t>(spin.pid));
    ASSERT_TRUE(Continue().is_valid());
    client.WaitForBroadcast(CompositeBroadcast::kProcessRunningFieldNumber);
    ASSERT_TRUE(Kill().is_valid());
    WaitForExit();
    // Attach gives r, suspend s, continue r, kill x.
    EXPECT_EQ(StateBroadcasts(), "rsrx");
}

// A new target while the first one's program lives changes nothing for that program.
TEST_F(ProcessEventsTest, FirstTargetsProgramReportsAfterASecondTargetIsCreated) {
    LaunchHelloStoppedAt("// break: add");
    // Set before the second target exists, so it belongs to the first one. Hitting it later shows
    // that the first program's breakpoints still report.
    const int returnBreakpoint = AddBreakpointAt(kHelloSource, "// break: main return");
    ASSERT_TRUE(CreateTarget(FixturePath("spin")).is_valid());

    ASSERT_TRUE(Continue().is_valid());
    const ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), returnBreakpoint);
    EXPECT_EQ(stop.frame().function(), "main");
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), kHelloExitStatus);
    // Two stops, at `add` and at the return of `main`, each between two runs. An event from the
    // idle second target would add a letter.
    EXPECT_EQ(StateBroadcasts(), "rsrsrx");
}

// The current program is the one launched last: an earlier one that still runs is not
// reported, so the IDE never takes its stop or its exit for the current program's.
TEST_F(ProcessEventsTest, AnEarlierProgramReportsNothingOnceAnotherIsLaunched) {
    ASSERT_TRUE(CreateTarget(FixturePath("spin")).is_valid());
    const Launch_Res earlier = Launch();
    ASSERT_TRUE(earlier.common_response().is_valid()) << earlier.DebugString();
    client.WaitForBroadcast(CompositeBroadcast::kProcessRunningFieldNumber);
    const ProcessInterrupted_Broadcast stop = LaunchHelloStoppedAt("// break: add");

    // LLDB shows a program's state once the session's listener has taken the event.
    const std::string earlierState = "pid=" + std::to_string(earlier.pid()) + ", state=";
    const auto earlierStateIs = [&](const std::string& state) {
        return WaitUntil([&] {
            return Console("target list").out().find(earlierState + state) != std::string::npos;
        });
    };
    const pid_t earlierPid = static_cast<pid_t>(earlier.pid());
    ASSERT_EQ(kill(earlierPid, SIGUSR1), 0);
    EXPECT_TRUE(earlierStateIs("stopped"));
    ASSERT_EQ(kill(earlierPid, SIGKILL), 0);
    EXPECT_TRUE(earlierStateIs("exited"));

    const GetThreads_Res threads = GetThreads();
    ASSERT_EQ(threads.thread_size(), 1) << threads.DebugString();
    EXPECT_EQ(threads.thread(0).tid(), stop.thread().tid());
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), kHelloExitStatus);
    // Running of each launch, the later program's stop, resume and exit: nothing else.
    EXPECT_EQ(StateBroadcasts(), "rrsrx");
}

TEST_F(ProcessEventsTest, RefusedSecondLaunchLeavesTheStoppedProgramToBeDebugged) {
    const ProcessInterrupted_Broadcast stop = LaunchHelloStoppedAt("// break: add");
    // The program is stopped and not ended when the second launch arrives, so the request must
    // fail without replacing the process. The same thread id below and a history with one stop and
    // one exit confirm that.
    const Launch_Res refused = Launch();
    EXPECT_FALSE(refused.common_response().is_valid());
    EXPECT_EQ(refused.common_response().error_message(), "a process is already being debugged");

    const GetThreads_Res threads = GetThreads();
    ASSERT_TRUE(threads.common_response().is_valid()) << threads.DebugString();
    ASSERT_EQ(threads.thread_size(), 1);
    EXPECT_EQ(threads.thread(0).tid(), stop.thread().tid());
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), kHelloExitStatus);
    EXPECT_EQ(StateBroadcasts(), "rsrx");
}

class EventTraceTest : public EventsTest {
protected:
    ServerOptions SessionOptions() const override {
        // Starts from the base options, so the variables stay unset and the verbosity is added on
        // top. glog takes GLOG_v from the environment, so it must be set before the server starts.
        ServerOptions options = EventsTest::SessionOptions();
        options.set_env["GLOG_v"] = "1";
        return options;
    }
};

TEST_F(EventTraceTest, EventsAndStatesAreTracedAtVerbosityOne) {
    LaunchProgram("hello");
    WaitForExit();
    // The log is read only after the server has ended, so lines written late or during shutdown
    // are in it. Closing the connection is what makes the server exit, here with status 0.
    client.CloseConnection();
    ASSERT_EQ(client.WaitForExit(), 0);

    const std::string log = client.ServerLog();
    // The first entry is already a std::string through concatenation. The others are wrapped so
    // that the list has a single element type.
    for (const std::string& line : {
             "LLDB version: " + greeting.version_string_original(),
             std::string("SBEvent(type=eBroadcastBitStateChanged, valid=1, "
                         "event_target=PROCESS_EVENT), event_desc: "),
             std::string("SBEvent(type=eBroadcastBitModulesLoaded, valid=1, "
                         "event_target=TARGET_EVENT), event_desc: "),
             std::string("SBEvent(type=eBroadcastBitSTDOUT, valid=1, "
                         "event_target=PROCESS_EVENT), event_desc: "),
             std::string("HandleProcessState: StateType::eStateRunning"),
             std::string("HandleProcessState: StateType::eStateExited"),
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// `mode` is the argument that tells the fixture what to do and also the suffix of the test's name.
// `signal` and `name` are the number and the text the stop must report.
struct SignalCase {
    const char* mode;
    int signal;
    const char* name;

    // GoogleTest finds this by argument-dependent lookup and prints the mode for a parameter, not
    // the raw bytes of the struct.
    friend void PrintTo(const SignalCase& signalCase, std::ostream* out) {
        *out << signalCase.mode;
    }
};

class SignalStopTest : public EventsTest, public ::testing::WithParamInterface<SignalCase> {};

// A program that receives a signal, also one that crashes, is reported as stopped.
TEST_P(SignalStopTest, ReportsTheSignalAndItsName) {
    LaunchOptions options;
    options.args = {GetParam().mode};
    LaunchProgram("signals", options);

    // No breakpoint is set, so the first stop to arrive is the one the signal causes.
    const ProcessInterrupted_Broadcast stop = WaitForStop();
    const ThreadStopReasonInfo& reason = stop.thread().stop_reason_info();
    EXPECT_EQ(reason.stop_reason(), ThreadStopReasonSignal);
    EXPECT_EQ(reason.signal(), GetParam().signal);
    EXPECT_EQ(reason.signal_name(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalStopTest,
                         ::testing::Values(SignalCase{"usr1", SIGUSR1, "SIGUSR1"},
                                           SignalCase{"segv", SIGSEGV, "SIGSEGV"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             // Test names allow only letters, digits and underscores, so a new
                             // case needs a mode made of these.
                             return std::string(info.param.mode);
                         });

}  // namespace
}  // namespace vexlora
