/*
 * Passes the command interpreter's prompt changes, asynchronous output and readiness for input on
 * to the session's delegate, and does nothing when there is none. Interpreter events arrive
 * through HandleInterpreterEvent, while readiness comes from the input reader's callback.
 */
#include "DebugSession.h"
#include "LLDBResults.h"

namespace vexlora {

void DebugSession::HandleInterpreterEvent(const lldb::SBEvent& event) {
    const char* text = lldb::SBEvent::GetCStringFromEvent(event);
    switch (event.GetType()) {
        case lldb::SBCommandInterpreter::eBroadcastBitResetPrompt:
            if (delegate != nullptr) {
                delegate->SendChangePrompt(TextOrEmpty(text));
            }
            break;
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

// A static function has no session of its own, so the session pointer must be the DebugSession
// given as the callback's context; it is cast back unchecked.
size_t DebugSession::InputReaderCallback(void* session, lldb::SBInputReader* /*reader*/,
                                         lldb::InputReaderAction action, const char* /*bytes*/,
                                         size_t length) {
    auto* self = static_cast<DebugSession*>(session);
    switch (action) {
        case lldb::eInputReaderActivate:
        case lldb::eInputReaderReactivate:
            self->BroadcastReadyForCommand(true);
            break;
        case lldb::eInputReaderDeactivate:
            self->BroadcastReadyForCommand(false);
            break;
        default:
            break;
    }
    // The bytes are not looked at; their full length is returned whatever the action.
    return length;
}

void DebugSession::BroadcastReadyForCommand(bool ready) {
    if (delegate != nullptr) {
        delegate->SendReadyForCommands(ready);
    }
}

}  // namespace vexlora
