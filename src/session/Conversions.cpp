#include "Conversions.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace vexlora {

namespace {

// LLDB's line numbers that stand for "no line".
constexpr uint32_t kNoLineMarker = 0xf00f00;
constexpr uint32_t kNoLineMarkerAlternate = 0xfeefee;
constexpr size_t kStopDescriptionBufferSize = 1024;
constexpr size_t kPathBufferSize = 65536;
// LLDB's language numbers up to this one have a name in the model; higher ones do not.
constexpr int kUnsupportedLanguage = UnsupportedLanguage;
// The exception code of a breakpoint trap; its reported pc lies one past the trap instruction.
constexpr const char* kBreakpointTrapCode = "80000003";

bool IsRealLine(uint32_t line) { return line != kNoLineMarker && line != kNoLineMarkerAlternate; }

// The full path of the line entry's file, or absent when it has no real line.
bool ReadLineEntryLocation(const lldb::SBLineEntry& lineEntry, std::string& path, uint32_t& line) {
    if (!lineEntry.IsValid() || !IsRealLine(lineEntry.GetLine())) {
        return false;
    }
    char buffer[kPathBufferSize];
    buffer[0] = '\0';
    lineEntry.GetFileSpec().GetPath(buffer, sizeof(buffer));
    path = buffer;
    line = lineEntry.GetLine();
    return true;
}

std::string FileSpecDescription(const lldb::SBFileSpec& fileSpec, lldb::SBStream& stream) {
    stream.Clear();
    fileSpec.GetDescription(stream);
    return TextOrEmpty(stream.GetData());
}

void FillExceptionStop(lldb::SBThread& thread, const char* description,
                       ThreadStopReasonInfo* info) {
    lldb::SBProcess process = thread.GetProcess();
    lldb::addr_t pc = thread.GetFrameAtIndex(0).GetPC();
    if (pc != LLDB_INVALID_ADDRESS && std::strstr(description, kBreakpointTrapCode) != nullptr) {
        const char* plugin = process.GetPluginName();
        if (plugin == nullptr || std::strcmp(plugin, "minidump") != 0) {
            pc -= 1;
        }
    }
    info->set_address(static_cast<int64_t>(pc));

    lldb::SBTarget target = process.GetTarget();
    lldb::SBAddress address(pc, target);
    lldb::SBSymbolContext context =
        target.ResolveSymbolContextForAddress(address, lldb::eSymbolContextLineEntry);
    std::string path;
    uint32_t line = 0;
    if (ReadLineEntryLocation(context.GetLineEntry(), path, line)) {
        info->set_file(path);
        info->set_line(static_cast<int32_t>(line));
    }
}

}  // namespace

void ConvertThreadLLDB2IR(lldb::SBThread thread, LLDBThread* record) {
    record->set_id(thread.GetIndexID());
    if (const char* name = thread.GetName()) {
        record->set_name(name);
    }
    if (const char* queue = thread.GetQueueName()) {
        record->set_queue(queue);
    }
    record->set_tid(thread.GetThreadID());

    ThreadStopReasonInfo* info = record->mutable_stop_reason_info();
    const lldb::StopReason reason = thread.GetStopReason();
    info->set_stop_reason(ThreadStopReasonOf(reason));
    char description[kStopDescriptionBufferSize] = {};
    thread.GetStopDescription(description, sizeof(description));
    description[sizeof(description) - 1] = '\0';
    info->set_stop_description(description);

    switch (reason) {
        case lldb::eStopReasonBreakpoint:
        case lldb::eStopReasonWatchpoint:
            info->set_codepoint_id(static_cast<int32_t>(thread.GetStopReasonDataAtIndex(0)));
            break;
        case lldb::eStopReasonSignal: {
            const int32_t signal = static_cast<int32_t>(thread.GetStopReasonDataAtIndex(0));
            info->set_signal(signal);
            const char* name = thread.GetProcess().GetUnixSignals().GetSignalAsCString(signal);
            info->set_signal_name(TextOrEmpty(name));
            break;
        }
        case lldb::eStopReasonException:
            FillExceptionStop(thread, description, info);
            break;
        default:
            break;
    }
}

