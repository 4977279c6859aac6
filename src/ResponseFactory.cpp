/*
 * Fills protobuf messages that the caller has already created, turning plain values and LLDB
 * records into fields; sending and serialising happen elsewhere. A response gets its common part
 * first, which says whether the request succeeded, and then its payload, in most cases only on
 * success. Responses take their records by value so they can be moved into the message, while
 * broadcasts have no common part and copy from const references the caller keeps. The methods are
 * const and share no state, so they depend on nothing but their arguments and can be called in any
 * order.
 */
#include "ResponseFactory.h"

#include <cstdint>
#include <utility>

#include "Version.h"

namespace vexlora {

namespace {

// Copies each element whole, in list order.
template <typename T>
void CopyList(const std::vector<T>& list, google::protobuf::RepeatedPtrField<T>* field) {
    // Protobuf counts elements in int, hence the cast. Reserving first avoids regrowing the
    // pointer array while the loop appends.
    field->Reserve(static_cast<int>(list.size()));
    // Add() appends an element owned by the field, so anything already in the field would stay in
    // front; callers pass a field of a fresh message. An empty list adds nothing.
    for (const T& element : list) *field->Add() = element;
}

}  // namespace

// The error text is written only on failure: with ok true and error "x" the result is is_valid
// true and no message, so callers may pass whatever text they have.
// ProtobufResponder::SendGeneralResponse also calls this directly, for responses without a
// payload.
void apply_common_response_rule(CommonResponse* common, bool ok, const std::string& error) {
    common->set_is_valid(ok);
    if (!ok) common->set_error_message(error);
}

void ResponseFactory::Launch(Launch_Res* response, bool ok, const std::string& error,
                             unsigned long long pid) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    // The field is signed 64-bit, so the unsigned id is converted explicitly. A failed launch
    // leaves pid unset.
    if (ok) response->set_pid(static_cast<int64_t>(pid));
}

void ResponseFactory::GetThreads(GetThreads_Res* response, bool ok, const std::string& error,
                                 std::vector<LLDBThread> threads) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    // On failure the list is not sent, even if it holds records; it is freed with the parameter.
    if (ok) MoveList(std::move(threads), response->mutable_thread());
}

void ResponseFactory::GetFrames(GetFrames_Res* response, bool ok, const std::string& error,
                                std::vector<LLDBFrame> frames, bool has_more) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    if (ok) MoveList(std::move(frames), response->mutable_frame());
    // Written outside the success check, so a failed answer carries the caller's flag too.
    response->set_has_more(has_more);
}

void ResponseFactory::AddBreakpoint(AddBreakpoint_Res* response, bool ok, const std::string& error,
                                    LLDBBreakpoint breakpoint,
                                    std::vector<LLDBBreakpointLocation> locations) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    // Must come before the mutable accessors: merely calling mutable_breakpoint() creates the
    // submessage and marks it present, so a failed answer would seem to hold an empty breakpoint.
    if (!ok) return;
    *response->mutable_breakpoint() = std::move(breakpoint);
    MoveList(std::move(locations), response->mutable_location());
}

void ResponseFactory::AddWatchpoint(AddWatchpoint_Res* response, bool ok, const std::string& error,
                                    int watchpoint_id) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    // Set whatever the outcome, so is_valid has to be read before the id is used.
    response->set_watchpoint_id(watchpoint_id);
}

void ResponseFactory::EvaluateExpression(EvaluateExpression_Res* response, bool ok,
                                         const std::string& error, bool has_value,
                                         LLDBValue value) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    // Three outcomes stay distinct: failure gives an error message, success without a value gives
    // is_valid true and no result, and success with a value gives both. The receiver tells the
    // last two apart by the presence of result.
    if (ok && has_value) *response->mutable_result() = std::move(value);
}

void ResponseFactory::HandleConsoleCommand(HandleConsoleCommand_Res* response, bool success,
                                           const std::string& output,
                                           const std::string& error) const {
    // The common part is valid even when the command failed, because the failure is reported in
    // the command's own fields. A command that fails with error "x" yields is_valid true, success
    // 0 and err "x".
    response->mutable_common_response()->set_is_valid(true);
    response->set_success(success ? 1 : 0);
    // Output and error are independent of success and of each other: both may be set, and an empty
    // one is left out.
    if (!output.empty()) response->set_out(output);
    if (!error.empty()) response->set_err(error);
}

void ResponseFactory::HandleCompletion(HandleCompletion_Res* response,
                                       std::vector<std::string> completions) const {
    // This request has no failure form; finding no completions is a valid answer with an empty
    // list.
    response->mutable_common_response()->set_is_valid(true);
    MoveList(std::move(completions), response->mutable_completion());
}

