#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (int value : values) result.push_back(static_cast<char>(value));
    return result;
}

std::vector<std::string> setFieldNames(const google::protobuf::Message& message) {
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    message.GetReflection()->ListFields(message, &fields);
    std::vector<std::string> names;
    for (const auto* field : fields) names.push_back(field->name());
    return names;
}

LLDBThread someThread() { return fromText<LLDBThread>("id: 1 tid: 4711"); }
LLDBFrame someFrame() { return fromText<LLDBFrame>(R"pb(number: 0 function: "main")pb"); }
LLDBBreakpoint someBreakpoint() { return fromText<LLDBBreakpoint>("id: 2"); }
std::vector<LLDBBreakpointLocation> someLocations() {
    return {fromText<LLDBBreakpointLocation>("id: 1 addr: 4096 is_resolved: true")};
}
std::vector<LLDBValue> someValues() {
    return {fromText<LLDBValue>(R"pb(id: 0 name: "x" type: "int" type_class: TypeClassBuiltin)pb")};
}

class ProtobufResponderTest : public ::testing::Test {
protected:
    FrameSink sink;
    std::unique_ptr<ProtobufResponder> responder =
        std::make_unique<ProtobufResponder>(sink.function());
};

TEST_F(ProtobufResponderTest, FramesAreByteExactAndSentInOneCallEach) {
    const struct {
        const char* name;
        std::function<void(ProtobufResponder&)> send;
        std::string frame;
    } cases[] = {
        {"process running", [](auto& r) { r.SendProcessRunning(); },
         bytes({0x04, 0, 0, 0, 0x22, 0x02, 0x12, 0x00})},
        {"continue ok", [](auto& r) { r.template SendGeneralResponse<Continue_Res>(true, ""); },
         bytes({0x06, 0, 0, 0, 0x1a, 0x04, 0x0a, 0x02, 0x08, 0x01})},
        {"continue failed without text",
         [](auto& r) { r.template SendGeneralResponse<Continue_Res>(false, ""); },
         bytes({0x08, 0, 0, 0, 0x1a, 0x06, 0x0a, 0x04, 0x08, 0x00, 0x12, 0x00})},
        {"cancel ok",
         [](auto& r) { r.template SendGeneralResponse<CancelSymbolsDownload_Res>(true, ""); },
         bytes({0x07, 0, 0, 0, 0xda, 0x02, 0x04, 0x0a, 0x02, 0x08, 0x01})},
        {"ready", [](auto& r) { r.SendReadyForCommands(true); },
         bytes({0x06, 0, 0, 0, 0x22, 0x04, 0x32, 0x02, 0x08, 0x01})},
        {"not ready", [](auto& r) { r.SendReadyForCommands(false); },
         bytes({0x06, 0, 0, 0, 0x22, 0x04, 0x32, 0x02, 0x08, 0x00})},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.send(*responder);
        const auto frames = sink.waitForFrames(++sent);
        ASSERT_EQ(frames.size(), sent);
        EXPECT_EQ(frames.back(), c.frame);
    }
}

