// Values and code of one program built without and with optimisation: values held in registers
// or computed have no address and cannot be watched, values LLDB cannot show say why, arguments
// show on the line that declares them, and calls name their callee's load address.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {
namespace {

using ::testing::Contains;

constexpr char kRegistersSource[] = "registers.c";
// Compared in full, so a change to the server's wording must be repeated here. ExpectNoAddress
// wants this same text from the address request and from the watchpoint request.
constexpr char kNoAddress[] = "value has no address: it is held in a register or computed";

// The parameter is the name of the program to launch, so each test body runs once per build and
// branches on Optimised() where the two builds differ. Tests that need variables or expressions go
// through StopAt first, because it stores the thread that the later requests name.
class RegistersTest : public DebugSessionTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The parameter is a C string, so it is turned into a std::string first; comparing with ==
    // directly would compare pointers instead of text.
    bool Optimised() const { return std::string(GetParam()) == "registers_O2"; }

    // Must run before Variables() or any evaluation in the frame, as threadId is 0 until the
    // program has stopped at the marker.
    void StopAt(const std::string& marker) {
        threadId = LaunchStoppedAt(GetParam(), AtMarker(kRegistersSource, marker)).thread().id();
    }

    // Indexes the answer by name. If two variables share a name, the later one in the answer
    // replaces the earlier. A failed answer is recorded with EXPECT, since ASSERT cannot be used
    // in a function that returns a value; callers therefore check that a name is present before
    // they rely on it.
    std::map<std::string, LLDBValue> Variables(bool filtering) {
        SetFiltering(filtering);
        const GetVars_Res answer = Vars(threadId, false, false);
        EXPECT_TRUE(answer.common_response().is_valid()) << answer.DebugString();
        std::map<std::string, LLDBValue> byName;
        for (const LLDBValue& value : answer.value()) {
            byName[value.name()] = value;
        }
        return byName;
    }

    std::string Text(int id) { return Data(id).value().value(); }

    // A value without an address: none in its record, none asked for, no watchpoint on it.
    void ExpectNoAddress(const LLDBValue& value) {
        SCOPED_TRACE(value.name());
        EXPECT_FALSE(value.has_address()) << value.DebugString();
        const GetValueAddress_Res address = Address(value.id());
        EXPECT_FALSE(address.common_response().is_valid());
        EXPECT_EQ(address.common_response().error_message(), kNoAddress);
        const AddWatchpoint_Res watch = Watch(value.id());
        EXPECT_FALSE(watch.common_response().is_valid());
        EXPECT_EQ(watch.common_response().error_message(), kNoAddress);
        // A refused watchpoint carries the id -1, so it cannot be mistaken for one that was set.
        EXPECT_EQ(watch.watchpoint_id(), -1);
    }

    uint32_t threadId = 0;
};

TEST_P(RegistersTest, ArgumentsShowOnTheLineThatDeclaresThem) {
    StopAt("// break: add");
    std::map<std::string, LLDBValue> variables = Variables(true);
    // Checked before the lookups below because operator[] on a missing name would insert an empty
    // value and hide that the variable was not listed.
    ASSERT_EQ(variables.count("first"), 1u);
    ASSERT_EQ(variables.count("second"), 1u);
    if (Optimised()) {
        // Unoptimised, the stop comes before the arguments reach their stack slots.
        EXPECT_EQ(Text(variables["first"].id()), "9");
        EXPECT_EQ(Text(variables["second"].id()), "9");
    }
}

