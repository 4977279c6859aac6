#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlora {

inline bool IsPathNameStart(char character) {
    return std::isalpha(static_cast<unsigned char>(character)) != 0 || character == '_';
}

inline bool IsPathNameCharacter(char character) {
    return IsPathNameStart(character) || std::isdigit(static_cast<unsigned char>(character)) != 0;
}

// One step after the first name of a path: '.name', '->name' or '[index]'.
struct PathStep {
    enum Kind { Member, PointerMember, Index };
    Kind kind;
    std::string name;    // Member and PointerMember
    uint32_t index = 0;  // Index
};

// An expression that is nothing but a path: an optional leading '*', a name, then steps.
struct VariablePath {
    bool dereference = false;
    std::string name;
    std::vector<PathStep> steps;
};

namespace path_detail {

// Indexes of more digits than this are left to the parser, which reads them as C++ does.
constexpr size_t kLongestIndex = 9;

// Reads a name from `index` on; false when none starts there.
inline bool ReadName(const std::string& text, size_t& index, std::string& name) {
    if (index >= text.size() || !IsPathNameStart(text[index])) {
        return false;
    }
    const size_t start = index;
    while (index < text.size() && IsPathNameCharacter(text[index])) {
        ++index;
    }
    name = text.substr(start, index - start);
    return true;
}

// Reads the steps from `index` to the end of `text`; false when anything else is there.
inline bool ReadSteps(const std::string& text, size_t index, std::vector<PathStep>& steps) {
    while (index < text.size()) {
        PathStep step{PathStep::Member, "", 0};
        if (text[index] == '.' || text.compare(index, 2, "->") == 0) {
            step.kind = text[index] == '.' ? PathStep::Member : PathStep::PointerMember;
            index += step.kind == PathStep::Member ? 1 : 2;
            if (!ReadName(text, index, step.name)) {
                return false;
            }
        } else if (text[index] == '[') {
            const size_t close = text.find(']', index);
            if (close == std::string::npos || close == index + 1 ||
                close - index - 1 > kLongestIndex ||
                text.find_first_not_of("0123456789", index + 1) != close) {
                return false;
            }
            step.kind = PathStep::Index;
            step.index = static_cast<uint32_t>(std::stoul(text.substr(index + 1, close - index)));
            index = close + 1;
        } else {
            return false;
        }
        steps.push_back(step);
    }
    return true;
}

}  // namespace path_detail

// Whether the expression is nothing but a path: at most one leading '*', a name, then members
// ('.name', '->name') and constant indexes ('[3]'). Anything else (operators, address-of, casts,
// calls, spaces, qualified names) is left to the parser.
inline bool ParseVariablePath(const std::string& expression, VariablePath& path) {
    path = VariablePath();
    size_t index = 0;
    if (!expression.empty() && expression[0] == '*') {
        path.dereference = true;
        ++index;
    }
    return path_detail::ReadName(expression, index, path.name) &&
           path_detail::ReadSteps(expression, index, path.steps);
}

namespace path_detail {

inline std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\n");
    if (begin == std::string::npos) {
        return "";
    }
    return text.substr(begin, text.find_last_not_of(" \t\n") - begin + 1);
}

}  // namespace path_detail

// Whether the expression reads a '$' name (a register, for instance), or members and elements
// held within what it names, inside blanks and parentheses; `name` is the name without its '$'.
inline bool ParseDollarPath(const std::string& expression, std::string& name) {
    std::string text = path_detail::Trimmed(expression);
    while (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
        text = path_detail::Trimmed(text.substr(1, text.size() - 2));
    }
    size_t index = 1;
    std::vector<PathStep> steps;
    if (text.empty() || text[0] != '$' || !path_detail::ReadName(text, index, name) ||
        !path_detail::ReadSteps(text, index, steps)) {
        return false;
    }
    for (const PathStep& step : steps) {
        if (step.kind == PathStep::PointerMember) {
            return false;
        }
    }
    return true;
}

}  // namespace vexlora
