// Execution control and the debugger console end to end: steps, continuing, interrupting,
// jumps, input for the debugger and for the program, console commands, completion, signal
// handling and shell commands, through the real binary and the fixture programs.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSteppingSource[] = "stepping.c";
// Used only to look up marker lines with FixtureLine. The debugger knows the same source under
// kOddJumpPath, so this short name would not match a frame's file.
constexpr char kJumpSource[] = "jump.c";
// The path under which jump.c's debug information records its lines.
constexpr char kOddJumpPath[] = R"(/palindor-jump/quote" -l 1 "/back\slash/tick`flag = 7`/jump.c)";
// As a thread id, 0 stands for whichever thread is selected, so the tests also require real thread
// ids to be greater than 0.
constexpr uint32_t kSelectedThread = 0;
// The largest uint32_t, which is what -1 becomes when stored in the unsigned thread id field.
// Console is expected to treat it like 0, not to look for a thread of that number.
constexpr uint32_t kAllBitsThread = 4294967295u;

enum class StepKind { kInto, kOver, kOut };

// Each request helper sends one request and returns its answer. For steps, continuing and
// suspending, that answer only says whether the request was accepted. The place where the program
// stops comes later as a broadcast, so a test checks the answer first and then calls WaitForStop.
class ExecutionTest : public DebugSessionTest {
protected:
    CommonResponse StepInto(uint32_t thread_id) {
        StepInto_Req request;
        request.set_thread_id(thread_id);
        return client.Request(request).common_response();
    }

    CommonResponse StepOver(uint32_t thread_id) {
        StepOver_Req request;
        request.set_thread_id(thread_id);
        return client.Request(request).common_response();
    }

    CommonResponse StepOut(uint32_t thread_id) {
        StepOut_Req request;
        request.set_thread_id(thread_id);
        return client.Request(request).common_response();
    }

    // Lets StepTest choose the request from its parameter, so that one test body serves the three
    // kinds.
    CommonResponse Step(StepKind kind, uint32_t thread_id) {
        switch (kind) {
            case StepKind::kInto:
                return StepInto(thread_id);
            case StepKind::kOver:
                return StepOver(thread_id);
            case StepKind::kOut:
                return StepOut(thread_id);
        }
        // Not reached for the three enumerators, which return inside the switch. It gives the
        // function a value on the remaining path.
        return {};
    }

    CommonResponse Suspend() { return client.Request(Suspend_Req()).common_response(); }

    // Returns the whole response, not just its common part, because the tests also check the frame
    // that a successful jump reports and that a failed one leaves out.
    JumpToLine_Res JumpToLine(uint32_t thread_id, const std::string& file, int line) {
        JumpToLine_Req request;
        request.set_thread_id(thread_id);
        request.set_file(file);
        request.set_line(line);
        return client.Request(request);
    }

    JumpToAddress_Res JumpToAddress(uint32_t thread_id, uint64_t address) {
        JumpToAddress_Req request;
        request.set_thread_id(thread_id);
        request.set_addr(address);
        return client.Request(request);
    }

    // The flags go in the order stop, pass, notify. LLDB's own table prints pass before stop, so
    // take care when comparing the two.
    CommonResponse HandleSignal(const std::string& name, bool stop, bool pass, bool notify) {
        HandleSignal_Req request;
        request.set_signal(name);
        request.set_stop(stop);
        request.set_pass(pass);
        request.set_notify(notify);
        return client.Request(request).common_response();
    }

    // An empty working_dir selects the server's own directory. The time limit is in seconds, and a
    // command that outlasts it gives an invalid response.
    ExecuteShellCommand_Res Shell(const std::string& command, const std::string& working_dir,
                                  int32_t timeout_secs) {
        ExecuteShellCommand_Req request;
        request.set_command(command);
        request.set_working_dir(working_dir);
        request.set_timeout_secs(timeout_secs);
        return client.Request(request);
    }

