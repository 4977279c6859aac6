// Memory reads, disassembly, modules with their sections and symbol lookup against the memory
// fixture, stopped in main once it has set up its readable page between two unreadable ones.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {
namespace {

// Checks the requests that read a stopped program's memory: raw dumps, disassembly over a range or
// up to a pivot, section lists and symbol lookup. One fixture class wraps the requests and serves
// the refusals that need no process. A second one derives from it, launches the memory program,
// and collects the stopped thread, the pc and a few addresses before each test body runs. The
// tests then ask for ranges relative to those addresses, because load addresses are not known
// beforehand, and compare the answers with known bytes or with one another.
constexpr char kMemorySource[] = "memory.c";
// All 64 bits set, 18446744073709551615. Ranges exclude their end, so a range from 0 to here is
// that many bytes long.
constexpr uint64_t kTopAddress = ~uint64_t{0};

// One instruction as it should be listed. It holds an offset and no address, so the same table
// serves wherever the code is loaded.
struct ExpectedInstruction {
    uint64_t offset;
    // The raw bytes. Where they include zeros, the tables give the length explicitly: built from
    // the bare literal, the five bytes of the mov to eax would end at the first zero and leave
    // two.
    std::string opcodes;
    std::string mnemonic;
    std::string operands;
};

// known_code: push %rbp; mov %rsp,%rbp; mov $0x2a,%eax; pop %rbp; ret
const std::vector<ExpectedInstruction> kKnownCodeDefault = {
    {0, "\x55", "pushq", "%rbp"},
    {1, "\x48\x89\xe5", "movq", "%rsp, %rbp"},
    {4, std::string("\xb8\x2a\x00\x00\x00", 5), "movl", "$0x2a, %eax"},
    {9, "\x5d", "popq", "%rbp"},
};
// The same bytes and offsets as in the default table. Just the text differs: Intel syntax puts the
// destination first and drops the size suffix and the register and constant prefixes.
const std::vector<ExpectedInstruction> kKnownCodeIntel = {
    {0, "\x55", "push", "rbp"},
    {1, "\x48\x89\xe5", "mov", "rbp, rsp"},
    {4, std::string("\xb8\x2a\x00\x00\x00", 5), "mov", "eax, 0x2a"},
    {9, "\x5d", "pop", "rbp"},
};

// A failed assertion in here leaves this helper but not the test that called it, so a caller's
// later checks still run.
void ExpectInstructions(const Disassemble_Res& response, uint64_t base,
                        const std::vector<ExpectedInstruction>& expected) {
    ASSERT_TRUE(response.common_response().is_valid()) << response.DebugString();
    // Fatal, since the loop below uses the expected indices on the answer.
    ASSERT_EQ(response.instructions_size(), static_cast<int>(expected.size()))
        << response.DebugString();
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE("instruction " + std::to_string(index));
        const LLDBInstruction& instruction = response.instructions(static_cast<int>(index));
        EXPECT_EQ(instruction.addr(), base + expected[index].offset);
        EXPECT_EQ(instruction.opcodes(), expected[index].opcodes);
        EXPECT_EQ(instruction.mnemonic(), expected[index].mnemonic);
        EXPECT_EQ(instruction.operands(), expected[index].operands);
    }
}

class MemoryRequestsTest : public DebugSessionTest {
protected:
    // Asks for the instructions from start up to, and not including, the one at pivot. The size is
    // the length of the instruction at pivot, and a decoding counts when it meets an instruction
    // of that length there.
    Disassemble_Res DisassembleUntilPivot(uint64_t start, uint64_t pivot, uint32_t size) {
        DisassembleUntilPivot_Req request;
        request.set_start(start);
        request.set_pivot_addr(pivot);
        request.set_pivot_instr_size(size);
        return client.Request(request);
    }

    // The end is exclusive: a start of 0x1000 and an end of 0x1009 ask for 9 bytes.
    DumpMemory_Res DumpMemory(uint64_t start, uint64_t end) {
        DumpMemory_Req request;
        request.set_start(start);
        request.set_end(end);
        return client.Request(request);
    }

    DumpSections_Res DumpSections() { return client.Request(DumpSections_Req()); }
};

