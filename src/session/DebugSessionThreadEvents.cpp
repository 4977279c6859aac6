/*
 * Reports a newly selected thread or frame to the delegate. Both kinds of event end in the same
 * SendFrameChanged message, which pairs a thread record with a frame record. HandleThreadEvent
 * must run first, since its null check covers both handlers, which dereference the delegate.
 */
#include "Conversions.h"
#include "DebugSession.h"

namespace vexlora {

namespace {

void SendFrameChanged(DebugSessionDelegate& delegate, lldb::SBThread thread, lldb::SBFrame frame) {
    LLDBThread threadRecord;
    LLDBFrame frameRecord;
    ConvertThreadLLDB2IR(thread, &threadRecord);
    ConvertFrameLLDB2IR(frame, &frameRecord);
    delegate.SendFrameChanged(threadRecord, frameRecord);
}

}  // namespace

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

// The frame is not taken from the event here: it is the one the thread has selected when the event
// is handled.
void DebugSession::HandleThreadEventThreadSelected(const lldb::SBEvent& event) {
    lldb::SBThread thread = lldb::SBThread::GetThreadFromEvent(event);
    SendFrameChanged(*delegate, thread, thread.GetSelectedFrame());
}

// Here the frame comes from the event itself.
void DebugSession::HandleThreadEventSelectedFrameChanged(const lldb::SBEvent& event) {
    SendFrameChanged(*delegate, lldb::SBThread::GetThreadFromEvent(event),
                     lldb::SBThread::GetStackFrameFromEvent(event));
}

}  // namespace vexlora
