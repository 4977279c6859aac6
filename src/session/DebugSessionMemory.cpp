#include "DebugSession.h"

namespace vexlora {

namespace {

constexpr const char* kNotSupported = "not supported yet";

}  // namespace

bool DebugSession::Disassemble(unsigned long long, unsigned long long, std::string& error,
                               std::vector<LLDBInstruction>&) {
    error = kNotSupported;
    return false;
}

bool DebugSession::DisassembleUntilPivot(unsigned long long, unsigned long long, unsigned int,
                                         std::string& error, std::vector<LLDBInstruction>&) {
    error = kNotSupported;
    return false;
}

bool DebugSession::GetModules(std::vector<LLDBModule>&) {
    return false;
}

bool DebugSession::DumpMemory(unsigned long long, unsigned long long, std::vector<unsigned char>&,
                              std::string& error) {
    error = kNotSupported;
    return false;
}

bool DebugSession::GetSymbolContext(unsigned long long, LLDBContextInfo&) {
    return false;
}

}  // namespace vexlora
