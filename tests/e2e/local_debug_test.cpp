// Debugging a local program end to end: targets, launches, breakpoints, threads and frames, kill
// and detach, all through the real binary and the fixture programs.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Drives debug sessions through requests and checks the answers and broadcasts, from creating a
// target to the end of its process. An answer says whether a request was accepted, while stops and
// exits arrive later as broadcasts, so a test that resumes or kills a process waits before it
// relies on the new state. A target has to exist before breakpoints or a launch, and breakpoints
// stay set when the same target is launched again, which some tests use. Source lines come from
// marker comments in the fixtures, and thread ids from the stop being examined.
class LocalDebugTest : public DebugSessionTest {};

TEST_F(LocalDebugTest, StopsAtFileLineBreakpointListsThreadsAndFramesAndRunsToTheEnd) {
    const int addLine = FixtureLine(kHelloSource, "// break: add");
    const int callLine = FixtureLine(kHelloSource, "// break: main call");
    ASSERT_TRUE(CreateTarget(FixturePath("hello")).is_valid());

    // The breakpoint goes in before the launch, so the short program cannot run past the line
    // before it is set.
    AddBreakpoint_Res added = AddBreakpoint(FileLine(kHelloSource, addLine));
    ASSERT_TRUE(added.common_response().is_valid()) << added.DebugString();
    const int breakpointId = added.breakpoint().id();
    EXPECT_EQ(added.breakpoint().orig_file_path(), kHelloSource);
    EXPECT_EQ(added.breakpoint().orig_line(), static_cast<uint32_t>(addLine));
    EXPECT_FALSE(added.breakpoint().has_condition());
    // Fatal, because the checks below index location 0, which must exist.
    ASSERT_EQ(added.location_size(), 1);
    EXPECT_EQ(added.location(0).line(), static_cast<uint32_t>(addLine));
    EXPECT_THAT(added.location(0).file_path(), EndsWith("/hello.c"));
    EXPECT_THAT(added.location(0).module_path(), EndsWith("/hello"));

    Launch_Res launched = Launch();
    ASSERT_TRUE(launched.common_response().is_valid()) << launched.DebugString();
    EXPECT_GT(launched.pid(), 0);

    // Both waits follow one launch. They do not prove which broadcast came first, so the order is
    // checked at the end of the test from the recorded broadcasts.
    client.WaitForBroadcast(CompositeBroadcast::kProcessRunningFieldNumber);
    ProcessInterrupted_Broadcast stop = WaitForStop();
    const LLDBThread& thread = stop.thread();
    EXPECT_EQ(thread.stop_reason_info().stop_reason(), ThreadStopReasonBreakpoint);
    EXPECT_EQ(thread.stop_reason_info().codepoint_id(), breakpointId);
    // On Linux the main thread's system id equals the process id, so the pid from the launch
    // answer identifies the stopped thread.
    EXPECT_EQ(thread.tid(), static_cast<uint64_t>(launched.pid()));  // the main thread
    EXPECT_EQ(stop.frame().number(), 0);
    EXPECT_EQ(stop.frame().function(), "add");
    EXPECT_THAT(stop.frame().file(), EndsWith("/hello.c"));
    EXPECT_EQ(stop.frame().line(), addLine);
    EXPECT_EQ(stop.frame().module(), "hello");
    EXPECT_TRUE(stop.frame().has_optimized());  // set whenever the frame has a function
    EXPECT_FALSE(stop.frame().optimized());
    EXPECT_TRUE(stop.frame().has_language());
    // A frame that is not inlined leaves the field unset instead of sending false, so the test
    // looks at presence.
    EXPECT_FALSE(stop.frame().has_inlined());

    GetThreads_Res threads = GetThreads();
    ASSERT_TRUE(threads.common_response().is_valid());
    ASSERT_EQ(threads.thread_size(), 1);
    EXPECT_EQ(threads.thread(0).id(), thread.id());
    EXPECT_EQ(threads.thread(0).tid(), thread.tid());
    EXPECT_EQ(threads.thread(0).stop_reason_info().codepoint_id(), breakpointId);

    // The arguments are thread, first frame, number of frames, and whether to end at the first
    // frame with a line. One frame from 0 takes add alone, and main still follows, so more frames
    // are announced.
    GetFrames_Res innermost = GetFrames(thread.id(), 0, 1, false);
    ASSERT_TRUE(innermost.common_response().is_valid());
    ASSERT_EQ(innermost.frame_size(), 1);
    EXPECT_EQ(innermost.frame(0).function(), "add");
    EXPECT_TRUE(innermost.has_more());

    // Starting at frame 1 makes the answer's entry 0 carry number 1. The count of 1000 exceeds the
    // depth of the stack, so the page reaches its end and nothing more is announced.
    GetFrames_Res callers = GetFrames(thread.id(), 1, 1000, false);
    ASSERT_TRUE(callers.common_response().is_valid());
    ASSERT_GE(callers.frame_size(), 1);
    EXPECT_EQ(callers.frame(0).number(), 1);
    EXPECT_EQ(callers.frame(0).function(), "main");
    // A caller's pc is the return address after the call, yet the reported line has to be the one
    // with the call itself.
    EXPECT_EQ(callers.frame(0).line(), callLine);
    EXPECT_FALSE(callers.has_more());

    // The page ends with the first frame that has a line, wherever it starts.
    for (int32_t from : {0, 1}) {
        SCOPED_TRACE(from);
        GetFrames_Res untilLine = GetFrames(thread.id(), from, 1000, true);
        // Frame 0 (add) and frame 1 (main) both have lines, so either page ends after its first
        // frame although 1000 were allowed. The check on more frames shows that this was not the
        // end of the stack.
        ASSERT_EQ(untilLine.frame_size(), 1);
        EXPECT_EQ(untilLine.frame(0).number(), from);
        EXPECT_TRUE(untilLine.has_more());
    }

    // A count of zero is a valid request: it takes no frame, and since frame 0 lies beyond the
    // empty page, more frames are announced.
    GetFrames_Res empty = GetFrames(thread.id(), 0, 0, false);
    EXPECT_TRUE(empty.common_response().is_valid());
    EXPECT_EQ(empty.frame_size(), 0);
    EXPECT_TRUE(empty.has_more());
    // A page whose end would pass the last index takes nothing.
    GetFrames_Res wrapping = GetFrames(thread.id(), -1, 2, false);
    EXPECT_TRUE(wrapping.common_response().is_valid());
    // Read as an unsigned 32-bit number, -1 is 4294967295, and adding the count of 2 would wrap
    // the end round to 1. The answer stays valid but empty, and nothing is said to follow.
    EXPECT_EQ(wrapping.frame_size(), 0);
    EXPECT_FALSE(wrapping.has_more());

    // The expression is a plain constant that needs nothing from a frame, so the failure can be
    // put down to the frame lookup.
    CommonResponse missingFrame = Evaluate("1", thread.id(), 1000).common_response();
    EXPECT_FALSE(missingFrame.is_valid());
    EXPECT_EQ(missingFrame.error_message(),
              "Frame 1000 not found for thread " + std::to_string(thread.id()));

    // The process has a single thread, so an id seven higher belongs to none.
    GetFrames_Res unknownThread = GetFrames(thread.id() + 7, 0, 1, false);
    EXPECT_FALSE(unknownThread.common_response().is_valid());
    EXPECT_EQ(unknownThread.common_response().error_message(),
              "Thread " + std::to_string(thread.id() + 7) + " not found");

    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), kHelloExitStatus);

    // The running broadcast came before the stop.
    std::vector<int> order;
    // Records the first running broadcast, then leaves at the first stop, so the running broadcast
    // caused by the later Continue cannot affect the result. Had the stop come first, the list
    // would hold the stop alone and the comparison below would fail.
    for (const CompositeBroadcast& broadcast : client.Broadcasts()) {
        if (broadcast.has_process_running() && order.empty()) {
            order.push_back(CompositeBroadcast::kProcessRunningFieldNumber);
        }
        if (broadcast.has_process_interrupted()) {
            order.push_back(CompositeBroadcast::kProcessInterruptedFieldNumber);
            break;
        }
    }
    EXPECT_THAT(order, ElementsAre(CompositeBroadcast::kProcessRunningFieldNumber,
                                   CompositeBroadcast::kProcessInterruptedFieldNumber));
}

