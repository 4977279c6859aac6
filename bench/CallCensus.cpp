/*
 * Times single SB API calls by passing each as a lambda to Census::Time, which adds up calls and
 * nanoseconds per label for a printed table. RunCallCensus first stops the debuggee on a deep
 * stack and puts each frame through FrameRecord, then stops it in an array scene and puts 10,000
 * children of two locals through ChildAndData. Both helpers carry state from one item to the next,
 * the parts shared with earlier frames and the type of the previous child, so how often the
 * guarded calls are counted depends on walking in order.
 */
#include "CallCensus.h"

#include <lldb/API/LLDB.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// Dynamic types are worked out without running code in the debuggee, so a lookup leaves the
// process at its stop.
constexpr lldb::DynamicValueType kDynamic = lldb::eDynamicDontRunTarget;

// Rows are keyed by the label's text, so call sites with equal labels add to one row. The prefixes
// "record: " and "data: " keep the two halves of a child's work apart.
class Census {
public:
    explicit Census(std::string title) : title_(std::move(title)) {}

    // The callable has to return a value, since the result is stored before it is handed on; a
    // void call does not compile here.
    template <typename Call>
    auto Time(const char* name, Call call) {
        const auto start = std::chrono::steady_clock::now();
        auto result = call();
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        // The clock has been read for the second time by now, so this map lookup is not part of
        // the measured time.
        Entry& entry = entries_[name];
        // The count is 0 only when the lookup has just created the entry, so each label enters the
        // order once, at its first use.
        if (entry.calls == 0) order_.push_back(name);
        entry.calls += 1;
        entry.ns += ns;
        return result;
    }

    // The total is the sum of the timed calls, not the elapsed time of the walk, so the shares add
    // up to 100%. For example, 5,000 calls with 10,000,000 ns together print as 10.00 ms and 2.00
    // us per call.
    void Print() const {
        double total = 0;
        for (const auto& [name, entry] : entries_) total += entry.ns;
        std::printf(
            "\n%s: %.1f ms in all\n\n| call | calls | total | per call | share |\n"
            "|---|---|---|---|---|\n",
            title_.c_str(), total / 1e6);
        for (const std::string& name : order_) {
            const Entry& entry = entries_.at(name);
            std::printf("| %s | %llu | %.2f ms | %.2f us | %.1f%% |\n", name.c_str(),
                        static_cast<unsigned long long>(entry.calls), entry.ns / 1e6,
                        entry.ns / 1e3 / static_cast<double>(entry.calls), 100 * entry.ns / total);
        }
    }

private:
    struct Entry {
        uint64_t calls = 0;
        double ns = 0;
    };
    std::string title_;
    std::map<std::string, Entry> entries_;
    std::vector<std::string> order_;
};

// What the engine keeps while a listing's frames share a module, unit, function or file.
struct SharedParts {
    lldb::SBModule module;
    lldb::SBCompileUnit unit;
    lldb::SBFunction function;
    // Kept so that a further frame of the same function gets its name without another GetName.
    const char* functionName = nullptr;
    lldb::SBFileSpec file;
    // False until the first frame is recorded. It is tested ahead of every comparison, so the
    // empty parts are never compared and no comparison is counted for that frame.
    bool any = false;
};

