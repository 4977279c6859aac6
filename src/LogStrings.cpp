/*
 * Gives C strings that may be null a usable form.
 */
#include "LogStrings.h"

namespace vexlora {

const char* make_log_string(const char* text) { return text != nullptr ? text : "NULL"; }

std::string make_unquoted_string(const char* text) {
    const std::string whole = text != nullptr ? text : "";
    // A lone quote is both first and last character, so the length check keeps it whole.
    if (whole.size() >= 2 && whole.front() == '"' && whole.back() == '"') {
        return whole.substr(1, whole.size() - 2);
    }
    return whole;
}

}  // namespace vexlora
