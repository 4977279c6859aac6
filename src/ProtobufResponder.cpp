#include "ProtobufResponder.h"

#include <glog/logging.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vexlora {

namespace {

constexpr size_t kLengthFieldSize = 4;
constexpr size_t kMaxFrameLength = 2147483647;

// A write job: owns one finished frame and hands it whole to the send function. Queued jobs that
// never run free their frame when they are destroyed.
class FrameWrite {
public:
    FrameWrite(unsigned char* frame, size_t size, const ProtobufResponder::SendFunction& send)
        : frame(frame), size(size), send(&send) {}
    FrameWrite(FrameWrite&& other) noexcept
        : frame(std::exchange(other.frame, nullptr)), size(other.size), send(other.send) {}
    // std::function demands a copyable job; a copy owns a frame of its own.
    FrameWrite(const FrameWrite& other)
        : frame(static_cast<unsigned char*>(std::malloc(other.size))),
          size(other.size),
          send(other.send) {
        std::memcpy(frame, other.frame, size);
    }
    FrameWrite& operator=(const FrameWrite&) = delete;
    FrameWrite& operator=(FrameWrite&&) = delete;
    ~FrameWrite() { std::free(frame); }

    void operator()() {
        (*send)(frame, size);
        std::free(std::exchange(frame, nullptr));
    }

private:
    unsigned char* frame;
    size_t size;
    const ProtobufResponder::SendFunction* send;
};

[[noreturn]] void exit_unserializable(const CompositeResponse& response) {
    LOG(ERROR) << "can't serialize response:\n" << response.DebugString() << "\n";
    std::exit(16);
}

// The envelope field that carries each response sent through the templates.
template <typename T>
T* envelope_field(CompositeResponse& response);

template <>
CreateTarget_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_create_target();
}
template <>
Continue_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_continue_();
}
template <>
Suspend_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_suspend();
}
template <>
RemoveBreakpoint_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_remove_breakpoint();
}
template <>
StepInto_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_step_into();
}
template <>
StepOver_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_step_over();
}
template <>
StepOut_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_step_out();
}
template <>
Attach_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_attach();
}
template <>
AttachByName_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_attach_by_name();
}
template <>
DispatchInput_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_dispatch_input();
}
template <>
RemoveWatchpoint_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_remove_watchpoint();
}
template <>
Detach_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_detach();
}
template <>
Kill_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_kill();
}
template <>
ValuesFilteringPolicy_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_values_filtering_policy();
}
template <>
ConnectPlatform_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_connect_platform();
}
template <>
HandleSignal_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_handle_signal();
}
template <>
StepScripted_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_step_scripted();
}
template <>
ConnectProcess_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_connect_process();
}
template <>
LoadCore_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_load_core();
}
template <>
CancelSymbolsDownload_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_cancel_symbols_download();
}
template <>
GetValueChildren_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_get_value_children();
}
template <>
GetVars_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_get_vars();
}
template <>
GetArraySlice_Res* envelope_field(CompositeResponse& response) {
    return response.mutable_get_array_slice();
}

}  // namespace

ProtobufResponder::ProtobufResponder(SendFunction send) : send(std::move(send)) {}

ProtobufResponder::~ProtobufResponder() = default;

void ProtobufResponder::SendPackedMessage(const CompositeResponse& response) {
    const size_t size = response.ByteSizeLong();
    if (size > kMaxFrameLength) exit_unserializable(response);
    auto* frame = static_cast<unsigned char*>(std::malloc(size + kLengthFieldSize));
    if (frame == nullptr) exit_unserializable(response);
    // The length field is in host byte order, which the IDE reads as little-endian.
    const int32_t length = static_cast<int32_t>(size);
    std::memcpy(frame, &length, kLengthFieldSize);
    // Partial: a required field left unset must not keep the frame from being written.
    if (!response.SerializePartialToArray(frame + kLengthFieldSize, static_cast<int>(size))) {
        std::free(frame);
        exit_unserializable(response);
    }
    writer.submit(FrameWrite(frame, size + kLengthFieldSize, send));
}

template <typename T>
void ProtobufResponder::SendGeneralResponse(bool ok, const std::string& error) {
    CompositeResponse response;
    apply_common_response_rule(envelope_field<T>(response)->mutable_common_response(), ok, error);
    SendPackedMessage(response);
}