// The calls of one frame record, in the engine's order; what the previous frame shared is not
// asked again.
void FrameRecord(Census& c, lldb::SBFrame frame, SharedParts& shared) {
    // The symbol is left out of this set; it is asked of the frame further down, and only if
    // neither an inlined block nor a function gave a name.
    constexpr uint32_t scope = lldb::eSymbolContextModule | lldb::eSymbolContextCompUnit |
                               lldb::eSymbolContextFunction | lldb::eSymbolContextBlock |
                               lldb::eSymbolContextLineEntry;
    c.Time("SBFrame::GetFrameID", [&] { return frame.GetFrameID(); });
    c.Time("SBFrame::GetPC", [&] { return frame.GetPC(); });
    lldb::SBSymbolContext context =
        c.Time("SBFrame::GetSymbolContext", [&] { return frame.GetSymbolContext(scope); });
    lldb::SBBlock block = c.Time("SBSymbolContext::GetBlock", [&] { return context.GetBlock(); });
    lldb::SBBlock inlined = c.Time("SBBlock::GetContainingInlinedBlock",
                                   [&] { return block.GetContainingInlinedBlock(); });
    // An inlined function's name takes precedence; the enclosing function's name is used only
    // while this is still null.
    const char* name = nullptr;
    if (c.Time("SBBlock::IsValid", [&] { return inlined.IsValid(); }))
        name = c.Time("SBBlock::GetInlinedName", [&] { return inlined.GetInlinedName(); });
    lldb::SBFunction function =
        c.Time("SBSymbolContext::GetFunction", [&] { return context.GetFunction(); });
    if (c.Time("SBFunction::IsValid", [&] { return function.IsValid(); })) {
        // The comparison is timed too, as it is part of the cost. With 5,000 successive frames in
        // one function it is counted 4,999 times and GetName once. A frame without a valid
        // function leaves the stored one in place for the next comparison.
        if (!(shared.any &&
              c.Time("SBFunction::operator==", [&] { return function == shared.function; }))) {
            shared.function = function;
            shared.functionName = c.Time("SBFunction::GetName", [&] { return function.GetName(); });
            c.Time("SBFunction::GetIsOptimized", [&] { return function.GetIsOptimized(); });
        }
        if (name == nullptr) name = shared.functionName;
    }
    if (name == nullptr) {
        lldb::SBSymbol symbol = c.Time("SBFrame::GetSymbol", [&] { return frame.GetSymbol(); });
        if (c.Time("SBSymbol::IsValid", [&] { return symbol.IsValid(); }) &&
            !c.Time("SBSymbol::IsSynthetic", [&] { return symbol.IsSynthetic(); }))
            c.Time("SBSymbol::GetName", [&] { return symbol.GetName(); });
    }
    lldb::SBModule module =
        c.Time("SBSymbolContext::GetModule", [&] { return context.GetModule(); });
    if (!(shared.any && c.Time("SBModule::operator==", [&] { return module == shared.module; }))) {
        shared.module = module;
        if (c.Time("SBModule::IsValid", [&] { return module.IsValid(); })) {
            lldb::SBFileSpec file =
                c.Time("SBModule::GetFileSpec", [&] { return module.GetFileSpec(); });
            if (c.Time("SBFileSpec::IsValid", [&] { return file.IsValid(); }))
                c.Time("SBFileSpec::GetFilename", [&] { return file.GetFilename(); });
        }
    }
    lldb::SBLineEntry line =
        c.Time("SBSymbolContext::GetLineEntry", [&] { return context.GetLineEntry(); });
    if (c.Time("SBLineEntry::IsValid", [&] { return line.IsValid(); }) &&
        c.Time("SBLineEntry::GetLine", [&] { return line.GetLine(); }) != 0) {
        lldb::SBFileSpec file =
            c.Time("SBLineEntry::GetFileSpec", [&] { return line.GetFileSpec(); });
        if (!(shared.any &&
              c.Time("SBFileSpec::operator==", [&] { return file == shared.file; }))) {
            shared.file = file;
            // Static keeps the 64 KiB off the stack and reuses them for every file; this ties the
            // function to one thread at a time.
            static char path[65536];
            path[0] = '\0';
            c.Time("SBFileSpec::GetPath (64 KiB buffer)",
                   [&] { return file.GetPath(path, sizeof(path)); });
        }
    }
    lldb::SBCompileUnit unit =
        c.Time("SBSymbolContext::GetCompileUnit", [&] { return context.GetCompileUnit(); });
    if (!(shared.any && c.Time("SBCompileUnit::operator==", [&] { return unit == shared.unit; }))) {
        shared.unit = unit;
        c.Time("SBCompileUnit::GetLanguage", [&] { return unit.GetLanguage(); });
    }
    // Set last, so that all four comparisons above still see false during the first frame.
    shared.any = true;
}

// The calls of one child of a children page, then of its value data, in the engine's order. The
// facts of a type are read for the first child of that type; the value data takes them from the
// record.
void ChildAndData(Census& c, lldb::SBValue parent, uint32_t index, lldb::SBType& knownType) {
    // The final true lets LLDB index a pointer as if it were an array.
    lldb::SBValue child = c.Time("SBValue::GetChildAtIndex",
                                 [&] { return parent.GetChildAtIndex(index, kDynamic, true); });
    c.Time("SBValue::IsValid", [&] { return child.IsValid(); });
    // Two SB calls share this label: GetError, and Fail on the error it returns.
    c.Time("SBValue::GetError (child check)", [&] { return child.GetError().Fail(); });
    // The record's facts come from this value without synthetic children, whereas the value data
    // below is read from the child itself.
    lldb::SBValue plain =
        c.Time("SBValue::GetNonSyntheticValue", [&] { return child.GetNonSyntheticValue(); });
    lldb::SBType type = c.Time("record: SBValue::GetType", [&] { return plain.GetType(); });
    // Unlike for frames, the comparison is made for the first child too, against an empty type.
    // Only the previous child's type is remembered: 10,000 children of one type read the type
    // facts once, but types in the order A, B, A read them three times.
    if (!c.Time("record: SBType::operator==", [&] { return type == knownType; })) {
        knownType = type;
        c.Time("record: SBType::GetTypeClass (once per type)", [&] { return type.GetTypeClass(); });
        c.Time("record: SBType::IsReferenceType (once per type)",
               [&] { return type.IsReferenceType(); });
        c.Time("record: SBType::GetTypeFlags (once per type)", [&] { return type.GetTypeFlags(); });
        c.Time("record: SBType::IsTypedefType (once per type)",
               [&] { return type.IsTypedefType(); });
    }
    c.Time("record: SBValue::GetName", [&] { return plain.GetName(); });
    c.Time("record: SBValue::GetTypeName", [&] { return plain.GetTypeName(); });
    c.Time("record: SBValue::GetDisplayTypeName", [&] { return plain.GetDisplayTypeName(); });
    // A child without an address in memory is not asked for its location.
    if (c.Time("record: SBValue::GetLoadAddress", [&] { return plain.GetLoadAddress(); }) !=
        LLDB_INVALID_ADDRESS)
        c.Time("record: SBValue::GetLocation", [&] { return plain.GetLocation(); });

    // The value data request on the stored child.
    c.Time("data: SBValue::IsValid", [&] { return child.IsValid(); });
    c.Time("data: SBValue::GetValue", [&] { return child.GetValue(); });
    c.Time("data: SBValue::MightHaveChildren", [&] { return child.MightHaveChildren(); });
    c.Time("data: SBValue::IsSynthetic", [&] { return child.IsSynthetic(); });
    c.Time("data: SBValue::GetSummary", [&] { return child.GetSummary(); });
}

}  // namespace

