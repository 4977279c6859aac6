/*
 * Empties the store of evaluated values under its mutex, and answers expression evaluation with a
 * fixed error text and false.
 */
#include "DebugSession.h"

namespace vexlora {

void DebugSession::InvalidateEvaluatedValues() {
    std::lock_guard<std::mutex> lock(valueStoreMutex);
    valueStore.clear();
}

bool DebugSession::EvaluateExpression(const std::string&, unsigned int, unsigned int, Language,
                                      bool&, LLDBValue&, std::string& error) {
    error = "not supported yet";
    return false;
}

}  // namespace vexlora