// Stopped on the fixture's inspection line, with the addresses of its globals at hand.
class StoppedMemoryTest : public MemoryRequestsTest {
protected:
    // The order matters: the thread id must be stored before AddressOf is used, since it evaluates
    // on that thread. A failed assertion here keeps the test body from running with unset
    // addresses.
    void SetUp() override {
        MemoryRequestsTest::SetUp();
        const ProcessInterrupted_Broadcast stop =
            LaunchStoppedAt("memory", AtMarker(kMemorySource, "// break: inspect"));
        ASSERT_TRUE(stop.frame().has_pc()) << stop.DebugString();
        threadId = stop.thread().id();
        pc = static_cast<uint64_t>(stop.frame().pc());

        markerAddress = AddressOf("marker");
        // Reads the pointer variable itself, 8 bytes at its own address. Its value, not its
        // address, is where the page lies.
        const std::string pointer =
            DumpMemory(AddressOf("readable_page"), AddressOf("readable_page") + sizeof(uint64_t))
                .data();
        ASSERT_EQ(pointer.size(), sizeof(readablePage));
        // The bytes are in the memory order of the debugged program, which runs on the same
        // machine, so they can be copied straight into an integer.
        std::memcpy(&readablePage, pointer.data(), sizeof(readablePage));
        // The fixture runs locally, so the page size of the test process holds for it as well.
        pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    }

    // The load address of a global of the fixture.
    uint64_t AddressOf(const std::string& variable) {
        const EvaluateExpression_Res response = Evaluate(variable, threadId);
        // Not fatal, because a fatal assertion cannot be used in a function that returns a value.
        // After a failure the address field's default is returned.
        EXPECT_TRUE(response.result().has_address()) << response.DebugString();
        return response.result().address();
    }

    void ConsoleCommand(const std::string& command) {
        const HandleConsoleCommand_Res response = Console(command, threadId);
        ASSERT_EQ(response.success(), 1) << response.DebugString();
    }

    uint32_t threadId = 0;
    uint64_t pc = 0;
    uint64_t markerAddress = 0;
    // The address of the fixture's readable page, with unreadable memory directly below and above
    // it.
    uint64_t readablePage = 0;
    uint64_t pageSize = 0;
};

