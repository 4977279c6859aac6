/*
 * Checks the protobuf answers and broadcasts that a ResponseFactory fills in. One table drives the
 * fillers that share a rule: a valid header without error text on success, an invalid one with
 * text on failure, and payload fields present only where the outcome allows them. Separate tests
 * pin down the fillers that depart from it, the order of lists, moves instead of copies, and exact
 * wire bytes. The byte comparisons also tell a field that is set to zero or empty from one that is
 * absent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FrontendTestSupport.h"
#include "ResponseFactory.h"

namespace vexlora {
namespace {

using google::protobuf::Message;

// Reads the header through reflection, so that one check serves all the answer types in the table.
// The message must have a field named common_response: FindFieldByName gives null for an unknown
// name, and the reference cast throws if the field has another type. An unset field reads as a
// default instance, so presence is checked separately through NamesOfSetFields. The result lives
// inside the message and must not outlive it.
const CommonResponse& CommonOf(const Message& message) {
    const auto* field = message.GetDescriptor()->FindFieldByName("common_response");
    return dynamic_cast<const CommonResponse&>(message.GetReflection()->GetMessage(message, field));
}

// A filler that follows the result-header rule, and which payload fields it sets on success and
// which it sets whatever the outcome.
struct RuleCase {
    const char* name;
    std::function<std::unique_ptr<Message>(bool ok, const std::string& error)> fill;
    // Both sets leave out common_response, which Unite adds to what is expected.
    FieldNames onSuccess;
    FieldNames always;
};

// Shared by the tests and by the capture-free fillers below, which can reach it because it has
// static storage. It is const, so only const member functions can be called on it.
const ResponseFactory factory{};

// One row for each filler and answer type bound by the rule. A payload argument is passed even
// when ok is false, so that a failed answer shows whether the filler leaves the payload out.
std::vector<RuleCase> RuleCases() {
    return {
        {"Launch",
         [](bool ok, const std::string& error) {
             return Build<Launch_Res>([&](auto& m) { factory.Launch(&m, ok, error, 4242); });
         },
         {"pid"},
         {}},
        {"GetThreads",
         [](bool ok, const std::string& error) {
             return Build<GetThreads_Res>([&](auto& m) {
                 factory.GetThreads(&m, ok, error, {fromText<LLDBThread>("id: 1")});
             });
         },
         {"thread"},
         {}},
        {"GetFrames",
         [](bool ok, const std::string& error) {
             // has_more is passed as false and still has to count as set, on failure too.
             return Build<GetFrames_Res>(
                 [&](auto& m) { factory.GetFrames(&m, ok, error, {SomeFrame()}, false); });
         },
         {"frame"},
         {"has_more"}},
        {"AddBreakpoint",
         [](bool ok, const std::string& error) {
             return Build<AddBreakpoint_Res>([&](auto& m) {
                 factory.AddBreakpoint(
                     &m, ok, error, fromText<LLDBBreakpoint>("id: 3"),
                     {fromText<LLDBBreakpointLocation>("id: 1 addr: 16 is_resolved: true")});
             });
         },
         {"breakpoint", "location"},
         {}},
        {"AddWatchpoint",
         [](bool ok, const std::string& error) {
             // The id is 2 on success and -1 on failure, and has to be present both times, so it
             // is listed under always.
             return Build<AddWatchpoint_Res>(
                 [&](auto& m) { factory.AddWatchpoint(&m, ok, error, ok ? 2 : -1); });
         },
         {},
         {"watchpoint_id"}},
        {"EvaluateExpression",
         [](bool ok, const std::string& error) {
             return Build<EvaluateExpression_Res>([&](auto& m) {
                 // The fourth argument says that there is a value; a success without one has its
                 // own test further down.
                 factory.EvaluateExpression(&m, ok, error, true, SomeValues()[0]);
             });
         },
         {"result"},
         {}},
        {"GetValueData",
         [](bool ok, const std::string& error) {
             return Build<GetValueData_Res>([&](auto& m) {
                 factory.GetValueData(&m, ok, error,
                                      fromText<LLDBValueData>(R"pb(value: "1"
                                                                   may_have_children: false
                                                                   is_synthetic: false)pb"));
             });
         },
         {"value"},
         {}},
        {"GetValueDescription",
         [](bool ok, const std::string& error) {
             return Build<GetValueDescription_Res>(
                 [&](auto& m) { factory.GetValueDescription(&m, ok, error, "text"); });
         },
         {"description"},
         {}},
        {"ExecuteShellCommand",
         [](bool ok, const std::string& error) {
             // Empty output and two zeros must still be set on success: the row checks presence,
             // not content.
             return Build<ExecuteShellCommand_Res>(
                 [&](auto& m) { factory.ExecuteShellCommand(&m, ok, error, "", 0, 0); });
         },
         {"output", "status", "signal"},
         {}},
        {"Disassemble",
         [](bool ok, const std::string& error) {
             return Build<Disassemble_Res>([&](auto& m) {
                 factory.Disassemble(&m, ok, error, {fromText<LLDBInstruction>(R"pb(
                     addr: 1
                     opcodes: "\x90"
                     mnemonic: "nop"
                     operands: ""
                     comment: "")pb")});
             });
         },
         {"instructions"},
         {}},
        {"DumpMemory",
         [](bool ok, const std::string& error) {
             // No bytes are given, yet data has to be present on both outcomes.
             return Build<DumpMemory_Res>([&](auto& m) { factory.DumpMemory(&m, ok, error, {}); });
         },
         {},
         {"data"}},
        {"JumpToLine",
         [](bool ok, const std::string& error) {
             return Build<JumpToLine_Res>(
                 [&](auto& m) { factory.JumpToLine(&m, ok, error, SomeFrame()); });
         },
         {"frame"},
         {}},
        {"JumpToAddress",
         [](bool ok, const std::string& error) {
             return Build<JumpToAddress_Res>(
                 [&](auto& m) { factory.JumpToAddress(&m, ok, error, SomeFrame()); });
         },
         {"frame"},
         {}},
        {"ValuesList<GetValueChildren_Res>",
         [](bool ok, const std::string& error) {
             return Build<GetValueChildren_Res>(
                 [&](auto& m) { factory.ValuesList(&m, ok, error, SomeValues()); });
         },
         {"value"},
         {}},
        {"ValuesList<GetVars_Res>",
         [](bool ok, const std::string& error) {
             return Build<GetVars_Res>(
                 [&](auto& m) { factory.ValuesList(&m, ok, error, SomeValues()); });
         },
         {"value"},
         {}},
        {"ValuesList<GetArraySlice_Res>",
         [](bool ok, const std::string& error) {
             return Build<GetArraySlice_Res>(
                 [&](auto& m) { factory.ValuesList(&m, ok, error, SomeValues()); });
         },
         {"value"},
         {}},
    };
}

// Takes the first set by value and extends that copy, so the table row stays unchanged for the
// next outcome. For GetFrames on success, frame and has_more become common_response, frame and
// has_more.
FieldNames Unite(FieldNames names, const FieldNames& more) {
    names.insert(more.begin(), more.end());
    names.insert("common_response");
    return names;
}

TEST(ResponseFactoryTest, ResultHeaderRuleAndPayloadPresence) {
    for (const RuleCase& c : RuleCases()) {
        SCOPED_TRACE(c.name);

        const auto success = c.fill(true, "");
        EXPECT_TRUE(CommonOf(*success).is_valid());
        EXPECT_FALSE(CommonOf(*success).has_error_message());
        // Comparing whole sets catches an extra field as well as a missing one.
        EXPECT_EQ(NamesOfSetFields(*success), Unite(c.onSuccess, c.always));

        const auto failure = c.fill(false, "boom");
        EXPECT_FALSE(CommonOf(*failure).is_valid());
        EXPECT_EQ(CommonOf(*failure).error_message(), "boom");
        // Only the header and the fields listed under always may remain: for GetFrames that is
        // common_response and has_more, without frame.
        EXPECT_EQ(NamesOfSetFields(*failure), Unite({}, c.always));

        // A failure without text still carries the (empty) error_message.
        const auto silentFailure = c.fill(false, "");
        EXPECT_TRUE(CommonOf(*silentFailure).has_error_message());
        EXPECT_EQ(CommonOf(*silentFailure).error_message(), "");
    }
}

TEST(ResponseFactoryTest, RecordsAndListsAreCopiedWholeInOrder) {
    const std::vector<LLDBValue> values = SomeValues();
    GetVars_Res vars;
    // values is passed as an lvalue and stays intact, so the records can be compared with it
    // afterwards.
    factory.ValuesList(&vars, true, "", values);
    ASSERT_EQ(vars.value_size(), 2);
    EXPECT_EQ(vars.value(0).SerializeAsString(), values[0].SerializeAsString());
    EXPECT_EQ(vars.value(1).SerializeAsString(), values[1].SerializeAsString());

    Launch_Res launch;
    factory.Launch(&launch, true, "", 4242);
    // Field 1 (0x0a) is the header of 2 bytes with is_valid = 1, and field 2 (0x10) is the pid.
    // 4242 = 33 * 128 + 18, so its varint is 0x92 (18 with the continuation bit) and 0x21 (33).
    EXPECT_EQ(launch.SerializeAsString(), Bytes({0x0a, 0x02, 0x08, 0x01, 0x10, 0x92, 0x21}));

    // The unsigned pid goes into the signed field bit for bit.
    factory.Launch(&launch, true, "", 18446744073709551615ull);
    // The argument is 2^64 - 1, all bits set, which reads as -1 once signed. The same message is
    // filled a second time, so the new pid also has to replace 4242.
    EXPECT_EQ(launch.pid(), -1);
}

// A text too long to sit inside a std::string, so its buffer's address tells whether the record
// carrying it was moved (same buffer) or copied (a new one).
std::string LongText(const std::string& seed) { return seed + std::string(64, '.'); }

TEST(ResponseFactoryTest, ListsAndRecordsAreMovedNotCopied) {
    std::vector<LLDBFrame> frames(5000);
    for (size_t i = 0; i < frames.size(); ++i) frames[i].set_function(LongText(std::to_string(i)));
    // The addresses are taken before the call, since the records are moved from afterwards.
    const char* firstFunction = frames.front().function().data();
    const char* lastFunction = frames.back().function().data();
    GetFrames_Res framesAnswer;
    // std::move only permits the move; the filler has to take over the vector and pass each record
    // on by move as well. Neither side lives on an arena; between different arenas protobuf copies
    // even when asked to move.
    factory.GetFrames(&framesAnswer, true, "", std::move(frames), false);
    ASSERT_EQ(framesAnswer.frame_size(), 5000);
    EXPECT_EQ(framesAnswer.frame(0).function(), LongText("0"));
    EXPECT_EQ(framesAnswer.frame(4999).function(), LongText("4999"));
    // EXPECT_EQ on two const char* compares the addresses, not the texts, which is what this check
    // needs. Equal addresses mean that the buffer changed owner.
    EXPECT_EQ(framesAnswer.frame(0).function().data(), firstFunction);
    EXPECT_EQ(framesAnswer.frame(4999).function().data(), lastFunction);

    // Each case moves one record holding a long text into its answer and gives the text's buffer
    // before and after.
    using Buffers = std::pair<const char*, const char*>;
    const struct {
        const char* name;
        // The answer is destroyed when fill returns, so the two addresses serve for comparison
        // only and must not be read through.
        std::function<Buffers()> fill;
    } cases[] = {
        {"values",
         [] {
             std::vector<LLDBValue> values(1);
             values[0].set_name(LongText("value"));
             const char* before = values[0].name().data();
             GetVars_Res answer;
             factory.ValuesList(&answer, true, "", std::move(values));
             return Buffers{before, answer.value(0).name().data()};
         }},
        {"instructions",
         [] {
             std::vector<LLDBInstruction> instructions(1);
             instructions[0].set_mnemonic(LongText("mov"));
             const char* before = instructions[0].mnemonic().data();
             Disassemble_Res answer;
             factory.Disassemble(&answer, true, "", std::move(instructions));
             return Buffers{before, answer.instructions(0).mnemonic().data()};
         }},
        {"modules",
         [] {
             std::vector<LLDBModule> modules(1);
             modules[0].set_name(LongText("libc"));
             const char* before = modules[0].name().data();
             DumpSections_Res answer;
             factory.DumpSections(&answer, true, std::move(modules));
             return Buffers{before, answer.modules(0).name().data()};
         }},
        {"threads",
         [] {
             std::vector<LLDBThread> threads(1);
             threads[0].set_name(LongText("worker"));
             const char* before = threads[0].name().data();
             GetThreads_Res answer;
             factory.GetThreads(&answer, true, "", std::move(threads));
             return Buffers{before, answer.thread(0).name().data()};
         }},
        {"breakpoint locations",
         [] {
             std::vector<LLDBBreakpointLocation> locations(1);
             locations[0].set_module_path(LongText("libm"));
             const char* before = locations[0].module_path().data();
             AddBreakpoint_Res answer;
             // Only the locations are watched; the breakpoint is a default one because its content
             // plays no part.
             factory.AddBreakpoint(&answer, true, "", LLDBBreakpoint(), std::move(locations));
             return Buffers{before, answer.location(0).module_path().data()};
         }},
        {"jump frame",
         [] {
             LLDBFrame frame;
             frame.set_function(LongText("f"));
             const char* before = frame.function().data();
             JumpToLine_Res answer;
             // A single record instead of a list: the frame itself has to be moved into the
             // answer.
             factory.JumpToLine(&answer, true, "", std::move(frame));
             return Buffers{before, answer.frame().function().data()};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Buffers buffers = c.fill();
        EXPECT_EQ(buffers.first, buffers.second);
    }
}

TEST(ResponseFactoryTest, FailedFramesAndWatchpointsKeepTheirRequiredFields) {
    GetFrames_Res frames;
    // A frame is offered although the call failed, and must be left out. has_more still has to be
    // set, because IsInitialized is false while a required field is missing.
    factory.GetFrames(&frames, false, "process does not exist", {SomeFrame()}, false);
    EXPECT_EQ(frames.frame_size(), 0);
    EXPECT_TRUE(frames.has_has_more());
    EXPECT_TRUE(frames.IsInitialized());

    AddWatchpoint_Res watchpoint;
    factory.AddWatchpoint(&watchpoint, false, "", -1);
    // The header takes 4 bytes: is_valid = 0 and an error_message of length 0. After the tag 0x10
    // comes -1, which protobuf extends to 64 bits and writes as ten varint bytes, nine 0xff and a
    // final 0x01.
    EXPECT_EQ(watchpoint.SerializeAsString(),
              Bytes({0x0a, 0x04, 0x08, 0x00, 0x12, 0x00, 0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                     0xff, 0xff, 0xff, 0x01}));
}

TEST(ResponseFactoryTest, MemoryIsCarriedOnFailureToo) {
    DumpMemory_Res partial;
    // Bytes given along with a failure are still delivered, and the zero in the middle must not
    // end them.
    factory.DumpMemory(&partial, false, "memory read failed", {0x01, 0x00, 0x02});
    EXPECT_FALSE(partial.common_response().is_valid());
    EXPECT_EQ(partial.data(), Bytes({0x01, 0x00, 0x02}));

    DumpMemory_Res empty;
    factory.DumpMemory(&empty, false, "", {});
    // The last pair, 0x12 0x00, is data itself: field 2 with length 0, present though empty. The
    // same pair before it is the error_message inside the 4-byte header.
    EXPECT_EQ(empty.SerializeAsString(), Bytes({0x0a, 0x04, 0x08, 0x00, 0x12, 0x00, 0x12, 0x00}));
}

TEST(ResponseFactoryTest, ConsoleCommandIsAlwaysValidAndLeavesOutEmptyTexts) {
    HandleConsoleCommand_Res failed;
    // Departs from the table's rule: a failed command is reported through success = 0, while the
    // header stays valid and carries no text.
    factory.HandleConsoleCommand(&failed, false, "", "");
    EXPECT_EQ(NamesOfSetFields(failed), (FieldNames{"common_response", "success"}));
    EXPECT_TRUE(failed.common_response().is_valid());
    EXPECT_FALSE(failed.common_response().has_error_message());
    EXPECT_EQ(failed.success(), 0);

    HandleConsoleCommand_Res printed;
    factory.HandleConsoleCommand(&printed, true, "out", "err");
    EXPECT_EQ(printed.success(), 1);
    EXPECT_EQ(printed.out(), "out");
    EXPECT_EQ(printed.err(), "err");
}

TEST(ResponseFactoryTest, CompletionIsAlwaysValidAndKeepsEmptyCandidates) {
    HandleCompletion_Res none;
    factory.HandleCompletion(&none, {});
    // Only the header is written, since a repeated field without elements takes no bytes.
    EXPECT_EQ(none.SerializeAsString(), Bytes({0x0a, 0x02, 0x08, 0x01}));

    HandleCompletion_Res some;
    // An empty candidate counts as an element, so the size is 2 and frame stays at index 1.
    factory.HandleCompletion(&some, {"", "frame"});
    ASSERT_EQ(some.completion_size(), 2);
    EXPECT_EQ(some.completion(0), "");
    EXPECT_EQ(some.completion(1), "frame");
}

TEST(ResponseFactoryTest, ChildrenCountKeepsTheLow32Bits) {
    GetChildrenCount_Res count;
    // 2^32 + 5 needs 33 bits; cutting off the upper part leaves 5.
    factory.GetChildrenCountResponse(&count, (1ul << 32) + 5);
    EXPECT_TRUE(count.common_response().is_valid());
    EXPECT_FALSE(count.common_response().has_error_message());
    EXPECT_EQ(count.count(), 5);
}

TEST(ResponseFactoryTest, ValueAddressValidityFollowsTheErrorText) {
    GetValueAddress_Res found;
    // There is no ok argument here: an empty error text means success, and the text in the second
    // call means failure.
    factory.GetValueAddress(&found, 0x7ffe0000, "");
    EXPECT_TRUE(found.common_response().is_valid());
    EXPECT_FALSE(found.common_response().has_error_message());
    EXPECT_EQ(found.address(), 0x7ffe0000u);

    GetValueAddress_Res missing;
    factory.GetValueAddress(&missing, 0, "value not found");
    EXPECT_FALSE(missing.common_response().is_valid());
    EXPECT_EQ(missing.common_response().error_message(), "value not found");
    // The address is present on failure too, so whoever reads the answer has to go by the header.
    EXPECT_TRUE(missing.has_address());
}

TEST(ResponseFactoryTest, SectionsAndContextInfoFailWithFixedTexts) {
    DumpSections_Res sections;
    factory.DumpSections(&sections, false, {fromText<LLDBModule>(R"pb(name: "a.out")pb")});
    // The text comes from the filler, as the call passes none; the module given with the failure
    // is left out.
    EXPECT_EQ(sections.common_response().error_message(), "got empty modules array");
    EXPECT_EQ(sections.modules_size(), 0);

    DumpSections_Res listed;
    factory.DumpSections(&listed, true, {fromText<LLDBModule>(R"pb(name: "a.out")pb")});
    EXPECT_FALSE(listed.common_response().has_error_message());
    EXPECT_EQ(listed.modules_size(), 1);

    // Used for both calls; being const, it cannot be emptied by the first one.
    const auto info = fromText<LLDBContextInfo>(R"pb(name: "f" start_addr: 1 end_addr: 9)pb");
    ContextInfo_Res outside;
    factory.ContextInfo(&outside, false, info);
    EXPECT_EQ(outside.common_response().error_message(),
              "address is not within a function context");
    EXPECT_FALSE(outside.has_context_info());

    ContextInfo_Res inside;
    factory.ContextInfo(&inside, true, info);
    EXPECT_EQ(inside.context_info().name(), "f");
}

TEST(ResponseFactoryTest, EvaluationAndDescriptionNeedAValueBesidesSuccess) {
    EvaluateExpression_Res statement;
    // A success whose fourth argument is false gives the header alone, even though a value is
    // passed.
    factory.EvaluateExpression(&statement, true, "", false, SomeValues()[0]);
    EXPECT_EQ(statement.SerializeAsString(), Bytes({0x0a, 0x02, 0x08, 0x01}));

    GetValueDescription_Res nullDescription;
    // A null text leaves the field out and does not turn the success into a failure.
    factory.GetValueDescription(&nullDescription, true, "", nullptr);
    EXPECT_EQ(nullDescription.SerializeAsString(), Bytes({0x0a, 0x02, 0x08, 0x01}));

    GetValueDescription_Res cut;
    // The text goes in as a C string, so it ends at the first zero byte and cd is lost.
    factory.GetValueDescription(&cut, true, "", "ab\0cd");
    EXPECT_EQ(cut.description(), "ab");
}

TEST(ResponseFactoryTest, TargetCreatedFailsWithoutText) {
    CreateTarget_Res created;
    factory.TargetCreated(&created, false);
    // The 0x12 0x00 inside the header is an empty error_message: the failure carries the field
    // although the call gives no text.
    EXPECT_EQ(created.SerializeAsString(), Bytes({0x0a, 0x04, 0x08, 0x00, 0x12, 0x00}));
}

TEST(ResponseFactoryTest, GreetingCarriesTheNormalisedAndTheOriginalVersion) {
    Initialized_Message greeting;
    const char* version = "lldb-1500.0.22.8\nApple Swift version 5.9";
    factory.Initialized(&greeting, version, 0);
    // The 1500 after lldb- is expected as 15.0, while the original text is kept whole, line break
    // included.
    EXPECT_EQ(greeting.version_string(), "15.0");
    EXPECT_EQ(greeting.version_string_original(), version);
    const std::string wire = greeting.SerializeAsString();
    // The third argument, 0, comes last as field 3 (tag 0x18) and is written although it is zero.
    EXPECT_EQ(wire.substr(wire.size() - 2), Bytes({0x18, 0x00}));
}

TEST(ResponseFactoryTest, ProcessOutputIsTakenByLength) {
    TargetProcessOutput_Broadcast output;
    // The literal is split before c, because \xffc would be read as one escape. With length 4 the
    // call covers a, the zero byte, b and 0xff, and leaves c out.
    factory.ProcessOutput(&output,
                          "a\0b\xff"
                          "c",
                          4, OutputTypeStderr);
    EXPECT_EQ(output.text(), std::string("a\0b\xff", 4));
    EXPECT_EQ(output.output_type(), OutputTypeStderr);

    TargetProcessOutput_Broadcast empty;
    factory.ProcessOutput(&empty, "", 0, OutputTypeStdout);
    // Both fields are present: a text of length 0 and an output type of 0.
    EXPECT_EQ(empty.SerializeAsString(), Bytes({0x0a, 0x00, 0x10, 0x00}));
}

TEST(ResponseFactoryTest, ExitDescriptionOnlyWhenGiven) {
    ProcessExited_Broadcast withoutText;
    // Null and empty are told apart: null leaves the field out, an empty string sets it.
    factory.Exited(&withoutText, -1, nullptr);
    EXPECT_FALSE(withoutText.has_exit_description());
    EXPECT_EQ(withoutText.exit_code(), -1);

    ProcessExited_Broadcast emptyText;
    factory.Exited(&emptyText, 0, "");
    EXPECT_TRUE(emptyText.has_exit_description());
}

TEST(ResponseFactoryTest, BreakpointBroadcastsCarryIdsAndLocationsInOrder) {
    BreakpointLocationsRemoved_Broadcast removed;
    factory.BreakpointLocationsRemoved(&removed, 3, {1, 2});
    // The breakpoint id 3 is field 1; each location id repeats the tag 0x10, so the list is not
    // packed.
    EXPECT_EQ(removed.SerializeAsString(), Bytes({0x08, 0x03, 0x10, 0x01, 0x10, 0x02}));

    const std::vector<LLDBBreakpointLocation> locations = {
        fromText<LLDBBreakpointLocation>("id: 1 addr: 16 is_resolved: true"),
        fromText<LLDBBreakpointLocation>("id: 2 addr: 32 is_resolved: false")};
    BreakpointChanged_Broadcast changed;
    factory.BreakpointChanged(&changed, Disabled, fromText<LLDBBreakpoint>("id: 7"), locations);
    EXPECT_EQ(changed.event_type(), Disabled);
    EXPECT_EQ(changed.breakpoint().id(), 7);
    ASSERT_EQ(changed.location_size(), 2);
    EXPECT_EQ(changed.location(0).id(), 1);
    EXPECT_EQ(changed.location(1).id(), 2);
}

TEST(ResponseFactoryTest, ReadyIsWrittenAsOneOrZero) {
    ReadyForCommands_Broadcast notReady;
    factory.ReadyForCommands(&notReady, false);
    // The false is written out as 0, so a reader can tell it from a message without the field.
    EXPECT_EQ(notReady.SerializeAsString(), Bytes({0x08, 0x00}));
    ReadyForCommands_Broadcast ready;
    factory.ReadyForCommands(&ready, true);
    EXPECT_EQ(ready.SerializeAsString(), Bytes({0x08, 0x01}));
}

}  // namespace
}  // namespace vexlora
