/*
 * Sets breakpoints by address, by source line or by symbol, and deletes them by id. Each call
 * first obtains the target through LiveTarget and gives up if that fails. The three AddBreakpoint
 * forms differ in how LLDB creates the breakpoint and in how a thread id narrows it;
 * ReportNewBreakpoint does the rest and fills the caller's record and locations.
 */
#include "Conversions.h"
#include "DebugSession.h"
#include "LLDBResults.h"

namespace vexlora {

namespace {

// What the three forms share once LLDB has made the breakpoint: its validity, the condition,
// the form's own thread restriction, then the report, which thus shows the condition just set.
template <typename RestrictToThread>
bool ReportNewBreakpoint(lldb::SBBreakpoint breakpoint, const std::string& condition,
                         unsigned int thread_id, RestrictToThread restrictToThread,
                         LLDBBreakpoint& record, std::vector<LLDBBreakpointLocation>& locations,
                         std::string& error) {
    // A valid breakpoint can still have no locations, for example when its module is not loaded
    // yet; that counts as success. On failure, record and locations stay untouched.
    if (!breakpoint.IsValid()) {
        error = "Invalid breakpoint";
        return false;
    }
    if (!condition.empty()) {
        breakpoint.SetCondition(condition.c_str());
    }
    // Zero means no restriction, so a hit in any thread counts. The callback takes the breakpoint
    // by reference and changes the same LLDB breakpoint that is reported below.
    if (thread_id != 0) {
        restrictToThread(breakpoint);
    }
    ConvertBreakpointLLDB2IR(breakpoint, &record);
    ConvertBreakpointLocationsLLDB2IR(breakpoint, &locations);
    return true;
}

}  // namespace

bool DebugSession::AddBreakpoint(LLDBBreakpoint& breakpoint,
                                 std::vector<LLDBBreakpointLocation>& locations,
                                 unsigned long long address, const std::string& condition,
                                 unsigned int thread_id, std::string& error) {
    lldb::SBTarget currentTarget;
    if (!LiveTarget(currentTarget, error)) {
        return false;
    }
    // An address names one place in one process; the thread id is not applied to it.
    return ReportNewBreakpoint(
        currentTarget.BreakpointCreateByAddress(address), condition, thread_id,
        [](lldb::SBBreakpoint&) {}, breakpoint, locations, error);
}

bool DebugSession::AddBreakpoint(LLDBBreakpoint& breakpoint,
                                 std::vector<LLDBBreakpointLocation>& locations,
                                 const std::string& file, int line, bool /*ignore_source_hash*/,
                                 const std::string& condition, unsigned int thread_id,
                                 std::string& error) {
    lldb::SBTarget currentTarget;
    if (!LiveTarget(currentTarget, error)) {
        return false;
    }
    // The thread id is taken as LLDB's own index id here: 3 restricts the breakpoint to the thread
    // LLDB numbers 3, whatever id the operating system gave it.
    return ReportNewBreakpoint(
        currentTarget.BreakpointCreateByLocation(file.c_str(), static_cast<uint32_t>(line)),
        condition, thread_id,
        [thread_id](lldb::SBBreakpoint& made) { made.SetThreadIndex(thread_id); }, breakpoint,
        locations, error);
}

bool DebugSession::AddBreakpoint(LLDBBreakpoint& breakpoint,
                                 std::vector<LLDBBreakpointLocation>& locations,
                                 const std::string& symbol_pattern, bool regexp,
                                 const char* module_name, const std::string& condition,
                                 unsigned int thread_id, std::string& error) {
    lldb::SBTarget currentTarget;
    if (!LiveTarget(currentTarget, error)) {
        return false;
    }
    // A null module_name searches every module. With regexp the text is a pattern that may match
    // many functions; otherwise it is taken as a function name.
    lldb::SBBreakpoint made =
        regexp ? currentTarget.BreakpointCreateByRegex(symbol_pattern.c_str(), module_name)
               : currentTarget.BreakpointCreateByName(symbol_pattern.c_str(), module_name);
    // Here the thread id is the operating system's thread id, not LLDB's index id.
    return ReportNewBreakpoint(
        made, condition, thread_id,
        [thread_id](lldb::SBBreakpoint& restricted) {
            restricted.SetThreadID(static_cast<lldb::tid_t>(thread_id));
        },
        breakpoint, locations, error);
}

bool DebugSession::RemoveBreakpoint(int id, std::string& error) {
    lldb::SBTarget currentTarget;
    if (!LiveTarget(currentTarget, error)) {
        return false;
    }
    // False here means LLDB has no breakpoint with this id; error is then left as it was.
    return currentTarget.BreakpointDelete(id);
}

}  // namespace vexlora
