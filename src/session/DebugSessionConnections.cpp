#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "DebugSession.h"
#include "DescriptorPassing.h"
#include "LLDBResults.h"

namespace vexlora {

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr const char* kDebugServerPlugin = "gdb-remote";
constexpr const char* kConnectingListenerName = "com.korvanix.ConnectingListener";
constexpr uint32_t kProcessEvents =
    lldb::SBProcess::eBroadcastBitStateChanged | lldb::SBProcess::eBroadcastBitInterrupt |
    lldb::SBProcess::eBroadcastBitSTDOUT | lldb::SBProcess::eBroadcastBitSTDERR |
    lldb::SBProcess::eBroadcastBitProfileData | lldb::SBProcess::eBroadcastBitStructuredData;

// LLDB connects an "fd://N" URL through descriptor N of Palindor itself. Palindor hands LLDB
// such a descriptor only when it received it for that purpose, in a remote launch or attach;
// a URL from a request would take any other descriptor (the IDE's connection, the log file)
// from under Palindor.
bool NamesOwnDescriptor(const std::string& url) {
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) {
        return false;
    }
    std::string scheme = url.substr(0, schemeEnd);
    scheme.erase(0, scheme.find_first_not_of(" \t"));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "fd";
}

// Connecting a target gives it a new process, and LLDB ends the process it replaces first, even
// when the connection then fails. So, as LLDB refuses a launch, a connection is refused while
// the target's process is being debugged (a connection without a program may be followed by
// a remote launch or attach).
bool RefuseWhileDebugged(lldb::SBTarget target, std::string& error) {
    switch (target.GetProcess().GetState()) {
        case lldb::eStateInvalid:
        case lldb::eStateUnloaded:
        case lldb::eStateConnected:
        case lldb::eStateDetached:
        case lldb::eStateExited:
            return false;
        default:
            error = "a process is already being debugged";
            return true;
    }
}

// A debug server started without a program gives its connection no process id.
bool HasProgram(lldb::SBProcess& connected) {
    return connected.GetProcessID() != LLDB_INVALID_PROCESS_ID;
}

// Takes the connected process's state events off `connecting` until one reports a state that
// LLDB leaves a connection in (stopped, crashed, gone), within the connect time-out, and returns
// that state. A server without a process of its own reports none, so then nothing is awaited
// and the result is eStateInvalid, as it is after a time-out.
lldb::StateType WaitUntilSettled(lldb::SBListener& connecting, lldb::SBProcess& connected) {
    if (!HasProgram(connected)) {
        return lldb::eStateInvalid;
    }
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    lldb::SBEvent event;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!connecting.WaitForEventForBroadcaster(1, connected.GetBroadcaster(), event) ||
            !lldb::SBProcess::EventIsProcessEvent(event)) {
            continue;
        }
        const lldb::StateType state = lldb::SBProcess::GetStateFromEvent(event);
        switch (state) {
            case lldb::eStateStopped:
            case lldb::eStateCrashed:
            case lldb::eStateExited:
            case lldb::eStateDetached:
                return state;
            default:
                break;
        }
    }
    return lldb::eStateInvalid;
}

// Lets the connection settle, then moves the connected process from `connecting` to the
// session's listener and returns the state it settled in. The session's listener takes over
// before the connection's lets go, so that no event falls between them; an exit or detach that
// reached the connection's listener after it settled counts too (one that both listeners heard
// is reported once: BroadcastExited).
lldb::StateType HandOverOnceSettled(lldb::SBListener& connecting, lldb::SBListener sessionListener,
                                    lldb::SBProcess& connected) {
    lldb::StateType settled = WaitUntilSettled(connecting, connected);
    sessionListener.StartListeningForEvents(connected.GetBroadcaster(), kProcessEvents);
    connecting.StopListeningForEvents(connected.GetBroadcaster(), kProcessEvents);
    lldb::SBEvent late;
    while (connecting.GetNextEventForBroadcaster(connected.GetBroadcaster(), late)) {
        const lldb::StateType state = lldb::SBProcess::GetStateFromEvent(late);
        if (lldb::SBProcess::EventIsProcessEvent(late) &&
            (state == lldb::eStateExited || state == lldb::eStateDetached)) {
            settled = state;
        }
    }
    return settled;
}

}  // namespace

bool DebugSession::RefuseDescriptorUrl(const std::string& url, std::string& error) {
    if (!NamesOwnDescriptor(url)) {
        return false;
    }
    error =
        "fd:// URLs are refused: Palindor passes a descriptor to LLDB only when it has "
        "received it for a remote launch or attach";
    return true;
}