    // Every frame received, up to and including the latest answer to debugger input.
    std::vector<CompositeResponse> FramesUpToTheLastDispatchInputAnswer() {
        // Works on a copy of the frames and drops those that came after the latest answer. That
        // answer is then the last element, and callers can count back from the end: size - 2 is
        // the frame just before it. Without any such answer the result is empty, so callers check
        // the size before indexing.
        std::vector<CompositeResponse> frames = client.Frames();
        while (!frames.empty() && !frames.back().has_dispatch_input()) {
            frames.pop_back();
        }
        return frames;
    }

    ProcessInterrupted_Broadcast LaunchSteppingStoppedAt(const std::string& marker) {
        return LaunchStoppedAt("stepping", AtMarker(kSteppingSource, marker));
    }

    // Gathers the program's standard output until it holds `text`; the output may come in
    // pieces.
    std::string WaitForOutputContaining(const std::string& text) {
        // The search covers everything gathered so far, not just the newest chunk, so a text split
        // over two broadcasts is still found.
        std::string output;
        while (output.find(text) == std::string::npos) {
            CompositeBroadcast chunk =
                client.WaitForBroadcast(CompositeBroadcast::kTargetProcessOutputFieldNumber);
            // A wait that ends without output must leave the loop, or it would go on waiting for
            // text that does not come. The caller then gets the partial output, and its own
            // assertion shows what was missing.
            if (!chunk.has_target_process_output()) {
                break;
            }
            output += chunk.target_process_output().text();
        }
        return output;
    }
};

// The two markers are comment texts in stepping.c, turned into line numbers at run time, so the
// cases hold no line numbers. The name becomes the last part of the test's name, where GoogleTest
// accepts only letters, digits and underscores and wants no duplicates.
struct StepCase {
    const char* name;
    const char* start_marker;
    StepKind kind;
    const char* function;
    const char* stop_marker;
};

class StepTest : public ExecutionTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepTest, StopsAtTheNextLineOfItsKind) {
    const StepCase& step = GetParam();
    ProcessInterrupted_Broadcast start = LaunchSteppingStoppedAt(step.start_marker);

    CommonResponse answer = Step(step.kind, start.thread().id());
    ASSERT_TRUE(answer.is_valid()) << answer.DebugString();

    ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.thread().id(), start.thread().id());
    // A completed plan means the step itself ended here. A stop caused by a breakpoint on the same
    // line would carry another reason and fail this check.
    EXPECT_EQ(stop.thread().stop_reason_info().stop_reason(), ThreadStopReasonPlanComplete);
    EXPECT_EQ(stop.frame().function(), step.function);
    EXPECT_EQ(stop.frame().line(), FixtureLine(kSteppingSource, step.stop_marker));
}

// Stepping out of square ends in its caller, sum_squares, on the loop line and not on the line
// after it. That is why the Out case expects a marker that elsewhere serves as a breakpoint.
INSTANTIATE_TEST_SUITE_P(Steps, StepTest,
                         ::testing::Values(StepCase{"Over", "// break: main call", StepKind::kOver,
                                                    "main", "// step: main after call"},
                                           StepCase{"Into", "// break: main call", StepKind::kInto,
                                                    "sum_squares", "// step: sum first"},
                                           StepCase{"Out", "// step: square body", StepKind::kOut,
                                                    "sum_squares", "// break: loop"}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             return info.param.name;
                         });

TEST_F(ExecutionTest, StepOnAThreadThatDoesNotExistFailsAndLeavesTheProcessStopped) {
    LaunchSteppingStoppedAt("// break: main call");

    // The id has to be one that no thread of the program carries. The expected message repeats it,
    // which shows that the lookup used the number from the request.
    CommonResponse answer = StepOut(7);
    EXPECT_FALSE(answer.is_valid());
    EXPECT_EQ(answer.error_message(), "Thread 7 not found");
    // Still stopped: the frame may be examined.
    EXPECT_EQ(Console("frame info", 1).success(), 1);
}

