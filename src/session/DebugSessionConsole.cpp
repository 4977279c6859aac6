#include <algorithm>
#include <string>
#include <vector>

#include <glog/logging.h>

#include "Conversions.h"
#include "DebugSession.h"
#include "EventTraceNames.h"
#include "LLDBResults.h"
#include "Utf8.h"

namespace vexlora {

namespace {

// The narrowest context there is: the frame, else the process, else the target.
lldb::SBExecutionContext CommandContext(const lldb::SBFrame& frame, const lldb::SBProcess& process,
                                        const lldb::SBTarget& target) {
    if (frame.IsValid()) {
        return lldb::SBExecutionContext(frame);
    }
    if (process.IsValid()) {
        return lldb::SBExecutionContext(process);
    }
    return lldb::SBExecutionContext(target);
}

}  // namespace

bool DebugSession::DispatchInput(const std::string& input, DispatchTarget target,
                                 std::string& error) {
    lldb::SBProcess currentProcess = CurrentProcess();
    if (VLOG_IS_ON(1)) {
        VLOG(1) << "DispatchInput(\"" << input << "\", target=" << DispatchTargetName(target)
                << ", process_state=" << StateTraceName(currentProcess.GetState()) << ")";
    }
    if (target != DispatchTargetDebugger) {
        currentProcess.PutSTDIN(input.data(), input.size());
        return true;
    }
    // A command would race the running process: it is refused, without a text, and not run.
    if (currentProcess.GetState() == lldb::eStateRunning) {
        return false;
    }
    if (!IsValidUtf8(input)) {
        error = "The debugger input is not valid UTF-8";
        return false;
    }
    lldb::SBCommandReturnObject result;
    debugger.GetCommandInterpreter().HandleCommand(input.c_str(), result, true);
    if (result.GetOutputSize() != 0) {
        if (const char* output = result.GetOutput(false)) {
            BroadcastInterpreterOutput(output);
        }
    }
    BroadcastReadyForCommand(true);
    return true;
}

bool DebugSession::HandleConsoleCommand(unsigned int thread_id, unsigned int frame_index,
                                        const std::string& command, std::string& error_text,
                                        std::string& output_text) {
    // Many commands hand their arguments to LLDB's Python (script imports, scripted steps,
    // Python formatters and breakpoint commands); none may reach it when it is not UTF-8.
    if (!IsValidUtf8(command)) {
        error_text = "The command is not valid UTF-8";
        return false;
    }
    lldb::SBProcess currentProcess = CurrentProcess();
    lldb::SBFrame frame;
    if (thread_id == 0) {
        frame = currentProcess.GetSelectedThread().GetSelectedFrame();
    } else if (!GetThreadFrame(currentProcess, thread_id, frame_index, frame, error_text)) {
        return false;
    }
    lldb::SBExecutionContext context = CommandContext(frame, currentProcess, CurrentTarget());
    lldb::SBCommandReturnObject result;
    debugger.GetCommandInterpreter().HandleCommand(command.c_str(), context, result, true);
    if (const char* text = result.GetError(true)) {
        error_text = text;
    }
    if (const char* text = result.GetOutput(true)) {
        output_text = text;
    }
    return result.Succeeded();
}

bool DebugSession::HandleCompletion(const std::string& command, int cursor_pos,
                                    std::vector<std::string>& completions) {
    // LLDB reads the line up to the cursor without checking it: a cursor before the line or past
    // its end (which LLDB takes as its first NUL) completes at the nearer end instead.
    const size_t lineEnd = std::min(command.size(), command.find('\0'));
    const uint32_t cursor =
        cursor_pos < 0 ? 0 : static_cast<uint32_t>(std::min<size_t>(cursor_pos, lineEnd));
    lldb::SBStringList matches;
    const int matchCount =
        debugger.GetCommandInterpreter().HandleCompletion(command.c_str(), cursor, 0, -1, matches);
    if (matches.IsValid()) {
        // Element 0 is the prefix common to all matches, not a match of its own.
        for (uint32_t index = 1; index < matches.GetSize(); ++index) {
            completions.emplace_back(TextOrEmpty(matches.GetStringAtIndex(index)));
        }
    }
    return matchCount != 0;
}

bool DebugSession::HandleSignal(const std::string& signal, bool stop, bool pass, bool notify,
                                std::string& error) {
    lldb::SBProcess currentProcess;
    if (!GetExistingProcess(currentProcess, error)) {
        return false;
    }
    lldb::SBUnixSignals signals = currentProcess.GetUnixSignals();
    if (!signals.IsValid()) {
        error = "Process UnixSignals isn't valid";
        return false;
    }
    const int32_t number = signals.GetSignalNumberFromName(signal.c_str());
    // LLDB's invalid signal number is INT32_MAX; -1 is refused as well.
    if ((number & 0x7fffffff) == 0x7fffffff) {
        error = "Invalid signal name";
        return false;
    }
    if (!signals.SetShouldStop(number, stop)) {
        error = "Failed to set should stop";
        return false;
    }
    if (!signals.SetShouldSuppress(number, !pass)) {
        error = "Failed to set should suppress";
        return false;
    }
    if (!signals.SetShouldNotify(number, notify)) {
        error = "Failed to set should notify";
        return false;
    }
    return true;
}

bool DebugSession::ExecuteShellCommand(const std::string& command, const std::string& working_dir,
                                       int timeout_secs, std::string& output, int& status,
                                       int& signal, std::string& error) {
    lldb::SBPlatform platform = debugger.GetSelectedPlatform();
    lldb::SBPlatformShellCommand shellCommand(command.c_str());
    if (!working_dir.empty()) {
        shellCommand.SetWorkingDirectory(working_dir.c_str());
    }
    // LLDB takes 0 as a limit of no time at all; without a time-out the command runs unlimited,
    // which is the shell command's own default.
    if (timeout_secs > 0) {
        shellCommand.SetTimeoutSeconds(static_cast<uint32_t>(timeout_secs));
    }
    if (!check_lldb_error(platform.Run(shellCommand), error)) {
        return false;
    }
    output = TextOrEmpty(shellCommand.GetOutput());
    status = shellCommand.GetStatus();
    signal = shellCommand.GetSignal();
    return true;
}

}  // namespace vexlora