bool DebugSession::ConnectProcess(const std::string& url, const std::string& plugin,
                                  std::string& error) {
    if (RefuseDescriptorUrl(url, error) || !InitializeBroadcasting(error)) {
        return false;
    }
    lldb::SBTarget currentTarget = CurrentTarget();
    if (RefuseWhileDebugged(currentTarget, error)) {
        return false;
    }
    StartingProcess starting(*this, currentTarget);
    // LLDB finishes a process connection on its own threads and reports the stop it ends in as
    // an event. Resuming while the listening loop takes that event off crashes LLDB now and
    // then. So the connection's events go to a listener of their own until it has settled;
    // then the session's listener takes over the process.
    lldb::SBListener connecting(kConnectingListenerName);
    lldb::SBError lldbError;
    lldb::SBProcess connected = currentTarget.ConnectRemote(
        connecting, url.c_str(), plugin.empty() ? nullptr : plugin.c_str(), lldbError);
    // A connection that failed has no process to resume or report.
    if (!check_lldb_error(lldbError, error)) {
        return false;
    }
    if (!connected.IsValid()) {
        return true;
    }
    ReplaceProcess(connected);
    const lldb::StateType settled = HandOverOnceSettled(connecting, CurrentListener(), connected);
    // A server without a program stays connected and reports nothing: a launch or attach
    // through it follows.
    if (!HasProgram(connected)) {
        return true;
    }
    switch (settled) {
        case lldb::eStateExited:
            // Its exit event went to the connection's listener, so it is reported here.
            InvalidateEvaluatedValues();
            BroadcastExited(connected);
            break;
        case lldb::eStateDetached:
            InvalidateEvaluatedValues();
            break;
        default:
            TryToContinueOrStop(connected);
            break;
    }
    return true;
}

bool DebugSession::ConnectToRemoteTarget(unsigned long long /*pid*/,
                                         const std::string& fd_passing_socket, std::string& error) {
    if (!InitializeBroadcasting(error)) {
        return false;
    }
    lldb::SBTarget currentTarget = CurrentTarget();
    if (RefuseWhileDebugged(currentTarget, error)) {
        return false;
    }
    const int descriptor = receive_passed_descriptor(fd_passing_socket, error);
    if (descriptor < 0) {
        return false;
    }
    // Only the connected state of this connection may end the wait below.
    std::future<lldb::SBEvent> connected;
    {
        std::lock_guard<std::mutex> lock(connectedPromiseMutex);
        connectedPromise = std::promise<lldb::SBEvent>();
        connected = connectedPromise.get_future();
    }
    // An interruption before the arming released the previous promise only.
    if (interrupted) {
        close(descriptor);
        return false;
    }
    char url[32];
    std::snprintf(url, sizeof(url), "fd://%u", static_cast<unsigned>(descriptor));
    lldb::SBListener currentListener = CurrentListener();
    lldb::SBError lldbError;
    // The passed connection always leads to a gdb-remote debug server. Left to choose, LLDB
    // finds no process plug-in for a target whose executable is position-independent.
    currentTarget.ConnectRemote(currentListener, url, kDebugServerPlugin, lldbError);
    if (!check_lldb_error(lldbError, error)) {
        // LLDB keeps no hold of a descriptor whose connection failed.
        close(descriptor);
        return false;
    }
    const bool arrived = connected.wait_for(kConnectTimeout) == std::future_status::ready;
    // The session is ending: the wait was released, not satisfied.
    if (interrupted) {
        return false;
    }
    if (!arrived) {
        // The launch or attach still goes ahead; this text shows only if it fails silently.
        error = "Connection timed out";
    }
    return true;
}

lldb::SBListener DebugSession::ListenerForStartOn(lldb::SBTarget& starting) const {
    if (starting.GetProcess().GetState() == lldb::eStateConnected) {
        return lldb::SBListener();
    }
    return CurrentListener();
}

bool DebugSession::IsProcessValid(const lldb::SBProcess& created, lldb::SBError& lldbError,
                                  std::string& error, const std::string& default_message) {
    if (created.IsValid() && lldbError.Success()) {
        return true;
    }
    if (!lldbError.Fail()) {
        error = default_message;
    } else {
        TakeErrorText(lldbError, error);
    }
    return false;
}

}  // namespace vexlora
