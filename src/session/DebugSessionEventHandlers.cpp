/*
 * Turns LLDB's process, interpreter, target and thread events into calls on the session's
 * delegate; without a delegate nothing is sent. Process output is pulled from LLDB only while the
 * delegate has room. When room runs out, outputDeferred is set and a retry queued on eventWorker
 * takes over until both streams are drained. State changes invalidate evaluated values, choose the
 * thread to show at a stop, and flush deferred output before an exit is reported. The restarted
 * flag links two events: a stop that LLDB resumed by itself sets it, and the next running state
 * clears it.
 */
#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include <glog/logging.h>

#include "Conversions.h"
#include "DebugSession.h"
#include "LLDBResults.h"
#include "LogStrings.h"

namespace vexlora {

namespace {

constexpr size_t kOutputChunkSize = 1024;
// One read can bring 1,048,576 bytes, sent as up to 1024 chunks after a single check for room.
constexpr size_t kOutputReadSize = 1024 * kOutputChunkSize;
constexpr uint32_t kOutputStreams =
    lldb::SBProcess::eBroadcastBitSTDOUT | lldb::SBProcess::eBroadcastBitSTDERR;
// Longest single wait for room. In a retry it blocks the event worker, so a larger value delays
// the events queued behind it.
constexpr std::chrono::milliseconds kOutputRetryWait(100);

// The change type's number is the index of LLDB's event bit: 2^n gives n.
BreakpointChangedEventType change_type_of(lldb::BreakpointEventType type) {
    // The whole value must match, so exactly one bit may be set: 64 is 2^6 and gives 6, while 1,
    // 4096 or a mix of bits such as 6 gives InvalidType.
    for (int index = 1; index <= 11; ++index) {
        if (static_cast<uint32_t>(type) == (1u << index)) {
            return static_cast<BreakpointChangedEventType>(index);
        }
    }
    return InvalidType;
}

// Gives one entry per module in the event, even for a module without path text, so the size equals
// the event's module count.
std::vector<std::string> module_paths_from_event(const lldb::SBEvent& event) {
    std::vector<std::string> paths;
    const uint32_t count = lldb::SBTarget::GetNumModulesFromEvent(event);
    for (uint32_t index = 0; index < count; ++index) {
        lldb::SBModule module = lldb::SBTarget::GetModuleAtIndexFromEvent(index, event);
        lldb::SBStream path;
        path.Clear();
        module.GetFileSpec().GetDescription(path);
        paths.emplace_back(TextOrEmpty(path.GetData()));
    }
    return paths;
}

// Converts just the locations the event carries, which may be fewer than the breakpoint has;
// breakpoint_from_event takes them all.
std::vector<LLDBBreakpointLocation> locations_from_event(const lldb::SBEvent& event) {
    std::vector<LLDBBreakpointLocation> locations;
    const uint32_t count = lldb::SBBreakpoint::GetNumBreakpointLocationsFromEvent(event);
    for (uint32_t index = 0; index < count; ++index) {
        LLDBBreakpointLocation record;
        ConvertBreakpointLocationLLDB2IR(
            lldb::SBBreakpoint::GetBreakpointLocationAtIndexFromEvent(event, index), &record);
        locations.push_back(std::move(record));
    }
    return locations;
}

// The event's breakpoint with all its current locations; false when the breakpoint is not valid.
bool breakpoint_from_event(const lldb::SBEvent& event, LLDBBreakpoint& record,
                           std::vector<LLDBBreakpointLocation>& locations) {
    lldb::SBBreakpoint breakpoint = lldb::SBBreakpoint::GetBreakpointFromEvent(event);
    // Both outputs stay as they were in this case, so callers must test the result before sending
    // them.
    if (!breakpoint.IsValid()) {
        return false;
    }
    ConvertBreakpointLLDB2IR(breakpoint, &record);
    ConvertBreakpointLocationsLLDB2IR(breakpoint, &locations);
    return true;
}

// Takes the delegate by reference, so null must be ruled out beforehand; HandleThreadEvent does so
// for both handlers that end here.
void send_frame_changed(DebugSessionDelegate& delegate, lldb::SBThread thread,
                        lldb::SBFrame frame) {
    LLDBThread threadRecord;
    LLDBFrame frameRecord;
    ConvertThreadLLDB2IR(thread, &threadRecord);
    ConvertFrameLLDB2IR(frame, &frameRecord);
    delegate.SendFrameChanged(threadRecord, frameRecord);
}

}  // namespace

// Looks the name up by the state's number, so the table must keep the order of LLDB's enumeration:
// eStateStopped is 5 and finds the sixth entry. The cast to unsigned makes a negative number
// large, so it fails the bound check too.
const char* DebugSession::StateTraceName(lldb::StateType state) {
    static const char* const names[] = {
        "StateType::eStateInvalid",  "StateType::eStateUnloaded", "StateType::eStateConnected",
        "StateType::eStateAttaching", "StateType::eStateLaunching", "StateType::eStateStopped",
        "StateType::eStateRunning",  "StateType::eStateStepping", "StateType::eStateCrashed",
        "StateType::eStateDetached", "StateType::eStateExited",   "StateType::eStateSuspended"};
    const auto index = static_cast<unsigned>(state);
    return index < sizeof(names) / sizeof(names[0]) ? names[index] : "INVALID_STATE_VALUE";
}

// An event with the state bit is handled as a state change alone. An output event is only a
// signal, since the text is read from the process; skipping one loses nothing while a retry that
// drains both streams is queued.
void DebugSession::HandleProcessEvent(const lldb::SBEvent& event) {
    const uint32_t type = event.GetType();
    if (type & lldb::SBProcess::eBroadcastBitStateChanged) {
        HandleProcessState(event);
        return;
    }
    // Output left with LLDB is forwarded by the queued retry first, so it keeps its place.
    if ((type & kOutputStreams) == 0 || outputDeferred) {
        return;
    }
    lldb::SBProcess process = lldb::SBProcess::GetProcessFromEvent(event);
    if (!ForwardProcessOutput(process, type)) {
        DeferProcessOutput(process);
    }
}

// Returns true once the requested streams are drained, false as soon as the delegate has no room.
// Stderr goes first, and the && keeps stdout from being tried while stderr is held up.
bool DebugSession::ForwardProcessOutput(lldb::SBProcess& process, uint32_t streams) {
    // Large reads: LLDB moves what stays in its buffer to the front after every read.
    static thread_local std::vector<char> buffer(kOutputReadSize);
    const auto forward = [&](size_t (lldb::SBProcess::*read)(char*, size_t) const,
                             OutputType type) {
        for (;;) {
            // Room is checked before the read because a read takes the bytes out of LLDB, and
            // after a refusal they would have nowhere to stay. The zero wait makes this a poll.
            // With no delegate the loop still drains LLDB, and BroadcastProcessOutput drops the
            // text.
            if (delegate != nullptr && !delegate->WaitForOutputRoom(std::chrono::milliseconds(0))) {
                return false;
            }
            const size_t length = (process.*read)(buffer.data(), buffer.size());
            if (length == 0) {
                return true;
            }
            // A read of 2500 bytes goes out as chunks of 1024, 1024 and 452.
            for (size_t offset = 0; offset < length; offset += kOutputChunkSize) {
                BroadcastProcessOutput(buffer.data() + offset,
                                       std::min(kOutputChunkSize, length - offset), type);
            }
        }
    };
    return (!(streams & lldb::SBProcess::eBroadcastBitSTDERR) ||
            forward(&lldb::SBProcess::GetSTDERR, OutputTypeStderr)) &&
           (!(streams & lldb::SBProcess::eBroadcastBitSTDOUT) ||
            forward(&lldb::SBProcess::GetSTDOUT, OutputTypeStdout));
}

// Hands output over to a queued task, which requeues itself through this method until LLDB is
// drained. The task captures this, so the session must outlive whatever is left in the worker's
// queue.
void DebugSession::DeferProcessOutput(const lldb::SBProcess& process) {
    outputDeferred = true;
    deferredOutputProcess = process;
    eventWorker->submit([this] {
        // The flag may be down by now because the exit handling drained the output itself.
        // Termination ends the chain of retries.
        if (!outputDeferred || terminated) {
            return;
        }
        // Waiting here a little, not in a loop, lets the events queued meanwhile be handled.
        if (delegate != nullptr && !delegate->WaitForOutputRoom(kOutputRetryWait)) {
            DeferProcessOutput(deferredOutputProcess);
            return;
        }
        // Lowered before forwarding, since DeferProcessOutput raises it again if room runs out
        // midway. Both streams are read because events for either one were skipped meanwhile.
        outputDeferred = false;
        if (!ForwardProcessOutput(deferredOutputProcess, kOutputStreams)) {
            DeferProcessOutput(deferredOutputProcess);
        }
    });
}

// Drops every carriage return, not just those before a line feed, so a "\r\n" split between two
// chunks still comes out as "\n". The length sent is the one after removal: "ab\r\n" goes out as 3
// bytes.
void DebugSession::BroadcastProcessOutput(char* data, size_t length, OutputType type) {
    std::string text(data, length);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (delegate != nullptr) {
        delegate->SendProcessOutput(text.data(), text.size(), type);
    }
}

void DebugSession::HandleProcessState(const lldb::SBEvent& event) {
    const bool eventRestarted = lldb::SBProcess::GetRestartedFromEvent(event);
    const lldb::StateType state = lldb::SBProcess::GetStateFromEvent(event);
    VLOG(1) << "HandleProcessState: " << StateTraceName(state)
            << (eventRestarted ? " restarted = true" : "");
    // Done ahead of every branch, so a stop that LLDB resumed by itself invalidates them too: the
    // program has run since they were read.
    InvalidateEvaluatedValues();
    // No stop is reported for a process that is already running again, and the flag silences the
    // running state that follows.
    if (eventRestarted) {
        restarted = true;
        return;
    }
    switch (state) {
        case lldb::eStateConnected: {
            std::lock_guard<std::mutex> lock(connectedPromiseMutex);
            try {
                connectedPromise.set_value(event);
            } catch (const std::future_error&) {
                // Already fulfilled for this connect: a further connected state changes nothing.
            }
            break;
        }
        case lldb::eStateStopped:
        case lldb::eStateCrashed:
            HandleStoppedEvent(lldb::SBProcess::GetProcessFromEvent(event));
            break;
        case lldb::eStateRunning:
            // The exchange reads and clears the mark in one step: the first running state after an
            // automatic restart is swallowed, the next one is reported.
            if (!restarted.exchange(false) && delegate != nullptr) {
                delegate->SendProcessRunning();
            }
            break;
        case lldb::eStateExited: {
            lldb::SBProcess exited = lldb::SBProcess::GetProcessFromEvent(event);
            // The output still waiting in LLDB goes out before the exit.
            while (outputDeferred && !terminated) {
                if (ForwardProcessOutput(deferredOutputProcess, kOutputStreams)) {
                    outputDeferred = false;
                } else if (delegate != nullptr) {
                    delegate->WaitForOutputRoom(kOutputRetryWait);
                }
            }
            BroadcastExited(exited);
            break;
        }
        default:
            break;
    }
}

// Chooses the thread to show. The first thread at a breakpoint with a positive ID wins at once;
// failing that, the last thread with another real stop reason, then the first at an internal
// breakpoint, then thread 0. With an internal breakpoint, a signal and a user breakpoint on
// threads 0, 1 and 2, thread 2 is chosen; without the last, thread 1.
void DebugSession::HandleStoppedEvent(lldb::SBProcess stopped) {
    lldb::SBThread chosen;
    const uint32_t count = stopped.GetNumThreads();
    for (uint32_t index = 0; index < count; ++index) {
        lldb::SBThread thread = stopped.GetThreadAtIndex(index);
        const lldb::StopReason reason = thread.GetStopReason();
        // The reasons numbered below eStopReasonTrace are "invalid" and "none": such a thread did
        // not cause the stop.
        if (reason < lldb::eStopReasonTrace) {
            continue;
        }
        if (reason == lldb::eStopReasonBreakpoint) {
            // LLDB numbers internal breakpoints negatively, but the stop data is unsigned 64-bit.
            // Narrowing to 32 bits first restores the sign: 0xFFFFFFFF becomes -1 instead of
            // 4294967295.
            const auto breakpointId =
                static_cast<int32_t>(static_cast<uint32_t>(thread.GetStopReasonDataAtIndex(0)));
            if (breakpointId > 0) {
                chosen = thread;
                break;
            }
            // An internal breakpoint is shown only when nothing better turns up.
            if (!chosen.IsValid()) {
                chosen = thread;
            }
            continue;
        }
        // No break here: a later thread may still be at a user breakpoint, which takes precedence.
        chosen = thread;
    }
    if (!chosen.IsValid() && count > 0) {
        chosen = stopped.GetThreadAtIndex(0);
    }
    // Makes LLDB's own selection agree with the thread reported below.
    if (chosen.IsValid()) {
        stopped.SetSelectedThread(chosen);
    }
    if (delegate != nullptr) {
        LLDBThread threadRecord;
        LLDBFrame frameRecord;
        ConvertThreadLLDB2IR(chosen, &threadRecord);
        ConvertFrameLLDB2IR(chosen.GetSelectedFrame(), &frameRecord);
        delegate->SendProcessInterrupted(threadRecord, frameRecord);
    }
}

// Reports each exit once: the exchange stores this process's unique ID and returns the previous
// one, so a repeated call for the same process stops here.
void DebugSession::BroadcastExited(lldb::SBProcess exited) {
    if (lastExitReported.exchange(exited.GetUniqueID()) == exited.GetUniqueID()) {
        return;
    }
    const int status = exited.GetExitStatus();
    const char* description = exited.GetExitDescription();
    if (delegate != nullptr) {
        delegate->SendExited(status, description);
    }
}

// A process that refuses to continue is still stopped, so it is reported as a stop; the error text
// goes only to the log.
void DebugSession::TryToContinueOrStop(lldb::SBProcess resumed) {
    lldb::SBError lldbError = resumed.Continue();
    if (!lldbError.Success()) {
        LOG(WARNING) << make_log_string(lldbError.GetCString());
        HandleStoppedEvent(resumed);
    }
}

void DebugSession::HandleInterpreterEvent(const lldb::SBEvent& event) {
    const char* text = lldb::SBEvent::GetCStringFromEvent(event);
    switch (event.GetType()) {
        case lldb::SBCommandInterpreter::eBroadcastBitResetPrompt:
            if (delegate != nullptr) {
                delegate->SendChangePrompt(TextOrEmpty(text));
            }
            break;
        // Output and error text share one delegate message, so the receiver cannot tell them
        // apart.
        case lldb::SBCommandInterpreter::eBroadcastBitAsynchronousOutputData:
        case lldb::SBCommandInterpreter::eBroadcastBitAsynchronousErrorData:
            BroadcastInterpreterOutput(text);
            break;
        default:
            break;
    }
}

void DebugSession::BroadcastInterpreterOutput(const char* text) {
    if (delegate != nullptr) {
        delegate->SendCommandsInterpreterMessage(TextOrEmpty(text));
    }
}

void DebugSession::HandleTargetEventModulesLoaded(const lldb::SBEvent& event) {
    if (delegate != nullptr) {
        delegate->SendModulesLoaded(module_paths_from_event(event));
    }
}

void DebugSession::HandleTargetEventModulesUnloaded(const lldb::SBEvent& event) {
    if (delegate != nullptr) {
        delegate->SendModulesUnloaded(module_paths_from_event(event));
    }
}

// The null check here also covers the handlers below, which use the delegate unchecked and so must
// be reached through this method.
void DebugSession::HandleTargetEventBreakpointChanged(const lldb::SBEvent& event) {
    if (delegate == nullptr) {
        return;
    }
    switch (lldb::SBBreakpoint::GetBreakpointEventTypeFromEvent(event)) {
        case lldb::eBreakpointEventTypeAdded:
            HandleTargetEventBreakpointAdded(event);
            break;
        case lldb::eBreakpointEventTypeRemoved:
            HandleTargetEventBreakpointRemoved(event);
            break;
        case lldb::eBreakpointEventTypeLocationsAdded:
            HandleTargetEventBreakpointLocationsAdded(event);
            break;
        case lldb::eBreakpointEventTypeLocationsRemoved:
            HandleTargetEventBreakpointLocationsRemoved(event);
            break;
        case lldb::eBreakpointEventTypeLocationsResolved:
            HandleTargetEventBreakpointLocationsResolved(event);
            break;
        // These six kinds share one message carrying the full record; the change type sent with it
        // tells them apart.
        case lldb::eBreakpointEventTypeEnabled:
        case lldb::eBreakpointEventTypeDisabled:
        case lldb::eBreakpointEventTypeCommandChanged:
        case lldb::eBreakpointEventTypeConditionChanged:
        case lldb::eBreakpointEventTypeIgnoreChanged:
        case lldb::eBreakpointEventTypeThreadChanged:
            HandleTargetEventBreakpointStateChanged(event);
            break;
        default:
            break;
    }
}

void DebugSession::HandleTargetEventBreakpointAdded(const lldb::SBEvent& event) {
    LLDBBreakpoint record;
    std::vector<LLDBBreakpointLocation> locations;
    if (breakpoint_from_event(event, record, locations)) {
        delegate->SendBreakpointAdded(record, locations);
    }
}

void DebugSession::HandleTargetEventBreakpointRemoved(const lldb::SBEvent& event) {
    // The ID alone is sent, with no record or locations.
    delegate->SendBreakpointRemoved(lldb::SBBreakpoint::GetBreakpointFromEvent(event).GetID());
}

void DebugSession::HandleTargetEventBreakpointLocationsAdded(const lldb::SBEvent& event) {
    lldb::SBBreakpoint breakpoint = lldb::SBBreakpoint::GetBreakpointFromEvent(event);
    if (breakpoint.IsValid()) {
        delegate->SendBreakpointLocationsAdded(breakpoint.GetID(), locations_from_event(event));
    }
}

void DebugSession::HandleTargetEventBreakpointLocationsRemoved(const lldb::SBEvent& event) {
    lldb::SBBreakpoint breakpoint = lldb::SBBreakpoint::GetBreakpointFromEvent(event);
    if (!breakpoint.IsValid()) {
        return;
    }
    // IDs are enough for locations that are going away, so no records are converted.
    std::vector<int> locationIds;
    const uint32_t count = lldb::SBBreakpoint::GetNumBreakpointLocationsFromEvent(event);
    for (uint32_t index = 0; index < count; ++index) {
        locationIds.push_back(
            lldb::SBBreakpoint::GetBreakpointLocationAtIndexFromEvent(event, index).GetID());
    }
    delegate->SendBreakpointLocationsRemoved(breakpoint.GetID(), locationIds);
}

void DebugSession::HandleTargetEventBreakpointLocationsResolved(const lldb::SBEvent& event) {
    lldb::SBBreakpoint breakpoint = lldb::SBBreakpoint::GetBreakpointFromEvent(event);
    if (breakpoint.IsValid()) {
        delegate->SendBreakpointLocationsResolved(breakpoint.GetID(),
                                                  locations_from_event(event));
    }
}

void DebugSession::HandleTargetEventBreakpointStateChanged(const lldb::SBEvent& event) {
    LLDBBreakpoint record;
    std::vector<LLDBBreakpointLocation> locations;
    if (breakpoint_from_event(event, record, locations)) {
        // The six kinds routed here are bits 6 to 11, so each gets its own number: disabled is 2^7
        // and gives 7.
        delegate->SendBreakpointChanged(
            change_type_of(lldb::SBBreakpoint::GetBreakpointEventTypeFromEvent(event)), record,
            locations);
    }
}

// Checks the delegate for both handlers below, which dereference it directly.
void DebugSession::HandleThreadEvent(const lldb::SBEvent& event) {
    if (delegate == nullptr) {
        return;
    }
    switch (event.GetType()) {
        case lldb::SBThread::eBroadcastBitThreadSelected:
            HandleThreadEventThreadSelected(event);
            break;
        case lldb::SBThread::eBroadcastBitSelectedFrameChanged:
            HandleThreadEventSelectedFrameChanged(event);
            break;
        default:
            break;
    }
}

void DebugSession::HandleThreadEventThreadSelected(const lldb::SBEvent& event) {
    // This event is about the thread, so the frame is the one currently selected in it; a frame
    // change instead takes the frame from the event.
    lldb::SBThread thread = lldb::SBThread::GetThreadFromEvent(event);
    send_frame_changed(*delegate, thread, thread.GetSelectedFrame());
}

void DebugSession::HandleThreadEventSelectedFrameChanged(const lldb::SBEvent& event) {
    send_frame_changed(*delegate, lldb::SBThread::GetThreadFromEvent(event),
                       lldb::SBThread::GetStackFrameFromEvent(event));
}

}  // namespace vexlora