ThreadStopReason ThreadStopReasonOf(lldb::StopReason reason) {
    if (reason == lldb::eStopReasonProcessorTrace) {
        return ThreadStopReasonTrace;
    }
    // The IDE rejects a thread whose required reason is a number the model lacks (fork, vfork,
    // vfork done and any later addition): such a stop is reported as one without a named
    // reason, and LLDB's description still tells what it was.
    if (!ThreadStopReason_IsValid(reason)) {
        return ThreadStopReasonNone;
    }
    return static_cast<ThreadStopReason>(reason);
}

namespace {

// What was read from an LLDB handle (a module, compile unit, function or source file), read
// again only when a frame brings another handle: the frames of one listing mostly share them.
template <typename Handle, typename Value>
class Remembered {
public:
    template <typename Read>
    const Value& Get(const Handle& handle, Read read) {
        if (!known_ || !(handle == handle_)) {
            handle_ = handle;
            value_ = read(handle_);
            known_ = true;
        }
        return value_;
    }

private:
    Handle handle_;
    Value value_{};
    bool known_ = false;
};

struct FunctionFacts {
    const char* name = nullptr;
    bool optimized = false;
};

// The frame's module, compile unit, function, block and line entry, in one lookup.
constexpr uint32_t kFrameContextScope = lldb::eSymbolContextModule | lldb::eSymbolContextCompUnit |
                                        lldb::eSymbolContextFunction | lldb::eSymbolContextBlock |
                                        lldb::eSymbolContextLineEntry;

const char* ModuleFileName(lldb::SBModule& module) {
    if (!module.IsValid()) {
        return nullptr;
    }
    lldb::SBFileSpec moduleFile = module.GetFileSpec();
    return moduleFile.IsValid() ? moduleFile.GetFilename() : nullptr;
}

std::string FilePath(const lldb::SBFileSpec& file) {
    char buffer[kPathBufferSize];
    buffer[0] = '\0';
    file.GetPath(buffer, sizeof(buffer));
    return buffer;
}

Language LanguageOf(lldb::SBCompileUnit& unit) {
    const int language = unit.GetLanguage();
    return static_cast<Language>(language >= kUnsupportedLanguage ? kUnsupportedLanguage
                                                                  : language);
}

// Converts the frames of one listing, reading what they share from LLDB once.
class FrameConverter {
public:
    // Fills a default-constructed record; true when the frame has a line entry.
    bool Convert(lldb::SBFrame& frame, LLDBFrame* record) {
        record->set_number(static_cast<int32_t>(frame.GetFrameID()));
        record->set_pc(static_cast<int64_t>(frame.GetPC()));
        lldb::SBSymbolContext context = frame.GetSymbolContext(kFrameContextScope);
        FillFunction(frame, context, record);
        if (const char* moduleName = moduleNames_.Get(context.GetModule(), ModuleFileName)) {
            record->set_module(moduleName);
        }
        const bool hasLineEntry = FillLocation(context.GetLineEntry(), record);
        record->set_language(languages_.Get(context.GetCompileUnit(), LanguageOf));
        return hasLineEntry;
    }

private:
    // An inlined frame is named after its inlined function, any other after its function or,
    // lacking one, its symbol unless that is synthetic.
    void FillFunction(lldb::SBFrame& frame, lldb::SBSymbolContext& context, LLDBFrame* record) {
        const char* name = nullptr;
        // Without a block the containing inlined block is invalid too.
        lldb::SBBlock inlinedBlock = context.GetBlock().GetContainingInlinedBlock();
        if (inlinedBlock.IsValid()) {
            record->set_inlined(true);
            name = inlinedBlock.GetInlinedName();
        }
        lldb::SBFunction function = context.GetFunction();
        if (function.IsValid()) {
            const FunctionFacts& facts = functions_.Get(function, [](lldb::SBFunction& known) {
                return FunctionFacts{known.GetName(), known.GetIsOptimized()};
            });
            if (name == nullptr) {
                name = facts.name;
            }
            record->set_optimized(facts.optimized);
        }
        if (name != nullptr) {
            record->set_function(name);
            return;
        }
        lldb::SBSymbol symbol = frame.GetSymbol();
        if (symbol.IsValid() && !symbol.IsSynthetic()) {
            if (const char* symbolName = symbol.GetName()) {
                record->set_function(symbolName);
            }
        }
    }

