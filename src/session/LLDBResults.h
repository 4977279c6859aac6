#pragma once

#include <string>

#include <lldb/API/LLDB.h>

namespace vexlora {

// The session's words for LLDB's results: how an LLDB error or null text becomes the text of an
// answer, and the fixed texts of the failures the session finds itself.

// The failure texts of requests that need something the session does not have.
inline constexpr char kProcessDoesNotExist[] = "process does not exist";
inline constexpr char kTargetDoesNotExist[] = "target doesn't exist";
inline constexpr char kInvalidTarget[] = "Invalid target";

// The LLDB error check every session operation ends with: an error counts as a failure only
// when it is valid and failed. On failure `error` gets LLDB's text (left as it was when LLDB
// gives none) and the result is false; otherwise `error` is untouched and the result is true.
bool check_lldb_error(const lldb::SBError& lldbError, std::string& error);

// `error` gets LLDB's text of `lldbError`; left as it was when LLDB gives none.
void TakeErrorText(const lldb::SBError& lldbError, std::string& error);

// `text` itself, or the empty text for a null pointer: for texts LLDB may give as null.
inline const char* TextOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace vexlora