template void ProtobufResponder::SendGeneralResponse<CreateTarget_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<Continue_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<Suspend_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<RemoveBreakpoint_Res>(bool,
                                                                           const std::string&);
template void ProtobufResponder::SendGeneralResponse<StepInto_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<StepOver_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<StepOut_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<Attach_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<AttachByName_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<DispatchInput_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<RemoveWatchpoint_Res>(bool,
                                                                           const std::string&);
template void ProtobufResponder::SendGeneralResponse<Detach_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<Kill_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<ValuesFilteringPolicy_Res>(bool,
                                                                                const std::string&);
template void ProtobufResponder::SendGeneralResponse<ConnectPlatform_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<HandleSignal_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<StepScripted_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<ConnectProcess_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<LoadCore_Res>(bool, const std::string&);
template void ProtobufResponder::SendGeneralResponse<CancelSymbolsDownload_Res>(bool,
                                                                                const std::string&);

template <typename T>
void ProtobufResponder::SendValuesList(bool ok, const std::string& error,
                                       const std::vector<LLDBValue>& values) {
    CompositeResponse response;
    factory.ValuesList(envelope_field<T>(response), ok, error, values);
    SendPackedMessage(response);
}

template void ProtobufResponder::SendValuesList<GetValueChildren_Res>(
    bool, const std::string&, const std::vector<LLDBValue>&);
template void ProtobufResponder::SendValuesList<GetVars_Res>(bool, const std::string&,
                                                             const std::vector<LLDBValue>&);
template void ProtobufResponder::SendValuesList<GetArraySlice_Res>(bool, const std::string&,
                                                                   const std::vector<LLDBValue>&);

// Broadcasts: each travels in composite_broadcast, with exactly one field of it set.

void ProtobufResponder::SendInitialized(const char* version, unsigned long long capabilities) {
    CompositeResponse response;
    factory.Initialized(response.mutable_composite_broadcast()->mutable_initialized(), version,
                        capabilities);
    SendPackedMessage(response);
}

void ProtobufResponder::SendProcessRunning() {
    CompositeResponse response;
    factory.ProcessRunning(response.mutable_composite_broadcast()->mutable_process_running());
    SendPackedMessage(response);
}

void ProtobufResponder::SendProcessInterrupted(const LLDBThread& thread, const LLDBFrame& frame) {
    CompositeResponse response;
    factory.ProcessInterrupted(
        response.mutable_composite_broadcast()->mutable_process_interrupted(), thread, frame);
    SendPackedMessage(response);
}

void ProtobufResponder::SendExited(int exit_code, const char* description) {
    CompositeResponse response;
    factory.Exited(response.mutable_composite_broadcast()->mutable_process_exited(), exit_code,
                   description);
    SendPackedMessage(response);
}

void ProtobufResponder::SendModulesLoaded(const std::vector<std::string>& modules) {
    CompositeResponse response;
    factory.ModulesLoaded(response.mutable_composite_broadcast()->mutable_modules_loaded(),
                          modules);
    SendPackedMessage(response);
}

void ProtobufResponder::SendModulesUnloaded(const std::vector<std::string>& modules) {
    CompositeResponse response;
    factory.ModulesUnloaded(response.mutable_composite_broadcast()->mutable_modules_unloaded(),
                            modules);
    SendPackedMessage(response);
}

void ProtobufResponder::SendBreakpointAdded(const LLDBBreakpoint& breakpoint,
                                            const std::vector<LLDBBreakpointLocation>& locations) {
    CompositeResponse response;
    factory.BreakpointAdded(response.mutable_composite_broadcast()->mutable_breakpoint_added(),
                            breakpoint, locations);
    SendPackedMessage(response);
}

void ProtobufResponder::SendBreakpointRemoved(int breakpoint_id) {
    CompositeResponse response;
    factory.BreakpointRemoved(response.mutable_composite_broadcast()->mutable_breakpoint_removed(),
                              breakpoint_id);
    SendPackedMessage(response);
}

void ProtobufResponder::SendBreakpointChanged(
    BreakpointChangedEventType type, const LLDBBreakpoint& breakpoint,
    const std::vector<LLDBBreakpointLocation>& locations) {
    CompositeResponse response;
    factory.BreakpointChanged(response.mutable_composite_broadcast()->mutable_breakpoint_changed(),
                              type, breakpoint, locations);
    SendPackedMessage(response);
}