    bool FillLocation(lldb::SBLineEntry lineEntry, LLDBFrame* record) {
        if (!lineEntry.IsValid()) {
            return false;
        }
        const uint32_t line = lineEntry.GetLine();
        if (IsRealLine(line)) {
            record->set_file(paths_.Get(lineEntry.GetFileSpec(), FilePath));
            record->set_line(static_cast<int32_t>(line));
        }
        return true;
    }

    Remembered<lldb::SBFunction, FunctionFacts> functions_;
    Remembered<lldb::SBModule, const char*> moduleNames_;
    Remembered<lldb::SBFileSpec, std::string> paths_;
    Remembered<lldb::SBCompileUnit, Language> languages_;
};

}  // namespace

void ConvertFrameLLDB2IR(lldb::SBFrame frame, LLDBFrame* record) {
    FrameConverter().Convert(frame, record);
}

void ConvertFramesLLDB2IR(lldb::SBThread thread, uint32_t from, uint32_t end, bool untilLineEntry,
                          std::vector<LLDBFrame>* records) {
    FrameConverter converter;
    for (uint32_t index = from; index < end; ++index) {
        lldb::SBFrame frame = thread.GetFrameAtIndex(index);
        if (!frame.IsValid()) {
            return;
        }
        records->emplace_back();
        if (converter.Convert(frame, &records->back()) && untilLineEntry) {
            return;
        }
    }
}

namespace {

// Whether `text` continues a file-and-line description after the line number's marker: the
// number, an optional column, then the exact-match flag.
bool ContinuesFileLineDescription(const char* text) {
    const char* cursor = text;
    auto skipNumber = [&cursor]() {
        const char* digits = cursor + (*cursor == '-' ? 1 : 0);
        if (!std::isdigit(static_cast<unsigned char>(*digits))) {
            return false;
        }
        while (std::isdigit(static_cast<unsigned char>(*digits))) {
            ++digits;
        }
        cursor = digits;
        return true;
    };
    auto skip = [&cursor](const char* expected) {
        const size_t length = std::strlen(expected);
        if (std::strncmp(cursor, expected, length) != 0) {
            return false;
        }
        cursor += length;
        return true;
    };
    if (!skipNumber() || !skip(", ")) {
        return false;
    }
    const char* beforeColumn = cursor;
    if (!(skip("column = ") && skipNumber() && skip(", "))) {
        cursor = beforeColumn;
    }
    return skip("exact_match = ");
}

// The file and line a breakpoint was requested for, as LLDB's description of the breakpoint
// spells them: "file = '<path>', line = <n>, exact_match = ...". The path may hold any text,
// the line marker included, so the path ends at the last marker that the rest of the
// description follows; the locations, which repeat the path, are left out of the description.
bool ReadRequestedFileLine(lldb::SBBreakpoint breakpoint, std::string& path, int& line) {
    static constexpr char kFileMarker[] = "file = '";
    static constexpr char kLineMarker[] = "', line = ";
    lldb::SBStream stream;
    if (!breakpoint.GetDescription(stream, false) || stream.GetData() == nullptr) {
        return false;
    }
    const char* description = stream.GetData();
    const char* fileMarker = std::strstr(description, kFileMarker);
    if (fileMarker == nullptr) {
        return false;
    }
    const char* pathStart = fileMarker + sizeof(kFileMarker) - 1;
    const char* pathEnd = nullptr;
    for (const char* marker = std::strstr(pathStart, kLineMarker); marker != nullptr;
         marker = std::strstr(marker + 1, kLineMarker)) {
        if (ContinuesFileLineDescription(marker + sizeof(kLineMarker) - 1)) {
            pathEnd = marker;
        }
    }
    if (pathEnd == nullptr || std::sscanf(pathEnd + sizeof(kLineMarker) - 1, "%d", &line) != 1) {
        return false;
    }
    path.assign(pathStart, pathEnd);
    return true;
}

}  // namespace