TEST_F(LocalDebugTest, ThreadsAndFramesNeedAProcess) {
    GetThreads_Res threads = GetThreads();
    EXPECT_FALSE(threads.common_response().is_valid());
    EXPECT_EQ(threads.common_response().error_message(), "process does not exist");
    // Thread id 1 is arbitrary: the error names the missing process, not the thread, so no thread
    // lookup decides the answer.
    GetFrames_Res frames = GetFrames(1, 0, 1, false);
    EXPECT_FALSE(frames.common_response().is_valid());
    EXPECT_EQ(frames.common_response().error_message(), "process does not exist");
}

// A listing of many frames describes each frame exactly as a listing of that frame alone does,
// across frames of other modules, functions, files and of an inlined function.
TEST_F(LocalDebugTest, FramesOfAListingMatchTheFramesListedOneByOne) {
    struct Stack {
        const char* program;
        const char* source;
        const char* marker;  // none: the program stops by itself
    };
    // Both programs run one after the other in the same session, so each pass sets its own target
    // and has to end its process before the next begins.
    for (const Stack& stack :
         {Stack{"crash", "crash.c", nullptr}, Stack{"inlined", "inlined.c", "// break: inlined"}}) {
        SCOPED_TRACE(stack.program);
        ASSERT_TRUE(CreateTarget(FixturePath(stack.program)).is_valid());
        if (stack.marker != nullptr) {
            AddBreakpointAt(stack.source, stack.marker);
        }
        ASSERT_TRUE(Launch().common_response().is_valid());
        const uint32_t threadId = WaitForStop().thread().id();

        GetFrames_Res listing = GetFrames(threadId, 0, 1000, false);
        ASSERT_TRUE(listing.common_response().is_valid());
        // Two frames are indexed further down, and a deeper stack gives the comparison something
        // to cover besides the innermost function.
        ASSERT_GE(listing.frame_size(), 3);
        for (int index = 0; index < listing.frame_size(); ++index) {
            GetFrames_Res alone = GetFrames(threadId, index, 1, false);
            ASSERT_EQ(alone.frame_size(), 1);
            // Comparing the serialized bytes covers which fields are set as well as their values,
            // so a frame that omits a field differs from one that sends its default. The partial
            // form does not insist on required fields.
            EXPECT_EQ(alone.frame(0).SerializePartialAsString(),
                      listing.frame(index).SerializePartialAsString())
                << "listed: " << listing.frame(index).DebugString()
                << "alone: " << alone.frame(0).DebugString();
        }

        // Both references point into the listing, which lives until the end of this pass.
        const LLDBFrame& innermost = listing.frame(0);
        const LLDBFrame& caller = listing.frame(1);
        if (stack.marker == nullptr) {
            // abort() stops in the C library, called from the program.
            EXPECT_NE(innermost.module(), stack.program);
            // The number of C library frames above the program's own depends on how abort is
            // built, so the crashing function is searched for by name instead of taken at a fixed
            // index.
            const auto crashing = std::find_if(
                listing.frame().begin(), listing.frame().end(),
                [](const LLDBFrame& frame) { return frame.function() == "crash_now"; });
            ASSERT_NE(crashing, listing.frame().end());
            EXPECT_EQ(crashing->module(), stack.program);
            EXPECT_THAT(crashing->file(), EndsWith(std::string("/") + stack.source));
            EXPECT_EQ(crashing->line(), FixtureLine(stack.source, "// crash: abort"));
        } else {
            // The call to twice was expanded inside caller, so one physical frame is listed as
            // two: the innermost carries the inlined mark and its own line, and the next shows the
            // function around it at the line of the call.
            EXPECT_TRUE(innermost.inlined());
            EXPECT_EQ(innermost.function(), "twice");
            EXPECT_EQ(innermost.line(), FixtureLine(stack.source, stack.marker));
            EXPECT_FALSE(caller.has_inlined());
            EXPECT_EQ(caller.function(), "caller");
            EXPECT_EQ(caller.line(), FixtureLine(stack.source, "// inlined: call"));
            EXPECT_THAT(caller.file(), EndsWith(std::string("/") + stack.source));
            EXPECT_EQ(caller.module(), stack.program);
        }
        // The wait for the exit matters here, since the next pass launches another program in this
        // session.
        ASSERT_TRUE(Kill().is_valid());
        WaitForExit();
    }
}

