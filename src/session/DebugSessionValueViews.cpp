/*
 * Answers requests about stored values and watchpoints with a fixed refusal. The methods that take
 * an error text set it to one shared message and return their failure result: 0, false or -1,
 * depending on the return type. The other parameters are unnamed and untouched, so a caller's
 * output object keeps what it held. The child count has no error parameter and gives a plain 0,
 * which reads the same as a value without children.
 */
#include "DebugSession.h"

namespace vexlora {

namespace {

constexpr const char* kNotSupported = "not supported yet";

}  // namespace

unsigned long long DebugSession::GetValueAddress(int, std::string& error) {
    error = kNotSupported;
    return 0;
}

bool DebugSession::GetValueData(int, int, LLDBValueData&, std::string& error) {
    error = kNotSupported;
    return false;
}

bool DebugSession::GetValueDescription(int, int, const char*&, std::string& error) {
    error = kNotSupported;
    return false;
}

size_t DebugSession::GetChildrenCount(int) {
    return 0;
}

bool DebugSession::GetValueChildren(int, int, int, std::vector<LLDBValue>&, std::string& error) {
    error = kNotSupported;
    return false;
}

bool DebugSession::GetArraySlice(int, int, int, std::vector<LLDBValue>&, std::string& error) {
    error = kNotSupported;
    return false;
}

int DebugSession::AddWatchpoint(int, bool, bool, bool, const std::string&, std::string& error) {
    error = kNotSupported;
    return -1;
}

bool DebugSession::RemoveWatchpoint(int, std::string& error) {
    error = kNotSupported;
    return false;
}

bool DebugSession::GetVars(std::vector<LLDBValue>&, std::string& error, unsigned int, unsigned int,
                           bool, bool) {
    error = kNotSupported;
    return false;
}

}  // namespace vexlora
