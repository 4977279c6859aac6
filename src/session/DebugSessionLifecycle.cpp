#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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
void EndDebuggedPrograms(lldb::SBDebugger& debugger) {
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

struct HostProcess {
    pid_t pid;
    pid_t parent;
    pid_t tracer;  // 0 when not traced
};

// Every process of the host with its parent and its tracer, read without LLDB.
std::vector<HostProcess> ListHostProcesses() {
    std::vector<HostProcess> processes;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return processes;
    }
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        HostProcess process{static_cast<pid_t>(pid), 0, 0};
        std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("PPid:", 0) == 0) {
                process.parent = static_cast<pid_t>(std::atol(line.c_str() + 5));
            } else if (line.rfind("TracerPid:", 0) == 0) {
                process.tracer = static_cast<pid_t>(std::atol(line.c_str() + 10));
            }
        }
        processes.push_back(process);
    }
    closedir(proc);
    return processes;
}

bool TracesSomething(pid_t tracer, const std::vector<HostProcess>& processes) {
    for (const HostProcess& process : processes) {
        if (process.tracer == tracer) {
            return true;
        }
    }
    return false;
}

// The children of this process are LLDB's local debug servers and the shell commands it runs.
// Those that debug nothing (a server still waiting for a program to attach to, a command) hold
// nothing the end of the session must keep, and an operation that waits for one cannot be
// interrupted any other way.
void EndIdleChildren(const std::vector<HostProcess>& processes) {
    const pid_t self = getpid();
    for (const HostProcess& child : processes) {
        if (child.parent == self && !TracesSomething(child.pid, processes)) {
            kill(child.pid, SIGKILL);
        }
    }
}

// A program launched on this host is a traced child of one of this process's debug servers;
// an attached program is traced but is nobody's child here.
void KillLaunchedPrograms(const std::vector<HostProcess>& processes) {
    const pid_t self = getpid();
    for (const HostProcess& server : processes) {
        if (server.parent != self) {
            continue;
        }
        for (const HostProcess& program : processes) {
            if (program.parent == server.pid && program.tracer == server.pid) {
                kill(program.pid, SIGKILL);
            }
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
    EndDebuggedPrograms(debugger);
    // The session's handles go, then the debugger, so that LLDB frees what they hold before its
    // process-wide termination.
    InvalidateEvaluatedValues();
    describedValue.Clear();
    deferredOutputProcess.Clear();
    {
        // A connected event handed to a wait that has gone holds an LLDB event.
        std::lock_guard<std::mutex> lock(connectedPromiseMutex);
        connectedPromise = std::promise<lldb::SBEvent>();
    }
    ReplaceListener(lldb::SBListener());
    ReplaceProcess(lldb::SBProcess());
    ReplaceTarget(lldb::SBTarget());
    lldb::SBDebugger::Destroy(debugger);
    lldb::SBDebugger::Terminate();
}

const char* DebugSession::GetDebuggerVersionString() {
    return lldb::SBDebugger::GetVersionString();
}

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

// Only LLDB calls that do not take the target's lock are made: the operation holds it.
void DebugSession::InterruptOperation() {
    interrupted = true;
    {
        std::lock_guard<std::mutex> lock(connectedPromiseMutex);
        try {
            connectedPromise.set_value(lldb::SBEvent());
        } catch (const std::future_error&) {
            // Already fulfilled: no connection waits.
        }
    }
    lldb::SBProcess current = CurrentProcess();
    if (current.IsValid()) {
        current.SendAsyncInterrupt();
    }
    EndIdleChildren(ListHostProcesses());
}

void DebugSession::AbandonPrograms() { KillLaunchedPrograms(ListHostProcesses()); }

void DebugSession::SetValuesFilteringEnabled(bool enabled) { valuesFilteringEnabled = enabled; }

bool DebugSession::CancelSymbolsDownload(const std::string& /*details*/, std::string& /*error*/) {
    return true;
}

}  // namespace vexlora