TEST_F(LocalDebugTest, BreakpointFormsReportWhatWasMade) {
    const int addLine = FixtureLine(kHelloSource, "// break: add");
    ASSERT_TRUE(CreateTarget(FixturePath("hello")).is_valid());

    // This breakpoint stays set through the symbol cases below and is still there at the launch.
    AddBreakpoint_Res conditional = AddBreakpoint(FileLine(kHelloSource, addLine, "a == 1"));
    ASSERT_TRUE(conditional.common_response().is_valid());
    EXPECT_EQ(conditional.breakpoint().condition(), "a == 1");
    EXPECT_EQ(conditional.breakpoint().orig_line(), static_cast<uint32_t>(addLine));

    struct SymbolCase {
        const char* name;
        AddBreakpoint_Req request;
        int locations;
    };
    // The arguments of Symbol are the name, whether it is a regular expression, and the module to
    // search. The pattern ^ad+$ matches add, an a followed by one or more d. A module that does
    // not exist still gives a valid breakpoint, with 0 locations.
    const SymbolCase cases[] = {
        {"name in every module", Symbol("add"), 1},
        {"regular expression in its module", Symbol("^ad+$", true, "hello"), 1},
        {"regular expression in another module", Symbol("^ad+$", true, "no_such_module"), 0},
    };
    for (const SymbolCase& symbolCase : cases) {
        SCOPED_TRACE(symbolCase.name);
        AddBreakpoint_Res added = AddBreakpoint(symbolCase.request);
        ASSERT_TRUE(added.common_response().is_valid());
        EXPECT_FALSE(added.breakpoint().has_orig_file_path());
        EXPECT_FALSE(added.breakpoint().has_orig_line());
        // Fatal, so that location 0 is read below only when the expected number of locations is
        // there.
        ASSERT_EQ(added.location_size(), symbolCase.locations);
        if (symbolCase.locations > 0) {
            EXPECT_EQ(added.location(0).line(), static_cast<uint32_t>(addLine));
            EXPECT_FALSE(added.location(0).is_resolved());  // no process yet
        }
    }

    // An address without line information still makes a location (removed again: no process
    // could stop there).
    AddBreakpoint_Req nowhere;
    nowhere.set_address(0x10);
    AddBreakpoint_Res noLine = AddBreakpoint(nowhere);
    ASSERT_TRUE(noLine.common_response().is_valid());
    EXPECT_FALSE(noLine.breakpoint().has_orig_file_path());
    ASSERT_EQ(noLine.location_size(), 1);
    EXPECT_EQ(noLine.location(0).file_path(), "");
    EXPECT_EQ(noLine.location(0).line(), 0u);
    ASSERT_TRUE(RemoveBreakpoint(noLine.breakpoint().id()).is_valid());

    // The condition holds for hello's own call (argc is 1), so that is where it stops.
    ASSERT_TRUE(Launch().common_response().is_valid());
    ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.frame().function(), "add");

    // With a process, an address breakpoint lands where the symbol does and is announced.
    AddBreakpoint_Res bySymbol = AddBreakpoint(Symbol("add"));
    ASSERT_EQ(bySymbol.location_size(), 1);
    const uint64_t addAddress = bySymbol.location(0).addr();
    // The same symbol that was unresolved before the launch is resolved now, because the module
    // has been loaded into a process.
    EXPECT_TRUE(bySymbol.location(0).is_resolved());
    AddBreakpoint_Req atAddress;
    atAddress.set_address(addAddress);
    // The condition is checked as an echo in the answer. The process is not continued after this
    // point, so it is not evaluated for a stop.
    atAddress.set_condition("b == 41");
    AddBreakpoint_Res byAddress = AddBreakpoint(atAddress);
    ASSERT_TRUE(byAddress.common_response().is_valid());
    EXPECT_FALSE(byAddress.breakpoint().has_orig_file_path());
    EXPECT_EQ(byAddress.breakpoint().condition(), "b == 41");
    ASSERT_EQ(byAddress.location_size(), 1);
    EXPECT_EQ(byAddress.location(0).addr(), addAddress);
    // The address came from the symbol's location, so the reverse lookup has to lead back to the
    // same source line.
    EXPECT_EQ(byAddress.location(0).line(), static_cast<uint32_t>(addLine));
    // Several breakpoints were added in this session, so the predicate picks the broadcast by id
    // and does not settle for another one's.
    CompositeBroadcast announced = client.WaitForBroadcast(
        CompositeBroadcast::kBreakpointAddedFieldNumber, kDefaultTimeout,
        [&](const CompositeBroadcast& broadcast) {
            return broadcast.breakpoint_added().breakpoint().id() == byAddress.breakpoint().id();
        });
    EXPECT_EQ(announced.breakpoint_added().location_size(), 1);

    const int removed = bySymbol.breakpoint().id();
    EXPECT_TRUE(RemoveBreakpoint(removed).is_valid());
    client.WaitForBroadcast(CompositeBroadcast::kBreakpointRemovedFieldNumber, kDefaultTimeout,
                            [&](const CompositeBroadcast& broadcast) {
                                return broadcast.breakpoint_removed().breakpoint_id() == removed;
                            });
    // An unknown id fails with an empty text. That sets it apart from a removal without a target,
    // which fails with a message.
    CommonResponse removedAgain = RemoveBreakpoint(removed);
    EXPECT_FALSE(removedAgain.is_valid());
    EXPECT_EQ(removedAgain.error_message(), "");

    AddBreakpoint_Res noLineZero = AddBreakpoint(FileLine(kHelloSource, 0));
    EXPECT_FALSE(noLineZero.common_response().is_valid());
    EXPECT_EQ(noLineZero.common_response().error_message(), "Invalid breakpoint");
    EXPECT_FALSE(noLineZero.has_breakpoint());
    EXPECT_EQ(noLineZero.location_size(), 0);
    ASSERT_TRUE(Kill().is_valid());
    WaitForExit();
}

