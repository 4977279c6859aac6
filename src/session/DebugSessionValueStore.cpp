#include <deque>
#include <mutex>

#include "DebugSession.h"

namespace vexlora {

int DebugSession::StoreValue(lldb::SBValue value) {
    std::lock_guard<std::mutex> lock(valueStoreMutex);
    const int id = nextValueId;
    valueStore.push_back(value);
    nextValueId = id + 1;
    return id;
}

lldb::SBValue DebugSession::FindValue(int id) {
    std::lock_guard<std::mutex> lock(valueStoreMutex);
    // Read as unsigned, an id below the first stored one lies past the end too.
    const uint32_t index = static_cast<uint32_t>(id) - static_cast<uint32_t>(firstStoredId);
    return index < valueStore.size() ? valueStore[index] : lldb::SBValue();
}

void DebugSession::InvalidateEvaluatedValues() {
    std::deque<lldb::SBValue> released;
    {
        std::lock_guard<std::mutex> lock(valueStoreMutex);
        released.swap(valueStore);
        firstStoredId = nextValueId;
    }
    // The handles are let go outside the lock: releasing them may reach into LLDB.
}

}  // namespace vexlora