TEST_F(ExecutionTest, ContinueStopsAtTheLoopBreakpointInEveryRound) {
    const int loopLine = FixtureLine(kSteppingSource, "// break: loop");
    ProcessInterrupted_Broadcast stop =
        LaunchStoppedAt("stepping", FileLine(kSteppingSource, loopLine));
    // Kept from the first stop so that later rounds can show it is the same breakpoint being hit
    // again, not just a stop on the same line.
    const int breakpoint = stop.thread().stop_reason_info().codepoint_id();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Round 0 examines the stop that the launch already delivered. Continuing there as well
        // would skip index = 0 and shift the later rounds by one.
        if (round > 0) {
            ASSERT_TRUE(Continue().is_valid());
            stop = WaitForStop();
        }
        EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), breakpoint);
        EXPECT_EQ(stop.frame().function(), "sum_squares");
        EXPECT_EQ(stop.frame().line(), loopLine);
        EXPECT_THAT(Console("frame variable index").out(),
                    HasSubstr("index = " + std::to_string(round)));
    }
    // Three rounds use two continues, and this third one must run to the exit. A fourth pass
    // through the loop would stop at the breakpoint again, and no exit would come.
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), 0);
}

TEST_F(ExecutionTest, SuspendStopsARunningProgram) {
    LaunchRunning("spin");

    CommonResponse answer = Suspend();
    ASSERT_TRUE(answer.is_valid()) << answer.DebugString();
    // The accepted request does not yet mean that the program has stopped, so the stop is awaited
    // separately.
    ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_TRUE(stop.has_thread());
    EXPECT_GT(stop.thread().id(), 0u);
}

TEST_F(ExecutionTest, ScriptedStepRunsAThreadPlanLoadedThroughTheConsole) {
    // Python names the module after the file, so the file name without .py must stay equal to the
    // prefix of the class names passed to StepScripted below.
    const std::string planPath = client.temp_dir() + "/palindor_line_plan.py";
    std::ofstream(planPath) << R"(import lldb


class StepToNextLine:
    """Steps single instructions until the line of the top frame changes."""

    def __init__(self, thread_plan, *args):
        self.thread_plan = thread_plan
        self.start_line = self.current_line()

    def current_line(self):
        return self.thread_plan.GetThread().GetFrameAtIndex(0).GetLineEntry().GetLine()

    def explains_stop(self, event):
        return True

    def should_stop(self, event):
        line = self.current_line()
        if line != 0 and line != self.start_line:
            self.thread_plan.SetPlanComplete(True)
            return True
        return False

    def should_step(self):
        return True
)";
    ProcessInterrupted_Broadcast start = LaunchSteppingStoppedAt("// step: square body");
    // The import has to come before the scripted steps, because a plan is named by a class that
    // the debugger's Python must already know.
    HandleConsoleCommand_Res import = Console("command script import " + planPath);
    ASSERT_EQ(import.success(), 1) << import.DebugString();

    // Tried while the thread still stands on its starting line. The refusal must name the class,
    // so that a user can see which one was not found.
    CommonResponse missing = StepScripted(start.thread().id(), "palindor_line_plan.Missing");
    EXPECT_FALSE(missing.is_valid());
    EXPECT_THAT(missing.error_message(), HasSubstr("palindor_line_plan.Missing"));

    CommonResponse answer = StepScripted(start.thread().id(), "palindor_line_plan.StepToNextLine");
    ASSERT_TRUE(answer.is_valid()) << answer.DebugString();
    ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.frame().function(), "square");
    EXPECT_EQ(stop.frame().line(), FixtureLine(kSteppingSource, "// step: square return"));
}