void ConvertBreakpointLLDB2IR(lldb::SBBreakpoint breakpoint, LLDBBreakpoint* record) {
    record->set_id(breakpoint.GetID());

    std::string path;
    int line = 0;
    if (ReadRequestedFileLine(breakpoint, path, line)) {
        record->set_orig_file_path(path);
        record->set_orig_line(static_cast<uint32_t>(line));
    }

    if (const char* condition = breakpoint.GetCondition()) {
        record->set_condition(condition);
    }
}

void ConvertBreakpointLocationsLLDB2IR(lldb::SBBreakpoint breakpoint,
                                       std::vector<LLDBBreakpointLocation>* records) {
    const size_t count = breakpoint.GetNumLocations();
    records->reserve(records->size() + count);
    for (size_t index = 0; index < count; ++index) {
        records->emplace_back();
        ConvertBreakpointLocationLLDB2IR(
            breakpoint.GetLocationAtIndex(static_cast<uint32_t>(index)), &records->back());
    }
}

void ConvertBreakpointLocationLLDB2IR(lldb::SBBreakpointLocation location,
                                      LLDBBreakpointLocation* record) {
    record->set_id(location.GetID());
    record->set_addr(location.GetLoadAddress());
    record->set_is_resolved(location.IsResolved());

    lldb::SBAddress address = location.GetAddress();
    lldb::SBLineEntry lineEntry = address.GetLineEntry();
    lldb::SBModule module = address.GetModule();
    lldb::SBStream stream;
    record->set_file_path(FileSpecDescription(lineEntry.GetFileSpec(), stream));
    record->set_line(lineEntry.GetLine());
    record->set_module_path(FileSpecDescription(module.GetFileSpec(), stream));
}

namespace {

// LLDB gives a type class as a bit set: a single bit k names the model's class k.
TypeClass ConvertTypeClass(uint32_t typeClass) {
    if (typeClass == static_cast<uint32_t>(lldb::eTypeClassAny)) {
        return TypeClassAny;
    }
    const bool singleBit = typeClass != 0 && (typeClass & (typeClass - 1)) == 0;
    if (singleBit && typeClass <= static_cast<uint32_t>(lldb::eTypeClassVector)) {
        return static_cast<TypeClass>(__builtin_ctz(typeClass));
    }
    return TypeClassOther;
}

}  // namespace

namespace {

// The load address of a value whose error is a success, when it lies in the program's memory.
bool GetReadValueLoadAddress(lldb::SBValue value, uint64_t& address) {
    // A value with a load address also has a valid SBAddress, so the load address alone tells.
    const lldb::addr_t loadAddress = value.GetLoadAddress();
    if (loadAddress == LLDB_INVALID_ADDRESS) {
        return false;
    }
    // A value held in a register, or a scalar LLDB computed, reports its content as its load
    // address. Its location tells it apart without making another value (as its address-of
    // would): it names the register, or "scalar", where a value in memory gives an address.
    const char* location = value.GetLocation();
    if (location == nullptr || std::strncmp(location, "0x", 2) != 0) {
        return false;
    }
    address = loadAddress;
    return true;
}

// The record's type class and address; the other fields are set.
void FillValueRecordRest(lldb::SBValue& value, TypeClass typeClass, LLDBValue* record,
                         const KnownValueFacts& known) {
    record->set_type_class(typeClass);
    uint64_t address = 0;
    if ((known.readsWithoutError || value.GetError().Success()) &&
        GetReadValueLoadAddress(value, address)) {
        record->set_address(address);
    }
}

void FillValueRecord(lldb::SBValue& value, int id, TypeClass typeClass, LLDBValue* record,
                     const KnownValueFacts& known) {
    record->set_id(id);
    record->set_name(known.name ? known.name : TextOrEmpty(value.GetName()));
    record->set_type(TextOrEmpty(value.GetTypeName()));
    record->set_display_type(TextOrEmpty(value.GetDisplayTypeName()));
    FillValueRecordRest(value, typeClass, record, known);
}

}  // namespace

