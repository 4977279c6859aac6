/*
 * Turns each payload from the IDE into one call on the debug session and sends the outcome back
 * through the responder. HandleMessage runs on the reader thread, where it parses the message,
 * deals with exit and, if there is room, with a cancelled symbols download, and puts everything
 * else into requestQueue. The queued job later calls HandleRequest, which picks the handler by the
 * field that is set. A handler keeps its results in local variables, so the handlers share no
 * state of their own beyond the session and the responder. The reader and the jobs also share
 * heldRequestBytes, raised when a request is queued and lowered when its job starts.
 */
#include "ProtobufHandler.h"

#include <glog/logging.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CommandLineProxy.h"

namespace vexlora {

namespace {

// A thread id of all ones in a console command means the selected thread, as 0 does.
constexpr unsigned int kSelectedThread = 4294967295u;

// Signed request fields given to unsigned parameters keep their bit pattern.
unsigned int BitPattern(int32_t value) { return static_cast<unsigned int>(value); }

// Keeps an absent field apart from an empty one, which the protobuf accessor alone cannot do: it
// returns a string in both cases. The pointer leads into the message and is valid only as long as
// the message lives unchanged.
const char* CStringIfPresent(bool present, const std::string& text) {
    return present ? text.c_str() : nullptr;
}

}  // namespace

ProtobufHandler::ProtobufHandler(ProtobufResponder* responder, DebugSessionInterface* session)
    : session(session), responder(responder) {}

ProtobufHandler::~ProtobufHandler() = default;

// The queue is stopped before the session is interrupted, and the interruption depends on what
// stop() returns. An interrupted operation fails like any other: its handler gets the failed
// result and goes on to pass it to the responder.
void ProtobufHandler::StopRequests() {
    if (requestQueue.stop()) {
        session->InterruptOperation();
    }
}

void ProtobufHandler::WaitForRequestsToEnd() { requestQueue.waitUntilIdle(); }

std::unique_ptr<ProtobufHandler> createProtobufMessageHandler(ProtobufResponder* responder,
                                                              DebugSessionInterface* session) {
    return std::make_unique<ProtobufHandler>(responder, session);
}

// The result tells whether to go on reading, not whether the request succeeded. It is false for a
// payload that does not parse, for an exit request and when too many bytes of requests are held. A
// request of an unknown kind still gives true and is only noticed later, in HandleRequest.
bool ProtobufHandler::HandleMessage(const void* data, unsigned long size) {
    // The reader must never wait for the IDE to read: what it answers goes out on the writer.
    const FrameWriter::QueueOnlyScope readerNeverSends;
    CompositeRequest request;
    // The length field of a frame is a signed 32-bit number, so a payload has at most 2147483647
    // bytes and the cast to int keeps its size.
    if (!request.ParseFromArray(data, static_cast<int>(size))) {
        LOG(ERROR) << "couldn't parse protocol buffer from data of size " << size;
        return false;
    }
    // Decided here and not in the queue, so that an exit takes effect even while a long operation
    // occupies the request worker.
    if (request.has_exit()) return false;
    // Answered at once unless answers already wait for the IDE: then it waits its turn with the
    // other requests, so that an IDE that does not read cannot grow the answers without bound.
    if (request.has_cancel_symbols_download() && responder->HasAnswerRoom()) {
        // This path passes the queue by, so the answer can go out before those of requests that
        // arrived earlier. It also means that the session call runs on the reader thread, possibly
        // in parallel with another operation.
        HandleCancelSymbolsDownload(request);
        return true;
    }
    // The reader never waits (it must see Exit_Req and the IDE's close whatever is queued), so
    // the requests of an IDE that writes without reading are held here, up to a bound.
    const size_t held = request.SpaceUsedLong();
    // fetch_add returns the total before the addition, hence the second `+ held`: with 300 bytes
    // waiting and a new request of 200, the sum compared is 500. A total equal to the bound is
    // still accepted. The size is that of the message in memory, not on the wire, and is taken
    // before the move; the job subtracts the same captured number.
    if (heldRequestBytes.fetch_add(held) + held > kHeldRequestBound) {
        LOG(ERROR) << "more than " << kHeldRequestBound
                   << " bytes of requests wait to be started; ending the session";
        return false;
    }
    // Moving the parsed message into the job swaps its contents: no copy is made.
    requestQueue.submit([this, held, request = std::move(request)] {
        // While more requests wait behind this one, its answer is left to the writer thread, which
        // sends the answers of a burst together, and the next request starts at once.
        std::optional<FrameWriter::QueueOnlyScope> answerOnWriter;
        // The bytes are given back when the job starts, so the bound covers waiting requests and
        // not the one being handled. If 500 bytes were held and this request has 200, 300 remain
        // and the scope is created; at 0 it is not, and the answer may be written on this thread.
        // The scope lasts to the end of the job and so covers the answer sent in HandleRequest.
        // When WaitForAnswerRoom returns false, the request is dropped without being carried out.
        if ((heldRequestBytes -= held) > 0) answerOnWriter.emplace();
        // The next request starts only once the IDE has taken most of the answers so far.
        if (responder->WaitForAnswerRoom()) HandleRequest(request);
    });
    return true;
}

// The tests run from top to bottom and the first match returns, so at most one handler runs for a
// request. A new kind of request needs a test here, or it ends at the log line below.
void ProtobufHandler::HandleRequest(const CompositeRequest& request) const {
    // Reached only when HandleMessage found no room for the answer and queued the request instead
    // of answering at once.
    if (request.has_cancel_symbols_download()) return HandleCancelSymbolsDownload(request);
    if (request.has_create_target()) return HandleCreateTarget(request.create_target());
    if (request.has_connect_platform()) return HandleConnectPlatform(request.connect_platform());
    if (request.has_connect_process()) return HandleConnectProcess(request.connect_process());
    if (request.has_launch()) return HandleLaunch(request.launch());
    if (request.has_remote_launch()) return HandleRemoteLaunch(request.remote_launch());
    // Protobuf adds the trailing underscore because `continue` is a C++ keyword.
    if (request.has_continue_()) return HandleContinue();
    if (request.has_suspend()) return HandleSuspend();
    if (request.has_get_threads()) return HandleGetThreads(request.get_threads());
    if (request.has_get_frames()) return HandleGetFrames(request.get_frames());
    if (request.has_add_breakpoint()) return HandleAddBreakpoint(request.add_breakpoint());
    if (request.has_remove_breakpoint()) return HandleRemoveBreakpoint(request.remove_breakpoint());
    if (request.has_step_into()) return HandleStepInto(request.step_into());
    if (request.has_step_over()) return HandleStepOver(request.step_over());
    if (request.has_step_out()) return HandleStepOut(request.step_out());
    if (request.has_step_scripted()) return HandleStepScripted(request.step_scripted());
    if (request.has_jump_to_line()) return HandleJumpToLine(request.jump_to_line());
    if (request.has_jump_to_address()) return HandleJumpToAddress(request.jump_to_address());
    if (request.has_evaluate_expression()) {
        return HandleEvaluateExpression(request.evaluate_expression());
    }
    if (request.has_context_info()) return HandleContextInfo(request.context_info());
    if (request.has_get_value_children()) {
        return HandleGetValueChildren(request.get_value_children());
    }
    if (request.has_disassemble()) return HandleDisassemble(request.disassemble());
    if (request.has_disassemble_until_pivot()) {
        return HandleDisassembleUntilPivot(request.disassemble_until_pivot());
    }
    if (request.has_dump_sections()) return HandleDumpSections(request.dump_sections());
    if (request.has_dump_memory()) return HandleDumpMemory(request.dump_memory());
    if (request.has_get_vars()) return HandleGetVars(request.get_vars());
    if (request.has_handle_console_command()) {
        return HandleConsoleCommand(request.handle_console_command());
    }
    if (request.has_handle_completion()) return HandleCompletion(request.handle_completion());
    if (request.has_attach()) return HandleAttach(request.attach());
    if (request.has_load_core()) return HandleLoadCore(request.load_core());
    if (request.has_attach_by_name()) return HandleAttachByName(request.attach_by_name());
    if (request.has_dispatch_input()) return HandleDispatchInput(request.dispatch_input());
    if (request.has_add_watchpoint()) return HandleAddWatchpoint(request.add_watchpoint());
    if (request.has_remove_watchpoint()) return HandleRemoveWatchpoint(request.remove_watchpoint());
    if (request.has_detach()) return HandleDetach(request.detach());
    if (request.has_kill()) return HandleKill(request.kill());
    if (request.has_get_children_count()) {
        return HandleGetChildrenCount(request.get_children_count());
    }
    if (request.has_get_array_slice()) return HandleGetArraySlice(request.get_array_slice());
    if (request.has_get_value_data()) return HandleGetValueData(request.get_value_data());
    if (request.has_get_value_description()) {
        return HandleGetValueDescription(request.get_value_description());
    }
    if (request.has_values_filtering_policy()) {
        return HandleValuesFilteringPolicy(request.values_filtering_policy());
    }
    if (request.has_get_value_address()) return HandleGetValueAddress(request.get_value_address());
    if (request.has_handle_signal()) return HandleSignal(request.handle_signal());
    if (request.has_execute_shell_command()) {
        return HandleExecuteShellCommand(request.execute_shell_command());
    }
    // No answer is sent for such a request. The text is built only when verbose logging is on at
    // level 1 or above, so DebugString costs nothing otherwise.
    VLOG(1) << "Unexpected request: " << request.DebugString();
}

// Takes the whole message because it is called both from HandleMessage and from HandleRequest, and
// may therefore run on the reader thread or on the request worker. It must use nothing that
// belongs to one of them alone. The member pointer given to SendGeneralResponse names the part of
// the response that belongs to this request; the other handlers with a plain result use the same
// scheme.
void ProtobufHandler::HandleCancelSymbolsDownload(const CompositeRequest& request) const {
    std::string error;
    const bool result =
        session->CancelSymbolsDownload(request.cancel_symbols_download().details(), error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_cancel_symbols_download, result,
                                   error);
}

void ProtobufHandler::HandleCreateTarget(const CreateTarget_Req& request) const {
    std::string error;
    const bool result =
        session->CreateTarget(request.exe_path(), request.arch(), request.platform(),
                              request.platform_sdk_root(), request.remote_exe_path(), error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_create_target, result, error);
}

void ProtobufHandler::HandleConnectPlatform(const ConnectPlatform_Req& request) const {
    std::string error;
    const bool result = session->ConnectPlatform(request.platform(), request.url(), error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_connect_platform, result, error);
}

void ProtobufHandler::HandleConnectProcess(const ConnectProcess_Req& request) const {
    std::string error;
    const bool result = session->ConnectProcess(request.url(), request.plugin(), error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_connect_process, result, error);
}

void ProtobufHandler::HandleLaunch(const Launch_Req& request) const {
    const CommandLine& commandLine = request.command_line();
    // commandLine refers into the request, which the queued job holds until the handler has
    // returned. The pointers in the two arrays, and those to the working directory and the stream
    // paths, thus stay valid throughout the call.
    CommandLineProxy proxy(commandLine);
    std::string error;
    unsigned long long pid = 0;
    // An absent use_external_console counts as false, whatever default the message declares. A
    // stream path is null when its field is absent, but an empty string when the field is present
    // and empty.
    const bool result = session->Launch(
        proxy.arguments(), proxy.environment(), commandLine.working_dir().c_str(),
        request.has_use_external_console() && request.use_external_console(), error, pid,
        CStringIfPresent(commandLine.has_stdin_path(), commandLine.stdin_path()),
        CStringIfPresent(commandLine.has_stdout_path(), commandLine.stdout_path()),
        CStringIfPresent(commandLine.has_stderr_path(), commandLine.stderr_path()));
    // After a failure pid is still 0 unless the session has set it.
    responder->SendLaunchResult(result, error, pid);
}

void ProtobufHandler::HandleRemoteLaunch(const RemoteLaunch_Req& request) const {
    if (!request.has_fd_passing_service_unix_socket()) {
        // Refused before the session is called. The pid sent is the largest 64-bit value here,
        // whereas a launch that fails in the session reports 0 unless the session has set another.
        responder->SendLaunchResult(false, "Remote unix socket required", ULLONG_MAX);
        return;
    }
    const CommandLine& commandLine = request.command_line();
    CommandLineProxy proxy(commandLine);
    std::string error;
    unsigned long long pid = 0;
    // Unlike HandleLaunch, this passes on neither the stream paths nor a choice of console; the
    // session gets the socket path instead.
    const bool result = session->RemoteLaunch(proxy.arguments(), proxy.environment(),
                                              commandLine.working_dir().c_str(),
                                              request.fd_passing_service_unix_socket(), error, pid);
    responder->SendLaunchResult(result, error, pid);
}

void ProtobufHandler::HandleContinue() const {
    std::string error;
    const bool result = session->Continue(error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_continue_, result, error);
}

void ProtobufHandler::HandleSuspend() const {
    std::string error;
    const bool result = session->Suspend(error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_suspend, result, error);
}

void ProtobufHandler::HandleGetThreads(const GetThreads_Req&) const {
    std::vector<LLDBThread> threads;
    std::string error;
    const bool result = session->GetThreads(threads, error);
    // The list is moved, not copied, and is handed over whatever the result, so entries gathered
    // before a failure reach the responder too.
    responder->SendThreads(result, error, std::move(threads));
}

void ProtobufHandler::HandleGetFrames(const GetFrames_Req& request) const {
    bool has_more = false;
    std::vector<LLDBFrame> frames;
    std::string error;
    // The session takes unsigned numbers: a count of -1 arrives there as 4294967295, not as an
    // error.
    const bool result = session->GetFrames(
        request.thread_id(), BitPattern(request.from_index()), BitPattern(request.count()),
        request.until_valid_line_entry(), has_more, frames, error);
    responder->SendFrames(result, error, std::move(frames), has_more);
}

void ProtobufHandler::HandleAddBreakpoint(const AddBreakpoint_Req& request) const {
    LLDBBreakpoint breakpoint;
    std::vector<LLDBBreakpointLocation> locations;
    std::string error;
    bool result = false;
    // The order of the tests decides when a request fits several forms. The file form needs all
    // three fields: with a file and a line but no ignore_source_hash, the request falls through to
    // the address, then to the symbol, and without either of these to the error. The session's
    // overload is chosen by the argument types alone.
    if (request.has_file() && request.has_line() && request.has_ignore_source_hash()) {
        result = session->AddBreakpoint(breakpoint, locations, request.file(), request.line(),
                                        request.ignore_source_hash(), request.condition(),
                                        request.thread_id(), error);
    } else if (request.has_address()) {
        result = session->AddBreakpoint(breakpoint, locations, request.address(),
                                        request.condition(), request.thread_id(), error);
    } else if (request.has_symbol_pattern()) {
        result = session->AddBreakpoint(
            breakpoint, locations, request.symbol_pattern(), request.regexp(),
            CStringIfPresent(request.has_module_name(), request.module_name()), request.condition(),
            request.thread_id(), error);
    } else {
        // The session is not called, so result stays false and the breakpoint and its locations go
        // to the responder empty, together with this text.
        error = "Invalid argument ether file:line or symbol_name must be specified";
    }
    responder->SendBreakpointAdded(result, error, std::move(breakpoint), std::move(locations));
}

void ProtobufHandler::HandleRemoveBreakpoint(const RemoveBreakpoint_Req& request) const {
    std::string error;
    const bool result = session->RemoveBreakpoint(request.id(), error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_remove_breakpoint, result, error);
}

void ProtobufHandler::HandleStepInto(const StepInto_Req& request) const {
    std::string error;
    const bool result = session->StepInto(error, request.thread_id());
    responder->SendGeneralResponse(&CompositeResponse::mutable_step_into, result, error);
}

void ProtobufHandler::HandleStepOver(const StepOver_Req& request) const {
    std::string error;
    const bool result = session->StepOver(error, request.thread_id());
    responder->SendGeneralResponse(&CompositeResponse::mutable_step_over, result, error);
}

void ProtobufHandler::HandleStepOut(const StepOut_Req& request) const {
    std::string error;
    const bool result = session->StepOut(error, request.thread_id());
    responder->SendGeneralResponse(&CompositeResponse::mutable_step_out, result, error);
}

void ProtobufHandler::HandleStepScripted(const StepScripted_Req& request) const {
    std::string error;
    const bool result =
        session->StepScripted(error, request.thread_id(), request.step_class_name());
    responder->SendGeneralResponse(&CompositeResponse::mutable_step_scripted, result, error);
}

void ProtobufHandler::HandleJumpToLine(const JumpToLine_Req& request) const {
    std::string error;
    LLDBFrame frame;
    // Leaving the current function has to be asked for explicitly: an absent can_leave_function is
    // passed as false. If the session does not fill in the frame, an empty one goes into the
    // answer.
    const bool result = session->JumpToLine(
        error, request.thread_id(), request.file(), request.line(),
        request.has_can_leave_function() && request.can_leave_function(), frame);
    responder->SendJumpToLineResult(result, error, std::move(frame));
}

void ProtobufHandler::HandleJumpToAddress(const JumpToAddress_Req& request) const {
    std::string error;
    LLDBFrame frame;
    const bool result = session->JumpToAddress(
        error, request.thread_id(), request.addr(),
        request.has_can_leave_function() && request.can_leave_function(), frame);
    responder->SendJumpToAddressResult(result, error, std::move(frame));
}

void ProtobufHandler::HandleEvaluateExpression(const EvaluateExpression_Req& request) const {
    bool has_value = false;
    LLDBValue value;
    std::string error;
    // has_value is separate from the result, and value stays an empty message unless the session
    // fills it in. The responder gets both flags to decide what to send.
    const bool result = session->EvaluateExpression(request.expression(), request.thread_id(),
                                                    BitPattern(request.frame_index()),
                                                    request.language(), has_value, value, error);
    responder->SendEvaluateExpressionResult(result, error, has_value, std::move(value));
}

void ProtobufHandler::HandleContextInfo(const ContextInfo_Req& request) const {
    LLDBContextInfo info;
    // The session gives no error text for this lookup, so a failure is reported by the result
    // alone.
    const bool result = session->GetSymbolContext(request.addr(), info);
    responder->SendContextInfo(result, std::move(info));
}

void ProtobufHandler::HandleGetValueChildren(const GetValueChildren_Req& request) const {
    std::vector<LLDBValue> values;
    std::string error;
    // The id refers to the session's value store. Offset and count stay signed here, so a negative
    // number reaches the session as it is, unlike the indexes that go through BitPattern.
    const bool result =
        session->GetValueChildren(request.id(), request.offset(), request.count(), values, error);
    responder->SendValuesList(&CompositeResponse::mutable_get_value_children, result, error,
                              std::move(values));
}

void ProtobufHandler::HandleDisassemble(const Disassemble_Req& request) const {
    std::string error;
    std::vector<LLDBInstruction> instructions;
    const bool result = session->Disassemble(request.start(), request.end(), error, instructions);
    responder->SendDisassembly(result, error, std::move(instructions));
}

void ProtobufHandler::HandleDisassembleUntilPivot(const DisassembleUntilPivot_Req& request) const {
    std::string error;
    std::vector<LLDBInstruction> instructions;
    // Shares SendDisassembly with HandleDisassemble. Nothing in that call tells which of the two
    // requests is being answered, so a change to the method affects both.
    const bool result = session->DisassembleUntilPivot(
        request.start(), request.pivot_addr(), request.pivot_instr_size(), error, instructions);
    responder->SendDisassembly(result, error, std::move(instructions));
}

void ProtobufHandler::HandleDumpSections(const DumpSections_Req&) const {
    std::vector<LLDBModule> modules;
    const bool result = session->GetModules(modules);
    responder->SendSections(result, std::move(modules));
}

void ProtobufHandler::HandleDumpMemory(const DumpMemory_Req& request) const {
    std::vector<unsigned char> data;
    std::string error;
    const bool result = session->DumpMemory(request.start(), request.end(), data, error);
    // The bytes are passed without a move, so the vector remains owned by this handler until
    // SendMemory has returned.
    responder->SendMemory(result, error, data);
}

void ProtobufHandler::HandleGetVars(const GetVars_Req& request) const {
    std::vector<LLDBValue> values;
    std::string error;
    // The thread id is only converted: -1 becomes 4294967295 and is not replaced by 0, as
    // HandleConsoleCommand does for that number.
    const bool result =
        session->GetVars(values, error, BitPattern(request.thread_id()),
                         BitPattern(request.frame_index()), request.statics(), request.globals());
    responder->SendValuesList(&CompositeResponse::mutable_get_vars, result, error,
                              std::move(values));
}

void ProtobufHandler::HandleConsoleCommand(const HandleConsoleCommand_Req& request) const {
    const unsigned int thread = request.thread_id() == kSelectedThread ? 0 : request.thread_id();
    // A negative index becomes 0 instead of a huge unsigned number: -1 gives 0, while 3 stays 3.
    const unsigned int frame = request.frame_index() > 0 ? BitPattern(request.frame_index()) : 0;
    std::string error_text;
    std::string output_text;
    const bool result =
        session->HandleConsoleCommand(thread, frame, request.command(), error_text, output_text);
    // The output comes before the error text here, but after it in the session call above. Both
    // are strings, so exchanging them would compile without a complaint.
    responder->SendConsoleCommandResult(result, output_text, error_text);
}

void ProtobufHandler::HandleCompletion(const HandleCompletion_Req& request) const {
    std::vector<std::string> completions;
    // The result is ignored: a completion that fails is answered with whatever the list holds,
    // which is nothing unless the session has added entries.
    session->HandleCompletion(request.command(), request.pos(), completions);
    responder->SendCompletionResult(std::move(completions));
}

void ProtobufHandler::HandleAttach(const Attach_Req& request) const {
    // Widening through a signed type extends the sign: a pid of -1 becomes 18446744073709551615,
    // while 4321 keeps its value.
    const auto pid = static_cast<unsigned long long>(static_cast<long long>(request.pid()));
    std::string error;
    // The presence of the socket field, not its content, selects the remote form, so a present but
    // empty path still leads to RemoteAttach. Its absence is no error here, in contrast to
    // HandleRemoteLaunch.
    const bool result =
        request.has_fd_passing_service_unix_socket()
            ? session->RemoteAttach(pid, request.fd_passing_service_unix_socket(), error)
            : session->Attach(pid, error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_attach, result, error);
}

void ProtobufHandler::HandleLoadCore(const LoadCore_Req& request) const {
    std::string error;
    const bool result = session->LoadCore(request.core_dump_path(), error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_load_core, result, error);
}

void ProtobufHandler::HandleAttachByName(const AttachByName_Req& request) const {
    std::string error;
    // With to_wait set, the call can occupy the request worker until a matching program starts.
    // Requests queued behind it wait that long, but the reader goes on and still sees an exit.
    const bool result = session->AttachByName(request.name(), request.to_wait(), error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_attach_by_name, result, error);
}

void ProtobufHandler::HandleDispatchInput(const DispatchInput_Req& request) const {
    std::string error;
    const bool result = session->DispatchInput(request.input(), request.target(), error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_dispatch_input, result, error);
}

void ProtobufHandler::HandleAddWatchpoint(const AddWatchpoint_Req& request) const {
    std::string error;
    // The flags are numbers in the message, and any value other than 0 counts as true.
    const int id = session->AddWatchpoint(request.value_id(), request.to_resolve_location() != 0,
                                          request.read() != 0, request.write() != 0,
                                          request.condition(), error);
    // Only -1 means failure, so an id of 0 would be reported as a success. The id is passed on in
    // both cases.
    responder->SendWatchpointAdded(id != -1, error, id);
}

void ProtobufHandler::HandleRemoveWatchpoint(const RemoveWatchpoint_Req& request) const {
    std::string error;
    const bool result = session->RemoveWatchpoint(request.id(), error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_remove_watchpoint, result, error);
}

void ProtobufHandler::HandleDetach(const Detach_Req&) const {
    std::string error;
    const bool result = session->Detach(error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_detach, result, error);
}

void ProtobufHandler::HandleKill(const Kill_Req&) const {
    std::string error;
    const bool result = session->Kill(error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_kill, result, error);
}

void ProtobufHandler::HandleGetChildrenCount(const GetChildrenCount_Req& request) const {
    // There is no result or error to send: an id that is not in the value store gives 0, just like
    // a value without children.
    responder->SendValueChildrenCount(session->GetChildrenCount(request.id()));
}

void ProtobufHandler::HandleGetArraySlice(const GetArraySlice_Req& request) const {
    std::vector<LLDBValue> values;
    std::string error;
    const bool result = session->GetArraySlice(request.value_id(), request.offset(),
                                               request.count(), values, error);
    responder->SendValuesList(&CompositeResponse::mutable_get_array_slice, result, error,
                              std::move(values));
}

void ProtobufHandler::HandleGetValueData(const GetValueData_Req& request) const {
    LLDBValueData data;
    std::string error;
    const bool result =
        session->GetValueData(request.id(), request.max_description_length(), data, error);
    responder->SendValueData(result, error, std::move(data));
}

void ProtobufHandler::HandleGetValueDescription(const GetValueDescription_Req& request) const {
    const char* description = nullptr;
    std::string error;
    // The description can be null even when the result is true, so the responder has to accept a
    // null pointer. The text is not copied here and must stay valid until SendValueDescription
    // returns; no other session call comes in between in this handler.
    const bool result =
        session->GetValueDescription(request.id(), request.max_length(), description, error);
    responder->SendValueDescription(result, error, description);
}

void ProtobufHandler::HandleValuesFilteringPolicy(const ValuesFilteringPolicy_Req& request) const {
    // The session call returns nothing, so the answer is a success with an empty error text in
    // every case.
    session->SetValuesFilteringEnabled(request.filter_enabled() != 0);
    responder->SendGeneralResponse(&CompositeResponse::mutable_values_filtering_policy, true,
                                   std::string());
}

void ProtobufHandler::HandleGetValueAddress(const GetValueAddress_Req& request) const {
    std::string error;
    // No separate result exists: an address of 0 together with an error text is how a failure
    // shows.
    const unsigned long long address = session->GetValueAddress(request.id(), error);
    responder->SendValueAddress(address, error);
}

void ProtobufHandler::HandleSignal(const HandleSignal_Req& request) const {
    std::string error;
    // stop, pass and notify are three neighbouring flags of one type, so the compiler does not
    // notice a wrong order.
    const bool result = session->HandleSignal(request.signal(), request.stop(), request.pass(),
                                              request.notify(), error);
    responder->SendGeneralResponse(&CompositeResponse::mutable_handle_signal, result, error);
}

void ProtobufHandler::HandleExecuteShellCommand(const ExecuteShellCommand_Req& request) const {
    std::string output;
    int status = 0;
    int signal = 0;
    std::string error;
    // status and signal start at 0, so a command that could not be run may be reported with a
    // status of 0; only result tells it from a command that ended well. The request worker is
    // occupied until the call returns.
    const bool result =
        session->ExecuteShellCommand(request.command(), request.working_dir(),
                                     request.timeout_secs(), output, status, signal, error);
    responder->SendShellCommandResult(result, error, output, status, signal);
}

}  // namespace vexlora
