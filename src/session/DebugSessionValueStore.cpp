#include <deque>
#include <mutex>

#include "DebugSession.h"
#include "LLDBEnvironment.h"

namespace vexlora {

int DebugSession::StoreValue(lldb::SBValue value, std::shared_ptr<const ValueTypeFacts> typeFacts) {
    ValueStoreEntry entry;
    entry.value = std::move(value);
    entry.typeFacts = std::move(typeFacts);
    return StoreEntry(std::move(entry));
}

int DebugSession::StoreElement(std::shared_ptr<const ElementSource> source, uint64_t address,
                               std::shared_ptr<const ValueTypeFacts> typeFacts) {
    ValueStoreEntry entry;
    entry.element = std::move(source);
    entry.address = address;
    entry.typeFacts = std::move(typeFacts);
    return StoreEntry(std::move(entry));
}

int DebugSession::StoreEntry(ValueStoreEntry entry) {
    std::lock_guard<std::mutex> lock(valueStoreMutex);
    const int id = nextValueId;
    valueStore.push_back(std::move(entry));
    nextValueId = id + 1;
    return id;
}

lldb::SBValue DebugSession::FindValue(int id, std::shared_ptr<const ValueTypeFacts>* typeFacts) {
    // Values are looked at through LLDB's formatters, many of them written in Python.
    keep_script_thread_state();
    ValueStoreEntry entry;
    {
        std::lock_guard<std::mutex> lock(valueStoreMutex);
        // Read as unsigned, an id below the first stored one lies past the end too.
        const uint32_t index = static_cast<uint32_t>(id) - static_cast<uint32_t>(firstStoredId);
        if (index >= valueStore.size()) {
            return lldb::SBValue();
        }
        entry = valueStore[index];
    }
    if (typeFacts != nullptr) {
        *typeFacts = std::move(entry.typeFacts);
    }
    // Made again outside the lock: making a value reaches into LLDB.
    return entry.element ? MakeElement(*entry.element, entry.address) : entry.value;
}

lldb::SBValue DebugSession::MakeElement(const ElementSource& source, uint64_t address) {
    lldb::SBValue pointer = source.pointer;
    lldb::SBValue element = pointer.CreateValueFromAddress("", address, source.elementType);
    // A new value takes the target's settings of the moment; the element keeps those it was
    // first made with.
    element.SetPreferDynamicValue(source.dynamic);
    element.SetPreferSyntheticValue(source.synthetic);
    return element;
}

void DebugSession::InvalidateEvaluatedValues() {
    std::deque<ValueStoreEntry> released;
    {
        std::lock_guard<std::mutex> lock(valueStoreMutex);
        released.swap(valueStore);
        firstStoredId = nextValueId;
    }
    // The handles are let go outside the lock: releasing them may reach into LLDB.
}

}  // namespace vexlora