ValueTypeFacts ReadValueTypeFacts(lldb::SBType type) {
    ValueTypeFacts facts;
    facts.typeClass = ConvertTypeClass(type.GetTypeClass());
    facts.isReference = type.IsReferenceType();
    facts.flags = type.GetTypeFlags();
    facts.describedFlags =
        type.IsTypedefType() ? type.GetTypedefedType().GetTypeFlags() : facts.flags;
    // A typedef's flags include those of the type it names. The flags from bit 23 on belong to
    // language plug-ins.
    constexpr uint32_t kMayBeDynamicFlags = lldb::eTypeIsBlock | lldb::eTypeIsObjC |
                                            lldb::eTypeIsPointer | lldb::eTypeIsReference |
                                            lldb::eTypeInstanceIsPointer | ~((1u << 23) - 1);
    facts.mayBeDynamic = (facts.flags & kMayBeDynamicFlags) != 0;
    return facts;
}

lldb::SBValue ReadingForm(lldb::SBValue value, const ValueTypeFacts& facts) {
    return facts.mayBeDynamic ? value : value.GetStaticValue();
}

void ConvertValueLLDB2IR(lldb::SBValue value, int id, LLDBValue* record,
                         const KnownValueFacts& known) {
    FillValueRecord(value, id, ConvertTypeClass(value.GetType().GetTypeClass()), record, known);
}

lldb::SBValue ValueConverter::ReadingFormOf(lldb::SBValue value, const lldb::SBValue* knownStatic,
                                            lldb::SBType& type,
                                            std::shared_ptr<const ValueTypeFacts>& facts) {
    // The static type tells whether a dynamic one may differ from it; where one may, the type
    // and its facts are the dynamic value's.
    lldb::SBValue staticForm = knownStatic != nullptr ? *knownStatic : value.GetStaticValue();
    type = staticForm.GetType();
    facts = FactsOf(type);
    if (!facts->mayBeDynamic) {
        return staticForm;
    }
    type = value.GetType();
    facts = FactsOf(type);
    return value;
}

std::shared_ptr<const ValueTypeFacts> ValueConverter::Convert(lldb::SBValue value, int id,
                                                              LLDBValue* record,
                                                              const KnownValueFacts& known) {
    lldb::SBType type;
    std::shared_ptr<const ValueTypeFacts> facts;
    lldb::SBValue reading = ReadingFormOf(value, known.staticForm, type, facts);
    FillValueRecord(reading, id, facts->typeClass, record, known);
    return facts;
}

std::shared_ptr<const ValueTypeFacts> ValueConverter::ConvertAlike(lldb::SBValue value, int id,
                                                                   LLDBValue* record) {
    lldb::SBType type;
    std::shared_ptr<const ValueTypeFacts> facts;
    value = ReadingFormOf(value, nullptr, type, facts);
    if (!alike_ || !(alike_->type == type)) {
        alike_ = std::make_unique<AlikeNames>(AlikeNames{type, TextOrEmpty(value.GetName()),
                                                         TextOrEmpty(value.GetTypeName()),
                                                         TextOrEmpty(value.GetDisplayTypeName())});
    }
    record->set_id(id);
    record->set_name(alike_->name);
    record->set_type(alike_->typeName);
    record->set_display_type(alike_->displayTypeName);
    FillValueRecordRest(value, facts->typeClass, record, {});
    return facts;
}

const std::shared_ptr<const ValueTypeFacts>& ValueConverter::FactsOf(lldb::SBType type) {
    for (auto& [known, facts] : types_) {
        if (known == type) {
            return facts;
        }
    }
    auto facts = std::make_shared<const ValueTypeFacts>(ReadValueTypeFacts(type));
    if (types_.size() < kRememberedTypes) {
        types_.emplace_back(type, std::move(facts));
        return types_.back().second;
    }
    const size_t slot = nextReplaced_;
    nextReplaced_ = (nextReplaced_ + 1) % kRememberedTypes;
    types_[slot] = {type, std::move(facts)};
    return types_[slot].second;
}

bool GetValueLoadAddress(lldb::SBValue value, uint64_t& address) {
    return value.GetError().Success() && GetReadValueLoadAddress(value, address);
}