TEST_P(RegistersTest, RegisterHeldVariablesHaveNoAddressAndUnavailableOnesSayWhy) {
    StopAt("// break: weigh");
    std::map<std::string, LLDBValue> variables = Variables(false);
    for (const char* name : {"items", "item", "total"}) {
        ASSERT_EQ(variables.count(name), 1u) << name;
    }
    // At this stop both variables hold the same pointer, so their texts must match in either
    // build, wherever the values are kept.
    EXPECT_EQ(Text(variables["item"].id()), Text(variables["items"].id()));
    if (!Optimised()) {
        // In memory: the address is the variable's own, not the pointer it holds.
        for (const char* name : {"items", "item", "scaled", "count"}) {
            SCOPED_TRACE(name);
            // The reference stays valid through the loop body, since the requests below do not
            // change the map.
            const LLDBValue& value = variables[name];
            ASSERT_TRUE(value.has_address()) << value.DebugString();
            EXPECT_EQ(Address(value.id()).address(), value.address());
            EXPECT_NE(std::to_string(value.address()), Text(value.id()));
        }
        return;
    }
    // Only the optimised build gets here. These three still have a readable value, which sets them
    // apart from the two below, whose text is a reason instead of a value.
    for (const char* name : {"items", "item", "total"}) {
        ExpectNoAddress(variables[name]);
    }
    EXPECT_EQ(Text(variables["scaled"].id()), "<variable not available>");
    EXPECT_EQ(Text(variables["count"].id()), "<Could not evaluate DW_OP_entry_value.>");
}

TEST_P(RegistersTest, AComputedValueHasNoAddressAndAWatchOnMemoryHits) {
    StopAt("// break: main");
    // The second expression reads memory, but its sum is a new value, so it must be refused like
    // the pure constant. The plain element weights[2] further down names storage and can be
    // watched.
    for (const char* expression : {"1 + 1", "weights[0] + 1"}) {
        const EvaluateExpression_Res computed = Evaluate(expression, threadId);
        ASSERT_TRUE(computed.has_result()) << computed.DebugString();
        ExpectNoAddress(computed.result());
    }

    const EvaluateExpression_Res element = Evaluate("weights[2]", threadId);
    ASSERT_TRUE(element.result().has_address()) << element.DebugString();
    const AddWatchpoint_Res watch = Watch(element.result().id());
    ASSERT_TRUE(watch.common_response().is_valid()) << watch.DebugString();
    // The watchpoint has to be in place before the program continues, otherwise the access it
    // should catch could pass unseen.
    ASSERT_TRUE(Continue().is_valid());
    const ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.thread().stop_reason_info().stop_reason(), ThreadStopReasonWatchpoint);
    // Ties the stop to this very watchpoint, not just to some stop of the same kind.
    EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), watch.watchpoint_id());
}

TEST_P(RegistersTest, ACallNamesTheCalleesLoadAddress) {
    const ProcessInterrupted_Broadcast stop =
        LaunchStoppedAt(GetParam(), AtMarker(kRegistersSource, "// break: main"));
    // The stop's program counter lies somewhere inside main. The context found for it supplies the
    // start and end addresses that bound the disassembly.
    const LLDBContextInfo main =
        ContextInfo(static_cast<uint64_t>(stop.frame().pc())).context_info();
    ASSERT_EQ(main.name(), "main");

    const Disassemble_Res code = Disassemble(main.start_addr(), main.end_addr());
    ASSERT_TRUE(code.common_response().is_valid()) << code.DebugString();
    std::vector<std::string> callees;
    for (const LLDBInstruction& instruction : code.instructions()) {
        // rfind with position 0 can match only at the start, so this is a prefix test: both "call"
        // and "callq" pass, while other mnemonics are skipped.
        if (instruction.mnemonic().rfind("call", 0) != 0) {
            continue;
        }
        // Base 16 accepts a leading 0x and stops at the first character that is not a hex digit.
        // The operand must begin with a number, because stoull throws when it finds none.
        const uint64_t target = std::stoull(instruction.operands(), nullptr, 16);
        const ContextInfo_Res function = ContextInfo(target);
        // Targets that resolve to no function are left out. For the others the target must equal
        // the function's first address, so an address that merely falls inside a function fails.
        if (function.common_response().is_valid()) {
            EXPECT_EQ(function.context_info().start_addr(), target) << instruction.DebugString();
            callees.push_back(function.context_info().name());
        }
    }
    // Contains lets main make further calls, in any order, without breaking the test.
    EXPECT_THAT(callees, Contains("add"));
    EXPECT_THAT(callees, Contains("weigh"));
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, RegistersTest,
                         ::testing::Values("registers_O0", "registers_O2"));

}  // namespace
}  // namespace vexlora