// Each operation sets exactly one envelope field (and, for a broadcast, exactly one field of
// composite_broadcast), present even when its message has no fields.
TEST_F(ProtobufResponderTest, EveryOperationFillsExactlyItsOwnField) {
    const struct {
        std::function<void(ProtobufResponder&)> send;
        const char* field;
        const char* broadcast;
    } cases[] = {
        {[](auto& r) { r.SendInitialized("lldb version 15.0.7", 0); }, "composite_broadcast",
         "initialized"},
        {[](auto& r) { r.SendProcessRunning(); }, "composite_broadcast", "process_running"},
        {[](auto& r) { r.SendProcessInterrupted(someThread(), someFrame()); },
         "composite_broadcast", "process_interrupted"},
        {[](auto& r) { r.SendExited(3, nullptr); }, "composite_broadcast", "process_exited"},
        {[](auto& r) { r.SendModulesLoaded({}); }, "composite_broadcast", "modules_loaded"},
        {[](auto& r) { r.SendModulesUnloaded({"/lib/a.so"}); }, "composite_broadcast",
         "modules_unloaded"},
        {[](auto& r) { r.SendBreakpointAdded(someBreakpoint(), someLocations()); },
         "composite_broadcast", "breakpoint_added"},
        {[](auto& r) { r.SendBreakpointRemoved(2); }, "composite_broadcast", "breakpoint_removed"},
        {[](auto& r) { r.SendBreakpointChanged(Enabled, someBreakpoint(), {}); },
         "composite_broadcast", "breakpoint_changed"},
        {[](auto& r) { r.SendBreakpointLocationsAdded(2, someLocations()); }, "composite_broadcast",
         "breakpoint_locations_added"},
        {[](auto& r) { r.SendBreakpointLocationsRemoved(2, {1}); }, "composite_broadcast",
         "breakpoint_locations_removed"},
        {[](auto& r) { r.SendBreakpointLocationsResolved(2, someLocations()); },
         "composite_broadcast", "breakpoint_locations_resolved"},
        {[](auto& r) { r.SendReadyForCommands(true); }, "composite_broadcast", "ready_for_command"},
        {[](auto& r) { r.SendChangePrompt("(lldb) "); }, "composite_broadcast", "change_prompt"},
        {[](auto& r) { r.SendCommandsInterpreterMessage("text"); }, "composite_broadcast",
         "interpreter_message"},
        {[](auto& r) { r.SendProcessOutput("out", 3, OutputTypeStdout); }, "composite_broadcast",
         "target_process_output"},
        {[](auto& r) { r.SendFrameChanged(someThread(), someFrame()); }, "composite_broadcast",
         "selected_frame_changed"},
        {[](auto& r) { r.SendSymbolsDownloadStarted("c", "d"); }, "composite_broadcast",
         "symbols_download_started"},
        {[](auto& r) { r.SendSymbolsDownloadProgress(50); }, "composite_broadcast",
         "symbols_download_progress"},
        {[](auto& r) { r.SendSymbolsDownloadFinished(); }, "composite_broadcast",
         "symbols_download_finished"},
        {[](auto& r) { r.SendLaunchResult(true, "", 42); }, "launch", nullptr},
        {[](auto& r) { r.SendThreads(true, "", {someThread()}); }, "get_threads", nullptr},
        {[](auto& r) { r.SendFrames(false, "no", {}, false); }, "get_frames", nullptr},
        {[](auto& r) { r.SendBreakpointAdded(true, "", someBreakpoint(), someLocations()); },
         "add_breakpoint", nullptr},
        {[](auto& r) { r.SendEvaluateExpressionResult(true, "", true, someValues()[0]); },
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
        {[](auto& r) { r.SendJumpToLineResult(true, "", someFrame()); }, "jump_to_line", nullptr},
        {[](auto& r) { r.SendJumpToAddressResult(false, "x", {}); }, "jump_to_address", nullptr},
        {[](auto& r) { r.SendTargetCreated(true); }, "create_target", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<CreateTarget_Res>(true, ""); },
         "create_target", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<Continue_Res>(true, ""); }, "continue",
         nullptr},
        {[](auto& r) { r.template SendGeneralResponse<Suspend_Res>(true, ""); }, "suspend",
         nullptr},
        {[](auto& r) { r.template SendGeneralResponse<RemoveBreakpoint_Res>(true, ""); },
         "remove_breakpoint", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<StepInto_Res>(true, ""); }, "step_into",
         nullptr},
        {[](auto& r) { r.template SendGeneralResponse<StepOver_Res>(true, ""); }, "step_over",
         nullptr},
        {[](auto& r) { r.template SendGeneralResponse<StepOut_Res>(true, ""); }, "step_out",
         nullptr},
        {[](auto& r) { r.template SendGeneralResponse<Attach_Res>(true, ""); }, "attach", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<AttachByName_Res>(true, ""); },
         "attach_by_name", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<DispatchInput_Res>(true, ""); },
         "dispatch_input", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<RemoveWatchpoint_Res>(true, ""); },
         "remove_watchpoint", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<Detach_Res>(true, ""); }, "detach", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<Kill_Res>(true, ""); }, "kill", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<ValuesFilteringPolicy_Res>(true, ""); },
         "values_filtering_policy", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<ConnectPlatform_Res>(true, ""); },
         "connect_platform", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<HandleSignal_Res>(true, ""); },
         "handle_signal", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<StepScripted_Res>(true, ""); },
         "step_scripted", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<ConnectProcess_Res>(true, ""); },
         "connect_process", nullptr},
        {[](auto& r) { r.template SendGeneralResponse<LoadCore_Res>(true, ""); }, "load_core",
         nullptr},
        {[](auto& r) { r.template SendGeneralResponse<CancelSymbolsDownload_Res>(true, ""); },
         "cancel_symbols_download", nullptr},
        {[](auto& r) { r.template SendValuesList<GetValueChildren_Res>(true, "", someValues()); },
         "get_value_children", nullptr},
        {[](auto& r) { r.template SendValuesList<GetVars_Res>(false, "", {}); }, "get_vars",
         nullptr},
        {[](auto& r) { r.template SendValuesList<GetArraySlice_Res>(true, "", someValues()); },
         "get_array_slice", nullptr},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broadcast != nullptr ? c.broadcast : c.field);
        c.send(*responder);
        const auto frames = sink.waitForFrames(++sent);
        ASSERT_EQ(frames.size(), sent);
        const CompositeResponse response = parseFrame(frames.back());
        EXPECT_EQ(setFieldNames(response), std::vector<std::string>{c.field});
        if (c.broadcast != nullptr) {
            EXPECT_EQ(setFieldNames(response.composite_broadcast()),
                      std::vector<std::string>{c.broadcast});
        }
    }
}

