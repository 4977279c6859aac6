/*
 * Reduces an LLDB error to a result and a text. The null check matters because a std::string
 * cannot be assigned a null pointer.
 */
#include "LLDBResults.h"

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

}  // namespace vexlora