void ResponseFactory::GetChildrenCountResponse(GetChildrenCount_Res* response,
                                               unsigned long count) const {
    response->mutable_common_response()->set_is_valid(true);
    // Keeps the low 32 bits and reads them as signed. Counts up to 2147483647 pass unchanged;
    // where unsigned long has 64 bits, 4294967297 becomes 1.
    response->set_count(static_cast<int32_t>(static_cast<uint32_t>(count)));
}

void ResponseFactory::GetValueData(GetValueData_Res* response, bool ok, const std::string& error,
                                   LLDBValueData data) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    if (ok) *response->mutable_value() = std::move(data);
}

void ResponseFactory::GetValueDescription(GetValueDescription_Res* response, bool ok,
                                          const std::string& error, const char* description) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    // A null description must not reach the string setter. It leaves the field unset while the
    // response stays valid.
    if (ok && description != nullptr) response->set_description(description);
}

void ResponseFactory::GetValueAddress(GetValueAddress_Res* response, unsigned long long address,
                                      const std::string& error) const {
    // There is no ok flag here: success is derived from an empty error, so a caller must supply
    // some text to report a failure. The address is written in both cases.
    CommonResponse* common = response->mutable_common_response();
    common->set_is_valid(error.empty());
    if (!error.empty()) common->set_error_message(error);
    response->set_address(address);
}

void ResponseFactory::ExecuteShellCommand(ExecuteShellCommand_Res* response, bool ok,
                                          const std::string& error, const std::string& output,
                                          int status, int signal) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    // ok concerns the request, not the command's result: a nonzero status or signal still goes out
    // with is_valid true. On failure none of the three fields is set.
    if (!ok) return;
    response->set_output(output);
    response->set_status(status);
    response->set_signal(signal);
}

void ResponseFactory::Disassemble(Disassemble_Res* response, bool ok, const std::string& error,
                                  std::vector<LLDBInstruction> instructions) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    if (ok) MoveList(std::move(instructions), response->mutable_instructions());
}

void ResponseFactory::DumpSections(DumpSections_Res* response, bool ok,
                                   std::vector<LLDBModule> modules) const {
    // The caller passes no reason, so each failure carries this fixed text, whatever caused it.
    apply_common_response_rule(response->mutable_common_response(), ok, "got empty modules array");
    if (ok) MoveList(std::move(modules), response->mutable_modules());
}

void ResponseFactory::DumpMemory(DumpMemory_Res* response, bool ok, const std::string& error,
                                 const std::vector<unsigned char>& data) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    // Copies byte for byte by range, so zero bytes inside the data are kept. It runs regardless of
    // ok, so a failed answer carries whatever bytes the caller passed.
    response->mutable_data()->assign(data.begin(), data.end());
}

void ResponseFactory::ContextInfo(ContextInfo_Res* response, bool ok, LLDBContextInfo info) const {
    apply_common_response_rule(response->mutable_common_response(), ok,
                               "address is not within a function context");
    // The accessor is reached only on success, so the presence of context_info matches is_valid.
    if (ok) *response->mutable_context_info() = std::move(info);
}

void ResponseFactory::JumpToLine(JumpToLine_Res* response, bool ok, const std::string& error,
                                 LLDBFrame frame) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    if (ok) *response->mutable_frame() = std::move(frame);
}

void ResponseFactory::JumpToAddress(JumpToAddress_Res* response, bool ok, const std::string& error,
                                    LLDBFrame frame) const {
    apply_common_response_rule(response->mutable_common_response(), ok, error);
    if (ok) *response->mutable_frame() = std::move(frame);
}

void ResponseFactory::TargetCreated(CreateTarget_Res* response, bool ok) const {
    // No reason is passed in, so the flag alone tells success from failure.
    apply_common_response_rule(response->mutable_common_response(), ok, std::string());
}

void ResponseFactory::Initialized(Initialized_Message* message, const char* version,
                                  unsigned long long capabilities) const {
    // version must not be null, since a std::string is built from it. The message carries both the
    // parsed and re-rendered form and the text exactly as received.
    const std::string original(version);
    message->set_version_string(Version::parse(original).to_string());
    message->set_version_string_original(original);
    message->set_capabilities(capabilities);
}

// Nothing to fill: the event is the message's presence. ProtobufResponder::Broadcast selects the
// field through its mutable accessor before the fill step, so an empty body still yields a
// broadcast.
void ResponseFactory::ProcessRunning(ProcessRunning_Broadcast*) const {}

void ResponseFactory::ProcessInterrupted(ProcessInterrupted_Broadcast* message,
                                         const LLDBThread& thread, const LLDBFrame& frame) const {
    *message->mutable_thread() = thread;
    *message->mutable_frame() = frame;
}