// Parts of this path have a meaning in an LLDB command line: the double quote and the space end an
// argument, -l 1 reads as a line option, the backslash escapes, and text in backquotes is
// evaluated as an expression. The jump succeeds only if they all arrive as plain characters of one
// file name.
TEST_F(ExecutionTest, JumpToLineTakesTheOddPathAsOneLiteralArgument) {
    ProcessInterrupted_Broadcast start = LaunchStoppedAt("jump", Symbol("main"));
    // Checks the fixture before the jump. If the debug information did not record the odd path,
    // the rest would pass without testing any quoting.
    ASSERT_EQ(start.frame().file(), kOddJumpPath);
    ASSERT_EQ(start.frame().line(), FixtureLine(kJumpSource, "// jump: start"));
    const int endLine = FixtureLine(kJumpSource, "// jump: end");

    JumpToLine_Res jump = JumpToLine(start.thread().id(), kOddJumpPath, endLine);
    ASSERT_TRUE(jump.common_response().is_valid()) << jump.DebugString();
    EXPECT_EQ(jump.frame().number(), 0);
    EXPECT_EQ(jump.frame().function(), "main");
    EXPECT_EQ(jump.frame().file(), kOddJumpPath);
    EXPECT_EQ(jump.frame().line(), endLine);

    // 0: the assignments were jumped over and the expression in the path was never evaluated.
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), 0);
}

TEST_F(ExecutionTest, JumpToALineOfAnUnknownFileFailsWithTheCommandsError) {
    ProcessInterrupted_Broadcast start = LaunchSteppingStoppedAt("// break: main call");

    JumpToLine_Res jump = JumpToLine(start.thread().id(), "/nowhere/missing.c", 3);
    EXPECT_FALSE(jump.common_response().is_valid());
    // The text is LLDB's own, so only its presence is checked, not its wording.
    EXPECT_THAT(jump.common_response().error_message(), Not(""));
    EXPECT_FALSE(jump.has_frame());
}

TEST_F(ExecutionTest, JumpToAddressMakesTheAddressTheNewTopFrame) {
    ProcessInterrupted_Broadcast start = LaunchSteppingStoppedAt("// break: main call");
    const uint32_t thread = start.thread().id();
    // Moves the program counter off the starting address first. Without this step the jump would
    // lead to where the thread already stands, and the checks would hold even if nothing had
    // happened.
    ASSERT_TRUE(StepOver(thread).is_valid());
    ASSERT_EQ(WaitForStop().frame().line(),
              FixtureLine(kSteppingSource, "// step: main after call"));

    JumpToAddress_Res jump = JumpToAddress(thread, static_cast<uint64_t>(start.frame().pc()));
    ASSERT_TRUE(jump.common_response().is_valid()) << jump.DebugString();
    EXPECT_EQ(jump.frame().pc(), start.frame().pc());
    EXPECT_EQ(jump.frame().line(), start.frame().line());
    // Asks again with a separate request, so that the new position is seen in the thread itself
    // and not only in the answer to the jump.
    GetFrames_Res frames = GetFrames(thread, 0, 1, false);
    ASSERT_EQ(frames.frame_size(), 1);
    EXPECT_EQ(frames.frame(0).pc(), start.frame().pc());
}

