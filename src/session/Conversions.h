#pragma once

#include <string>
#include <vector>

#include <lldb/API/LLDB.h>

#include "model.pb.h"

namespace vexlora {

// The LLDB error check every session operation ends with: an error counts as a failure only
// when it is valid and failed. On failure `error` gets LLDB's text (left as it was when LLDB
// gives none) and the result is false; otherwise `error` is untouched and the result is true.
bool check_lldb_error(const lldb::SBError& lldbError, std::string& error);

// Conversions of LLDB objects into model records. Each fills a default-constructed record; a
// text that LLDB gives as null leaves its field absent.
void ConvertThreadLLDB2IR(lldb::SBThread thread, LLDBThread* record);
void ConvertFrameLLDB2IR(lldb::SBFrame frame, LLDBFrame* record);
void ConvertBreakpointLLDB2IR(lldb::SBBreakpoint breakpoint, LLDBBreakpoint* record);
// Appends every location of the breakpoint, in LLDB's order.
void ConvertBreakpointLocationsLLDB2IR(lldb::SBBreakpoint breakpoint,
                                       std::vector<LLDBBreakpointLocation>* records);
void ConvertBreakpointLocationLLDB2IR(lldb::SBBreakpointLocation location,
                                      LLDBBreakpointLocation* record);

// Fills id, name, type, display type and type class (texts LLDB gives as null become empty),
// and the load address only when the value has no error and lies at a valid address.
void ConvertValueLLDB2IR(lldb::SBValue value, int id, LLDBValue* record);

}  // namespace vexlora