TEST_F(ProtobufResponderTest, ConcurrentSendersProduceWholeFramesInEachSendersOrder) {
    constexpr int kFramesPerSender = 200;
    auto sendMany = [this](char letter) {
        for (int i = 0; i < kFramesPerSender; ++i) {
            responder->SendCommandsInterpreterMessage(std::string(4096, letter) +
                                                      std::to_string(i));
        }
    };
    std::thread first(sendMany, 'a');
    std::thread second(sendMany, 'b');
    first.join();
    second.join();

    const auto frames = sink.waitForFrames(2 * kFramesPerSender);
    ASSERT_EQ(frames.size(), 2u * kFramesPerSender);
    int next['b' + 1] = {};
    for (const std::string& frame : frames) {
        const std::string text =
            parseFrame(frame).composite_broadcast().interpreter_message().message();
        ASSERT_GT(text.size(), 4096u);
        const char letter = text[0];
        ASSERT_TRUE(letter == 'a' || letter == 'b');
        EXPECT_EQ(text.find_first_not_of(letter), 4096u);
        EXPECT_EQ(text.substr(4096), std::to_string(next[static_cast<int>(letter)]++));
    }
}

// Whether the thread with this id is asleep in the kernel.
bool isBlocked(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string content((std::istreambuf_iterator<char>(stat)),
                              std::istreambuf_iterator<char>());
    const size_t end = content.rfind(')');
    return end != std::string::npos && end + 2 < content.size() && content[end + 2] == 'S';
}

TEST(ProtobufResponderShutdownTest, FramesStillQueuedAtDestructionAreNotSent) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inSend = false;
    bool released = false;
    std::vector<std::string> sent;
    auto responder = std::make_unique<ProtobufResponder>([&](const void* data, unsigned long size) {
        std::unique_lock<std::mutex> lock(mutex);
        inSend = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        sent.emplace_back(static_cast<const char*>(data), size);
        return 0;
    });

    responder->SendReadyForCommands(true);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // No early return: the writer may still enter the send function and wait there.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return inSend; }));
    }
    responder->SendReadyForCommands(false);
    responder->SendProcessRunning();

    std::atomic<pid_t> destroyerTid{0};
    std::thread destroyer([&] {
        destroyerTid = static_cast<pid_t>(syscall(SYS_gettid));
        responder.reset();
    });
    // Once the writer has been told to stop, the destructor's only wait is for the frame in
    // hand; seeing the destroying thread asleep many times over means it is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int asleep = 0;
    while (asleep < 100 && std::chrono::steady_clock::now() < deadline) {
        const pid_t tid = destroyerTid;
        asleep = tid != 0 && isBlocked(tid) ? asleep + 1 : 0;
        std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    destroyer.join();

    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], bytes({0x06, 0, 0, 0, 0x22, 0x04, 0x32, 0x02, 0x08, 0x01}));
}

}  // namespace
}  // namespace vexlora