void ResponseFactory::Exited(ProcessExited_Broadcast* message, int exit_code,
                             const char* description) const {
    message->set_exit_code(exit_code);
    // A null description is skipped, leaving the exit code to stand alone.
    if (description != nullptr) message->set_exit_description(description);
}

void ResponseFactory::ProcessOutput(TargetProcessOutput_Broadcast* message, const char* data,
                                    unsigned long length, OutputType type) const {
    // The explicit length means data need not be zero-terminated and may contain zero bytes, but
    // at least length bytes must be readable.
    message->mutable_text()->assign(data, length);
    message->set_output_type(type);
}

void ResponseFactory::ModulesLoaded(ModulesLoaded_Broadcast* message,
                                    const std::vector<std::string>& modules) const {
    CopyList(modules, message->mutable_modules());
}

void ResponseFactory::ModulesUnloaded(ModulesUnloaded_Broadcast* message,
                                      const std::vector<std::string>& modules) const {
    CopyList(modules, message->mutable_modules());
}

void ResponseFactory::BreakpointAdded(BreakpointAdded_Broadcast* message,
                                      const LLDBBreakpoint& breakpoint,
                                      const std::vector<LLDBBreakpointLocation>& locations) const {
    *message->mutable_breakpoint() = breakpoint;
    CopyList(locations, message->mutable_location());
}

void ResponseFactory::BreakpointRemoved(BreakpointRemoved_Broadcast* message,
                                        int breakpoint_id) const {
    message->set_breakpoint_id(breakpoint_id);
}

void ResponseFactory::BreakpointChanged(
    BreakpointChanged_Broadcast* message, BreakpointChangedEventType type,
    const LLDBBreakpoint& breakpoint, const std::vector<LLDBBreakpointLocation>& locations) const {
    // The breakpoint goes out whole, along with the locations given, rather than as a difference;
    // the event type says what kind of change it was.
    message->set_event_type(type);
    *message->mutable_breakpoint() = breakpoint;
    CopyList(locations, message->mutable_location());
}

void ResponseFactory::BreakpointLocationsAdded(
    BreakpointLocationsAdded_Broadcast* message, int breakpoint_id,
    const std::vector<LLDBBreakpointLocation>& locations) const {
    message->set_breakpoint_id(breakpoint_id);
    CopyList(locations, message->mutable_location());
}

void ResponseFactory::BreakpointLocationsRemoved(BreakpointLocationsRemoved_Broadcast* message,
                                                 int breakpoint_id,
                                                 const std::vector<int>& location_ids) const {
    message->set_breakpoint_id(breakpoint_id);
    // Plain ints live in a RepeatedField, not the RepeatedPtrField CopyList takes, so the range is
    // appended directly. Removal needs only ids, while added and resolved locations are sent as
    // full records.
    message->mutable_location_id()->Add(location_ids.begin(), location_ids.end());
}

void ResponseFactory::BreakpointLocationsResolved(
    BreakpointLocationsResolved_Broadcast* message, int breakpoint_id,
    const std::vector<LLDBBreakpointLocation>& locations) const {
    message->set_breakpoint_id(breakpoint_id);
    CopyList(locations, message->mutable_location());
}

void ResponseFactory::ReadyForCommands(ReadyForCommands_Broadcast* message, bool ready) const {
    // The flag travels as an integer, 1 or 0, like success in HandleConsoleCommand.
    message->set_ready(ready ? 1 : 0);
}

void ResponseFactory::ChangePrompt(ChangePrompt_Broadcast* message,
                                   const std::string& prompt) const {
    message->set_prompt(prompt);
}

void ResponseFactory::CommandsInterpreterMessage(CommandsInterpreter_Broadcast* message,
                                                 const std::string& text) const {
    message->set_message(text);
}

// Carries the same payload as ProcessInterrupted; only the message type tells the receiver that
// the selection changed rather than that the process stopped.
void ResponseFactory::SelectedFrameChangedMessage(SelectedFrameChanged_Broadcast* message,
                                                  const LLDBThread& thread,
                                                  const LLDBFrame& frame) const {
    *message->mutable_thread() = thread;
    *message->mutable_frame() = frame;
}

void ResponseFactory::SymbolsDownloadStarted(SymbolsDownloadStarted_Broadcast* message,
                                             const std::string& caption,
                                             const std::string& details) const {
    message->set_caption(caption);
    message->set_details(details);
}

void ResponseFactory::SymbolsDownloadProgress(SymbolsDownloadProgress_Broadcast* message,
                                              int percent) const {
    // Sent as given, without clamping, so the range is up to the caller.
    message->set_percent(percent);
}

// Empty for the same reason as ProcessRunning: being set is the whole message.
void ResponseFactory::SymbolsDownloadFinished(SymbolsDownloadFinished_Broadcast*) const {}

}  // namespace vexlora