// Each line must be one that its scene reaches, otherwise the launch ends without a stop and this
// throws.
void RunCallCensus(const std::string& program, const std::string& source, int deep_line,
                   int array_line) {
    // The false leaves the user's LLDB init files unread, so settings in them do not affect the
    // timings.
    lldb::SBDebugger debugger = lldb::SBDebugger::Create(false);
    // In synchronous mode a launch or step returns only after the process has stopped or ended, so
    // no event loop is needed and the state can be checked directly.
    debugger.SetAsync(false);
    lldb::SBTarget target = debugger.CreateTarget(program.c_str());
    const std::string directory = program.substr(0, program.find_last_of('/'));

    const auto stop_in = [&](const char* scene, int line) {
        // Both scenes share one target, so the first scene's breakpoint has to go before the
        // second launch.
        target.DeleteAllBreakpoints();
        target.BreakpointCreateByLocation(source.c_str(), static_cast<uint32_t>(line));
        // Holds the arguments alone, ended by a null pointer; the program's own path is not among
        // them.
        const char* argv[] = {scene, nullptr};
        lldb::SBLaunchInfo info(argv);
        info.SetWorkingDirectory(directory.c_str());
        lldb::SBError error;
        lldb::SBProcess process = target.Launch(info, error);
        // A process that ran to its exit is not in the stopped state, so a missed breakpoint is
        // caught here.
        if (!process.IsValid() || process.GetState() != lldb::eStateStopped)
            throw std::runtime_error(std::string("census: no stop in ") + scene);
        // A fresh stop after a step: nothing of the frames is cached yet.
        process.GetSelectedThread().StepOver();
        return process;
    };

    {
        lldb::SBProcess process = stop_in("deep", deep_line);
        lldb::SBThread thread = process.GetSelectedThread();
        Census census("One frame record per frame of the ~5,000-deep stack, at a fresh stop");
        SharedParts shared;
        // The depth is not asked for up front; the first invalid frame ends the walk. A stack of
        // 5,000 frames thus counts 5,001 calls of GetFrameAtIndex and 5,000 frame records.
        for (uint32_t index = 0;; ++index) {
            lldb::SBFrame frame = census.Time("SBThread::GetFrameAtIndex (unwind)",
                                              [&] { return thread.GetFrameAtIndex(index); });
            if (!census.Time("SBFrame::IsValid", [&] { return frame.IsValid(); })) break;
            FrameRecord(census, frame, shared);
        }
        census.Print();
        process.Kill();
    }
    {
        lldb::SBProcess process = stop_in("array", array_line);
        for (const char* name : {"big", "numbers"}) {
            lldb::SBValue parent =
                process.GetSelectedThread().GetFrameAtIndex(0).FindVariable(name, kDynamic);
            Census census(std::string("10,000 children of `") + name +
                          "`: child records, then the value data of each");
            // Starts empty for each local, so that the first child of each is charged with reading
            // the type facts.
            lldb::SBType knownType;
            for (uint32_t index = 0; index < 10000; ++index)
                ChildAndData(census, parent, index, knownType);
            census.Print();
            // Gives the second local a fresh stop of its own. Both locals have to be visible in
            // the innermost frame at the stop where they are looked up.
            process.GetSelectedThread().StepOver();
        }
        process.Kill();
    }
    lldb::SBDebugger::Destroy(debugger);
}

}  // namespace bench
