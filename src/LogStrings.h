#pragma once

#include <string>

namespace vexlora {

// `text` itself, or "NULL" for a null pointer: for C strings that may be null in log lines.
const char* make_log_string(const char* text);

// `text` without one pair of enclosing double quotes; a null pointer counts as the empty text.
std::string make_unquoted_string(const char* text);

}  // namespace vexlora