// A thread has two numbers, the debugger's own index id and the system's id. A file and line
// breakpoint is restricted by the first, a symbol breakpoint by the second, and the test shows it
// by passing both fitting and unfitting numbers.
TEST_F(LocalDebugTest, FileLineBreakpointsRestrictToIndexIdsAndSymbolBreakpointsToSystemIds) {
    ProcessInterrupted_Broadcast atCall = LaunchHelloStoppedAt("// break: main call");
    const uint32_t indexId = atCall.thread().id();
    const uint32_t systemId = static_cast<uint32_t>(atCall.thread().tid());
    // If the two ids were equal, passing one in place of the other would prove nothing.
    ASSERT_NE(indexId, systemId);

    // Restricted to threads that do not exist, these never stop; the unrestricted one does.
    const int addLine = FixtureLine(kHelloSource, "// break: add");
    AddBreakpoint_Res byOtherIndexId =
        AddBreakpoint(FileLine(kHelloSource, addLine, "", indexId + 1));
    // Here the index id is passed where a system id is expected. Were it read as an index id, the
    // program would stop in add, and the next stop would not be the one at the return.
    AddBreakpoint_Res byOtherSystemId = AddBreakpoint(Symbol("add", false, nullptr, indexId));
    ASSERT_TRUE(byOtherIndexId.common_response().is_valid());
    ASSERT_TRUE(byOtherSystemId.common_response().is_valid());
    const int atReturn = AddBreakpointAt(kHelloSource, "// break: main return");
    ASSERT_TRUE(Continue().is_valid());
    // The call to add lies between the two stops, so arriving at the return shows that both
    // restricted breakpoints let the thread pass.
    EXPECT_EQ(WaitForStop().thread().stop_reason_info().codepoint_id(), atReturn);
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), kHelloExitStatus);

    // A second launch in the same session; the same numbers now name the stopping thread.
    for (int id : {byOtherIndexId.breakpoint().id(), byOtherSystemId.breakpoint().id(), atReturn}) {
        // The breakpoint on the call in main is left in place, and the second launch stops there.
        ASSERT_TRUE(RemoveBreakpoint(id).is_valid());
    }
    ASSERT_TRUE(Launch().common_response().is_valid());
    ProcessInterrupted_Broadcast again = WaitForStop();
    ASSERT_EQ(again.frame().line(), FixtureLine(kHelloSource, "// break: main call"));
    // The system id belongs to the new process, so it is read from this stop and not reused from
    // the first launch.
    AddBreakpoint_Res bySystemId =
        AddBreakpoint(Symbol("add", false, nullptr, static_cast<uint32_t>(again.thread().tid())));
    const int byIndexId =
        AddBreakpointAt(kHelloSource, "// break: main return", again.thread().id());
    ASSERT_TRUE(Continue().is_valid());
    // The stops come in program order: first inside add, through the system id, then at the return
    // in main, through the index id.
    EXPECT_EQ(WaitForStop().thread().stop_reason_info().codepoint_id(),
              bySystemId.breakpoint().id());
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForStop().thread().stop_reason_info().codepoint_id(), byIndexId);
    ASSERT_TRUE(Continue().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), kHelloExitStatus);
}

