#include <glog/logging.h>

#include "DebugSession.h"
#include "LLDBResults.h"
#include "LogStrings.h"

namespace vexlora {

bool DebugSession::Attach(unsigned long long pid, std::string& error) {
    if (!InitializeBroadcasting(error)) {
        return false;
    }
    lldb::SBTarget currentTarget = CurrentTarget();
    StartingProcess starting(*this, currentTarget);
    lldb::SBListener currentListener = ListenerForStartOn(currentTarget);
    lldb::SBError lldbError;
    lldb::SBProcess attached = currentTarget.AttachToProcessWithID(currentListener, pid, lldbError);
    return finishAttach(attached, error, lldbError);
}

bool DebugSession::RemoteAttach(unsigned long long pid, const std::string& fd_passing_socket,
                                std::string& error) {
    StartingProcess starting(*this, CurrentTarget());
    if (!ConnectToRemoteTarget(pid, fd_passing_socket, error)) {
        return false;
    }
    lldb::SBListener noListener;
    lldb::SBError lldbError;
    lldb::SBProcess attached = CurrentTarget().AttachToProcessWithID(noListener, pid, lldbError);
    if (!IsProcessValid(attached, lldbError, error, "lldb couldn't attach to remote process")) {
        return false;
    }
    return finishAttach(attached, error, lldbError);
}

bool DebugSession::AttachByName(const std::string& name, bool wait_for_launch, std::string& error) {
    if (!InitializeBroadcasting(error)) {
        return false;
    }
    lldb::SBTarget currentTarget = CurrentTarget();
    StartingProcess starting(*this, currentTarget);
    lldb::SBListener currentListener = ListenerForStartOn(currentTarget);
    lldb::SBError lldbError;
    lldb::SBProcess attached = currentTarget.AttachToProcessWithName(currentListener, name.c_str(),
                                                                     wait_for_launch, lldbError);
    return finishAttach(attached, error, lldbError);
}

bool DebugSession::finishAttach(const lldb::SBProcess& attached, std::string& error,
                                const lldb::SBError& lldbError) {
    if (!check_lldb_error(lldbError, error)) {
        return false;
    }
    // With no error but no valid process either, the result is still true, and nothing is replaced
    // or resumed.
    if (attached.IsValid()) {
        ReplaceProcess(attached);
        TryToContinueOrStop(attached);
    }
    return true;
}

void DebugSession::TryToContinueOrStop(lldb::SBProcess resumed) {
    lldb::SBError lldbError = resumed.Continue();
    if (!lldbError.Success()) {
        // The failure is only logged, so the attach still returns true. The process has not
        // resumed, so its stop is handled here directly.
        LOG(WARNING) << make_log_string(lldbError.GetCString());
        HandleStoppedEvent(resumed);
    }
}

}  // namespace vexlora
