/*
 * Routes LLDB process events to the delegate: program output in small chunks, and state changes as
 * running, interrupted and exited notices. Output is taken out of LLDB only while the delegate has
 * room; otherwise it stays in LLDB's buffer and a retry is queued on the event worker. The flag
 * for deferred output links the two paths: while it is set, new output events are skipped, and an
 * exit first drains what is left. State events of a process other than the reported one only
 * fulfil a pending connect or are logged.
 */
#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include <glog/logging.h>

#include "Conversions.h"
#include "DebugSession.h"
#include "EventTraceNames.h"

namespace vexlora {

namespace {

constexpr size_t kOutputChunkSize = 1024;
// One read takes up to 1 MiB, which then leaves as at most 1024 chunks.
constexpr size_t kOutputReadSize = 1024 * kOutputChunkSize;
constexpr uint32_t kOutputStreams =
    lldb::SBProcess::eBroadcastBitSTDOUT | lldb::SBProcess::eBroadcastBitSTDERR;
constexpr std::chrono::milliseconds kOutputRetryWait(100);

}  // namespace

void DebugSession::HandleProcessEvent(const lldb::SBEvent& event) {
    const uint32_t type = event.GetType();
    if (type & lldb::SBProcess::eBroadcastBitStateChanged) {
        if (IsReportedProcess(lldb::SBProcess::GetProcessFromEvent(event))) {
            HandleProcessState(event);
        } else {
            HandleQuietProcessState(event);
        }
        return;
    }
    // Output of every program is forwarded. Output left with LLDB is forwarded by the queued retry
    // first, so it keeps its place.
    if ((type & kOutputStreams) == 0 || outputDeferred) {
        return;
    }
    lldb::SBProcess process = lldb::SBProcess::GetProcessFromEvent(event);
    if (!ForwardProcessOutput(process, type)) {
        DeferProcessOutput(process);
    }
}

// Returns false when the delegate has no room, with the unread output still in LLDB; true once
// each requested stream has been read empty. Without a delegate the output is read and dropped.
bool DebugSession::ForwardProcessOutput(lldb::SBProcess& process, uint32_t streams) {
    // Large reads: LLDB moves what stays in its buffer to the front after every read.
    static thread_local std::vector<char> buffer(kOutputReadSize);
    const auto forward = [&](size_t (lldb::SBProcess::*read)(char*, size_t) const,
                             OutputType type) {
        for (;;) {
            // Room is checked before the read because a read removes the bytes from LLDB: what has
            // been read must be sent.
            if (delegate != nullptr && !delegate->WaitForOutputRoom(std::chrono::milliseconds(0))) {
                return false;
            }
            const size_t length = (process.*read)(buffer.data(), buffer.size());
            if (length == 0) {
                return true;
            }
            // The chunks of one read leave in one write.
            DebugSessionDelegate* const run = delegate;
            // The local pointer makes the end of the run go to the same delegate as its beginning.
            if (run != nullptr) run->BeginBroadcastRun();
            // A read of 2500 bytes goes out as chunks of 1024, 1024 and 452.
            for (size_t offset = 0; offset < length; offset += kOutputChunkSize) {
                BroadcastProcessOutput(buffer.data() + offset,
                                       std::min(kOutputChunkSize, length - offset), type);
            }
            if (run != nullptr) run->EndBroadcastRun();
        }
    };
    // If stderr stops for lack of room, the && leaves stdout unread as well, and the caller defers
    // both.
    return (!(streams & lldb::SBProcess::eBroadcastBitSTDERR) ||
            forward(&lldb::SBProcess::GetSTDERR, OutputTypeStderr)) &&
           (!(streams & lldb::SBProcess::eBroadcastBitSTDOUT) ||
            forward(&lldb::SBProcess::GetSTDOUT, OutputTypeStdout));
}

void DebugSession::DeferProcessOutput(const lldb::SBProcess& process) {
    outputDeferred = true;
    deferredOutputProcess = process;
    eventWorker->submit([this] {
        if (!outputDeferred || terminated) {
            return;
        }
        // Waiting here a little, not in a loop, lets the events queued meanwhile be handled.
        if (delegate != nullptr && !delegate->WaitForOutputRoom(kOutputRetryWait)) {
            DeferProcessOutput(deferredOutputProcess);
            return;
        }
        outputDeferred = false;
        // The retry asks for both streams, since the events skipped during the deferral did not
        // record which one they announced. The flag is cleared before this call, and deferring
        // again sets it anew.
        if (!ForwardProcessOutput(deferredOutputProcess, kOutputStreams)) {
            DeferProcessOutput(deferredOutputProcess);
        }
    });
}

// Drops carriage returns byte by byte, so "a\r\nb" becomes "a\nb" even when a chunk boundary
// splits the pair.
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
    InvalidateEvaluatedValues();
    if (eventRestarted) {
        // A stop that LLDB resumed by itself is not reported. The flag also swallows the next
        // running event, whose exchange resets it, so the delegate sees neither.
        restarted = true;
        return;
    }
    switch (state) {
        case lldb::eStateConnected:
            FulfilConnected(event);
            break;
        case lldb::eStateStopped:
        case lldb::eStateCrashed:
            HandleStoppedEvent(lldb::SBProcess::GetProcessFromEvent(event));
            break;
        case lldb::eStateRunning:
            if (!restarted.exchange(false) && delegate != nullptr) {
                delegate->SendProcessRunning();
            }
            break;
        case lldb::eStateExited: {
            lldb::SBProcess exited = lldb::SBProcess::GetProcessFromEvent(event);
            // The output still waiting in LLDB goes out before the exit.
            while (outputDeferred && !terminated) {
                if (ForwardProcessOutput(deferredOutputProcess, kOutputStreams)) {
                    // Clearing the flag turns the retry still queued on the worker into a no-op.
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

void DebugSession::HandleQuietProcessState(const lldb::SBEvent& event) {
    const lldb::StateType state = lldb::SBProcess::GetStateFromEvent(event);
    if (state == lldb::eStateConnected) {
        FulfilConnected(event);
    } else if (state == lldb::eStateExited) {
        lldb::SBProcess exited = lldb::SBProcess::GetProcessFromEvent(event);
        VLOG(1) << "A program that is no longer the current one exited: pid "
                << exited.GetProcessID() << ", status " << exited.GetExitStatus();
    }
}

// Setting a promise twice throws, hence the catch; the mutex guards the promise itself.
void DebugSession::FulfilConnected(const lldb::SBEvent& event) {
    std::lock_guard<std::mutex> lock(connectedPromiseMutex);
    try {
        connectedPromise.set_value(event);
    } catch (const std::future_error&) {
        // Already fulfilled for this connect: a further connected state changes nothing.
    }
}

// Picks the thread to show and selects it in LLDB. The first thread at a breakpoint with a
// positive id wins at once; otherwise the last thread with another reason, then the first at an
// internal breakpoint, then thread 0.
void DebugSession::HandleStoppedEvent(lldb::SBProcess stopped) {
    lldb::SBThread chosen;
    const uint32_t count = stopped.GetNumThreads();
    for (uint32_t index = 0; index < count; ++index) {
        lldb::SBThread thread = stopped.GetThreadAtIndex(index);
        const lldb::StopReason reason = thread.GetStopReason();
        // The reasons below trace are "invalid" and "none": such a thread did not cause the stop.
        if (reason < lldb::eStopReasonTrace) {
            continue;
        }
        if (reason == lldb::eStopReasonBreakpoint) {
            // LLDB numbers internal breakpoints negatively; narrowing to 32 bits first turns
            // 0xFFFFFFFF back into -1.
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
        chosen = thread;
    }
    if (!chosen.IsValid() && count > 0) {
        chosen = stopped.GetThreadAtIndex(0);
    }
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

void DebugSession::BroadcastExited(lldb::SBProcess exited) {
    // The exchange stores the id and compares the previous one in a single step, so a repeated
    // exit event of the same process is sent once. LLDB's unique id, unlike a pid, is not reused.
    if (lastExitReported.exchange(exited.GetUniqueID()) == exited.GetUniqueID()) {
        return;
    }
    const int status = exited.GetExitStatus();
    const char* description = exited.GetExitDescription();
    if (delegate != nullptr) {
        delegate->SendExited(status, description);
    }
}

}  // namespace vexlora
