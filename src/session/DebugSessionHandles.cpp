#include <mutex>
#include <string>

#include "DebugSession.h"
#include "LLDBResults.h"

namespace vexlora {

lldb::SBTarget DebugSession::CurrentTarget() const {
    std::lock_guard<std::mutex> lock(handlesMutex);
    return target;
}

lldb::SBProcess DebugSession::CurrentProcess() const {
    std::lock_guard<std::mutex> lock(handlesMutex);
    return process;
}

lldb::SBListener DebugSession::CurrentListener() const {
    std::lock_guard<std::mutex> lock(handlesMutex);
    return listener;
}

// The previous handle is released only after the lock is given up: releasing the last reference
// to an LLDB object may run LLDB code that must not run under the lock.
void DebugSession::ReplaceTarget(const lldb::SBTarget& newTarget) {
    lldb::SBTarget previous;
    std::lock_guard<std::mutex> lock(handlesMutex);
    previous = target;
    target = newTarget;
}

void DebugSession::ReplaceProcess(const lldb::SBProcess& newProcess) {
    lldb::SBProcess previous;
    std::lock_guard<std::mutex> lock(handlesMutex);
    previous = process;
    process = newProcess;
}

void DebugSession::ReplaceListener(const lldb::SBListener& newListener) {
    lldb::SBListener previous;
    std::lock_guard<std::mutex> lock(handlesMutex);
    previous = listener;
    listener = newListener;
}

bool DebugSession::IsReportedProcess(lldb::SBProcess candidate) const {
    lldb::SBProcess current;
    lldb::SBTarget starting;
    {
        std::lock_guard<std::mutex> lock(handlesMutex);
        current = process;
        starting = startingTarget;
    }
    const uint32_t id = candidate.GetUniqueID();
    return (current.IsValid() && current.GetUniqueID() == id) ||
           (starting.IsValid() && starting.GetProcess().GetUniqueID() == id);
}

DebugSession::StartingProcess::StartingProcess(DebugSession& owner, const lldb::SBTarget& starting)
    : session(owner) {
    std::lock_guard<std::mutex> lock(session.handlesMutex);
    session.startingTarget = starting;
}

DebugSession::StartingProcess::~StartingProcess() {
    // Declared before the lock, so that the last reference to the target goes after the lock is
    // released: releasing a target reaches into LLDB.
    lldb::SBTarget previous;
    std::lock_guard<std::mutex> lock(session.handlesMutex);
    previous = session.startingTarget;
    session.startingTarget.Clear();
}

bool DebugSession::LiveTarget(lldb::SBTarget& live, std::string& error) {
    live = CurrentTarget();
    if (live.IsValid()) {
        return true;
    }
    error = kTargetDoesNotExist;
    return false;
}

bool DebugSession::GetExistingProcess(lldb::SBProcess& existing, std::string& error) {
    existing = CurrentProcess();
    if (existing.IsValid()) {
        return true;
    }
    error = kProcessDoesNotExist;
    return false;
}

bool DebugSession::StoredValue(int id, lldb::SBValue& value, std::string& error,
                               std::shared_ptr<const ValueTypeFacts>* typeFacts) {
    value = FindValue(id, typeFacts);
    if (value.IsValid()) {
        return true;
    }
    error = kValueNotFound;
    return false;
}

}  // namespace vexlora
