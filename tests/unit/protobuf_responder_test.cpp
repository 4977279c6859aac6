/*
 * Tests ProtobufResponder by giving it send functions that record what reaches them, then checking
 * the recorded bytes, field names, grouping and order. Sends are queued to a worker thread that
 * does the writing, so the tests wait on a sink for a number of frames or calls before they look
 * at results. The first tests take one operation at a time through the shared fixture. The later
 * ones build their own responder, with a sink that holds a write back or with lambdas, to fix the
 * moment at which frames pile up, are written together or are dropped.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrontendTestSupport.h"
#include "ProtobufResponder.h"

namespace vexlora {
namespace {

// The arguments are built from protobuf text format, so each case gets small, fixed messages and
// only the choice of operation varies.
LLDBThread SomeThread() { return fromText<LLDBThread>("id: 1 tid: 4711"); }
LLDBBreakpoint SomeBreakpoint() { return fromText<LLDBBreakpoint>("id: 2"); }
std::vector<LLDBBreakpointLocation> SomeLocations() {
    return {fromText<LLDBBreakpointLocation>("id: 1 addr: 4096 is_resolved: true")};
}

// GoogleTest builds a new fixture object for each test, so the sink starts empty and the tests can
// count frames from zero.
class ProtobufResponderTest : public ::testing::Test {
protected:
    FrameSink sink;
    // Members are destroyed in reverse order of declaration, so the responder goes before the sink
    // whose function it was given. Keep the sink declared first.
    std::unique_ptr<ProtobufResponder> responder =
        std::make_unique<ProtobufResponder>(sink.function());
};

// A frame is a four-byte little-endian payload length followed by the serialized message. For
// "process running" the prefix is 4, then 0x22 0x02 opens field 4 with two bytes, and 0x12 0x00 is
// field 2 inside it, present but empty.
TEST_F(ProtobufResponderTest, FramesAreByteExactAndEachGoesWholeToTheSendFunction) {
    const struct {
        const char* name;
        std::function<void(ProtobufResponder&)> send;
        // The expected bytes also pin down field presence. A failure writes its false status
        // explicitly as 0x08 0x00 and carries the text field even when empty (0x12 0x00), while a
        // success with empty text leaves that field out.
        std::string frame;
    } cases[] = {
        {"process running", [](auto& r) { r.SendProcessRunning(); },
         Bytes({0x04, 0, 0, 0, 0x22, 0x02, 0x12, 0x00})},
        {"continue ok",
         [](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_continue_, true, ""); },
         Bytes({0x06, 0, 0, 0, 0x1a, 0x04, 0x0a, 0x02, 0x08, 0x01})},
        {"continue failed without text",
         [](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_continue_, false, ""); },
         Bytes({0x08, 0, 0, 0, 0x1a, 0x06, 0x0a, 0x04, 0x08, 0x00, 0x12, 0x00})},
        {"cancel ok",
         [](auto& r) {
             // This case covers a tag that needs two bytes: 0xda 0x02 decodes to 346, which is
             // field 43 with wire type 2. The length prefix is therefore 7 where "continue ok" has
             // 6.
             r.SendGeneralResponse(&CompositeResponse::mutable_cancel_symbols_download, true, "");
         },
         Bytes({0x07, 0, 0, 0, 0xda, 0x02, 0x04, 0x0a, 0x02, 0x08, 0x01})},
        {"ready", [](auto& r) { r.SendReadyForCommands(true); },
         Bytes({0x06, 0, 0, 0, 0x22, 0x04, 0x32, 0x02, 0x08, 0x01})},
        {"not ready", [](auto& r) { r.SendReadyForCommands(false); },
         Bytes({0x06, 0, 0, 0, 0x22, 0x04, 0x32, 0x02, 0x08, 0x00})},
    };
    // The responder and sink are shared by the whole loop, so the expected count is cumulative:
    // case n waits for n frames and then looks at the last one.
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.send(*responder);
        const auto frames = sink.waitForFrames(++sent);
        // This has to be fatal, because back() on an empty container is undefined, and after a
        // lost frame each later case would be compared with the wrong one.
        ASSERT_EQ(frames.size(), sent);
        EXPECT_EQ(frames.back(), c.frame);
    }
}

// Each operation sets exactly one envelope field (and, for a broadcast, exactly one field of
// composite_broadcast), present even when its message has no fields.
TEST_F(ProtobufResponderTest, EveryOperationFillsExactlyItsOwnField) {
    const struct {
        std::function<void(ProtobufResponder&)> send;
        // This is the field's name in the message definition, which can differ from the accessor:
        // mutable_continue_ fills "continue", since protobuf appends an underscore to names that
        // are C++ keywords.
        const char* field;
        // Null marks an operation that does not go through composite_broadcast, and the loop then
        // skips the inner check.
        const char* broadcast;
    } cases[] = {
        {[](auto& r) { r.SendInitialized("lldb version 15.0.7", 0); }, "composite_broadcast",
         "initialized"},
        {[](auto& r) { r.SendProcessRunning(); }, "composite_broadcast", "process_running"},
        {[](auto& r) { r.SendProcessInterrupted(SomeThread(), SomeFrame()); },
         "composite_broadcast", "process_interrupted"},
        {[](auto& r) { r.SendExited(3, nullptr); }, "composite_broadcast", "process_exited"},
        {[](auto& r) { r.SendModulesLoaded({}); }, "composite_broadcast", "modules_loaded"},
        {[](auto& r) { r.SendModulesUnloaded({"/lib/a.so"}); }, "composite_broadcast",
         "modules_unloaded"},
        {[](auto& r) { r.SendBreakpointAdded(SomeBreakpoint(), SomeLocations()); },
         "composite_broadcast", "breakpoint_added"},
        {[](auto& r) { r.SendBreakpointRemoved(2); }, "composite_broadcast", "breakpoint_removed"},
        {[](auto& r) { r.SendBreakpointChanged(Enabled, SomeBreakpoint(), {}); },
         "composite_broadcast", "breakpoint_changed"},
        {[](auto& r) { r.SendBreakpointLocationsAdded(2, SomeLocations()); }, "composite_broadcast",
         "breakpoint_locations_added"},
        {[](auto& r) { r.SendBreakpointLocationsRemoved(2, {1}); }, "composite_broadcast",
         "breakpoint_locations_removed"},
        {[](auto& r) { r.SendBreakpointLocationsResolved(2, SomeLocations()); },
         "composite_broadcast", "breakpoint_locations_resolved"},
        {[](auto& r) { r.SendReadyForCommands(true); }, "composite_broadcast", "ready_for_command"},
        {[](auto& r) { r.SendChangePrompt("(lldb) "); }, "composite_broadcast", "change_prompt"},
        {[](auto& r) { r.SendCommandsInterpreterMessage("text"); }, "composite_broadcast",
         "interpreter_message"},
        {[](auto& r) { r.SendProcessOutput("out", 3, OutputTypeStdout); }, "composite_broadcast",
         "target_process_output"},
        {[](auto& r) { r.SendFrameChanged(SomeThread(), SomeFrame()); }, "composite_broadcast",
         "selected_frame_changed"},
        {[](auto& r) { r.SendSymbolsDownloadStarted("c", "d"); }, "composite_broadcast",
         "symbols_download_started"},
        {[](auto& r) { r.SendSymbolsDownloadProgress(50); }, "composite_broadcast",
         "symbols_download_progress"},
        {[](auto& r) { r.SendSymbolsDownloadFinished(); }, "composite_broadcast",
         "symbols_download_finished"},
        {[](auto& r) { r.SendLaunchResult(true, "", 42); }, "launch", nullptr},
        {[](auto& r) { r.SendThreads(true, "", {SomeThread()}); }, "get_threads", nullptr},
        {[](auto& r) { r.SendFrames(false, "no", {}, false); }, "get_frames", nullptr},
        {[](auto& r) { r.SendBreakpointAdded(true, "", SomeBreakpoint(), SomeLocations()); },
         "add_breakpoint", nullptr},
        {[](auto& r) { r.SendEvaluateExpressionResult(true, "", true, SomeValues()[0]); },
         "evaluate_expression", nullptr},
        {[](auto& r) { r.SendConsoleCommandResult(true, "out", ""); }, "handle_console_command",
         nullptr},
        {[](auto& r) { r.SendCompletionResult({"a"}); }, "handle_completion", nullptr},
        {[](auto& r) { r.SendWatchpointAdded(false, "", -1); }, "add_watchpoint", nullptr},
        {[](auto& r) { r.SendValueChildrenCount(3); }, "get_children_count", nullptr},
        {[](auto& r) { r.SendValueData(false, "invalid value", {}); }, "get_value_data", nullptr},
        {[](auto& r) { r.SendValueDescription(true, "", "d"); }, "get_value_description", nullptr},
        {[](auto& r) { r.SendValueAddress(16, ""); }, "get_value_address", nullptr},
        {[](auto& r) { r.SendShellCommandResult(true, "", "", 0, 0); }, "execute_shell_command",
         nullptr},
        {[](auto& r) { r.SendDisassembly(true, "", {}); }, "disassemble", nullptr},
        {[](auto& r) { r.SendSections(false, {}); }, "dump_sections", nullptr},
        {[](auto& r) {
             r.SendMemory(true, "", {1, 2});
         },
         "dump_memory", nullptr},
        {[](auto& r) { r.SendContextInfo(false, {}); }, "context_info", nullptr},
        {[](auto& r) { r.SendJumpToLineResult(true, "", SomeFrame()); }, "jump_to_line", nullptr},
        {[](auto& r) { r.SendJumpToAddressResult(false, "x", {}); }, "jump_to_address", nullptr},
        {[](auto& r) { r.SendTargetCreated(true); }, "create_target", nullptr},
        {[](auto& r) {
             // The create_target field can be filled in two ways, by SendTargetCreated above and
             // by a general response, so it has two rows.
             r.SendGeneralResponse(&CompositeResponse::mutable_create_target, true, "");
         },
         "create_target", nullptr},
        {[](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_continue_, true, ""); },
         "continue", nullptr},
        {[](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_suspend, true, ""); },
         "suspend", nullptr},
        {[](auto& r) {
             r.SendGeneralResponse(&CompositeResponse::mutable_remove_breakpoint, true, "");
         },
         "remove_breakpoint", nullptr},
        {[](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_step_into, true, ""); },
         "step_into", nullptr},
        {[](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_step_over, true, ""); },
         "step_over", nullptr},
        {[](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_step_out, true, ""); },
         "step_out", nullptr},
        {[](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_attach, true, ""); },
         "attach", nullptr},
        {[](auto& r) {
             r.SendGeneralResponse(&CompositeResponse::mutable_attach_by_name, true, "");
         },
         "attach_by_name", nullptr},
        {[](auto& r) {
             r.SendGeneralResponse(&CompositeResponse::mutable_dispatch_input, true, "");
         },
         "dispatch_input", nullptr},
        {[](auto& r) {
             r.SendGeneralResponse(&CompositeResponse::mutable_remove_watchpoint, true, "");
         },
         "remove_watchpoint", nullptr},
        {[](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_detach, true, ""); },
         "detach", nullptr},
        {[](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_kill, true, ""); }, "kill",
         nullptr},
        {[](auto& r) {
             r.SendGeneralResponse(&CompositeResponse::mutable_values_filtering_policy, true, "");
         },
         "values_filtering_policy", nullptr},
        {[](auto& r) {
             r.SendGeneralResponse(&CompositeResponse::mutable_connect_platform, true, "");
         },
         "connect_platform", nullptr},
        {[](auto& r) {
             r.SendGeneralResponse(&CompositeResponse::mutable_handle_signal, true, "");
         },
         "handle_signal", nullptr},
        {[](auto& r) {
             r.SendGeneralResponse(&CompositeResponse::mutable_step_scripted, true, "");
         },
         "step_scripted", nullptr},
        {[](auto& r) {
             r.SendGeneralResponse(&CompositeResponse::mutable_connect_process, true, "");
         },
         "connect_process", nullptr},
        {[](auto& r) { r.SendGeneralResponse(&CompositeResponse::mutable_load_core, true, ""); },
         "load_core", nullptr},
        {[](auto& r) {
             r.SendGeneralResponse(&CompositeResponse::mutable_cancel_symbols_download, true, "");
         },
         "cancel_symbols_download", nullptr},
        {[](auto& r) {
             // Like SendGeneralResponse, SendValuesList takes the accessor of the field to fill.
             // One method thus serves several envelope fields, and each accessor used needs its
             // own row.
             r.SendValuesList(&CompositeResponse::mutable_get_value_children, true, "",
                              SomeValues());
         },
         "get_value_children", nullptr},
        {[](auto& r) { r.SendValuesList(&CompositeResponse::mutable_get_vars, false, "", {}); },
         "get_vars", nullptr},
        {[](auto& r) {
             r.SendValuesList(&CompositeResponse::mutable_get_array_slice, true, "", SomeValues());
         },
         "get_array_slice", nullptr},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        // The broadcast's name is preferred for the trace because composite_broadcast is the same
        // for every broadcast row and would not tell which one failed.
        SCOPED_TRACE(c.broadcast != nullptr ? c.broadcast : c.field);
        c.send(*responder);
        const auto frames = sink.waitForFrames(++sent);
        ASSERT_EQ(frames.size(), sent);
        const CompositeResponse response = parseFrame(frames.back());
        // Comparing the whole list of set fields with a one-element list catches a missing field,
        // a wrong one and an extra one alike.
        EXPECT_EQ(NamesOfSetFields(response), FieldNames{c.field});
        if (c.broadcast != nullptr) {
            EXPECT_EQ(NamesOfSetFields(response.composite_broadcast()), FieldNames{c.broadcast});
        }
    }
}

TEST_F(ProtobufResponderTest, ConcurrentSendersProduceWholeFramesInEachSendersOrder) {
    constexpr int kFramesPerSender = 200;
    // Each message is 4096 copies of the sender's letter followed by its index, such as
    // "aaa...a17". The long run shows up any mixing of two senders' bytes, and the number shows
    // the order.
    auto sendMany = [this](char letter) {
        for (int i = 0; i < kFramesPerSender; ++i) {
            responder->SendCommandsInterpreterMessage(std::string(4096, letter) +
                                                      std::to_string(i));
        }
    };
    std::thread first(sendMany, 'a');
    std::thread second(sendMany, 'b');
    // Joining only proves that the sends have returned. The frames may still be on their way,
    // hence the wait below for all 400 of them.
    first.join();
    second.join();

    const auto frames = sink.waitForFrames(2 * kFramesPerSender);
    ASSERT_EQ(frames.size(), 2u * kFramesPerSender);
    // Holds the next index expected from each sender, indexed directly by the letter's character
    // code; only the 'a' and 'b' slots are used.
    int next['b' + 1] = {};
    for (const std::string& frame : frames) {
        const std::string text =
            parseFrame(frame).composite_broadcast().interpreter_message().message();
        // Guarantees at least one character after the letters, so text[0] and substr(4096) below
        // are in range.
        ASSERT_GT(text.size(), 4096u);
        const char letter = text[0];
        // Must stay fatal and come before the array access, since any other letter could index
        // outside next.
        ASSERT_TRUE(letter == 'a' || letter == 'b');
        EXPECT_EQ(text.find_first_not_of(letter), 4096u);
        // The order is checked per sender only. A sequence such as a0, b0, b1, a1 passes, while a1
        // before a0 fails.
        EXPECT_EQ(text.substr(4096), std::to_string(next[static_cast<int>(letter)]++));
    }
}

// Expects an interpreter message. A frame of another kind would give the field's default value, so
// callers compare the result with the exact text they sent.
std::string MessageOf(const std::string& frame) {
    return parseFrame(frame).composite_broadcast().interpreter_message().message();
}

// Frames that pile up while a write is under way leave together, in order, each one whole, in
// as few calls as the platform's limit on pieces per write allows.
TEST(ProtobufResponderBatchTest, FramesWaitingTogetherLeaveInOneCallInOrder) {
    GatedSink sink;
    auto responder = std::make_unique<ProtobufResponder>(sink.function());
    responder->SendCommandsInterpreterMessage("first");
    // The rest may be sent only once the first write is under way and held. Otherwise later frames
    // could join "first" in the same call and the counts below would not hold.
    ASSERT_EQ(sink.waitForCalls(1).size(), 1u);
    // Ten more than one write can carry, to force a split. With an IOV_MAX of 1024, as on Linux,
    // 1034 frames wait and the calls carry 1, 1024 and 10 frames.
    const int waiting = IOV_MAX + 10;
    for (int i = 0; i < waiting; ++i) responder->SendCommandsInterpreterMessage(std::to_string(i));
    sink.release();

    const auto calls = sink.waitForCalls(3);
    ASSERT_EQ(calls.size(), 3u);
    ASSERT_EQ(calls[0].size(), 1u);
    EXPECT_EQ(MessageOf(calls[0][0]), "first");
    EXPECT_EQ(calls[1].size(), static_cast<size_t>(IOV_MAX));
    EXPECT_EQ(calls[2].size(), 10u);
    // The counter runs on across both calls, so the order is also checked where the batch was
    // split.
    int next = 0;
    for (size_t call = 1; call < calls.size(); ++call) {
        for (const std::string& frame : calls[call])
            EXPECT_EQ(MessageOf(frame), std::to_string(next++));
    }
    EXPECT_EQ(next, waiting);
}

// The broadcasts of a run are offered to the connection in one write, in order, on the thread
// that sends them; a broadcast after the run goes on its own.
TEST(ProtobufResponderBatchTest, TheBroadcastsOfARunLeaveInOneWrite) {
    std::vector<std::vector<std::string>> writes;  // written on this thread only
    // Stands in for the direct write: it copies every piece into its own string, keeping the
    // frames grouped by call, and returns the total byte count to report that everything was
    // taken.
    const auto record = [&](const iovec* pieces, int count) {
        std::vector<std::string> frames;
        size_t bytes = 0;
        for (int i = 0; i < count; ++i) {
            frames.emplace_back(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
            bytes += pieces[i].iov_len;
        }
        writes.push_back(std::move(frames));
        return bytes;
    };
    // The first function is the worker's and the second is used on the sending thread. As the
    // second accepts all bytes, nothing should be left for the worker, and any call to the first
    // fails the test.
    auto responder = std::make_unique<ProtobufResponder>(
        [](const iovec*, int) {
            // ADD_FAILURE is used because GoogleTest's fatal macros return without a value and so
            // do not compile in a function that returns one.
            ADD_FAILURE() << "the worker wrote";
            return 0;
        },
        record);
    responder->BeginBroadcastRun();
    for (int i = 0; i < 3; ++i) responder->SendCommandsInterpreterMessage(std::to_string(i));
    // No waiting is needed here or after EndBroadcastRun, since these writes happen on this
    // thread, inside the calls themselves.
    EXPECT_TRUE(writes.empty());
    responder->EndBroadcastRun();
    responder->SendCommandsInterpreterMessage("after");

    ASSERT_EQ(writes.size(), 2u);
    ASSERT_EQ(writes[0].size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MessageOf(writes[0][i]), std::to_string(i));
    ASSERT_EQ(writes[1].size(), 1u);
    EXPECT_EQ(MessageOf(writes[1][0]), "after");
}

// Room for output follows the bytes of frames not yet written: gone while a stalled write holds
// more than the bound, back once the frames have been written.
TEST(ProtobufResponderBatchTest, OutputRoomFollowsTheBacklog) {
    GatedSink sink;
    auto responder = std::make_unique<ProtobufResponder>(sink.function());
    // A zero timeout turns the wait into a plain query of the present state; with nothing queued
    // there must be room.
    EXPECT_TRUE(responder->WaitForOutputRoom(std::chrono::milliseconds(0)));
    const std::string chunk(1024 * 1024, 'x');
    // Integer division plus one always gives a total strictly above the bound. If the bound were
    // 10 MiB, for example, 11 chunks of 1 MiB would be sent.
    const size_t chunks = ProtobufResponder::kOutputBacklogBound / chunk.size() + 1;
    for (size_t i = 0; i < chunks; ++i) {
        responder->SendProcessOutput(chunk.data(), chunk.size(), OutputTypeStdout);
    }
    // The number of calls is all that matters here. How many chunks the held call took depends on
    // timing, but they count as backlog until written.
    ASSERT_GE(sink.waitForCalls(1).size(), 1u);
    EXPECT_FALSE(responder->WaitForOutputRoom(std::chrono::milliseconds(0)));
    sink.release();
    // Releasing the sink only lets the writes go on, so room comes back a little later and this
    // call needs a real timeout.
    EXPECT_TRUE(responder->WaitForOutputRoom(kPatience));
    EXPECT_EQ(sink.waitForFrames(chunks), chunks);
}

// Whether the thread with this id is asleep in the kernel.
bool IsBlocked(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string content((std::istreambuf_iterator<char>(stat)),
                              std::istreambuf_iterator<char>());
    // The line reads like "4711 (name) S ...", and the name may itself contain spaces or
    // parentheses, so the search for its end starts from the back.
    const size_t end = content.rfind(')');
    // The state letter stands two characters after the closing parenthesis, and 'S' means
    // interruptible sleep. If the thread has gone, the file cannot be read, the content is empty
    // and the answer is false.
    return end != std::string::npos && end + 2 < content.size() && content[end + 2] == 'S';
}

TEST(ProtobufResponderShutdownTest, FramesStillQueuedAtDestructionAreNotSent) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inSend = false;
    bool released = false;
    std::vector<std::string> sent;
    // Holds the writer inside its first call until released is set. The wait gives up the mutex
    // meanwhile, so the test thread can take it, and frames are recorded only after the release.
    auto responder = std::make_unique<ProtobufResponder>([&](const iovec* pieces, int count) {
        std::unique_lock<std::mutex> lock(mutex);
        inSend = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        for (int i = 0; i < count; ++i) {
            sent.emplace_back(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
        }
        return 0;
    });

    responder->SendReadyForCommands(true);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // No early return: the writer may still enter the send function and wait there.
        EXPECT_TRUE(changed.wait_for(lock, kPatience, [&] { return inSend; }));
    }
    // Both frames are queued while the writer is held with the first one, so they are certain to
    // be still waiting when destruction begins.
    responder->SendReadyForCommands(false);
    responder->SendProcessRunning();

    // Zero means the destroying thread has not yet published its id. It is atomic because the
    // polling below reads it from another thread.
    std::atomic<pid_t> destroyerTid{0};
    // Destruction needs its own thread because it blocks until the held send returns, and it is
    // this thread that releases that send. Calling reset() here would deadlock.
    std::thread destroyer([&] {
        destroyerTid = static_cast<pid_t>(syscall(SYS_gettid));
        responder.reset();
    });
    // Once the writer has been told to stop, the destructor's only wait is for the frame in
    // hand; seeing the destroying thread asleep many times over means it is there.
    int asleep = 0;
    WaitUntil([&] {
        const pid_t tid = destroyerTid;
        // Counts sightings in a row: one look that finds the thread awake starts again from zero,
        // so a brief sleep on the way into the destructor is not taken for the final wait.
        asleep = tid != 0 && IsBlocked(tid) ? asleep + 1 : 0;
        return asleep >= 100;
    });
    {
        // The flag is changed under the mutex so that the writer cannot test it, find it false and
        // then miss the notification.
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    destroyer.join();

    // The destructor has finished by now, so no send is running and sent can be read without the
    // mutex.
    ASSERT_EQ(sent.size(), 1u);
    // The final 0x01 identifies the first frame, sent with true; the queued one sent with false
    // would end in 0x00.
    EXPECT_EQ(sent[0], Bytes({0x06, 0, 0, 0, 0x22, 0x04, 0x32, 0x02, 0x08, 0x01}));
}

}  // namespace
}  // namespace vexlora
