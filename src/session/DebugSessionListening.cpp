#include <cstdio>
#include <cstdlib>

#include <glog/logging.h>
#include <unistd.h>

#include "DebugSession.h"
#include "EventTraceNames.h"
#include "LLDBResults.h"
#include "LogStrings.h"

namespace vexlora {

namespace {

constexpr const char* kListenerName = "com.korvanix.ProcessListener";
// Upper bound on a single wait, after which the loop looks at `terminated` again even if no event
// came.
constexpr uint32_t kWaitSeconds = 10;

// A bit has a meaning only together with its broadcaster, so each kind of source has its own mask
// and the masks must not be mixed.
constexpr uint32_t kInterpreterEvents =
    lldb::SBCommandInterpreter::eBroadcastBitResetPrompt |
    lldb::SBCommandInterpreter::eBroadcastBitQuitCommandReceived |
    lldb::SBCommandInterpreter::eBroadcastBitAsynchronousOutputData |
    lldb::SBCommandInterpreter::eBroadcastBitAsynchronousErrorData;
constexpr uint32_t kTargetEvents = lldb::SBTarget::eBroadcastBitBreakpointChanged |
                                   lldb::SBTarget::eBroadcastBitModulesLoaded |
                                   lldb::SBTarget::eBroadcastBitModulesUnloaded;
constexpr uint32_t kThreadEvents =
    lldb::SBThread::eBroadcastBitSelectedFrameChanged | lldb::SBThread::eBroadcastBitThreadSelected;

// The first broadcaster that matches decides. A process event belongs to the process that sent
// it: only processes the session launched, attached or connected report to its listener, and
// the debugger's selected target need not be theirs (the dummy target's process, or the process
// of an earlier target). The target is the session's current one.
EventSource SourceOf(lldb::SBDebugger& debugger, const lldb::SBTarget& currentTarget,
                     lldb::SBEvent& event) {
    if (!event.GetBroadcaster().IsValid()) {
        return EventSource::Unknown;
    }
    if (lldb::SBProcess::EventIsProcessEvent(event) &&
        lldb::SBProcess::GetProcessFromEvent(event).IsValid()) {
        return EventSource::Process;
    }
    if (event.BroadcasterMatchesRef(debugger.GetCommandInterpreter().GetBroadcaster())) {
        return EventSource::Interpreter;
    }
    if (event.BroadcasterMatchesRef(currentTarget.GetBroadcaster())) {
        return EventSource::Target;
    }
    // Threads are subscribed to as a class, so there is no single broadcaster to compare with; the
    // event's own type decides.
    if (lldb::SBThread::EventIsThreadEvent(event)) {
        return EventSource::Thread;
    }
    return EventSource::Unknown;
}

}  // namespace

// May be called again after the target changes: the listener is kept and the new target's
// broadcaster is added to it. Returns false, with `error` set, only when there is no valid target.
bool DebugSession::InitializeBroadcasting(std::string& error) {
    lldb::SBTarget currentTarget = CurrentTarget();
    if (!currentTarget.IsValid()) {
        error = kInvalidTarget;
        return false;
    }
    lldb::SBError readerError =
        inputReader.Initialize(debugger, InputReaderCallback, this,
                               lldb::eInputReaderGranularityByte, nullptr, nullptr, false);
    if (readerError.Fail()) {
        LOG(ERROR) << "error: " << make_log_string(readerError.GetCString());
        // On the request worker while other threads run: see the responder's exit with 16.
        google::FlushLogFiles(google::GLOG_INFO);
        _exit(17);
    }
    setbuf(stdout, nullptr);
    setbuf(stderr, nullptr);
    debugger.PushInputReader(inputReader);

    lldb::SBListener sessionListener = CurrentListener();
    // The loop runs until the session terminates, so it is submitted only by the call that creates
    // the listener.
    const bool firstSetUp = !sessionListener.IsValid();
    if (firstSetUp) {
        sessionListener = lldb::SBListener(kListenerName);
        ReplaceListener(sessionListener);
    }
    // Subscribing again to what the listener already hears changes nothing in LLDB: no event
    // arrives twice.
    sessionListener.StartListeningForEvents(debugger.GetCommandInterpreter().GetBroadcaster(),
                                            kInterpreterEvents);
    sessionListener.StartListeningForEvents(currentTarget.GetBroadcaster(), kTargetEvents);
    sessionListener.StartListeningForEventClass(debugger, lldb::SBThread::GetBroadcasterClassName(),
                                                kThreadEvents);

    // The flag says whether the debugger takes ownership of the stream: it does for stdin, but not
    // for stdout and stderr.
    debugger.SetErrorFileHandle(stderr, false);
    debugger.SetOutputFileHandle(stdout, false);
    debugger.SetInputFileHandle(stdin, true);
    if (firstSetUp) {
        StartListening();
    }
    return true;
}

void DebugSession::StartListening() {
    listenerQueue->submit([this] { ListenForEvents(); });
}

void DebugSession::ListenForEvents() {
    lldb::SBEvent event;
    while (!terminated) {
        if (!CurrentListener().WaitForEvent(kWaitSeconds, event)) {
            continue;
        }
        if (terminated) {
            return;
        }
        // Handled here unless the event worker is busy or has jobs queued: a stop reaches the IDE
        // without waking another thread.
        eventQueue->runHereOrSubmit([this, event] { HandleLLDBEvent(event); });
    }
}

void DebugSession::HandleLLDBEvent(lldb::SBEvent event) {
    const bool valid = event.IsValid();
    // The target is the one current now, not when the event arrived: an event still queued from a
    // replaced target matches nothing and is ignored as Unknown.
    const EventSource source =
        valid ? SourceOf(debugger, CurrentTarget(), event) : EventSource::Unknown;

    if (VLOG_IS_ON(1) && valid) {
        lldb::SBStream description;
        event.GetDescription(description);
        VLOG(1) << "SBEvent(type=" << EventTypeTraceName(source, event.GetType())
                << ", valid=" << valid << ", event_target=" << EventSourceTraceName(source)
                << "), event_desc: " << make_log_string(description.GetData());
    }

    switch (source) {
        case EventSource::Process:
            HandleProcessEvent(event);
            break;
        case EventSource::Interpreter:
            HandleInterpreterEvent(event);
            break;
        case EventSource::Target:
            HandleTargetEvent(event);
            break;
        case EventSource::Thread:
            HandleThreadEvent(event);
            break;
        case EventSource::Unknown:
            break;
    }
}

}  // namespace vexlora