TEST_F(LocalDebugTest, TargetThatIsNotAnExecutableLeavesNoTarget) {
    const std::string source = FixtureSourcePath(kHelloSource);
    CommonResponse created = CreateTarget(source);
    EXPECT_FALSE(created.is_valid());
    // The text has to contain the refused path, while its wording is left open.
    EXPECT_THAT(created.error_message(), HasSubstr(source));

    Launch_Res launched = Launch();
    EXPECT_FALSE(launched.common_response().is_valid());
    EXPECT_EQ(launched.common_response().error_message(), "Invalid target");
    EXPECT_FALSE(launched.has_pid());

    AddBreakpoint_Res added = AddBreakpoint(Symbol("main"));
    EXPECT_FALSE(added.common_response().is_valid());
    EXPECT_EQ(added.common_response().error_message(), "target doesn't exist");
    // Breakpoint id 1 was not created. The message is about the target, so the target is checked
    // before the id is looked up.
    CommonResponse removed = RemoveBreakpoint(1);
    EXPECT_FALSE(removed.is_valid());
    EXPECT_EQ(removed.error_message(), "target doesn't exist");

    // A good target afterwards works as ever.
    ASSERT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
    ASSERT_TRUE(Launch().common_response().is_valid());
    EXPECT_EQ(WaitForExit().exit_code(), kHelloExitStatus);
}

