#include <glog/logging.h>

#include <memory>
#include <new>

#include "Conversions.h"
#include "DebugSession.h"

namespace vexlora {

namespace {

constexpr const char* kFlavorSetting = "target.x86-disassembly-flavor";
// Bytes read past the end of a disassembly range, so that the last instruction starting below
// the end is decoded whole.
constexpr uint64_t kDisassemblyOverread = 32;

// A read buffer for one call; null when the range is too large to allocate.
std::unique_ptr<unsigned char[]> AllocateBuffer(uint64_t size, std::string& error) {
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (!buffer) {
        error = "Range too large to read";
    }
    return buffer;
}

// Reads [start, start + size) into a buffer of its own, without the traces of ReadMemory. A
// short read without an LLDB error is kept: `count` says how many bytes came. Null when the
// range is too large to allocate or LLDB reports an error.
std::unique_ptr<unsigned char[]> ReadRange(lldb::SBTarget target, uint64_t start, uint64_t size,
                                           size_t& count, std::string& error) {
    std::unique_ptr<unsigned char[]> buffer = AllocateBuffer(size, error);
    if (!buffer) {
        return buffer;
    }
    lldb::SBError lldbError;
    count = target.ReadMemory(lldb::SBAddress(start, target), buffer.get(), size, lldbError);
    if (!check_lldb_error(lldbError, error)) {
        buffer.reset();
    }
    return buffer;
}

// True only when every byte of the range was read.
bool ReadMemory(lldb::SBTarget target, uint64_t address, uint64_t size, unsigned char* buffer) {
    VLOG(1) << "Reading memory: " << std::hex << address << std::dec << " :+" << size;
    lldb::SBError error;
    const size_t count = target.ReadMemory(lldb::SBAddress(address, target), buffer, size, error);
    if (error.IsValid() && error.Fail()) {
        const char* reason = error.GetCString();
        VLOG(1) << "Read failed: reason: " << (reason ? reason : "");
        VLOG(1) << "Read failed: num bytes read = " << count;
        return false;
    }
    if (count == size) {
        return true;
    }
    VLOG(1) << "Read failed: num bytes read = " << count;
    return false;
}

// Every byte of [address, end) was read into the buffer, which holds the bytes from `base` on.
bool ReadUpTo(lldb::SBTarget target, uint64_t address, uint64_t end, uint64_t base,
              unsigned char* buffer) {
    return ReadMemory(target, address, end - address, buffer + (address - base));
}

// The lowest start from which everything up to `end` can be read, or the pivot when no start
// below it can; the buffer then holds the bytes from that start on.
uint64_t FindReadableStart(lldb::SBTarget target, uint64_t start, uint64_t pivot, uint64_t end,
                           unsigned char* buffer) {
    if (ReadUpTo(target, start, end, start, buffer)) {
        return start;
    }
    uint64_t low = start;
    uint64_t high = pivot;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        unsigned char probe = 0;
        if (ReadMemory(target, middle, 1, &probe) && ReadUpTo(target, middle, end, start, buffer)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return high;
}

}  // namespace

std::string DebugSession::GetCurrentDisassemblyFlavor() {
    lldb::SBStringList value =
        lldb::SBDebugger::GetInternalVariableValue(kFlavorSetting, debugger.GetInstanceName());
    const char* flavor = value.GetSize() > 0 ? value.GetStringAtIndex(0) : nullptr;
    return flavor ? flavor : "default";
}

bool DebugSession::Disassemble(unsigned long long start, unsigned long long end,
                               std::string& error, std::vector<LLDBInstruction>& instructions) {
    if (end < start) {
        error = "Invalid range";
        return false;
    }
    // The over-read stops at the top of the address space; from 0 that would be all 2^64 bytes.
    const bool reachesTop = end + kDisassemblyOverread < end;
    if (reachesTop && start == 0) {
        error = "Range too large to read";
        return false;
    }
    const uint64_t size = reachesTop ? 0 - start : end - start + kDisassemblyOverread;
    lldb::SBTarget currentTarget = CurrentTarget();
    size_t count = 0;
    std::unique_ptr<unsigned char[]> buffer = ReadRange(currentTarget, start, size, count, error);
    if (!buffer) {
        return false;
    }
    const std::string flavor = GetCurrentDisassemblyFlavor();
    lldb::SBInstructionList list = currentTarget.GetInstructionsWithFlavor(
        lldb::SBAddress(start, currentTarget), flavor.c_str(), buffer.get(), count);
    ConvertInstructionListLLDB2IR(list, currentTarget, buffer.get(), start, count, end,
                                  &instructions);
    return true;
}

bool DebugSession::DisassembleUntilPivot(unsigned long long start, unsigned long long pivot_address,
                                         unsigned int pivot_instruction_size, std::string& error,
                                         std::vector<LLDBInstruction>& instructions) {
    if (pivot_address < start) {
        error = "Invalid range";
        return false;
    }
    const uint64_t end = pivot_address + pivot_instruction_size;
    if (end < pivot_address) {
        error = "Invalid pivot";
        return false;
    }
    std::unique_ptr<unsigned char[]> buffer = AllocateBuffer(end - start, error);
    if (!buffer) {
        return false;
    }
    lldb::SBTarget currentTarget = CurrentTarget();
    uint64_t current = FindReadableStart(currentTarget, start, pivot_address, end, buffer.get());
    if (current == pivot_address) {
        return true;
    }
    const std::string flavor = GetCurrentDisassemblyFlavor();
    // Decoding from a wrong start can run through the pivot; one byte later may land on it.
    for (; current < pivot_address; ++current) {
        const uint64_t count = end - current;
        VLOG(1) << "Disassembling starting at address: " << std::hex << current << std::dec
                << ", size= " << count;
        lldb::SBInstructionList list = currentTarget.GetInstructionsWithFlavor(
            lldb::SBAddress(current, currentTarget), flavor.c_str(),
            buffer.get() + (current - start), count);
        const size_t listSize = list.GetSize();
        if (listSize == 0) {
            VLOG(1) << "Disassembling failed: zero instructions";
            continue;
        }
        lldb::SBInstruction last = list.GetInstructionAtIndex(listSize - 1);
        const lldb::addr_t lastAddress = last.GetAddress().GetLoadAddress(currentTarget);
        const size_t lastSize = last.GetByteSize();
        if (lastAddress == pivot_address && lastSize == pivot_instruction_size) {
            ConvertInstructionListLLDB2IR(list, currentTarget, buffer.get() + (current - start),
                                          current, count, pivot_address, &instructions);
            return true;
        }
        VLOG(1) << "Disassembling failed: pivot instruction doesn't match: " << std::hex
                << lastAddress << std::dec << " (+" << lastSize << ")"
                << " != " << std::hex << pivot_address << std::dec << " (+"
                << pivot_instruction_size << ")"
                << " Num instructions: " << listSize;
    }
    return true;
}

bool DebugSession::GetModules(std::vector<LLDBModule>& modules) {
    lldb::SBTarget currentTarget = CurrentTarget();
    const bool hadModules = currentTarget.GetNumModules() != 0;
    for (uint32_t index = 0; index < currentTarget.GetNumModules(); ++index) {
        lldb::SBModule module = currentTarget.GetModuleAtIndex(index);
        if (!module.IsValid()) {
            continue;
        }
        modules.emplace_back();
        ConvertModuleLLDB2IR(module, currentTarget, &modules.back());
    }
    return hadModules;
}

bool DebugSession::DumpMemory(unsigned long long start, unsigned long long end,
                              std::vector<unsigned char>& data, std::string& error) {
    if (end < start) {
        error = "Invalid range";
        return false;
    }
    size_t count = 0;
    std::unique_ptr<unsigned char[]> buffer =
        ReadRange(CurrentTarget(), start, end - start, count, error);
    if (!buffer) {
        return false;
    }
    data.insert(data.end(), buffer.get(), buffer.get() + count);
    return true;
}

bool DebugSession::GetSymbolContext(unsigned long long address, LLDBContextInfo& info) {
    lldb::SBTarget currentTarget = CurrentTarget();
    lldb::SBSymbolContext context = currentTarget.ResolveSymbolContextForAddress(
        lldb::SBAddress(address, currentTarget), lldb::eSymbolContextEverything);
    if (!context.IsValid()) {
        return false;
    }
    return ConvertContextInfoLLDB2IR(context, currentTarget, &info);
}

}  // namespace vexlora
