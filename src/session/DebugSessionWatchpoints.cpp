/*
 * Sets a watchpoint on a stored value, found by its id, and deletes one by the id LLDB gave it.
 */
#include <string>

#include "Conversions.h"
#include "DebugSession.h"
#include "LLDBResults.h"

namespace vexlora {

int DebugSession::AddWatchpoint(int value_id, bool resolve_location, bool read, bool write,
                                const std::string& condition, std::string& error) {
    lldb::SBValue value;
    if (!StoredValue(value_id, value, error)) {
        return -1;
    }
    // The address is not used again: the lookup only turns away values that have none before LLDB
    // is asked to watch them.
    uint64_t address = 0;
    if (!GetValueLoadAddress(value, address)) {
        error = kValueHasNoAddress;
        return -1;
    }
    lldb::SBError watchError;
    lldb::SBWatchpoint watchpoint = value.Watch(resolve_location, read, write, watchError);
    // An error that is not set passes check_lldb_error, so the watchpoint itself must be valid
    // too.
    if (!check_lldb_error(watchError, error) || !watchpoint.IsValid()) {
        return -1;
    }
    if (!condition.empty()) {
        watchpoint.SetCondition(condition.c_str());
    }
    return watchpoint.GetID();
}

// LLDB gives no reason when it cannot delete a watchpoint, so a failure carries no text.
bool DebugSession::RemoveWatchpoint(int id, std::string&) {
    return CurrentTarget().DeleteWatchpoint(id);
}

}  // namespace vexlora