TEST_F(ExecutionTest, DebuggerInputWhileStoppedBroadcastsOutputThenReadinessBeforeTheAnswer) {
    LaunchSteppingStoppedAt("// step: square body");

    ASSERT_TRUE(DispatchInput("frame variable value", DispatchTargetDebugger).is_valid());
    std::vector<CompositeResponse> frames = FramesUpToTheLastDispatchInputAnswer();
    ASSERT_GE(frames.size(), 3u);
    // Counted from the end: the answer is last, the readiness stands before it, and the command's
    // output before that.
    const CompositeResponse& output = frames[frames.size() - 3];
    const CompositeResponse& ready = frames[frames.size() - 2];
    EXPECT_THAT(output.composite_broadcast().interpreter_message().message(),
                HasSubstr("value = 0"));
    ASSERT_TRUE(ready.composite_broadcast().has_ready_for_command()) << ready.DebugString();
    EXPECT_EQ(ready.composite_broadcast().ready_for_command().ready(), 1);

    // A command that prints nothing sends only the readiness.
    ASSERT_TRUE(DispatchInput("settings set target.max-children-count 99", DispatchTargetDebugger)
                    .is_valid());
    frames = FramesUpToTheLastDispatchInputAnswer();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_TRUE(frames[frames.size() - 2].composite_broadcast().has_ready_for_command());
    // After a silent command the tail reads: earlier answer, readiness, new answer. Finding the
    // earlier answer third from the end proves that no output message came in between.
    EXPECT_TRUE(frames[frames.size() - 3].has_dispatch_input());
    // The silent command left no text to check, so the changed setting is what shows that it ran.
    EXPECT_THAT(Console("settings show target.max-children-count").out(), HasSubstr("99"));
}

TEST_F(ExecutionTest, DebuggerInputWhileRunningIsRefusedAndRunsNothing) {
    LaunchRunning("spin");

    CommonResponse answer =
        DispatchInput("settings set target.max-children-count 77", DispatchTargetDebugger);
    EXPECT_FALSE(answer.is_valid());
    // This refusal carries no text, unlike the other failures here, so validity alone tells the
    // caller that the input was not taken.
    EXPECT_EQ(answer.error_message(), "");

    ASSERT_TRUE(Suspend().is_valid());
    WaitForStop();
    // The value 77 is the trace that the refused command would have left behind had it been run or
    // kept for later.
    EXPECT_THAT(Console("settings show target.max-children-count").out(), Not(HasSubstr("77")));
}

TEST_F(ExecutionTest, ProcessInputReachesTheProgramsStandardInput) {
    LaunchRunning("echo");

    ASSERT_TRUE(DispatchInput("hello there\n", DispatchTargetProcess).is_valid());
    // The prefix matters: it shows that the program read the line and answered, which the sent
    // text alone would not.
    EXPECT_THAT(WaitForOutputContaining("echo: hello there"), HasSubstr("echo: hello there"));
}

TEST_F(ExecutionTest, ConsoleCommandsRunInTheNamedOrTheSelectedFrame) {
    ProcessInterrupted_Broadcast stop = LaunchSteppingStoppedAt("// step: square body");
    const uint32_t thread = stop.thread().id();
    // The stop is three calls deep: square is frame 0, sum_squares frame 1 and main frame 2. Index
    // 5 lies beyond that stack, so the first case can succeed only if the index is ignored when no
    // thread is named.
    struct Case {
        uint32_t thread_id;
        int32_t frame_index;
        const char* frame;
    };
    // The selected thread's selected frame is frame 0 of the stopped thread, whatever the index.
    for (const Case& context :
         {Case{kSelectedThread, 5, "frame #0: "}, Case{kAllBitsThread, 0, "frame #0: "},
          Case{thread, 0, "frame #0: "}, Case{thread, 1, "frame #1: "},
          Case{thread, 2, "frame #2: "}}) {
        SCOPED_TRACE(std::to_string(context.thread_id) + "/" + std::to_string(context.frame_index));
        HandleConsoleCommand_Res result =
            Console("frame info", context.thread_id, context.frame_index);
        EXPECT_TRUE(result.common_response().is_valid());
        EXPECT_EQ(result.success(), 1);
        EXPECT_THAT(result.out(), ::testing::StartsWith(context.frame));
        // A command without errors leaves the field unset, which is more than leaving it empty.
        EXPECT_FALSE(result.has_err());
    }
    // LLDB puts a backquote between module and function, so this matches the frame's own function.
    // It shows that index 1 really reached the caller, not just a line with the right number.
    EXPECT_THAT(Console("frame info", thread, 1).out(), HasSubstr("`sum_squares("));
}

