#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Conversions.h"
#include "DebugSession.h"
#include "LLDBResults.h"
#include "StringBuilder.h"

namespace vexlora {

namespace {

constexpr uint32_t kTypeFlagObjC = lldb::eTypeIsObjC;
// A type flag above LLDB's named ones, set by language plug-ins whose values describe
// themselves by their value text; references of such types are shown as they are.
constexpr uint32_t kTypeFlagSelfDescribing = 1u << 23;

constexpr const char* kSummaryLengthSetting = "target.max-string-summary-length";
constexpr const char* kEmptyObjectDescription = "<object returned empty description>";
// Old LLDB versions give these optional types a summary that merely names its provider.
constexpr const char* kProviderOnlySummaryTypes[] = {"Swift.Optional<Foundation.Bundle>",
                                                     "Swift.Optional<Foundation.NSURL>"};
constexpr const char* kProviderOnlySummaries[] = {" NSBundle summary provider\n",
                                                  " NSURL summary provider\n"};

bool IsOneOf(const char* text, const char* const (&candidates)[2]) {
    return text != nullptr &&
           std::any_of(std::begin(candidates), std::end(candidates),
                       [text](const char* candidate) { return std::strcmp(text, candidate) == 0; });
}

// The referenced value for a reference, else the value itself. `type` holds for the value's
// type; a synthetic value has the type of the value it is made from, so it is the non-synthetic
// form's type too.
lldb::SBValue DereferenceIfNeeded(lldb::SBValue value, const ValueTypeFacts& type) {
    if (type.isReference && (type.flags & kTypeFlagSelfDescribing) == 0) {
        lldb::SBValue referenced = value.Dereference();
        if (referenced.IsValid()) {
            return referenced;
        }
    }
    return value;
}

lldb::SBValue deref_if_needed(lldb::SBValue value) {
    if (!value.IsValid()) {
        return value;
    }
    return DereferenceIfNeeded(value, ReadValueTypeFacts(value.GetType()));
}

bool HasProviderOnlySummary(lldb::SBValue& value, const ValueTypeFacts& type) {
    if ((type.flags & kTypeFlagSelfDescribing) == 0 ||
        !IsOneOf(value.GetTypeName(), kProviderOnlySummaryTypes)) {
        return false;
    }
    lldb::SBStream stream;
    value.GetTypeSummary().GetDescription(stream, lldb::eDescriptionLevelBrief);
    return IsOneOf(stream.GetData(), kProviderOnlySummaries);
}

// The value's summary, else its object description or value text as its type (`type`, the
// value's own) calls for; null when there is none. The text is owned by LLDB.
const char* GetValueDescription(lldb::SBValue& value, const ValueTypeFacts& type, bool oldLLDB) {
    if (!(oldLLDB && HasProviderOnlySummary(value, type))) {
        if (const char* summary = value.GetSummary()) {
            return summary;
        }
    }
    const char* description = nullptr;
    if ((type.describedFlags & kTypeFlagObjC) != 0) {
        description = value.GetObjectDescription();
    } else if ((type.describedFlags & kTypeFlagSelfDescribing) != 0) {
        description = value.GetValue();
    }
    if (description == nullptr || std::strcmp(description, kEmptyObjectDescription) == 0) {
        return nullptr;
    }
    return description;
}

// The value as LLDB renders it; a value LLDB cannot show (optimised out, unreadable) shows
// LLDB's reason in angle brackets, as LLDB's command line prints it.
std::string ValueText(lldb::SBValue value) {
    if (const char* text = value.GetValue()) {
        return text;
    }
    const lldb::SBError error = value.GetError();
    const char* reason = error.Fail() ? error.GetCString() : nullptr;
    if (reason == nullptr || *reason == '\0') {
        return "";
    }
    return std::string("<") + reason + ">";
}

// The encoded size of one listed value is at least this many bytes: its own tag and length, and
// the five fields that are always set, each with its tag and at least one byte.
constexpr uint64_t kSmallestValueRecordBytes = 12;
constexpr uint64_t kLargestValueList = kLargestAnswerBytes / kSmallestValueRecordBytes;

// The load address of element `index` of the array at `base`, or false when it falls outside
// the address space.
bool ElementAddress(uint64_t base, int64_t index, uint64_t elementSize, uint64_t& address) {
    __int128 offset = static_cast<__int128>(index) * elementSize;
    __int128 result = static_cast<__int128>(base) + offset;
    if (result < 0 || result > static_cast<__int128>(UINT64_MAX)) {
        return false;
    }
    address = static_cast<uint64_t>(result);
    return true;
}

}  // namespace

unsigned long long DebugSession::GetValueAddress(int value_id, std::string& error) {
    lldb::SBValue value;
    if (!StoredValue(value_id, value, error)) {
        return 0;
    }
    uint64_t address = 0;
    if (!GetValueLoadAddress(value, address)) {
        error = kValueHasNoAddress;
        return 0;
    }
    return address;
}

bool DebugSession::GetValueData(int value_id, int max_description_length, LLDBValueData& data,
                                std::string& error) {
    std::shared_ptr<const ValueTypeFacts> typeFacts;
    lldb::SBValue value = FindValue(value_id, &typeFacts);
    if (!value.IsValid()) {
        error = kInvalidValue;
        return false;
    }
    const ValueTypeFacts& type = typeFacts ? *typeFacts : ReadValueTypeFacts(value.GetType());
    value = ReadingForm(value, type);
    data.set_value(ValueText(DereferenceIfNeeded(value, type)));
    data.set_may_have_children(value.MightHaveChildren());
    data.set_is_synthetic(value.IsSynthetic());
    data.set_has_longer_description(false);
    if (const char* description = vexlora::GetValueDescription(value, type, oldLLDB)) {
        // The description goes out whole; the flag only tells the IDE it passes the limit.
        data.set_has_longer_description(max_description_length >= 0 &&
                                        std::strlen(description) >
                                            static_cast<size_t>(max_description_length));
        data.set_description(description);
    }
    return true;
}

bool DebugSession::GetValueDescription(int value_id, int max_length, const char*& description,
                                       std::string& error) {
    lldb::SBValue value = FindValue(value_id);
    if (!value.IsValid()) {
        error = kInvalidValue;
        return false;
    }
    const char* instanceName = debugger.GetInstanceName();
    const lldb::SBStringList saved =
        lldb::SBDebugger::GetInternalVariableValue(kSummaryLengthSetting, instanceName);
    const std::string limit = std::to_string(max_length);
    lldb::SBDebugger::SetInternalVariable(kSummaryLengthSetting, limit.c_str(), instanceName);

    // Brings the script interpreter up in the selected frame before summaries are made.
    std::string commandError;
    std::string commandOutput;
    HandleConsoleCommand(0, 0, "script", commandError, commandOutput);

    describedValue = value;
    description = vexlora::GetValueDescription(value, ReadValueTypeFacts(value.GetType()), oldLLDB);
    lldb::SBDebugger::SetInternalVariable(kSummaryLengthSetting, saved.GetStringAtIndex(0),
                                          instanceName);
    return true;
}

size_t DebugSession::GetChildrenCount(int value_id) {
    lldb::SBValue value = deref_if_needed(FindValue(value_id));
    return value.IsValid() ? value.GetNumChildren() : 0;
}

bool DebugSession::GetValueChildren(int value_id, int offset, int count,
                                    std::vector<LLDBValue>& values, std::string& error) {
    lldb::SBValue value;
    std::shared_ptr<const ValueTypeFacts> typeFacts;
    if (!StoredValue(value_id, value, error, &typeFacts)) {
        return false;
    }
    // The static form of a value that cannot be dynamic has the same children; the children
    // are given their own dynamic preference.
    if (typeFacts) {
        value = ReadingForm(value, *typeFacts);
    }
    // Offsets and counts are read as unsigned: a negative offset lies past every child, and a
    // count of -1 reaches the last one.
    const uint32_t childCount = value.GetNumChildren();
    const uint32_t first = static_cast<uint32_t>(offset);
    if (childCount <= first) {
        return true;
    }
    const uint32_t end = first + std::min(static_cast<uint32_t>(count), childCount - first);
    if (end > first && end - first > kLargestValueList) {
        error = StringBuilder() << "Requested " << end - first
                                << " children: an answer holds at most " << kLargestValueList;
        return false;
    }
    const size_t sizeBefore = values.size();
    ValueConverter converter;
    // A synthetic value fails whenever the value it is made from fails, so the child's
    // non-synthetic form reads without error too.
    KnownValueFacts known;
    known.readsWithoutError = true;
    lldb::SBError childError;
    for (uint32_t index = first; index < end; ++index) {
        lldb::SBValue child = value.GetChildAtIndex(index, dynamicValueType, true);
        if (!child.IsValid()) {
            break;
        }
        // A dynamic value fails exactly when its static one does, with the static one's error.
        childError = child.GetStaticValue().GetError();
        if (childError.IsValid() && childError.Fail()) {
            break;
        }
        values.emplace_back();
        LLDBValue& record = values.back();
        record.set_id(
            StoreValue(child, converter.Convert(child.GetNonSyntheticValue(), 0, &record, known)));
    }
    if (values.size() > sizeBefore) {
        return true;
    }
    return check_lldb_error(childError, error);
}

bool DebugSession::GetArraySlice(int value_id, int offset, int count,
                                 std::vector<LLDBValue>& values, std::string& error) {
    lldb::SBValue value;
    if (!StoredValue(value_id, value, error)) {
        return false;
    }
    value = deref_if_needed(value);
    lldb::SBType type = value.GetType();
    if (!type.IsPointerType()) {
        error = "value is not of a pointer type";
        return false;
    }
    lldb::SBType elementType = type.GetPointeeType();
    const uint64_t elementSize = elementType.GetByteSize();
    // Elements without a size (void, an incomplete type) would all lie at one address.
    if (!elementType.IsValid() || elementSize == 0) {
        error = StringBuilder() << "value points to elements without a size: "
                                << TextOrEmpty(elementType.GetName());
        return false;
    }
    if (count < 0) {
        error = StringBuilder() << "Requested slice of negative size: " << count;
        return false;
    }
    if (static_cast<uint64_t>(count) > kLargestValueList) {
        error = StringBuilder() << "Requested slice of " << count
                                << " elements: an answer holds at most " << kLargestValueList;
        return false;
    }
    if (count == 0) {
        return true;
    }
    const lldb::SBError pointerError = value.GetError();
    if (!check_lldb_error(pointerError, error)) {
        return false;
    }
    const uint64_t base = value.GetValueAsUnsigned(0);
    uint64_t first = 0;
    uint64_t last = 0;
    if (!ElementAddress(base, offset, elementSize, first) ||
        !ElementAddress(base, static_cast<int64_t>(offset) + count - 1, elementSize, last)) {
        error = StringBuilder() << "Requested slice lies outside the address space: offset "
                                << offset << ", " << count << " elements";
        return false;
    }
    // Each element is a value of its own at its address: children made at offsets of the
    // pointer would pile up in it and slow down every further one. The store keeps how to make
    // each again rather than the value objects LLDB made for it. All are made before any is
    // stored, so that a failure leaves no value under an id the answer does not give.
    const size_t sizeBefore = values.size();
    ValueConverter converter;
    std::shared_ptr<const ElementSource> source;
    std::vector<std::shared_ptr<const ValueTypeFacts>> typeFacts;
    const auto elementAddress = [&](int k) {
        return first + static_cast<uint64_t>(k) * elementSize;
    };
    for (int k = 0; k < count; ++k) {
        lldb::SBValue element = value.CreateValueFromAddress("", elementAddress(k), elementType);
        if (!element.IsValid()) {
            values.resize(sizeBefore);
            error = StringBuilder() << "element " << static_cast<int64_t>(offset) + k
                                    << " of the slice could not be made";
            return false;
        }
        if (!source) {
            source = std::make_shared<const ElementSource>(
                ElementSource{value, elementType, element.GetPreferDynamicValue(),
                              element.GetPreferSyntheticValue()});
        }
        values.emplace_back();
        typeFacts.push_back(
            converter.ConvertAlike(element.GetNonSyntheticValue(), 0, &values.back()));
    }
    for (int k = 0; k < count; ++k) {
        values[sizeBefore + k].set_id(
            StoreElement(source, elementAddress(k), std::move(typeFacts[k])));
    }
    return true;
}

}  // namespace vexlora
