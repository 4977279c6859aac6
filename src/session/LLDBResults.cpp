#include "LLDBResults.h"

#include "DebugSession.h"

namespace vexlora {

bool check_lldb_error(const lldb::SBError& lldbError, std::string& error) {
    if (lldbError.IsValid() && lldbError.Fail()) {
        TakeErrorText(lldbError, error);
        return false;
    }
    return true;
}

void TakeErrorText(const lldb::SBError& lldbError, std::string& error) {
    if (const char* text = lldbError.GetCString()) {
        error = text;
    }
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

}  // namespace vexlora
