#include "DebugSession.h"
#include "LLDBResults.h"

namespace vexlora {

namespace {

// LLDB gives a process launched without an environment list the debugger's own environment,
// Palindor's settings for LLDB included; an absent list therefore means an empty one.
const char** EnvironmentOrEmpty(const char** envp) {
    static const char* empty[] = {nullptr};
    return envp ? envp : empty;
}

}  // namespace

bool DebugSession::Launch(const char** argv, const char** envp, const char* working_dir,
                          bool use_external_console, std::string& error, unsigned long long& pid,
                          const char* stdin_path, const char* stdout_path,
                          const char* stderr_path) {
    if (!InitializeBroadcasting(error)) {
        return false;
    }
    uint32_t launchFlags = lldb::eLaunchFlagDebug;
    if (use_external_console) {
        launchFlags |= lldb::eLaunchFlagLaunchInTTY;
    }
    lldb::SBTarget currentTarget = CurrentTarget();
    StartingProcess starting(*this, currentTarget);
    lldb::SBListener currentListener = ListenerForStartOn(currentTarget);
    lldb::SBError lldbError;
    lldb::SBProcess launched =
        currentTarget.Launch(currentListener, argv, EnvironmentOrEmpty(envp), stdin_path,
                             stdout_path, stderr_path, working_dir, launchFlags, false, lldbError);
    pid = launched.GetProcessID();
    // A refused launch (another program is being debugged) leaves that program current.
    if (!check_lldb_error(lldbError, error)) {
        return false;
    }
    if (launched.IsValid()) {
        ReplaceProcess(launched);
    }
    return true;
}

bool DebugSession::RemoteLaunch(const char** argv, const char** envp, const char* working_dir,
                                const std::string& fd_passing_socket, std::string& error,
                                unsigned long long& pid) {
    StartingProcess starting(*this, CurrentTarget());
    if (!ConnectToRemoteTarget(0, fd_passing_socket, error)) {
        return false;
    }
    // The process's events already reach the session through the connection's listener.
    lldb::SBListener noListener;
    lldb::SBError lldbError;
    lldb::SBProcess launched =
        CurrentTarget().Launch(noListener, argv, EnvironmentOrEmpty(envp), nullptr, nullptr,
                               nullptr, working_dir, lldb::eLaunchFlagDebug, false, lldbError);
    pid = launched.GetProcessID();
    if (!IsProcessValid(launched, lldbError, error, "lldb couldn't launch remote process")) {
        return false;
    }
    ReplaceProcess(launched);
    return true;
}

}  // namespace vexlora
