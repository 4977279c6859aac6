#pragma once

#include <cstdint>

#include <lldb/API/LLDB.h>

#include "model.pb.h"

namespace vexlora {

// The broadcasters whose events the session handles, as the listening loop sorts them.
enum class EventSource { Process, Interpreter, Target, Thread, Unknown };

// The names trace lines give LLDB's states and events.

// A process state: "StateType::eStateRunning", ...; "INVALID_STATE_VALUE" for another number.
const char* StateTraceName(lldb::StateType state);
// The broadcaster of an event: "PROCESS_EVENT", ...; "UNKNOWN_EVENT_TARGET" for none of them.
const char* EventSourceTraceName(EventSource source);
// The event bit `type` of the source's broadcaster: "eBroadcastBitStateChanged", ...;
// "UNKNOWN_EVENT_TYPE" unless `type` is exactly one of its first five bits.
const char* EventTypeTraceName(EventSource source, uint32_t type);
// Where debugger input goes: "DispatchTargetProcess" or "DispatchTargetDebugger".
const char* DispatchTargetName(DispatchTarget target);

}  // namespace vexlora
