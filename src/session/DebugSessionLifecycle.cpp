#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <glog/logging.h>

#include "DebugSession.h"
#include "LLDBEnvironment.h"
#include "Version.h"

namespace vexlora {

namespace {

// Ends every program the debugger still debugs, as LLDB would end it with the debugger: one it
// launched is killed, one it attached to is detached (LLDB's destroy detaches a program it
// attached to, and a detach removes the breakpoints from the program first). This has to come
// before LLDB's own teardown, which no longer sees a running program stop when it halts it: it
// waits out the interrupt time-out, and inside SBDebugger::Terminate, which holds a lock that the
// process's state thread needs, it waits for ever.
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

// The contents of a small file of /proc, read with plain system calls (no stream library, which
// may already be torn down when the shut-down's deadline reads it at the end of the process).
std::string ReadProcFile(const std::string& path) {
    std::string contents;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return contents;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) {
        contents.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return contents;
}

// The number after `field` (e.g. "PPid:") at the start of a line of a status file; 0 when absent.
pid_t StatusNumber(const std::string& status, const char* field) {
    const std::string key = std::string("\n") + field;
    const size_t at = status.find(key);
    return at == std::string::npos
               ? 0
               : static_cast<pid_t>(std::atol(status.c_str() + at + key.size()));
}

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
        const std::string status = ReadProcFile(std::string("/proc/") + entry->d_name + "/status");
        processes.push_back(HostProcess{static_cast<pid_t>(pid), StatusNumber(status, "PPid:"),
                                        StatusNumber(status, "TracerPid:")});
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

void kill_launched_programs() { KillLaunchedPrograms(ListHostProcesses()); }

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
    if (programsEnding.joinable()) {
        programsEnding.join();
    }
    // A program that an operation still in hand launched or attached to after the release.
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

// A launched program is killed before LLDB is asked to end it: LLDB would halt it first, which
// waits out the interrupt time-out when the program is in the middle of a step. The attached
// programs are detached on a thread of their own, because the operation in hand may hold LLDB
// for longer than the shut-down may last; what only LLDB can do starts here, at the beginning of
// the grace period, so that only an LLDB call that cannot finish within all of it is cut off.
void DebugSession::ReleasePrograms() {
    kill_launched_programs();
    if (!debugger.IsValid() || programsEnding.joinable()) {
        return;
    }
    programsEnding = std::thread([ending = debugger]() mutable { EndDebuggedPrograms(ending); });
}

void DebugSession::SetValuesFilteringEnabled(bool enabled) { valuesFilteringEnabled = enabled; }

bool DebugSession::CancelSymbolsDownload(const std::string& /*details*/, std::string& /*error*/) {
    return true;
}

}  // namespace vexlora