TEST_F(MemoryRequestsTest, BadRangesAndMissingModulesOrSymbolsFailWithTheirTexts) {
    struct DumpCase {
        const char* name;
        DumpMemory_Res response;
        const char* error;
    };
    // The requests are sent while the array is being built, so the loop only compares answers. No
    // target exists, which shows that ranges are checked before memory is touched. The last case
    // is 2147483584 bytes long, one above the limit that its message names.
    const DumpCase dumps[] = {
        {"range ends below its start", DumpMemory(0x2000, 0x1000), "Invalid range"},
        {"the whole address space", DumpMemory(0, kTopAddress),
         "Range too large to read: 18446744073709551615 bytes asked, an answer carries at most "
         "2147483583"},
        // One byte more than a frame can carry besides the answer's other fields.
        {"larger than a frame", DumpMemory(0x1000, 0x1000 + uint64_t{2147483584}),
         "Range too large to read: 2147483584 bytes asked, an answer carries at most "
         "2147483583"},
    };
    for (const DumpCase& testCase : dumps) {
        SCOPED_TRACE(testCase.name);
        EXPECT_FALSE(testCase.response.common_response().is_valid());
        EXPECT_EQ(testCase.response.common_response().error_message(), testCase.error);
        // A refused dump still sets its data field, to nothing, so success has to be read from the
        // common response.
        EXPECT_TRUE(testCase.response.has_data());
        EXPECT_EQ(testCase.response.data(), "");
    }

    struct Case {
        const char* name;
        Disassemble_Res response;
        const char* error;
    };
    // A pivot at the top address less 1 with 4 bytes would pass the top, and this is reported
    // before the distance. At the top less 8 the 4 bytes fit, so the distance limit applies. An
    // x86 instruction can be a single byte, so a range may hold as many instructions as bytes,
    // which is why its length bounds the size of the answer.
    const Case cases[] = {
        {"range ends below its start", Disassemble(0x2000, 0x1000), "Invalid range"},
        {"pivot below the start", DisassembleUntilPivot(0x2000, 0x1000, 1), "Invalid range"},
        {"pivot passes the top", DisassembleUntilPivot(0, kTopAddress - 1, 4), "Invalid pivot"},
        // The session fails these requests rather than the allocation ending the process.
        {"the whole address space", Disassemble(0, kTopAddress),
         "Range too large to disassemble: 18446744073709551615 bytes asked, an answer carries at "
         "most 165191017"},
        {"more instructions than a frame can carry", Disassemble(0x1000, 0x1000 + 165191018),
         "Range too large to disassemble: 165191018 bytes asked, an answer carries at most "
         "165191017"},
        {"a pivot too far above the start", DisassembleUntilPivot(0, kTopAddress - 8, 4),
         "Range too large to disassemble up to a pivot: 18446744073709551607 bytes below the "
         "pivot, at most 1048576"},
        {"a pivot one byte too far", DisassembleUntilPivot(0x1000, 0x1000 + 1048577, 4),
         "Range too large to disassemble up to a pivot: 1048577 bytes below the pivot, at most "
         "1048576"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_FALSE(testCase.response.common_response().is_valid());
        EXPECT_EQ(testCase.response.common_response().error_message(), testCase.error);
        EXPECT_EQ(testCase.response.instructions_size(), 0);
    }

    // Without a target of its own the session has only LLDB's empty dummy target.
    const DumpSections_Res sections = DumpSections();
    EXPECT_FALSE(sections.common_response().is_valid());
    EXPECT_EQ(sections.common_response().error_message(), "got empty modules array");
    EXPECT_EQ(sections.modules_size(), 0);

    // Without a process an address lookup fails with the same text as an address that has no
    // symbol, so a caller cannot tell the two apart by the message.
    const ContextInfo_Res context = ContextInfo(0x1000);
    EXPECT_FALSE(context.common_response().is_valid());
    EXPECT_EQ(context.common_response().error_message(),
              "address is not within a function context");
    EXPECT_FALSE(context.has_context_info());
}

TEST_F(StoppedMemoryTest, DumpMemoryReadsAGlobalsBytes) {
    // PALINDOR has 8 letters, and the ninth byte is the terminating zero, which must come through
    // without cutting the data short.
    const DumpMemory_Res marker = DumpMemory(markerAddress, markerAddress + 9);
    EXPECT_TRUE(marker.common_response().is_valid());
    EXPECT_EQ(marker.data(), std::string("PALINDOR\0", 9));

    // An empty range is valid, unlike one whose end lies below its start.
    const DumpMemory_Res empty = DumpMemory(markerAddress, markerAddress);
    EXPECT_TRUE(empty.common_response().is_valid());
    EXPECT_TRUE(empty.has_data());
    EXPECT_EQ(empty.data(), "");
}

TEST_F(StoppedMemoryTest, ReadsOfUnreadableMemoryFailAndPartReadsStopWhereTheMemoryEnds) {
    struct Case {
        const char* name;
        uint64_t start;
        uint64_t end;
        bool readable;
        std::string data;
    };
    // One past the page's last byte, hence the first unreadable address above it.
    const uint64_t pageEnd = readablePage + pageSize;
    // The start decides. Of the 16 bytes asked from 8 below the page's end, the 8 readable ones
    // are returned as a success. From 8 below the page's start the request fails, although its
    // second half could be read.
    const Case cases[] = {
        {"runs off the end of the page", pageEnd - 8, pageEnd + 8, true, std::string(8, '\xab')},
        {"starts below the page", readablePage - 8, readablePage + 8, false, ""},
        {"lies above the page", pageEnd, pageEnd + 8, false, ""},
        {"address 0", 0, 16, false, ""},
        {"an unmapped page", 0x10000, 0x10010, false, ""},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const DumpMemory_Res dump = DumpMemory(testCase.start, testCase.end);
        EXPECT_EQ(dump.common_response().is_valid(), testCase.readable) << dump.DebugString();
        EXPECT_EQ(dump.data(), testCase.data);
        // Disassembly reads the same range, so it has to succeed or fail together with the dump,
        // and with the same text.
        const Disassemble_Res code = Disassemble(testCase.start, testCase.end);
        EXPECT_EQ(code.common_response().is_valid(), testCase.readable) << code.DebugString();
        if (!testCase.readable) {
            // Just the beginning is fixed, as the address that follows varies with the page's
            // location.
            EXPECT_THAT(dump.common_response().error_message(),
                        ::testing::StartsWith("memory read failed for 0x"));
            EXPECT_EQ(code.common_response().error_message(),
                      dump.common_response().error_message());
            EXPECT_EQ(code.instructions_size(), 0);
        }
    }
}

TEST_F(StoppedMemoryTest, DisassemblesTheStoppedFunctionFromMemory) {
    const ContextInfo_Res context = ContextInfo(pc);
    ASSERT_TRUE(context.common_response().is_valid()) << context.DebugString();
    const LLDBContextInfo& main = context.context_info();
    EXPECT_EQ(main.name(), "main");
    // The pc has to lie in the half-open range from start to end, since the end is the first
    // address after the function.
    ASSERT_LE(main.start_addr(), pc);
    ASSERT_LT(pc, main.end_addr());

    const Disassemble_Res response = Disassemble(main.start_addr(), main.end_addr());
    ASSERT_TRUE(response.common_response().is_valid()) << response.DebugString();
    // Enough instructions that the first and the last, checked next, are different ones.
    ASSERT_GT(response.instructions_size(), 2);
    EXPECT_EQ(response.instructions(0).mnemonic(), "pushq");
    EXPECT_EQ(response.instructions(0).operands(), "%rbp");
    EXPECT_EQ(response.instructions(response.instructions_size() - 1).mnemonic(), "retq");

    // The instructions tile the function exactly, with the program's own bytes: the
    // breakpoint's trap at the pc does not show.
    const std::string memory = DumpMemory(main.start_addr(), main.end_addr()).data();
    std::string opcodes;
    // Where the next instruction must begin. Adding each length in turn reveals both a gap and an
    // overlap: a 3-byte instruction at offset 1 demands the next at offset 4.
    uint64_t next = main.start_addr();
    bool pcIsInstructionStart = false;
    for (const LLDBInstruction& instruction : response.instructions()) {
        EXPECT_EQ(instruction.addr(), next);
        next = instruction.addr() + instruction.opcodes().size();
        opcodes += instruction.opcodes();
        pcIsInstructionStart = pcIsInstructionStart || instruction.addr() == pc;
    }
    EXPECT_EQ(next, main.end_addr());
    EXPECT_EQ(opcodes, memory);
    // The stop address must be among the listed starts, or a client could not mark the current
    // line in the listing.
    EXPECT_TRUE(pcIsInstructionStart);
}

TEST_F(StoppedMemoryTest, DisassemblyKeepsInstructionsStartingBelowTheEnd) {
    const uint64_t base = AddressOf("known_code");
    {
        SCOPED_TRACE("the whole range up to the ret");
        // The pop at offset 9 starts below 10 and is kept. The ret at offset 10 is the excluded
        // end.
        ExpectInstructions(Disassemble(base, base + 10), base, kKnownCodeDefault);
    }
    {
        SCOPED_TRACE("an end inside the second mov keeps that mov whole");
        // The mov starts at offset 4 and occupies bytes 4 to 8, so an end of 5 falls inside it.
        // Its start is below the end, so it is listed whole as the third entry.
        ExpectInstructions(Disassemble(base, base + 5), base,
                           {kKnownCodeDefault.begin(), kKnownCodeDefault.begin() + 3});
    }
    {
        SCOPED_TRACE("an empty range");
        ExpectInstructions(Disassemble(base, base), base, {});
    }
    {
        SCOPED_TRACE("the range ends at the top of the address space, which is not mapped");
        // The range is 8 bytes long and its end does not wrap, so it passes the range checks and
        // fails when the memory is read.
        const Disassemble_Res top = Disassemble(kTopAddress - 8, kTopAddress);
        EXPECT_FALSE(top.common_response().is_valid()) << top.DebugString();
        EXPECT_EQ(top.instructions_size(), 0);
    }
}

TEST_F(StoppedMemoryTest, DisassemblyFollowsTheFlavorSetting) {
    const uint64_t base = AddressOf("known_code");
    // The flavor is taken up by the next request, with no need to launch again or to resume the
    // program.
    ConsoleCommand("settings set target.x86-disassembly-flavor intel");
    ExpectInstructions(Disassemble(base, base + 10), base, kKnownCodeIntel);
    // Setting att explicitly must give the same text as the untouched default in the test before.
    ConsoleCommand("settings set target.x86-disassembly-flavor att");
    ExpectInstructions(Disassemble(base, base + 10), base, kKnownCodeDefault);
}

TEST_F(StoppedMemoryTest, DisassemblyUntilPivotFindsTheStartThatLandsOnThePivot) {
    const uint64_t misleading = AddressOf("misleading_code");
    // The byte 0x90 is printed as a signed number: 144 less 256 is -112, or -0x70.
    const std::vector<ExpectedInstruction> movBeforePivot = {
        {0, "\xb0\x90", "movb", "$-0x70, %al"}};
    {
        // From its first byte the decoding runs into the pivot's middle; one byte on it lands.
        SCOPED_TRACE("start inside the code");
        // The mov starts at offset 1 and is 2 bytes long, so it ends at offset 3, exactly on the
        // 3-byte pivot. The result therefore begins one byte above the requested start.
        ExpectInstructions(DisassembleUntilPivot(misleading, misleading + 3, 3), misleading + 1,
                           movBeforePivot);
    }
    {
        // The page starts with misleading_code's second byte.
        SCOPED_TRACE("start in unreadable memory below the readable page");
        // Offset 3 of the code becomes offset 2 in the page, because the first byte is left out.
        // The 64 unreadable bytes below are passed over and do not fail the request, unlike in a
        // plain disassembly.
        ExpectInstructions(DisassembleUntilPivot(readablePage - 64, readablePage + 2, 3),
                           readablePage, movBeforePivot);
    }
    {
        SCOPED_TRACE("no start decodes to a pivot of that size");
        // The instruction at the pivot is 3 bytes long, so asking for 2 matches no start. That is
        // a valid answer without instructions, not an error.
        ExpectInstructions(DisassembleUntilPivot(misleading, misleading + 3, 2), misleading, {});
    }
    {
        SCOPED_TRACE("start at the pivot");
        // Nothing lies between the start and the pivot, so the list is empty. The base passed
        // along is not used for an empty table.
        ExpectInstructions(DisassembleUntilPivot(misleading + 3, misleading + 3, 3), misleading,
                           {});
    }
}

TEST_F(StoppedMemoryTest, DisassemblyUntilPivotWalksALargeWindowOfLibraryCode) {
    // A symbol of the C library far inside its code: 64 KiB of code lie below it.
    const DumpSections_Res sections = DumpSections();
    // Stays 0 if the library or its section is not listed, which the assertion after the loop
    // catches.
    uint64_t codeStart = 0;
    for (const LLDBModule& module : sections.modules()) {
        for (const LLDBSection& section : module.sections()) {
            if (module.name() == "libc.so.6" && section.name() == ".text") {
                codeStart = static_cast<uint64_t>(section.start());
            }
        }
    }
    ASSERT_NE(codeStart, 0u) << sections.DebugString();
    const ContextInfo_Res symbol = ContextInfo(codeStart + 0x40000);
    ASSERT_TRUE(symbol.common_response().is_valid()) << symbol.DebugString();
    // The looked-up address may fall in the middle of an instruction. The start of the symbol
    // around it is a real instruction boundary, which a pivot must be.
    const uint64_t pivot = symbol.context_info().start_addr();
    // A range of one byte yields one whole instruction, since an instruction that starts below the
    // end is kept. Its byte count is the pivot size needed below.
    const Disassemble_Res first = Disassemble(pivot, pivot + 1);
    ASSERT_EQ(first.instructions_size(), 1) << first.DebugString();
    const uint32_t pivotSize = static_cast<uint32_t>(first.instructions(0).opcodes().size());
    const uint64_t start = pivot - 0x10000;

    const Disassemble_Res walked = DisassembleUntilPivot(start, pivot, pivotSize);
    ASSERT_TRUE(walked.common_response().is_valid()) << walked.common_response().DebugString();
    ASSERT_GT(walked.instructions_size(), 0);
    // The lowest start that lands on the pivot: the run starts within the first instruction's
    // length of the window's start, and tiles the window up to the pivot.
    EXPECT_LT(walked.instructions(0).addr(), start + 16);
    uint64_t next = walked.instructions(0).addr();
    for (const LLDBInstruction& instruction : walked.instructions()) {
        // Fatal, so that the first gap ends the test and does not repeat for thousands of
        // instructions.
        ASSERT_EQ(instruction.addr(), next);
        next += instruction.opcodes().size();
    }
    EXPECT_EQ(next, pivot);

    // 15 bytes is the longest an x86 instruction can be. The test relies on the one at the pivot
    // being shorter, so that no start matches after the whole window has been tried.
    const Disassemble_Res unmatched = DisassembleUntilPivot(start, pivot, 15);
    EXPECT_TRUE(unmatched.common_response().is_valid());
    EXPECT_EQ(unmatched.instructions_size(), 0);

    // A plain disassembly of more than 64 KiB tiles its range with the program's bytes.
    const uint64_t rangeStart = start - 0x1000;
    const Disassemble_Res range = Disassemble(rangeStart, pivot);
    ASSERT_TRUE(range.common_response().is_valid()) << range.common_response().DebugString();
    ASSERT_GT(range.instructions_size(), 0);
    // A plain disassembly decodes from the exact start it is given and, unlike the pivot request,
    // does not search for a better one.
    EXPECT_EQ(range.instructions(0).addr(), rangeStart);
    std::string opcodes;
    next = rangeStart;
    for (const LLDBInstruction& instruction : range.instructions()) {
        ASSERT_EQ(instruction.addr(), next);
        next += instruction.opcodes().size();
        opcodes += instruction.opcodes();
    }
    // The start is not known to be an instruction boundary, so the last instruction may begin
    // below the pivot and run beyond it. The dump below therefore ends at next and not at the
    // pivot.
    EXPECT_GE(next, pivot);
    EXPECT_EQ(opcodes, DumpMemory(rangeStart, next).data());
}

TEST_F(StoppedMemoryTest, ModulesListTheirSectionsWithoutContainers) {
    const DumpSections_Res response = DumpSections();
    ASSERT_TRUE(response.common_response().is_valid()) << response.DebugString();
    std::vector<std::string> names;
    // Points into the response, which stays alive for the whole test.
    const LLDBModule* program = nullptr;
    for (const LLDBModule& module : response.modules()) {
        names.push_back(module.name());
        if (module.name() == "memory") {
            program = &module;
        }
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "libc.so.6"), names.end());
    ASSERT_NE(program, nullptr) << response.DebugString();

    struct ExpectedSection {
        const char* name;
        std::vector<std::string> flags;
    };
    // Code and data sections carry one flag each, while read-only data, zero-filled data and
    // comments carry none. The flags are compared as complete lists, so an extra one fails.
    const ExpectedSection expected[] = {
        {".text", {"CODE"}}, {".data", {"DATA"}}, {".rodata", {}}, {".bss", {}}, {".comment", {}},
    };
    for (const ExpectedSection& section : expected) {
        SCOPED_TRACE(section.name);
        const auto found =
            std::find_if(program->sections().begin(), program->sections().end(),
                         [&](const LLDBSection& listed) { return listed.name() == section.name; });
        ASSERT_NE(found, program->sections().end());
        EXPECT_EQ(std::vector<std::string>(found->flags().begin(), found->flags().end()),
                  section.flags);
    }
    for (const LLDBSection& section : program->sections()) {
        SCOPED_TRACE(section.name());
        // LLDB nests an ELF file's sections inside its loadable segments, named PT_LOAD. The list
        // must hold the nested sections without those containers.
        EXPECT_EQ(section.name().find("PT_LOAD"), std::string::npos);
        // The loop above has already required .text, .rodata and .comment to be listed, so these
        // branches cannot be skipped unnoticed. The comparisons with the pc and the marker show
        // that the bounds are load addresses, not file offsets.
        if (section.name() == ".text") {
            EXPECT_LE(static_cast<uint64_t>(section.start()), pc);
            EXPECT_LT(pc, static_cast<uint64_t>(section.end()));
        }
        if (section.name() == ".rodata") {
            EXPECT_LE(static_cast<uint64_t>(section.start()), markerAddress);
            EXPECT_LT(markerAddress, static_cast<uint64_t>(section.end()));
        }
        if (section.name() == ".comment") {
            // Not loaded: LLDB's invalid address, and no size in memory.
            EXPECT_EQ(section.start(), -1);
            EXPECT_EQ(section.end(), -1);
        }
    }
}

TEST_F(StoppedMemoryTest, SymbolContextNamesTheFunctionElseTheSymbol) {
    const ContextInfo_Res function = ContextInfo(pc);
    ASSERT_TRUE(function.common_response().is_valid()) << function.DebugString();
    EXPECT_EQ(function.context_info().name(), "main");

    // A global has a symbol but no function.
    const ContextInfo_Res symbol = ContextInfo(markerAddress + 3);
    ASSERT_TRUE(symbol.common_response().is_valid()) << symbol.DebugString();
    EXPECT_EQ(symbol.context_info().name(), "marker");
    EXPECT_EQ(symbol.context_info().start_addr(), markerAddress);
    // The symbol's size covers the 8 letters and the terminating zero.
    EXPECT_EQ(symbol.context_info().end_addr(), markerAddress + 9);

    // The page can be read but belongs to no symbol, so readable memory alone is not enough for a
    // lookup to succeed.
    const ContextInfo_Res nothing = ContextInfo(readablePage);
    EXPECT_FALSE(nothing.common_response().is_valid());
    EXPECT_EQ(nothing.common_response().error_message(),
              "address is not within a function context");
    EXPECT_FALSE(nothing.has_context_info());
}

}  // namespace
}  // namespace vexlora