TEST_F(LocalDebugTest, LaunchHandsOverExactlyTheIdesArgumentsEnvironmentAndDirectory) {
    ASSERT_TRUE(CreateTarget(FixturePath("launch_report")).is_valid());
    const std::string output = client.temp_dir() + "/launch_report.txt";
    LaunchOptions options;
    // The space inside the second argument would split it in two if the arguments passed through
    // an unquoted command line.
    options.args = {"first", "second word"};
    options.env = {{"ALPHA", "1"}, {"BETA", "two words"}};
    options.working_dir = "/";
    options.stdout_path = output;
    ASSERT_TRUE(Launch(options).common_response().is_valid());
    // The program's own name counts too: 1 plus the two arguments gives 3.
    EXPECT_EQ(WaitForExit().exit_code(), 3);  // argc
    // The list must match completely and in order, so one more argument or variable in the report
    // would fail the test.
    EXPECT_THAT(Lines(ReadFile(output)), ElementsAre("arg first", "arg second word", "cwd /",
                                                     "env ALPHA=1", "env BETA=two words"));
}

TEST_F(LocalDebugTest, KillAndDetachWithAndWithoutAProcess) {
    CommonResponse killed = Kill();
    EXPECT_FALSE(killed.is_valid());
    EXPECT_EQ(killed.error_message(), "process does not exist");
    // Unlike Kill, Detach succeeds when there is no process.
    EXPECT_TRUE(Detach().is_valid());

    LaunchHelloStoppedAt("// break: add");
    ASSERT_TRUE(Kill().is_valid());
    WaitForExit();

    // Once detached, the program runs to its end on its own and writes its output.
    const std::string output = client.temp_dir() + "/hello.txt";
    LaunchOptions options;
    options.stdout_path = output;
    // The target and its breakpoint in add remain from the launch that was killed, so this launch
    // needs no new target and stops at the same place.
    ASSERT_TRUE(Launch(options).common_response().is_valid());
    WaitForStop();
    ASSERT_TRUE(Detach().is_valid());
    // The session has let the program go, so the test polls the output file instead of waiting for
    // an exit broadcast.
    WaitUntil([&] { return !ReadFile(output).empty(); });
    EXPECT_EQ(ReadFile(output), "total 42\n");
}

TEST_F(LocalDebugTest, TargetRunsTheRemotePathAndIgnoresAnUnknownPlatform) {
    // The request is built by hand, because the CreateTarget helper used elsewhere takes just the
    // executable's path.
    CreateTarget_Req create;
    create.set_exe_path(FixturePath("hello"));
    create.set_remote_exe_path(FixturePath("launch_report"));
    create.set_platform("no-such-platform");
    CommonResponse created = client.Request(create).common_response();
    ASSERT_TRUE(created.is_valid()) << created.error_message();
    // launch_report, not hello, is what starts: it ends with its argument count.
    ASSERT_TRUE(Launch().common_response().is_valid());
    // Launched without arguments, the program counts its own name and nothing else.
    EXPECT_EQ(WaitForExit().exit_code(), 1);
}

}  // namespace
}  // namespace vexlora