namespace {

const char* SectionFlag(lldb::SectionType type) {
    switch (type) {
        case lldb::eSectionTypeCode:
            return "CODE";
        case lldb::eSectionTypeData:
        case lldb::eSectionTypeData4:
        case lldb::eSectionTypeData8:
        case lldb::eSectionTypeData16:
            return "DATA";
        default:
            return nullptr;
    }
}

// A container is listed as the sections it holds, in their order.
void AppendSections(lldb::SBSection section, lldb::SBTarget& target, LLDBModule* record) {
    if (!section.IsValid()) {
        return;
    }
    if (section.GetSectionType() == lldb::eSectionTypeContainer) {
        for (size_t index = 0; index < section.GetNumSubSections(); ++index) {
            AppendSections(section.GetSubSectionAtIndex(index), target, record);
        }
        return;
    }
    ConvertSectionLLDB2IR(section, target, record->add_sections());
}

void FillContextInfo(const char* name, const lldb::SBAddress& start, const lldb::SBAddress& end,
                     const lldb::SBTarget& target, LLDBContextInfo* record) {
    record->set_name(TextOrEmpty(name));
    record->set_start_addr(start.GetLoadAddress(target));
    record->set_end_addr(end.GetLoadAddress(target));
}

}  // namespace

void ConvertInstructionListLLDB2IR(lldb::SBInstructionList list, lldb::SBTarget target,
                                   const unsigned char* bytes, uint64_t bytesAddress, uint64_t size,
                                   uint64_t end, std::vector<LLDBInstruction>* records) {
    const size_t count = list.GetSize();
    records->reserve(records->size() + count);
    for (size_t index = 0; index < count; ++index) {
        lldb::SBInstruction instruction = list.GetInstructionAtIndex(index);
        const lldb::addr_t address = instruction.GetAddress().GetLoadAddress(target);
        if (address >= end) {
            break;
        }
        records->emplace_back();
        LLDBInstruction& record = records->back();
        record.set_addr(address);
        // Instructions decoded from these bytes lie within them; the bound only guards the copy.
        const uint64_t offset = address - bytesAddress;
        if (offset < size) {
            const uint64_t length = instruction.GetByteSize();
            record.set_opcodes(bytes + offset, length < size - offset ? length : size - offset);
        } else {
            record.set_opcodes("");
        }
        SetInstructionTexts(instruction, target, &record);
    }
}

void SetInstructionTexts(lldb::SBInstruction instruction, lldb::SBTarget target,
                         LLDBInstruction* record) {
    record->set_mnemonic(TextOrEmpty(instruction.GetMnemonic(target)));
    record->set_operands(TextOrEmpty(instruction.GetOperands(target)));
    record->set_comment(TextOrEmpty(instruction.GetComment(target)));
}

void ConvertModuleLLDB2IR(lldb::SBModule module, lldb::SBTarget target, LLDBModule* record) {
    record->set_name(TextOrEmpty(module.GetFileSpec().GetFilename()));
    for (size_t index = 0; index < module.GetNumSections(); ++index) {
        AppendSections(module.GetSectionAtIndex(index), target, record);
    }
}

void ConvertSectionLLDB2IR(lldb::SBSection section, lldb::SBTarget target, LLDBSection* record) {
    record->set_name(TextOrEmpty(section.GetName()));
    // An unloaded section starts at LLDB's all-ones address; its end wraps around.
    const lldb::addr_t start = section.GetLoadAddress(target);
    record->set_start(static_cast<int64_t>(start));
    record->set_end(static_cast<int64_t>(start + section.GetByteSize()));
    if (const char* flag = SectionFlag(section.GetSectionType())) {
        record->add_flags(flag);
    }
}

bool ConvertContextInfoLLDB2IR(lldb::SBSymbolContext context, lldb::SBTarget target,
                               LLDBContextInfo* record) {
    lldb::SBFunction function = context.GetFunction();
    if (function.IsValid()) {
        FillContextInfo(function.GetName(), function.GetStartAddress(), function.GetEndAddress(),
                        target, record);
        return true;
    }
    lldb::SBSymbol symbol = context.GetSymbol();
    if (symbol.IsValid()) {
        FillContextInfo(symbol.GetName(), symbol.GetStartAddress(), symbol.GetEndAddress(), target,
                        record);
        return true;
    }
    return false;
}

}  // namespace vexlora
