#include <string>

#include "Conversions.h"
#include "DebugSession.h"
#include "LLDBResults.h"
#include "Utf8.h"

namespace vexlora {

namespace {

// One literal argument of a parsed debugger command, whatever the text holds. Inside double
// quotes the interpreter's parser takes a backslash as escaping a quote or a backslash, and the
// interpreter evaluates anything between backticks before parsing unless the backtick is
// escaped; so each of the three gets a backslash and nothing can end the argument early, add an
// option or be evaluated.
std::string QuotedCommandArgument(const std::string& text) {
    std::string quoted = "\"";
    for (const char character : text) {
        if (character == '"' || character == '\\' || character == '`') {
            quoted += '\\';
        }
        quoted += character;
    }
    quoted += '"';
    return quoted;
}

}  // namespace

bool DebugSession::Continue(std::string& error) {
    lldb::SBProcess currentProcess;
    if (!GetExistingProcess(currentProcess, error)) {
        return false;
    }
    return check_lldb_error(currentProcess.Continue(), error);
}

bool DebugSession::Suspend(std::string& error) {
    lldb::SBProcess currentProcess;
    if (!GetExistingProcess(currentProcess, error)) {
        return false;
    }
    // The stop itself arrives as a process state event.
    currentProcess.SendAsyncInterrupt();
    return true;
}

bool DebugSession::FindThreadToRun(unsigned int thread_id, lldb::SBThread& thread,
                                   std::string& error) {
    lldb::SBProcess currentProcess;
    return GetExistingProcess(currentProcess, error) &&
           GetThread(currentProcess, thread_id, thread, error);
}

bool DebugSession::StepInto(std::string& error, unsigned int thread_id) {
    lldb::SBThread thread;
    if (!FindThreadToRun(thread_id, thread, error)) {
        return false;
    }
    thread.StepInto(lldb::eOnlyDuringStepping);
    return true;
}

bool DebugSession::StepOver(std::string& error, unsigned int thread_id) {
    lldb::SBThread thread;
    if (!FindThreadToRun(thread_id, thread, error)) {
        return false;
    }
    thread.StepOver(lldb::eOnlyDuringStepping);
    return true;
}

bool DebugSession::StepOut(std::string& error, unsigned int thread_id) {
    lldb::SBThread thread;
    if (!FindThreadToRun(thread_id, thread, error)) {
        return false;
    }
    thread.StepOut();
    return true;
}

bool DebugSession::StepScripted(std::string& error, unsigned int thread_id,
                                const std::string& step_class_name) {
    lldb::SBThread thread;
    if (!FindThreadToRun(thread_id, thread, error)) {
        return false;
    }
    if (!IsValidUtf8(step_class_name)) {
        error = "The scripted thread plan class name is not valid UTF-8";
        return false;
    }
    return check_lldb_error(thread.StepUsingScriptedThreadPlan(step_class_name.c_str()), error);
}

bool DebugSession::ExecuteCommandInternal(std::string& error, unsigned int thread_id,
                                          const std::string& command, LLDBFrame& frame) {
    lldb::SBThread thread;
    if (!FindThreadToRun(thread_id, thread, error)) {
        return false;
    }
    lldb::SBProcess currentProcess = thread.GetProcess();
    lldb::SBFrame topFrame;
    if (!GetThreadFrame(currentProcess, thread_id, 0, topFrame, error)) {
        return false;
    }
    lldb::SBExecutionContext context(topFrame);
    lldb::SBCommandReturnObject result;
    debugger.GetCommandInterpreter().HandleCommand(command.c_str(), context, result, false);
    if (!result.Succeeded()) {
        if (const char* text = result.GetError()) {
            error = text;
        }
        return false;
    }
    // The command moved the program counter: the frame is read anew.
    ConvertFrameLLDB2IR(thread.GetFrameAtIndex(0), &frame);
    return true;
}

bool DebugSession::JumpToLine(std::string& error, unsigned int thread_id, const std::string& file,
                              int line, bool can_leave_function, LLDBFrame& frame) {
    std::string command =
        "thread jump -f " + QuotedCommandArgument(file) + " -l " + std::to_string(line);
    if (can_leave_function) {
        command += " -r";
    }
    return ExecuteCommandInternal(error, thread_id, command, frame);
}

bool DebugSession::JumpToAddress(std::string& error, unsigned int thread_id,
                                 unsigned long long address, bool /*can_leave_function*/,
                                 LLDBFrame& frame) {
    return ExecuteCommandInternal(error, thread_id, "register write pc " + std::to_string(address),
                                  frame);
}

}  // namespace vexlora