void ProtobufResponder::SendBreakpointLocationsAdded(
    int breakpoint_id, const std::vector<LLDBBreakpointLocation>& locations) {
    CompositeResponse response;
    factory.BreakpointLocationsAdded(
        response.mutable_composite_broadcast()->mutable_breakpoint_locations_added(), breakpoint_id,
        locations);
    SendPackedMessage(response);
}

void ProtobufResponder::SendBreakpointLocationsRemoved(int breakpoint_id,
                                                       const std::vector<int>& location_ids) {
    CompositeResponse response;
    factory.BreakpointLocationsRemoved(
        response.mutable_composite_broadcast()->mutable_breakpoint_locations_removed(),
        breakpoint_id, location_ids);
    SendPackedMessage(response);
}

void ProtobufResponder::SendBreakpointLocationsResolved(
    int breakpoint_id, const std::vector<LLDBBreakpointLocation>& locations) {
    CompositeResponse response;
    factory.BreakpointLocationsResolved(
        response.mutable_composite_broadcast()->mutable_breakpoint_locations_resolved(),
        breakpoint_id, locations);
    SendPackedMessage(response);
}

void ProtobufResponder::SendReadyForCommands(bool ready) {
    CompositeResponse response;
    factory.ReadyForCommands(response.mutable_composite_broadcast()->mutable_ready_for_command(),
                             ready);
    SendPackedMessage(response);
}

void ProtobufResponder::SendChangePrompt(const std::string& prompt) {
    CompositeResponse response;
    factory.ChangePrompt(response.mutable_composite_broadcast()->mutable_change_prompt(), prompt);
    SendPackedMessage(response);
}

void ProtobufResponder::SendCommandsInterpreterMessage(const std::string& message) {
    CompositeResponse response;
    factory.CommandsInterpreterMessage(
        response.mutable_composite_broadcast()->mutable_interpreter_message(), message);
    SendPackedMessage(response);
}

void ProtobufResponder::SendProcessOutput(const char* data, unsigned long length, OutputType type) {
    CompositeResponse response;
    factory.ProcessOutput(response.mutable_composite_broadcast()->mutable_target_process_output(),
                          data, length, type);
    SendPackedMessage(response);
}

void ProtobufResponder::SendFrameChanged(const LLDBThread& thread, const LLDBFrame& frame) {
    CompositeResponse response;
    factory.SelectedFrameChangedMessage(
        response.mutable_composite_broadcast()->mutable_selected_frame_changed(), thread, frame);
    SendPackedMessage(response);
}

void ProtobufResponder::SendSymbolsDownloadStarted(const std::string& caption,
                                                   const std::string& details) {
    CompositeResponse response;
    factory.SymbolsDownloadStarted(
        response.mutable_composite_broadcast()->mutable_symbols_download_started(), caption,
        details);
    SendPackedMessage(response);
}

void ProtobufResponder::SendSymbolsDownloadProgress(int percent) {
    CompositeResponse response;
    factory.SymbolsDownloadProgress(
        response.mutable_composite_broadcast()->mutable_symbols_download_progress(), percent);
    SendPackedMessage(response);
}

void ProtobufResponder::SendSymbolsDownloadFinished() {
    CompositeResponse response;
    factory.SymbolsDownloadFinished(
        response.mutable_composite_broadcast()->mutable_symbols_download_finished());
    SendPackedMessage(response);
}

// Responses.

void ProtobufResponder::SendLaunchResult(bool ok, const std::string& error,
                                         unsigned long long pid) {
    CompositeResponse response;
    factory.Launch(response.mutable_launch(), ok, error, pid);
    SendPackedMessage(response);
}

void ProtobufResponder::SendThreads(bool ok, const std::string& error,
                                    const std::vector<LLDBThread>& threads) {
    CompositeResponse response;
    factory.GetThreads(response.mutable_get_threads(), ok, error, threads);
    SendPackedMessage(response);
}

void ProtobufResponder::SendFrames(bool ok, const std::string& error,
                                   const std::vector<LLDBFrame>& frames, bool has_more) {
    CompositeResponse response;
    factory.GetFrames(response.mutable_get_frames(), ok, error, frames, has_more);
    SendPackedMessage(response);
}

void ProtobufResponder::SendBreakpointAdded(bool ok, const std::string& error,
                                            const LLDBBreakpoint& breakpoint,
                                            const std::vector<LLDBBreakpointLocation>& locations) {
    CompositeResponse response;
    factory.AddBreakpoint(response.mutable_add_breakpoint(), ok, error, breakpoint, locations);
    SendPackedMessage(response);
}

