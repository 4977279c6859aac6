#include <glog/logging.h>

#include <algorithm>
#include <memory>
#include <new>

#include "Conversions.h"
#include "DebugSession.h"
#include "LLDBResults.h"
#include "StringBuilder.h"

namespace vexlora {

namespace {

constexpr const char* kFlavorSetting = "target.x86-disassembly-flavor";
// Bytes read past the end of a disassembly range, so that the last instruction starting below
// the end is decoded whole.
constexpr uint64_t kDisassemblyOverread = 32;
// What a memory answer needs besides its bytes: envelope, result header, tags and lengths.
constexpr uint64_t kDumpOverhead = 64;
constexpr uint64_t kLargestDump = kLargestAnswerBytes - kDumpOverhead;
// An instruction takes at least one byte and its record at least 13: its own tag and length,
// and the five fields that are always set, each with its tag and at least one byte.
constexpr uint64_t kSmallestInstructionRecordBytes = 13;
constexpr uint64_t kLargestDisassembly = kLargestAnswerBytes / kSmallestInstructionRecordBytes;
// Far more code than any run of instructions up to a pivot needs.
constexpr uint64_t kLargestPivotWindow = 1 << 20;
// No machine instruction is longer; decoding a few more bytes than that finds its length.
constexpr uint64_t kLongestInstruction = 16;
constexpr uint64_t kLengthProbeBytes = 4 * kLongestInstruction;
// The unit in which a failed read is retried.
constexpr uint64_t kPageBytes = 4096;
// Bytes that LLDB decodes in one go.
constexpr uint64_t kDecodePiece = 1 << 16;
// Instructions whose texts are asked of LLDB in one go.
constexpr uint32_t kTextBatch = 1024;

std::string TooLarge(const char* what, uint64_t asked, uint64_t largest) {
    return StringBuilder() << "Range too large to " << what << ": " << asked
                           << " bytes asked, an answer carries at most " << largest;
}

// A read buffer for one call; null when the range is too large to allocate.
std::unique_ptr<unsigned char[]> AllocateBuffer(uint64_t size, std::string& error) {
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (!buffer) {
        error = "Range too large to read";
    }
    return buffer;
}

// Reads from the live process, which reports unreadable memory (the target's read reports
// none); without a process, from the target's files. Returns the number of bytes read.
size_t ReadBytes(lldb::SBTarget target, lldb::SBProcess process, uint64_t address,
                 unsigned char* buffer, uint64_t size, lldb::SBError& error) {
    if (process.IsValid()) {
        const size_t count = process.ReadMemory(address, buffer, size, error);
        if (count != 0 || size == 0) {
            return count;
        }
        // LLDB fails a read as a whole when any part of it fails; page by page, the readable
        // beginning of the range still comes.
        uint64_t done = 0;
        while (done < size) {
            const uint64_t at = address + done;
            const uint64_t piece = std::min(size - done, kPageBytes - at % kPageBytes);
            lldb::SBError pieceError;
            const size_t read = process.ReadMemory(at, buffer + done, piece, pieceError);
            done += read;
            if (read < piece) {
                break;
            }
        }
        return done;
    }
    return target.ReadMemory(lldb::SBAddress(address, target), buffer, size, error);
}

// Reads [start, start + size) into a buffer of its own, without the traces of ReadMemory. A
// read that stops early keeps what came: `count` says how many bytes. Null when the range is
// too large to allocate or nothing of a non-empty range could be read.
std::unique_ptr<unsigned char[]> ReadRange(lldb::SBTarget target, lldb::SBProcess process,
                                           uint64_t start, uint64_t size, size_t& count,
                                           std::string& error) {
    std::unique_ptr<unsigned char[]> buffer = AllocateBuffer(size, error);
    if (!buffer) {
        return buffer;
    }
    lldb::SBError lldbError;
    count = ReadBytes(target, process, start, buffer.get(), size, lldbError);
    if (count == 0 && size != 0) {
        error = StringBuilder() << "memory read failed for 0x" << std::hex << start;
        check_lldb_error(lldbError, error);
        buffer.reset();
    }
    return buffer;
}

// True only when every byte of the range was read.
bool ReadMemory(lldb::SBTarget target, lldb::SBProcess process, uint64_t address, uint64_t size,
                unsigned char* buffer) {
    VLOG(1) << "Reading memory: " << std::hex << address << std::dec << " :+" << size;
    lldb::SBError error;
    const size_t count = ReadBytes(target, process, address, buffer, size, error);
    if (error.IsValid() && error.Fail()) {
        VLOG(1) << "Read failed: reason: " << TextOrEmpty(error.GetCString());
        VLOG(1) << "Read failed: num bytes read = " << count;
        return false;
    }
    if (count == size) {
        return true;
    }
    VLOG(1) << "Read failed: num bytes read = " << count;
    return false;
}

// The lowest start from which everything up to `end` can be read, or the pivot when no start
// below it can; the buffer then holds the bytes from that start on.
uint64_t FindReadableStart(lldb::SBTarget target, lldb::SBProcess process, uint64_t start,
                           uint64_t pivot, uint64_t end, unsigned char* buffer) {
    auto readUpTo = [&](uint64_t address) {
        return ReadMemory(target, process, address, end - address, buffer + (address - start));
    };
    if (readUpTo(start)) {
        return start;
    }
    uint64_t low = start;
    uint64_t high = pivot;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        unsigned char probe = 0;
        if (ReadMemory(target, process, middle, 1, &probe) && readUpTo(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return high;
}

// Replaces the texts of the records from `first` on with LLDB's disassembly of the same
// addresses in the live process, so that branch targets and comments name load addresses
// (decoding from a buffer gives file addresses).
void SetLiveTexts(lldb::SBTarget target, const std::string& flavor,
                  std::vector<LLDBInstruction>& instructions, size_t first) {
    for (size_t batch = first; batch < instructions.size(); batch += kTextBatch) {
        const uint32_t count =
            static_cast<uint32_t>(std::min<size_t>(kTextBatch, instructions.size() - batch));
        lldb::SBInstructionList live = target.ReadInstructions(
            lldb::SBAddress(instructions[batch].addr(), target), count, flavor.c_str());
        for (uint32_t index = 0; index < count && index < live.GetSize(); ++index) {
            lldb::SBInstruction instruction = live.GetInstructionAtIndex(index);
            LLDBInstruction& record = instructions[batch + index];
            if (instruction.GetAddress().GetLoadAddress(target) != record.addr() ||
                instruction.GetByteSize() != record.opcodes().size()) {
                break;
            }
            SetInstructionTexts(instruction, target, &record);
        }
    }
}

// Decodes `size` bytes read from `address` on and appends the instructions starting below
// `end`, with boundaries and opcodes from the bytes. LLDB decodes a piece at a time, so that
// its own instruction objects stay few however large the range.
void AppendInstructions(lldb::SBTarget target, const std::string& flavor,
                        const unsigned char* bytes, uint64_t address, uint64_t size, uint64_t end,
                        std::vector<LLDBInstruction>& instructions) {
    const uint64_t bytesEnd = address + size;
    uint64_t position = address;
    while (position < end && position < bytesEnd) {
        const uint64_t pieceEnd = std::min(bytesEnd, position + kDecodePiece);
        // The bytes past the piece let its last instruction decode whole.
        const uint64_t decodeEnd = std::min(bytesEnd, pieceEnd + kLongestInstruction);
        const unsigned char* piece = bytes + (position - address);
        lldb::SBInstructionList list = target.GetInstructionsWithFlavor(
            lldb::SBAddress(position, target), flavor.c_str(), piece, decodeEnd - position);
        const size_t first = instructions.size();
        ConvertInstructionListLLDB2IR(list, target, piece, position, decodeEnd - position,
                                      std::min(end, pieceEnd), &instructions);
        if (instructions.size() == first) {
            return;
        }
        SetLiveTexts(target, flavor, instructions, first);
        position = instructions.back().addr() + instructions.back().opcodes().size();
    }
}

// The lowest start in [first, pivot) from which decoding lands on the pivot with an
// instruction of `pivotSize` bytes, or the pivot when there is none. `bytes` holds
// [first, pivot + pivotSize). Each instruction length is decoded once, from a few bytes at its
// address, and the runs are followed back from the pivot, so the walk is linear.
uint64_t FindStartLandingOnPivot(lldb::SBTarget target, const std::string& flavor,
                                 const unsigned char* bytes, uint64_t first, uint64_t pivot,
                                 uint32_t pivotSize) {
    const uint64_t end = pivot + pivotSize;
    auto decode = [&](uint64_t from, uint64_t to) {
        return target.GetInstructionsWithFlavor(lldb::SBAddress(from, target), flavor.c_str(),
                                                bytes + (from - first), to - from);
    };
    lldb::SBInstructionList atPivot = decode(pivot, end);
    if (atPivot.GetSize() == 0 || atPivot.GetInstructionAtIndex(0).GetByteSize() != pivotSize) {
        VLOG(1) << "Disassembling failed: no instruction of " << pivotSize << " bytes at "
                << std::hex << pivot;
        return pivot;
    }
    // length[i]: the length of the instruction at first + i, 0 when none decodes there.
    const uint64_t window = pivot - first;
    std::vector<uint8_t> length(window, 0);
    std::vector<bool> known(window, false);
    for (uint64_t offset = 0; offset < window; ++offset) {
        if (known[offset]) {
            continue;
        }
        const uint64_t from = first + offset;
        const uint64_t to = std::min(end, from + kLengthProbeBytes);
        lldb::SBInstructionList list = decode(from, to);
        uint64_t next = from;
        for (size_t index = 0; index < list.GetSize() && next < pivot; ++index) {
            // Only instructions with all their bytes in the probe are known to be whole.
            if (to != end && next + kLongestInstruction > to) {
                break;
            }
            const size_t size = list.GetInstructionAtIndex(index).GetByteSize();
            known[next - first] = true;
            length[next - first] = static_cast<uint8_t>(std::min<size_t>(size, UINT8_MAX));
            next += size;
        }
        known[offset] = true;
    }
    // lands[i]: decoding from first + i runs onto the pivot.
    std::vector<bool> lands(window + 1, false);
    lands[window] = true;
    uint64_t found = pivot;
    for (uint64_t offset = window; offset-- > 0;) {
        const uint64_t next = offset + length[offset];
        lands[offset] = length[offset] != 0 && next <= window && lands[next];
        if (lands[offset]) {
            found = first + offset;
        }
    }
    if (found == pivot) {
        VLOG(1) << "Disassembling failed: no start from " << std::hex << first
                << " lands on the pivot " << pivot << std::dec << " (+" << pivotSize << ")";
    }
    return found;
}

}  // namespace

std::string DebugSession::GetCurrentDisassemblyFlavor() {
    lldb::SBStringList value =
        lldb::SBDebugger::GetInternalVariableValue(kFlavorSetting, debugger.GetInstanceName());
    const char* flavor = value.GetSize() > 0 ? value.GetStringAtIndex(0) : nullptr;
    return flavor ? flavor : "default";
}

bool DebugSession::Disassemble(unsigned long long start, unsigned long long end, std::string& error,
                               std::vector<LLDBInstruction>& instructions) {
    if (end < start) {
        error = "Invalid range";
        return false;
    }
    // The over-read stops at the top of the address space.
    const bool reachesTop = end + kDisassemblyOverread < end;
    const uint64_t size = reachesTop ? 0 - start : end - start + kDisassemblyOverread;
    if (size > kLargestDisassembly || (reachesTop && start == 0)) {
        error = TooLarge("disassemble", end - start, kLargestDisassembly - kDisassemblyOverread);
        return false;
    }
    lldb::SBTarget currentTarget = CurrentTarget();
    size_t count = 0;
    std::unique_ptr<unsigned char[]> buffer =
        ReadRange(currentTarget, CurrentProcess(), start, size, count, error);
    if (!buffer) {
        return false;
    }
    AppendInstructions(currentTarget, GetCurrentDisassemblyFlavor(), buffer.get(), start, count,
                       end, instructions);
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
    if (pivot_address - start > kLargestPivotWindow) {
        error = StringBuilder() << "Range too large to disassemble up to a pivot: "
                                << pivot_address - start << " bytes below the pivot, at most "
                                << kLargestPivotWindow;
        return false;
    }
    std::unique_ptr<unsigned char[]> buffer = AllocateBuffer(end - start, error);
    if (!buffer) {
        return false;
    }
    lldb::SBTarget currentTarget = CurrentTarget();
    const uint64_t readable =
        FindReadableStart(currentTarget, CurrentProcess(), start, pivot_address, end, buffer.get());
    if (readable == pivot_address) {
        return true;
    }
    const std::string flavor = GetCurrentDisassemblyFlavor();
    const unsigned char* bytes = buffer.get() + (readable - start);
    const uint64_t landing = FindStartLandingOnPivot(currentTarget, flavor, bytes, readable,
                                                     pivot_address, pivot_instruction_size);
    if (landing == pivot_address) {
        return true;
    }
    VLOG(1) << "Disassembling starting at address: " << std::hex << landing << std::dec
            << ", size= " << end - landing;
    AppendInstructions(currentTarget, flavor, bytes + (landing - readable), landing, end - landing,
                       pivot_address, instructions);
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
    if (end - start > kLargestDump) {
        error = TooLarge("read", end - start, kLargestDump);
        return false;
    }
    size_t count = 0;
    std::unique_ptr<unsigned char[]> buffer =
        ReadRange(CurrentTarget(), CurrentProcess(), start, end - start, count, error);
    if (!buffer) {
        return false;
    }
    // A read that stops early answers the bytes up to where it stopped.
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