TEST_F(ExecutionTest, ConsoleCommandFailuresComeBackAsTheCommandsResult) {
    LaunchSteppingStoppedAt("// step: square body");

    HandleConsoleCommand_Res missingThread = Console("frame info", 7);
    // The request itself counts as handled, so the common response stays valid. The failure is
    // told by success and err, as for any command that goes wrong.
    EXPECT_TRUE(missingThread.common_response().is_valid());
    EXPECT_EQ(missingThread.success(), 0);
    EXPECT_EQ(missingThread.err(), "Thread 7 not found");
    // The command did not run without its thread, so there is no output field at all.
    EXPECT_FALSE(missingThread.has_out());

    HandleConsoleCommand_Res unknown = Console("no-such-command");
    EXPECT_TRUE(unknown.common_response().is_valid());
    EXPECT_EQ(unknown.success(), 0);
    EXPECT_THAT(unknown.err(), HasSubstr("no-such-command"));
}

TEST_F(ExecutionTest, ConsoleCommandWithoutAProcessRunsInTheTargetsContext) {
    ASSERT_TRUE(CreateTarget(FixturePath("stepping")).is_valid());

    HandleConsoleCommand_Res result = Console("target list");
    EXPECT_EQ(result.success(), 1);
    EXPECT_THAT(result.out(), HasSubstr("stepping"));
}

TEST_F(ExecutionTest, CompletionReturnsTheMatchesWithoutTheirCommonPart) {
    HandleCompletion_Res single = Complete("thread backt");
    EXPECT_TRUE(single.common_response().is_valid());
    // Only the last word is completed, and the match comes back as the whole word, not as the
    // missing letters. An exact list is compared, so an additional entry for the common part would
    // fail.
    EXPECT_THAT(single.completion(), ::testing::ElementsAre("backtrace"));

    HandleCompletion_Res several = Complete("thread step-");
    for (const char* match : {"step-in", "step-out", "step-over"}) {
        EXPECT_THAT(several.completion(), ::testing::Contains(HasSubstr(match)));
    }
    // The candidates share nothing beyond the typed step-, so their common part is the empty
    // string. If it were passed on, it would appear here as an empty entry.
    EXPECT_THAT(several.completion(), Not(::testing::Contains("")));

    EXPECT_EQ(Complete("no-such-prefix-").completion_size(), 0);
}

TEST_F(ExecutionTest, SignalHandlingChangesTheProcesssSignalTable) {
    const std::string signalsSource = "signals.c";
    EXPECT_TRUE(CreateTarget(FixturePath("signals")).is_valid());
    // Stopping at main gives a live process, whose signal table can be changed, before the program
    // gets to raise its signal.
    ASSERT_TRUE(AddBreakpoint(Symbol("main")).common_response().is_valid());
    LaunchOptions options;
    options.args = {"usr1"};
    ASSERT_TRUE(Launch(options).common_response().is_valid());
    WaitForStop();

    struct Case {
        bool stop;
        bool pass;
        bool notify;
        const char* table_row;
    };
    // The row's columns are pass, stop, notify. Stop and notify without pass therefore reads
    // false, true, true. The order of the two cases matters as well: the last one stays in force
    // and lets the program run through to its exit below.
    for (const Case& setting : {Case{true, false, true, "SIGUSR1      false  true   true"},
                                Case{false, true, false, "SIGUSR1      true   false  false"}}) {
        SCOPED_TRACE(setting.table_row);
        CommonResponse answer = HandleSignal("SIGUSR1", setting.stop, setting.pass, setting.notify);
        EXPECT_TRUE(answer.is_valid()) << answer.DebugString();
        EXPECT_THAT(Console("process handle SIGUSR1").out(), HasSubstr(setting.table_row));
    }

    CommonResponse unknown = HandleSignal("SIGNOTHING", true, true, true);
    EXPECT_FALSE(unknown.is_valid());
    EXPECT_EQ(unknown.error_message(), "Invalid signal name");

    // SIGUSR1 no longer stops: the program handles it and ends normally.
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), 0);
}

