/*
 * Turns debugger events and request results into length-prefixed protobuf frames and hands them to
 * a shared writer. Each Send method names one field of an envelope and supplies a lambda that lets
 * the factory fill it: Broadcast for events, which sit one level down in composite_broadcast, and
 * Respond for answers, which sit directly in CompositeResponse. SendPackedMessage measures the
 * finished envelope, serializes it behind its length and gives the buffer away to the writer. An
 * envelope that can't be serialized ends the process. The one state kept per thread is the open
 * broadcast run, so a run has to be begun and ended on the same thread.
 */
#include "ProtobufResponder.h"

#include <glog/logging.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FrameFormat.h"

namespace vexlora {

namespace {

// The name of the envelope field that is set, and of the broadcast inside it: "get_vars",
// "composite_broadcast.target_process_output".
std::string AnswerKind(const google::protobuf::Message& message) {
    // ListFields reports only fields that are set, ordered by field number, so fields[0] is the
    // set field with the lowest number.
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    message.GetReflection()->ListFields(message, &fields);
    // Also ends the recursion: an envelope holding an empty broadcast yields
    // "composite_broadcast.nothing".
    if (fields.empty()) return "nothing";
    std::string kind = fields[0]->name();
    // The cpp_type test has to come first, because message_type() may be asked only of message
    // fields. Comparing descriptor pointers is enough, as a generated type has a single
    // descriptor.
    if (fields[0]->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE &&
        fields[0]->message_type() == CompositeBroadcast::descriptor()) {
        // One more level down, the set field of the broadcast is named. For an answer such as
        // get_vars the type differs, this step is skipped and the field name stands alone.
        kind += "." + AnswerKind(message.GetReflection()->GetMessage(message, fields[0]));
    }
    return kind;
}

// Names the answer and its size only: a text dump of a huge answer could exhaust the memory.
[[noreturn]] void ExitUnserializable(const CompositeResponse& response, size_t size) {
    // Only field names are read from the response, and the size is the one the caller already
    // measured, so this works even when memory has run out for the frame itself.
    LOG(ERROR) << "can't serialize response: " << AnswerKind(response) << " of " << size
               << " bytes";
    // Called on a worker thread while the others run: exit() would run static destructors (of
    // LLDB among them) under their feet.
    google::FlushLogFiles(google::GLOG_INFO);
    // _exit runs no atexit handlers and flushes no buffers, which is why the log is flushed just
    // before; in the other order the error line could be lost. Frames still waiting in the writer
    // are not waited for.
    _exit(16);
}

}  // namespace

// The name inside the parentheses of the first initializer is the parameter, the one outside is
// the member. Both send functions are moved into the writer, so this class reaches the connection
// only through it.
ProtobufResponder::ProtobufResponder(SendFunction send, TrySendFunction trySend,
                                     size_t answerBacklogBound)
    : answerBacklogBound(answerBacklogBound), writer(std::move(send), std::move(trySend)) {}

ProtobufResponder::~ProtobufResponder() = default;

// A frame is the length field followed by the payload, and the length counts the payload alone. A
// 300-byte message gives a frame of 300 + kFrameLengthFieldSize bytes whose length field holds
// 300, beginning 2C 01 on a little-endian host.
void ProtobufResponder::SendPackedMessage(const CompositeResponse& response) {
    // This call also caches the sizes of the nested messages, so the response must not change
    // between here and the serialization below.
    const size_t size = response.ByteSizeLong();
    // Checked before anything is allocated, and before the size is narrowed to int32_t, which
    // relies on this bound. A payload of exactly kMaxFramePayloadSize still passes.
    if (size > kMaxFramePayloadSize) ExitUnserializable(response, size);
    Frame frame;
    // An empty message is still sent, as a frame made of the length field alone. The buffer comes
    // from malloc, so whatever releases frame.bytes has to use free; malloc reports failure with
    // null instead of throwing, which leads to the same logged exit as an oversized answer.
    frame.size = size + kFrameLengthFieldSize;
    frame.bytes.reset(static_cast<unsigned char*>(std::malloc(frame.size)));
    if (!frame.bytes) ExitUnserializable(response, size);
    // The length field is in host byte order, which the IDE reads as little-endian.
    const int32_t length = static_cast<int32_t>(size);
    // Copying bytes puts no alignment demand on the buffer.
    std::memcpy(frame.bytes.get(), &length, kFrameLengthFieldSize);
    // Partial: a required field left unset must not keep the frame from being written. The
    // sizes that ByteSizeLong cached above are used, so the message is walked once more, not twice.
    unsigned char* payload = frame.bytes.get() + kFrameLengthFieldSize;
    // The call returns the position just past the last byte written. Any other end than payload +
    // size means the length field no longer matches the payload, and a reader would lose the frame
    // boundaries from there on.
    if (response.SerializeWithCachedSizesToArray(payload) != payload + size) {
        ExitUnserializable(response, size);
    }
    // Ownership of the buffer passes to the writer, and the response itself is no longer needed
    // once this is called.
    writer.submit(std::move(frame));
}

// Uses the bound for output, not answerBacklogBound. Nothing is reserved by waiting: another
// thread may submit frames between the return and the caller's next send.
bool ProtobufResponder::WaitForOutputRoom(std::chrono::milliseconds timeout) {
    return writer.waitForBacklogBelow(kOutputBacklogBound, timeout);
}

namespace {
// The run open on this thread; a second begin changes nothing.
thread_local std::unique_ptr<FrameWriter::GatherScope> openRun;
}  // namespace

// Runs don't nest by count: after begin, begin, end the run is closed. The slot belongs to the
// thread and not to the responder object, so a thread has at most one run open.
void ProtobufResponder::BeginBroadcastRun() {
    if (!openRun) openRun = std::make_unique<FrameWriter::GatherScope>(writer);
}

// Without an open run this does nothing. Called on another thread, it would leave the run of the
// first thread open.
void ProtobufResponder::EndBroadcastRun() { openRun.reset(); }

// Broadcasts: each travels in composite_broadcast, with exactly one field of it set.

void ProtobufResponder::SendInitialized(const char* version, unsigned long long capabilities) {
    // Calling the mutable_ accessor is what marks the field as set. The lambda captures the
    // parameters by reference, here and in the methods below, so it has to run before the method
    // returns.
    Broadcast(&CompositeBroadcast::mutable_initialized,
              [&](Initialized_Message* m) { factory.Initialized(m, version, capabilities); });
}

void ProtobufResponder::SendProcessRunning() {
    // No data is passed in; the field being set is the message.
    Broadcast(&CompositeBroadcast::mutable_process_running,
              [&](ProcessRunning_Broadcast* m) { factory.ProcessRunning(m); });
}

void ProtobufResponder::SendProcessInterrupted(const LLDBThread& thread, const LLDBFrame& frame) {
    Broadcast(
        &CompositeBroadcast::mutable_process_interrupted,
        [&](ProcessInterrupted_Broadcast* m) { factory.ProcessInterrupted(m, thread, frame); });
}

void ProtobufResponder::SendExited(int exit_code, const char* description) {
    Broadcast(&CompositeBroadcast::mutable_process_exited,
              [&](ProcessExited_Broadcast* m) { factory.Exited(m, exit_code, description); });
}

void ProtobufResponder::SendModulesLoaded(const std::vector<std::string>& modules) {
    Broadcast(&CompositeBroadcast::mutable_modules_loaded,
              [&](ModulesLoaded_Broadcast* m) { factory.ModulesLoaded(m, modules); });
}

void ProtobufResponder::SendModulesUnloaded(const std::vector<std::string>& modules) {
    Broadcast(&CompositeBroadcast::mutable_modules_unloaded,
              [&](ModulesUnloaded_Broadcast* m) { factory.ModulesUnloaded(m, modules); });
}

void ProtobufResponder::SendBreakpointAdded(const LLDBBreakpoint& breakpoint,
                                            const std::vector<LLDBBreakpointLocation>& locations) {
    // This overload announces a breakpoint as an event and has no status. The one taking ok and
    // error answers an add_breakpoint request; the argument list alone decides which is called.
    Broadcast(&CompositeBroadcast::mutable_breakpoint_added, [&](BreakpointAdded_Broadcast* m) {
        factory.BreakpointAdded(m, breakpoint, locations);
    });
}

void ProtobufResponder::SendBreakpointRemoved(int breakpoint_id) {
    Broadcast(&CompositeBroadcast::mutable_breakpoint_removed,
              [&](BreakpointRemoved_Broadcast* m) { factory.BreakpointRemoved(m, breakpoint_id); });
}

void ProtobufResponder::SendBreakpointChanged(
    BreakpointChangedEventType type, const LLDBBreakpoint& breakpoint,
    const std::vector<LLDBBreakpointLocation>& locations) {
    Broadcast(&CompositeBroadcast::mutable_breakpoint_changed, [&](BreakpointChanged_Broadcast* m) {
        factory.BreakpointChanged(m, type, breakpoint, locations);
    });
}

void ProtobufResponder::SendBreakpointLocationsAdded(
    int breakpoint_id, const std::vector<LLDBBreakpointLocation>& locations) {
    Broadcast(&CompositeBroadcast::mutable_breakpoint_locations_added,
              [&](BreakpointLocationsAdded_Broadcast* m) {
                  factory.BreakpointLocationsAdded(m, breakpoint_id, locations);
              });
}

void ProtobufResponder::SendBreakpointLocationsRemoved(int breakpoint_id,
                                                       const std::vector<int>& location_ids) {
    // Removal passes ids only, whereas the added and resolved broadcasts pass whole locations.
    Broadcast(&CompositeBroadcast::mutable_breakpoint_locations_removed,
              [&](BreakpointLocationsRemoved_Broadcast* m) {
                  factory.BreakpointLocationsRemoved(m, breakpoint_id, location_ids);
              });
}

void ProtobufResponder::SendBreakpointLocationsResolved(
    int breakpoint_id, const std::vector<LLDBBreakpointLocation>& locations) {
    Broadcast(&CompositeBroadcast::mutable_breakpoint_locations_resolved,
              [&](BreakpointLocationsResolved_Broadcast* m) {
                  factory.BreakpointLocationsResolved(m, breakpoint_id, locations);
              });
}

void ProtobufResponder::SendReadyForCommands(bool ready) {
    Broadcast(&CompositeBroadcast::mutable_ready_for_command,
              [&](ReadyForCommands_Broadcast* m) { factory.ReadyForCommands(m, ready); });
}

void ProtobufResponder::SendChangePrompt(const std::string& prompt) {
    Broadcast(&CompositeBroadcast::mutable_change_prompt,
              [&](ChangePrompt_Broadcast* m) { factory.ChangePrompt(m, prompt); });
}

void ProtobufResponder::SendCommandsInterpreterMessage(const std::string& message) {
    Broadcast(
        &CompositeBroadcast::mutable_interpreter_message,
        [&](CommandsInterpreter_Broadcast* m) { factory.CommandsInterpreterMessage(m, message); });
}

void ProtobufResponder::SendProcessOutput(const char* data, unsigned long length, OutputType type) {
    // The length travels with the pointer, so the chunk needs no terminating NUL. This method
    // doesn't wait for room: a producer that wants to be held back calls WaitForOutputRoom itself.
    Broadcast(
        &CompositeBroadcast::mutable_target_process_output,
        [&](TargetProcessOutput_Broadcast* m) { factory.ProcessOutput(m, data, length, type); });
}

void ProtobufResponder::SendFrameChanged(const LLDBThread& thread, const LLDBFrame& frame) {
    // Takes the same thread and frame as SendProcessInterrupted, but in its own field, so a new
    // selection can be told from a stop.
    Broadcast(&CompositeBroadcast::mutable_selected_frame_changed,
              [&](SelectedFrameChanged_Broadcast* m) {
                  factory.SelectedFrameChangedMessage(m, thread, frame);
              });
}

void ProtobufResponder::SendSymbolsDownloadStarted(const std::string& caption,
                                                   const std::string& details) {
    // The three download broadcasts are given no id that would link them, so their order has to be
    // kept by the caller: started, progress, finished.
    Broadcast(&CompositeBroadcast::mutable_symbols_download_started,
              [&](SymbolsDownloadStarted_Broadcast* m) {
                  factory.SymbolsDownloadStarted(m, caption, details);
              });
}

void ProtobufResponder::SendSymbolsDownloadProgress(int percent) {
    // The percentage is passed on as given, with no clamping here.
    Broadcast(
        &CompositeBroadcast::mutable_symbols_download_progress,
        [&](SymbolsDownloadProgress_Broadcast* m) { factory.SymbolsDownloadProgress(m, percent); });
}

void ProtobufResponder::SendSymbolsDownloadFinished() {
    Broadcast(&CompositeBroadcast::mutable_symbols_download_finished,
              [&](SymbolsDownloadFinished_Broadcast* m) { factory.SymbolsDownloadFinished(m); });
}

// Responses.

void ProtobufResponder::SendLaunchResult(bool ok, const std::string& error,
                                         unsigned long long pid) {
    // No request id is passed in, here or in the answers below. Matching an answer to its request
    // rests on the field used and on requests being run one at a time in arrival order.
    Respond(&CompositeResponse::mutable_launch,
            [&](Launch_Res* r) { factory.Launch(r, ok, error, pid); });
}

void ProtobufResponder::SendThreads(bool ok, const std::string& error,
                                    std::vector<LLDBThread> threads) {
    // The list is moved out of the captured parameter, so the lambda may run only once; a second
    // run would find the vector already emptied. The same holds for the other answers that use
    // std::move.
    Respond(&CompositeResponse::mutable_get_threads,
            [&](GetThreads_Res* r) { factory.GetThreads(r, ok, error, std::move(threads)); });
}

void ProtobufResponder::SendFrames(bool ok, const std::string& error, std::vector<LLDBFrame> frames,
                                   bool has_more) {
    Respond(&CompositeResponse::mutable_get_frames, [&](GetFrames_Res* r) {
        factory.GetFrames(r, ok, error, std::move(frames), has_more);
    });
}

void ProtobufResponder::SendBreakpointAdded(bool ok, const std::string& error,
                                            LLDBBreakpoint breakpoint,
                                            std::vector<LLDBBreakpointLocation> locations) {
    Respond(&CompositeResponse::mutable_add_breakpoint, [&](AddBreakpoint_Res* r) {
        factory.AddBreakpoint(r, ok, error, std::move(breakpoint), std::move(locations));
    });
}

void ProtobufResponder::SendEvaluateExpressionResult(bool ok, const std::string& error,
                                                     bool has_value, LLDBValue value) {
    // has_value is separate from ok, so an evaluation that succeeds without a result can be told
    // from one that failed.
    Respond(&CompositeResponse::mutable_evaluate_expression, [&](EvaluateExpression_Res* r) {
        factory.EvaluateExpression(r, ok, error, has_value, std::move(value));
    });
}

void ProtobufResponder::SendConsoleCommandResult(bool success, const std::string& output,
                                                 const std::string& error) {
    // The error comes last here, while most other answers take it right after the flag. Both texts
    // are strings, so swapped arguments would still compile.
    Respond(&CompositeResponse::mutable_handle_console_command, [&](HandleConsoleCommand_Res* r) {
        factory.HandleConsoleCommand(r, success, output, error);
    });
}

void ProtobufResponder::SendCompletionResult(std::vector<std::string> completions) {
    // There is no status to pass, so a failed completion can be expressed only through the list
    // itself, for instance as an empty one.
    Respond(&CompositeResponse::mutable_handle_completion,
            [&](HandleCompletion_Res* r) { factory.HandleCompletion(r, std::move(completions)); });
}

void ProtobufResponder::SendWatchpointAdded(bool ok, const std::string& error, int watchpoint_id) {
    Respond(&CompositeResponse::mutable_add_watchpoint,
            [&](AddWatchpoint_Res* r) { factory.AddWatchpoint(r, ok, error, watchpoint_id); });
}

void ProtobufResponder::SendValueChildrenCount(unsigned long count) {
    Respond(&CompositeResponse::mutable_get_children_count,
            [&](GetChildrenCount_Res* r) { factory.GetChildrenCountResponse(r, count); });
}

void ProtobufResponder::SendValueData(bool ok, const std::string& error, LLDBValueData data) {
    Respond(&CompositeResponse::mutable_get_value_data,
            [&](GetValueData_Res* r) { factory.GetValueData(r, ok, error, std::move(data)); });
}

void ProtobufResponder::SendValueDescription(bool ok, const std::string& error,
                                             const char* description) {
    // The description is a bare pointer that is not copied before the factory gets it, so it has
    // to stay valid until this call returns.
    Respond(&CompositeResponse::mutable_get_value_description, [&](GetValueDescription_Res* r) {
        factory.GetValueDescription(r, ok, error, description);
    });
}

void ProtobufResponder::SendValueAddress(unsigned long long address, const std::string& error) {
    // Address and error are both passed on without an ok flag; nothing here decides between them.
    Respond(&CompositeResponse::mutable_get_value_address,
            [&](GetValueAddress_Res* r) { factory.GetValueAddress(r, address, error); });
}

void ProtobufResponder::SendShellCommandResult(bool ok, const std::string& error,
                                               const std::string& output, int status, int signal) {
    // Two strings and two ints follow each other, so their order is not checked by the compiler:
    // error before output, status before signal.
    Respond(&CompositeResponse::mutable_execute_shell_command, [&](ExecuteShellCommand_Res* r) {
        factory.ExecuteShellCommand(r, ok, error, output, status, signal);
    });
}

void ProtobufResponder::SendDisassembly(bool ok, const std::string& error,
                                        std::vector<LLDBInstruction> instructions) {
    Respond(&CompositeResponse::mutable_disassemble, [&](Disassemble_Res* r) {
        factory.Disassemble(r, ok, error, std::move(instructions));
    });
}

void ProtobufResponder::SendSections(bool ok, std::vector<LLDBModule> modules) {
    Respond(&CompositeResponse::mutable_dump_sections,
            [&](DumpSections_Res* r) { factory.DumpSections(r, ok, std::move(modules)); });
}

void ProtobufResponder::SendMemory(bool ok, const std::string& error,
                                   const std::vector<unsigned char>& data) {
    // The bytes are passed by reference and the caller keeps its buffer. The whole encoded answer,
    // not just the data, counts towards kMaxFramePayloadSize.
    Respond(&CompositeResponse::mutable_dump_memory,
            [&](DumpMemory_Res* r) { factory.DumpMemory(r, ok, error, data); });
}

void ProtobufResponder::SendContextInfo(bool ok, LLDBContextInfo info) {
    Respond(&CompositeResponse::mutable_context_info,
            [&](ContextInfo_Res* r) { factory.ContextInfo(r, ok, std::move(info)); });
}

void ProtobufResponder::SendJumpToLineResult(bool ok, const std::string& error, LLDBFrame frame) {
    // Has the same arguments as SendJumpToAddressResult; only the field tells the two answers
    // apart.
    Respond(&CompositeResponse::mutable_jump_to_line,
            [&](JumpToLine_Res* r) { factory.JumpToLine(r, ok, error, std::move(frame)); });
}

void ProtobufResponder::SendJumpToAddressResult(bool ok, const std::string& error,
                                                LLDBFrame frame) {
    Respond(&CompositeResponse::mutable_jump_to_address,
            [&](JumpToAddress_Res* r) { factory.JumpToAddress(r, ok, error, std::move(frame)); });
}

void ProtobufResponder::SendTargetCreated(bool ok) {
    Respond(&CompositeResponse::mutable_create_target,
            [&](CreateTarget_Res* r) { factory.TargetCreated(r, ok); });
}

}  // namespace vexlora
