#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lldb/API/LLDB.h>

#include "FrameFormat.h"
#include "LLDBResults.h"
#include "model.pb.h"

namespace vexlora {

// Conversions of LLDB objects into model records. Each fills a default-constructed record; a
// text that LLDB gives as null leaves its field absent.
void ConvertThreadLLDB2IR(lldb::SBThread thread, LLDBThread* record);
void ConvertFrameLLDB2IR(lldb::SBFrame frame, LLDBFrame* record);
// Appends a record for each frame of the thread from index `from` on while frames are valid and
// the index is below `end`; with `untilLineEntry`, the first frame that has a line entry is the
// last one taken. Frames that share a module, compile unit, function or source file have it
// read from LLDB once.
void ConvertFramesLLDB2IR(lldb::SBThread thread, uint32_t from, uint32_t end, bool untilLineEntry,
                          std::vector<LLDBFrame>* records);
// LLDB's stop reason as the model names it: LLDB's numbering where the model has the reason,
// processor trace as trace, every other reason as none.
ThreadStopReason ThreadStopReasonOf(lldb::StopReason reason);
void ConvertBreakpointLLDB2IR(lldb::SBBreakpoint breakpoint, LLDBBreakpoint* record);
// Appends every location of the breakpoint, in LLDB's order.
void ConvertBreakpointLocationsLLDB2IR(lldb::SBBreakpoint breakpoint,
                                       std::vector<LLDBBreakpointLocation>* records);
void ConvertBreakpointLocationLLDB2IR(lldb::SBBreakpointLocation location,
                                      LLDBBreakpointLocation* record);

// An answer must fit in the largest frame payload. Operations that could build a larger answer
// refuse the request up front rather than fail once it is built.
constexpr uint64_t kLargestAnswerBytes = kMaxFramePayloadSize;

// The value's load address, when the value has no error and lies in the program's memory. A
// value held in a register, or computed by an expression, has none: LLDB cannot take its address.
bool GetValueLoadAddress(lldb::SBValue value, uint64_t& address);

// What a caller has already asked LLDB about a value, so that the record does not ask again.
struct KnownValueFacts {
    const char* name = nullptr;      // the value's name when already asked; null when not asked
    bool readsWithoutError = false;  // its error was asked and is a success
    // The value's static form when already made (GetStaticValue), else null.
    const lldb::SBValue* staticForm = nullptr;
};

// What the value data of a value asks of its type, read along with its record. A synthetic value
// has the type of the value it is made from, so these hold for the stored form too.
struct ValueTypeFacts {
    TypeClass typeClass = TypeClassOther;
    bool isReference = false;
    uint32_t flags = 0;  // LLDB's flags of the type
    // The flags of the type a typedef names (one level), else those of the type itself.
    uint32_t describedFlags = 0;
    // Whether a value of the type may have a dynamic type apart from it (a pointer or a
    // reference, an Objective-C or block type, or a language plug-in's own). Any other value
    // reads the same through its static form as through its dynamic one.
    bool mayBeDynamic = true;
};

// The form of the value to read it through: its static form when values of its type (`facts`)
// have no dynamic type, sparing LLDB the search for one on every call; else the value itself.
lldb::SBValue ReadingForm(lldb::SBValue value, const ValueTypeFacts& facts);

// The facts of a type, read from LLDB.
ValueTypeFacts ReadValueTypeFacts(lldb::SBType type);

// Fills id, name, type, display type and type class (texts LLDB gives as null become empty),
// and the load address only when the value has no error and lies in the program's memory.
void ConvertValueLLDB2IR(lldb::SBValue value, int id, LLDBValue* record,
                         const KnownValueFacts& known = {});

// Converts the values of one listing as ConvertValueLLDB2IR does; the facts of a type that
// values of the listing share are read from LLDB once.
class ValueConverter {
public:
    // Fills the record (id included) and gives the facts of the value's type.
    std::shared_ptr<const ValueTypeFacts> Convert(lldb::SBValue value, int id, LLDBValue* record,
                                                  const KnownValueFacts& known = {});

    // The same for values made alike from one type, as the elements of a slice: LLDB derives
    // their name and type names from their type alone, so these are read once per type.
    std::shared_ptr<const ValueTypeFacts> ConvertAlike(lldb::SBValue value, int id,
                                                       LLDBValue* record);

private:
    const std::shared_ptr<const ValueTypeFacts>& FactsOf(lldb::SBType type);
    // The form of the value to read its record through (as ReadingForm), its type and the facts
    // of that type.
    lldb::SBValue ReadingFormOf(lldb::SBValue value, const lldb::SBValue* knownStatic,
                                lldb::SBType& type, std::shared_ptr<const ValueTypeFacts>& facts);

    // The names of the last type ConvertAlike met.
    struct AlikeNames {
        lldb::SBType type;
        std::string name;
        std::string typeName;
        std::string displayTypeName;
    };
    std::unique_ptr<AlikeNames> alike_;

    // The types met most recently; a listing mostly repeats a few.
    static constexpr size_t kRememberedTypes = 8;
    std::vector<std::pair<lldb::SBType, std::shared_ptr<const ValueTypeFacts>>> types_;
    size_t nextReplaced_ = 0;
};

// Appends a record for each instruction of the list in order, up to the first that does not
// start below `end`. The opcodes come from `bytes`, the `size` bytes read from `bytesAddress`
// on, from which the list was decoded; texts LLDB gives as null become empty.
void ConvertInstructionListLLDB2IR(lldb::SBInstructionList list, lldb::SBTarget target,
                                   const unsigned char* bytes, uint64_t bytesAddress, uint64_t size,
                                   uint64_t end, std::vector<LLDBInstruction>* records);
// Sets mnemonic, operands and comment from LLDB's texts for the instruction (null becomes
// empty). The operands and comment name addresses as the instruction's own list decoded them.
void SetInstructionTexts(lldb::SBInstruction instruction, lldb::SBTarget target,
                         LLDBInstruction* record);
// The module's file name and its sections, depth first, a container section replaced by the
// sections it holds.
void ConvertModuleLLDB2IR(lldb::SBModule module, lldb::SBTarget target, LLDBModule* record);
void ConvertSectionLLDB2IR(lldb::SBSection section, lldb::SBTarget target, LLDBSection* record);
// The context's function, else its symbol, with its load-address range; false, and the record
// untouched, when it has neither.
bool ConvertContextInfoLLDB2IR(lldb::SBSymbolContext context, lldb::SBTarget target,
                               LLDBContextInfo* record);

}  // namespace vexlora