void ProtobufResponder::SendEvaluateExpressionResult(bool ok, const std::string& error,
                                                     bool has_value, const LLDBValue& value) {
    CompositeResponse response;
    factory.EvaluateExpression(response.mutable_evaluate_expression(), ok, error, has_value, value);
    SendPackedMessage(response);
}

void ProtobufResponder::SendConsoleCommandResult(bool success, const std::string& output,
                                                 const std::string& error) {
    CompositeResponse response;
    factory.HandleConsoleCommand(response.mutable_handle_console_command(), success, output, error);
    SendPackedMessage(response);
}

void ProtobufResponder::SendCompletionResult(const std::vector<std::string>& completions) {
    CompositeResponse response;
    factory.HandleCompletion(response.mutable_handle_completion(), completions);
    SendPackedMessage(response);
}

void ProtobufResponder::SendWatchpointAdded(bool ok, const std::string& error, int watchpoint_id) {
    CompositeResponse response;
    factory.AddWatchpoint(response.mutable_add_watchpoint(), ok, error, watchpoint_id);
    SendPackedMessage(response);
}

void ProtobufResponder::SendValueChildrenCount(unsigned long count) {
    CompositeResponse response;
    factory.GetChildrenCountResponse(response.mutable_get_children_count(), count);
    SendPackedMessage(response);
}

void ProtobufResponder::SendValueData(bool ok, const std::string& error,
                                      const LLDBValueData& data) {
    CompositeResponse response;
    factory.GetValueData(response.mutable_get_value_data(), ok, error, data);
    SendPackedMessage(response);
}

void ProtobufResponder::SendValueDescription(bool ok, const std::string& error,
                                             const char* description) {
    CompositeResponse response;
    factory.GetValueDescription(response.mutable_get_value_description(), ok, error, description);
    SendPackedMessage(response);
}

void ProtobufResponder::SendValueAddress(unsigned long long address, const std::string& error) {
    CompositeResponse response;
    factory.GetValueAddress(response.mutable_get_value_address(), address, error);
    SendPackedMessage(response);
}

void ProtobufResponder::SendShellCommandResult(bool ok, const std::string& error,
                                               const std::string& output, int status, int signal) {
    CompositeResponse response;
    factory.ExecuteShellCommand(response.mutable_execute_shell_command(), ok, error, output, status,
                                signal);
    SendPackedMessage(response);
}

void ProtobufResponder::SendDisassembly(bool ok, const std::string& error,
                                        const std::vector<LLDBInstruction>& instructions) {
    CompositeResponse response;
    factory.Disassemble(response.mutable_disassemble(), ok, error, instructions);
    SendPackedMessage(response);
}

void ProtobufResponder::SendSections(bool ok, const std::vector<LLDBModule>& modules) {
    CompositeResponse response;
    factory.DumpSections(response.mutable_dump_sections(), ok, modules);
    SendPackedMessage(response);
}

void ProtobufResponder::SendMemory(bool ok, const std::string& error,
                                   const std::vector<unsigned char>& data) {
    CompositeResponse response;
    factory.DumpMemory(response.mutable_dump_memory(), ok, error, data);
    SendPackedMessage(response);
}

void ProtobufResponder::SendContextInfo(bool ok, const LLDBContextInfo& info) {
    CompositeResponse response;
    factory.ContextInfo(response.mutable_context_info(), ok, info);
    SendPackedMessage(response);
}

void ProtobufResponder::SendJumpToLineResult(bool ok, const std::string& error,
                                             const LLDBFrame& frame) {
    CompositeResponse response;
    factory.JumpToLine(response.mutable_jump_to_line(), ok, error, frame);
    SendPackedMessage(response);
}

void ProtobufResponder::SendJumpToAddressResult(bool ok, const std::string& error,
                                                const LLDBFrame& frame) {
    CompositeResponse response;
    factory.JumpToAddress(response.mutable_jump_to_address(), ok, error, frame);
    SendPackedMessage(response);
}

void ProtobufResponder::SendTargetCreated(bool ok) {
    CompositeResponse response;
    factory.TargetCreated(response.mutable_create_target(), ok);
    SendPackedMessage(response);
}

}  // namespace vexlora