TEST_F(ExecutionTest, ShellCommandsReportOutputStatusAndWorkingDirectory) {
    // pwd -P prints a path with symbolic links resolved, so the expected directory is resolved
    // too. With a null second argument realpath allocates the result, which is why it is copied
    // and freed.
    char* resolved = realpath(client.temp_dir().c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string serverDirectory = resolved;
    free(resolved);

    // LLDB splits the line into arguments and hands them, quoted its own way, to the platform's
    // shell: a pipe takes effect, a list reaches the command as text; `sh -c` takes the whole
    // line.
    for (const auto& [command, output] : std::vector<std::pair<std::string, std::string>>{
             {"echo in | tr i o", "on\n"}, {"echo a; echo b", "a; echo b\n"}}) {
        ExecuteShellCommand_Res run = Shell(command, "/", 10);
        EXPECT_EQ(run.output(), output) << command;
    }

    ExecuteShellCommand_Res inRoot = Shell("sh -c 'echo out; pwd; exit 3'", "/", 10);
    ASSERT_TRUE(inRoot.common_response().is_valid()) << inRoot.DebugString();
    EXPECT_EQ(inRoot.output(), "out\n/\n");
    // A nonzero exit status is a result of the command, not a failure of the request, so the
    // response above is still valid.
    EXPECT_EQ(inRoot.status(), 3);
    EXPECT_EQ(inRoot.signal(), 0);

    // No working directory: the server's own.
    ExecuteShellCommand_Res inDefault = Shell("pwd -P", "", 10);
    ASSERT_TRUE(inDefault.common_response().is_valid()) << inDefault.DebugString();
    EXPECT_EQ(inDefault.output(), serverDirectory + "\n");
    EXPECT_EQ(inDefault.status(), 0);

    // The sleep is far longer than the limit of one second, so the answer can only come from the
    // timeout.
    ExecuteShellCommand_Res late = Shell("sleep 30", "", 1);
    EXPECT_FALSE(late.common_response().is_valid());
    EXPECT_THAT(late.common_response().error_message(), Not(""));
}

TEST_F(ExecutionTest, OperationsThatNeedAProcessFailWithoutOne) {
    // A target without a process makes sure that the failures concern the missing process and not
    // a missing target.
    ASSERT_TRUE(CreateTarget(FixturePath("stepping")).is_valid());
    // The arguments are placeholders: thread 1, address 4096 and plan.Plan refer to nothing that
    // exists here. The same message is expected for every entry, so the check for a process has to
    // come before any look at the arguments.
    const std::vector<std::pair<const char*, std::function<CommonResponse()>>> requests = {
        {"continue", [&] { return Continue(); }},
        {"suspend", [&] { return Suspend(); }},
        {"step into", [&] { return StepInto(1); }},
        {"step over", [&] { return StepOver(1); }},
        {"step out", [&] { return StepOut(1); }},
        {"step scripted", [&] { return StepScripted(1, "plan.Plan"); }},
        {"jump to line", [&] { return JumpToLine(1, kSteppingSource, 3).common_response(); }},
        {"jump to address", [&] { return JumpToAddress(1, 4096).common_response(); }},
        {"signal", [&] { return HandleSignal("SIGINT", true, true, true); }},
    };
    for (const auto& [name, request] : requests) {
        SCOPED_TRACE(name);
        CommonResponse answer = request();
        EXPECT_FALSE(answer.is_valid());
        EXPECT_EQ(answer.error_message(), "process does not exist");
    }

    // Input for a program that does not exist goes nowhere, without a failure.
    EXPECT_TRUE(DispatchInput("lost\n", DispatchTargetProcess).is_valid());
}

}  // namespace
}  // namespace vexlora
