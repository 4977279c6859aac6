#include <glog/logging.h>

#include "DebugSession.h"
#include "LLDBEnvironment.h"
#include "Version.h"

namespace vexlora {

namespace {

// Ends every program the debugger still debugs, as LLDB would end it with the debugger: one it
// launched is killed, one it attached to is detached. This has to come before LLDB's own
// teardown, which no longer sees a running program stop when it halts it: it waits out the
// interrupt time-out, and inside SBDebugger::Terminate, which holds a lock that the process's
// state thread needs, it waits for ever.
void end_debugged_programs(lldb::SBDebugger& debugger) {
    for (uint32_t index = 0; index < debugger.GetNumTargets(); ++index) {
        lldb::SBProcess program = debugger.GetTargetAtIndex(index).GetProcess();
        switch (program.GetState()) {
            case lldb::eStateInvalid:
            case lldb::eStateUnloaded:
            case lldb::eStateDetached:
            case lldb::eStateExited:
                break;
            default:
                program.Destroy();
        }
    }
}

}  // namespace

std::unique_ptr<DebugSessionInterface> createDebugSessionLLDB() {
    return std::make_unique<DebugSession>();
}

DebugSession::DebugSession() {
    prepare_lldb_environment();
    lldb::SBDebugger::Initialize();
    VLOG(1) << "LLDB version: " << GetDebuggerVersionString();
}

DebugSession::~DebugSession() {
    Terminate();
    end_debugged_programs(debugger);
    // The session's handles go, then the debugger, so that LLDB frees what they hold before its
    // process-wide termination.
    InvalidateEvaluatedValues();
    describedValue.Clear();
    deferredOutputProcess.Clear();
    ReplaceListener(lldb::SBListener());
    ReplaceProcess(lldb::SBProcess());
    ReplaceTarget(lldb::SBTarget());
    lldb::SBDebugger::Destroy(debugger);
    lldb::SBDebugger::Terminate();
}

const char* DebugSession::GetDebuggerVersionString() { return lldb::SBDebugger::GetVersionString(); }

int DebugSession::Initialize(DebugSessionDelegate* newDelegate) {
    if (newDelegate == nullptr) {
        return 18;
    }
    delegate = newDelegate;
    // The debugger sources no init file itself: the session sources them below so that their
    // output reaches the debugger's own output and error.
    debugger = lldb::SBDebugger::Create(false);
    ReplaceTarget(debugger.GetDummyTarget());
    debugger.SkipLLDBInitFiles(false);
    debugger.SkipAppInitFiles(false);

    lldb::SBCommandInterpreter interpreter = debugger.GetCommandInterpreter();
    lldb::SBCommandReturnObject result;
    interpreter.SourceInitFileInHomeDirectory(result);
    result.PutError(debugger.GetErrorFileHandle());
    result.PutOutput(debugger.GetOutputFileHandle());
    interpreter.SourceInitFileInCurrentWorkingDirectory(result);
    result.PutError(debugger.GetErrorFileHandle());
    result.PutOutput(debugger.GetOutputFileHandle());

    const char* version = GetDebuggerVersionString();
    delegate->SendInitialized(version, 0);
    if (Version::parse(version).major <= 12) {
        oldLLDB = true;
    }
    return 0;
}

void DebugSession::Terminate() {
    if (terminated.exchange(true)) {
        return;
    }
    // Wakes a listening loop that is waiting, so that it sees `terminated` at once. A session
    // that was never initialised has no interpreter to signal.
    if (debugger.IsValid()) {
        debugger.GetCommandInterpreter().GetBroadcaster().BroadcastEventByType(
            lldb::SBCommandInterpreter::eBroadcastBitQuitCommandReceived, false);
    }
    listenerQueue.reset();
    eventQueue.reset();
    delegate = nullptr;
}

void DebugSession::SetValuesFilteringEnabled(bool enabled) { valuesFilteringEnabled = enabled; }

bool DebugSession::CancelSymbolsDownload(const std::string& /*details*/, std::string& /*error*/) {
    return true;
}

lldb::SBTarget DebugSession::CurrentTarget() const {
    std::lock_guard<std::mutex> lock(handlesMutex);
    return target;
}

lldb::SBProcess DebugSession::CurrentProcess() const {
    std::lock_guard<std::mutex> lock(handlesMutex);
    return process;
}

lldb::SBListener DebugSession::CurrentListener() const {
    std::lock_guard<std::mutex> lock(handlesMutex);
    return listener;
}

// The previous handle is released only after the lock is given up: releasing the last reference
// to an LLDB object may run LLDB code that must not run under the lock.
void DebugSession::ReplaceTarget(const lldb::SBTarget& newTarget) {
    lldb::SBTarget previous;
    std::lock_guard<std::mutex> lock(handlesMutex);
    previous = target;
    target = newTarget;
}

void DebugSession::ReplaceProcess(const lldb::SBProcess& newProcess) {
    lldb::SBProcess previous;
    std::lock_guard<std::mutex> lock(handlesMutex);
    previous = process;
    process = newProcess;
}

void DebugSession::ReplaceListener(const lldb::SBListener& newListener) {
    lldb::SBListener previous;
    std::lock_guard<std::mutex> lock(handlesMutex);
    previous = listener;
    listener = newListener;
}

}  // namespace vexlora
