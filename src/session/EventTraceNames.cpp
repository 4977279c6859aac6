/*
 * Maps LLDB states, event sources, event bits and input targets to fixed texts for trace lines.
 * States index a table directly, while event types first pick the table of their source and then
 * the position of their single set bit. The results are string literals, so a caller may keep the
 * pointers and must not free them. A value outside the tables gives a fallback text and not a null
 * pointer.
 */
#include "EventTraceNames.h"

namespace vexlora {

namespace {

constexpr const char* kUnknownEventType = "UNKNOWN_EVENT_TYPE";

// The name of `type` in a table of the five event bits, when `type` is exactly one of them.
const char* EventBitName(const char* const (&names)[5], uint32_t type) {
    for (int index = 0; index < 5; ++index) {
        // Comparing with the whole value refuses combined bits: type 4 equals 1 << 2 and gives
        // names[2], while 3 matches no single bit and falls through to the unknown name.
        if (type == (1u << index)) {
            return names[index];
        }
    }
    return kUnknownEventType;
}

}  // namespace

const char* StateTraceName(lldb::StateType state) {
    // The order must follow the numbers of lldb::StateType, which start at 0 for eStateInvalid;
    // eStateStopped is 5 and so picks the sixth entry.
    static const char* const names[] = {
        "StateType::eStateInvalid",   "StateType::eStateUnloaded",  "StateType::eStateConnected",
        "StateType::eStateAttaching", "StateType::eStateLaunching", "StateType::eStateStopped",
        "StateType::eStateRunning",   "StateType::eStateStepping",  "StateType::eStateCrashed",
        "StateType::eStateDetached",  "StateType::eStateExited",    "StateType::eStateSuspended"};
    const auto index = static_cast<unsigned>(state);
    // As an unsigned number a negative state becomes very large, so this one comparison guards
    // both ends of the table.
    return index < sizeof(names) / sizeof(names[0]) ? names[index] : "INVALID_STATE_VALUE";
}

const char* EventSourceTraceName(EventSource source) {
    switch (source) {
        case EventSource::Process:
            return "PROCESS_EVENT";
        case EventSource::Interpreter:
            return "INTERPRETER_EVENT";
        case EventSource::Target:
            return "TARGET_EVENT";
        case EventSource::Thread:
            return "THREAD_EVENT";
        // Leaves the switch for the fallback below, which also serves a number that is no
        // enumerator.
        case EventSource::Unknown:
            break;
    }
    return "UNKNOWN_EVENT_TARGET";
}

const char* EventTypeTraceName(EventSource source, uint32_t type) {
    // In this table and the three below, the entry at position n names the bit 1 << n of that
    // broadcaster, so entries must not be reordered. EventBitName accepts arrays of exactly five
    // names; another length does not compile.
    static const char* const processNames[] = {"eBroadcastBitStateChanged",
                                               "eBroadcastBitInterrupt", "eBroadcastBitSTDOUT",
                                               "eBroadcastBitSTDERR", "eBroadcastBitProfileData"};
    static const char* const interpreterNames[] = {
        "eBroadcastBitThreadShouldExit", "eBroadcastBitResetPrompt",
        "eBroadcastBitQuitCommandReceived", "eBroadcastBitAsynchronousOutputData",
        "eBroadcastBitAsynchronousErrorData"};
    static const char* const targetNames[] = {
        "eBroadcastBitBreakpointChanged", "eBroadcastBitModulesLoaded",
        "eBroadcastBitModulesUnloaded", "eBroadcastBitWatchpointChanged",
        "eBroadcastBitSymbolsLoaded"};
    static const char* const threadNames[] = {
        "eBroadcastBitStackChanged", "eBroadcastBitThreadSuspended", "eBroadcastBitThreadResumed",
        "eBroadcastBitSelectedFrameChanged", "eBroadcastBitThreadSelected"};
    switch (source) {
        case EventSource::Process:
            return EventBitName(processNames, type);
        case EventSource::Interpreter:
            return EventBitName(interpreterNames, type);
        case EventSource::Target:
            return EventBitName(targetNames, type);
        case EventSource::Thread:
            return EventBitName(threadNames, type);
        case EventSource::Unknown:
            break;
    }
    return kUnknownEventType;
}

const char* DispatchTargetName(DispatchTarget target) {
    switch (target) {
        case DispatchTargetProcess:
            return "DispatchTargetProcess";
        case DispatchTargetDebugger:
            return "DispatchTargetDebugger";
    }
    return "UNKNOWN_TARGET";
}

}  // namespace vexlora
