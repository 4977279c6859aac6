#pragma once

#include <cctype>
#include <string>

namespace vexlora {

inline bool IsPathNameStart(char character) {
    return std::isalpha(static_cast<unsigned char>(character)) != 0 || character == '_';
}

inline bool IsPathNameCharacter(char character) {
    return IsPathNameStart(character) || std::isdigit(static_cast<unsigned char>(character)) != 0;
}

// Whether the expression is nothing but a path in LLDB's variable-path syntax: at most one
// leading '*' or '&', a name, then members ('.name', '->name') and constant indexes ('[3]').
// Anything else (operators, casts, calls, spaces, qualified names) is left to the parser.
inline bool IsVariablePath(const std::string& expression) {
    size_t index = 0;
    if (index < expression.size() && (expression[index] == '*' || expression[index] == '&')) {
        ++index;
    }
    bool expectName = true;
    while (index < expression.size()) {
        if (expectName) {
            if (!IsPathNameStart(expression[index])) {
                return false;
            }
            while (index < expression.size() && IsPathNameCharacter(expression[index])) {
                ++index;
            }
            expectName = false;
        } else if (expression[index] == '.') {
            index += 1;
            expectName = true;
        } else if (expression.compare(index, 2, "->") == 0) {
            index += 2;
            expectName = true;
        } else if (expression[index] == '[') {
            const size_t close = expression.find(']', index);
            if (close == std::string::npos || close == index + 1 ||
                expression.find_first_not_of("0123456789", index + 1) != close) {
                return false;
            }
            index = close + 1;
        } else {
            return false;
        }
    }
    return !expectName;
}

}  // namespace vexlora
