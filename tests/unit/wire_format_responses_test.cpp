// Wire format of the outgoing messages: answers, broadcasts and their envelopes, as the IDE reads
// them. Expected bytes are written out by hand so that a wrong field number, label or type in the
// schemas shows up as a byte difference.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrontendTestSupport.h"
#include "broadcasts.pb.h"
#include "protocol.pb.h"
#include "protocol_responses.pb.h"

namespace vexlora {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Outgoing messages are written without the required-field check, as the responder writes them.
std::string WritePartial(const Message& message) {
    // The buffer is sized to the exact encoded length, so the write fills it without slack. A
    // message with nothing set gives an empty string.
    std::string bytes(message.ByteSizeLong(), '\0');
    // This is EXPECT rather than ASSERT because a fatal assertion needs a void function, and this
    // one returns the bytes. The partial serializer leaves out unset required fields instead of
    // rejecting the message.
    EXPECT_TRUE(message.SerializePartialToArray(bytes.data(), static_cast<int>(bytes.size())));
    return bytes;
}

// One row of a table that mixes message types: the builder hands back an owned message through the
// base class. The expected value holds raw bytes, already converted from hex, so literal text can
// be joined to it as in the greeting case.
struct WireCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    std::string expected;
};

// Builds, writes and compares each row in turn. The comparison is non-fatal, so one wrong encoding
// does not hide the rows after it, and the trace puts the row's name into the failure.
void ExpectWireCases(const std::vector<WireCase>& cases) {
    for (const WireCase& wire_case : cases) {
        SCOPED_TRACE(wire_case.name);
        std::unique_ptr<Message> message = wire_case.build();
        // Both sides are turned into hex so that a mismatch prints as readable byte pairs even
        // where the payload holds NUL or non-text bytes.
        EXPECT_EQ(HexOf(WritePartial(*message)), HexOf(wire_case.expected));
    }
}

// Sets only the flag and leaves the error text absent. False is still an explicit value here, so
// it is written as 08 00 and not dropped.
void SetValid(CommonResponse* common, bool valid) { common->set_is_valid(valid); }

// To read the expected bytes: a tag is the field number times 8 plus the wire type, 0 for varints
// and 2 for length-prefixed data. So 08 is field 1 as a varint and 12 is field 2 with a length,
// followed by that many bytes.
TEST(ResponseWireFormat, AnswersEncodeToTheirDocumentedBytes) {
    const std::vector<WireCase> cases = {
        {"header: success without text",
         [] { return Build<CommonResponse>([](CommonResponse& m) { m.set_is_valid(true); }); },
         BytesFromHex("08 01")},
        {"header: failure with present empty text",
         [] {
             return Build<CommonResponse>([](CommonResponse& m) {
                 m.set_is_valid(false);
                 // Setting an empty string still marks the field as present, which adds 12 00. The
                 // next case never sets it and ends after 08 00; a reader can tell the two apart.
                 m.set_error_message("");
             });
         },
         BytesFromHex("08 00 12 00")},
        {"header: failure without text",
         [] { return Build<CommonResponse>([](CommonResponse& m) { m.set_is_valid(false); }); },
         BytesFromHex("08 00")},
        {"create_target success in envelope field 1",
         [] {
             // Lengths nest from the inside out: the header 08 01 is two bytes, its wrapper 0a 02
             // makes four, and the envelope field then starts with 0a 04.
             return Build<CompositeResponse>([](CompositeResponse& m) {
                 SetValid(m.mutable_create_target()->mutable_common_response(), true);
             });
         },
         BytesFromHex("0a 04 0a 02 08 01")},
        {"create_target failure without text",
         [] {
             return Build<CompositeResponse>([](CompositeResponse& m) {
                 // The text is set to empty here rather than left unset, so the header takes four
                 // bytes and the enclosing length becomes six.
                 CommonResponse* common = m.mutable_create_target()->mutable_common_response();
                 common->set_is_valid(false);
                 common->set_error_message("");
             });
         },
         BytesFromHex("0a 06 0a 04 08 00 12 00")},
        {"launch with pid 4242",
         [] {
             return Build<Launch_Res>([](Launch_Res& m) {
                 SetValid(m.mutable_common_response(), true);
                 // A varint stores seven bits per byte, lowest first, with the top bit meaning
                 // that more follow. 4242 is 33 * 128 + 18, so it is written as 18 with the top
                 // bit set (92) and then 33 (21).
                 m.set_pid(4242);
             });
         },
         BytesFromHex("0a 02 08 01 10 92 21")},
        {"frames page: has_more written after the frames",
         [] {
             return Build<GetFrames_Res>([](GetFrames_Res& m) {
                 SetValid(m.mutable_common_response(), true);
                 // Frame number 0 is set explicitly and so takes up bytes (08 00) like any other
                 // number. Each added frame repeats tag 12 with its own length.
                 m.add_frame()->set_number(0);
                 m.add_frame()->set_number(1);
                 m.set_has_more(false);
             });
         },
         BytesFromHex("0a 02 08 01 12 02 08 00 12 02 08 01 18 00")},
        {"breakpoint with its locations in field 3",
         [] {
             return Build<AddBreakpoint_Res>([](AddBreakpoint_Res& m) {
                 SetValid(m.mutable_common_response(), true);
                 m.mutable_breakpoint()->set_id(5);
                 // The pointer refers to the element inside the answer, so the three setters below
                 // fill it in place. The location encodes to six bytes, hence 1a 06.
                 LLDBBreakpointLocation* location = m.add_location();
                 location->set_id(1);
                 location->set_addr(2);
                 location->set_is_resolved(true);
             });
         },
         BytesFromHex("0a 02 08 01 12 02 08 05 1a 06 08 01 10 02 18 01")},
        {"failed watchpoint carries -1 as ten bytes",
         [] {
             return Build<AddWatchpoint_Res>([](AddWatchpoint_Res& m) {
                 SetValid(m.mutable_common_response(), false);
                 // A negative number is sign-extended to 64 bits before encoding. At seven bits
                 // per byte that takes nine bytes of ff and a last 01 for the remaining bit.
                 m.set_watchpoint_id(-1);
             });
         },
         BytesFromHex("0a 02 08 00 10 ff ff ff ff ff ff ff ff ff 01")},
        {"children count",
         [] {
             return Build<GetChildrenCount_Res>([](GetChildrenCount_Res& m) {
                 SetValid(m.mutable_common_response(), true);
                 m.set_count(7);
             });
         },
         BytesFromHex("0a 02 08 01 10 07")},
        {"value address",
         [] {
             return Build<GetValueAddress_Res>([](GetValueAddress_Res& m) {
                 SetValid(m.mutable_common_response(), true);
                 // 0x1000 is 32 * 128 with no remainder, so the first byte carries only the
                 // continuation bit (80) and the second is 32 (20).
                 m.set_address(0x1000);
             });
         },
         BytesFromHex("0a 02 08 01 10 80 20")},
        {"failed memory read keeps an empty data field",
         [] {
             return Build<DumpMemory_Res>([](DumpMemory_Res& m) {
                 m.mutable_common_response()->set_is_valid(false);
                 m.mutable_common_response()->set_error_message("x");
                 // The data field is required, so a failed read must set it, even to nothing, or a
                 // strict reader would reject the whole answer together with its error text. It
                 // shows up as the closing 12 00.
                 m.set_data("");
             });
         },
         BytesFromHex("0a 05 08 00 12 01 78 12 00")},
        {"memory bytes pass unchanged, zero bytes included",
         [] {
             return Build<DumpMemory_Res>([](DumpMemory_Res& m) {
                 SetValid(m.mutable_common_response(), true);
                 // The explicit length is needed: built from the literal alone, the string would
                 // end at the first NUL and be empty.
                 m.set_data(std::string("\0\xff\0", 3));
             });
         },
         BytesFromHex("0a 02 08 01 12 03 00 ff 00")},
        {"console command: success, err and out in fields 2 to 4",
         [] {
             return Build<HandleConsoleCommand_Res>([](HandleConsoleCommand_Res& m) {
                 SetValid(m.mutable_common_response(), true);
                 // This field is a required number, so 0 has to be set and is written as 10 00.
                 // Leaving it out would make the answer unreadable to a strict parser.
                 m.set_success(0);
                 m.set_err("e");
                 m.set_out("o");
             });
         },
         BytesFromHex("0a 02 08 01 10 00 1a 01 65 22 01 6f")},
        {"shell command: output, status and signal in fields 2 to 4",
         [] {
             return Build<ExecuteShellCommand_Res>([](ExecuteShellCommand_Res& m) {
                 SetValid(m.mutable_common_response(), true);
                 m.set_output("x");
                 m.set_status(2);
                 m.set_signal(9);
             });
         },
         BytesFromHex("0a 02 08 01 12 01 78 18 02 20 09")},
    };
    ExpectWireCases(cases);
}

TEST(ResponseWireFormat, EnvelopeFieldsUseTheirTags) {
    // Fields 3 and 4 and those from 40 on differ from the request envelope; from 16 on tags take
    // two bytes.
    using Fill = std::function<CommonResponse*(CompositeResponse&)>;
    // The function creates one answer inside the envelope and returns its header, which lets the
    // loop finish the message the same way for each row. Only the tag differs between rows, so
    // only the tag is stored.
    struct EnvelopeCase {
        const char* name;
        Fill common;
        const char* tag;
    };
    // The rows sit where the numbering or the tag length changes. 7a is field 15, the last tag
    // that fits in one byte. The accessor for continue ends in an underscore because the plain
    // name is a C++ keyword.
    const std::vector<EnvelopeCase> cases = {
        {"launch",
         [](CompositeResponse& m) { return m.mutable_launch()->mutable_common_response(); }, "12"},
        {"continue",
         [](CompositeResponse& m) { return m.mutable_continue_()->mutable_common_response(); },
         "1a"},
        {"suspend",
         [](CompositeResponse& m) { return m.mutable_suspend()->mutable_common_response(); }, "2a"},
        {"get_vars",
         [](CompositeResponse& m) { return m.mutable_get_vars()->mutable_common_response(); },
         "7a"},
        {"handle_console_command",
         [](CompositeResponse& m) {
             // Field 16 with wire type 2 gives 16 * 8 + 2 = 130, which no longer fits in seven
             // bits and is written as 82 01.
             return m.mutable_handle_console_command()->mutable_common_response();
         },
         "82 01"},
        {"disassemble",
         [](CompositeResponse& m) { return m.mutable_disassemble()->mutable_common_response(); },
         "92 02"},
        {"connect_process",
         [](CompositeResponse& m) {
             return m.mutable_connect_process()->mutable_common_response();
         },
         "ba 02"},
        {"jump_to_line",
         [](CompositeResponse& m) { return m.mutable_jump_to_line()->mutable_common_response(); },
         "c2 02"},
        {"load_core",
         [](CompositeResponse& m) { return m.mutable_load_core()->mutable_common_response(); },
         "ca 02"},
        {"jump_to_address",
         [](CompositeResponse& m) {
             return m.mutable_jump_to_address()->mutable_common_response();
         },
         "d2 02"},
        {"cancel_symbols_download",
         [](CompositeResponse& m) {
             // The highest number in the envelope: 43 * 8 + 2 = 346, which is 2 * 128 + 90, so the
             // tag is da 02.
             return m.mutable_cancel_symbols_download()->mutable_common_response();
         },
         "da 02"},
    };
    for (const EnvelopeCase& envelope_case : cases) {
        SCOPED_TRACE(envelope_case.name);
        CompositeResponse response;
        // Asking for the header creates both it and the answer around it. Setting the flag then
        // gives the same five bytes after each tag: length 04, then 0a 02 08 01.
        envelope_case.common(response)->set_is_valid(true);
        EXPECT_EQ(HexOf(WritePartial(response)),
                  HexOf(BytesFromHex(envelope_case.tag) + BytesFromHex("04 0a 02 08 01")));
    }
}

// Answers pair with requests by envelope field name: same name, same message stem, and numbers
// that agree except for continue (3 against 4) and fields 40 to 43 (one lower than the request).
TEST(ResponseWireFormat, EnvelopeFieldsPairWithRequestFieldsByName) {
    // The schemas are compared through their descriptors, so no message is built. A field added to
    // one envelope without its counterpart, or with another number, fails here.
    const Descriptor* responses = CompositeResponse::descriptor();
    const Descriptor* requests = CompositeRequest::descriptor();
    // Together with the check in the loop that field i has number i + 1, this fixes the numbers as
    // 1 to 43 in declaration order, without gaps. Adding an answer means raising this count.
    ASSERT_EQ(responses->field_count(), 43);
    for (int i = 0; i < responses->field_count(); ++i) {
        const FieldDescriptor* answer = responses->field(i);
        SCOPED_TRACE(answer->name());
        EXPECT_EQ(answer->number(), i + 1);
        // The broadcast slot answers no request, so it is checked on its own and skips the name
        // lookup below, which would find nothing.
        if (answer->name() == "composite_broadcast") {
            EXPECT_EQ(answer->number(), 4);
            EXPECT_EQ(answer->message_type(), CompositeBroadcast::descriptor());
            continue;
        }
        const FieldDescriptor* request = requests->FindFieldByName(answer->name());
        // Fatal, because the next lines dereference the result of the lookup.
        ASSERT_NE(request, nullptr);
        // The shift is added to the answer's number: continue is 3 here and 4 in the request, and
        // cancel_symbols_download is 43 here and 44 there. Between 5 and 39 both sides use the
        // same number.
        const int shift = (answer->number() == 3 || answer->number() >= 40) ? 1 : 0;
        EXPECT_EQ(request->number(), answer->number() + shift);
        std::string stem = request->message_type()->name();
        // At this point the variable still holds the full type name. The suffix is confirmed
        // before it is cut off, so that Launch_Req, for example, must be answered by Launch_Res.
        ASSERT_EQ(stem.substr(stem.size() - 4), "_Req");
        EXPECT_EQ(answer->message_type()->name(), stem.substr(0, stem.size() - 4) + "_Res");
    }

    // The loop above starts from the answers and cannot notice a request that has none. This pass
    // goes the other way and collects those names.
    std::vector<std::string> unpaired;
    for (int i = 0; i < requests->field_count(); ++i) {
        if (responses->FindFieldByName(requests->field(i)->name()) == nullptr) {
            unpaired.push_back(requests->field(i)->name());
        }
    }
    // The comparison includes order, so the names are listed as the request envelope declares
    // them. A new request without an answer has to be added here deliberately.
    EXPECT_EQ(unpaired,
              (std::vector<std::string>{"exit", "remote_launch", "disassemble_until_pivot"}));
}

TEST(BroadcastWireFormat, BroadcastsEncodeToTheirDocumentedBytes) {
    const std::vector<WireCase> cases = {
        {"process running: an empty broadcast inside the response envelope",
         [] {
             return Build<CompositeResponse>([](CompositeResponse& m) {
                 // Calling the mutable accessor is enough to make a message present, even with no
                 // field set. The broadcast is then written as 12 00, and the envelope around it
                 // as 22 02.
                 m.mutable_composite_broadcast()->mutable_process_running();
             });
         },
         BytesFromHex("22 02 12 00")},
        {"ready for commands 1",
         [] {
             return Build<CompositeResponse>([](CompositeResponse& m) {
                 m.mutable_composite_broadcast()->mutable_ready_for_command()->set_ready(1);
             });
         },
         BytesFromHex("22 04 32 02 08 01")},
        {"ready for commands 0 is written",
         [] {
             return Build<CompositeResponse>([](CompositeResponse& m) {
                 // A value of 0 must be set explicitly, since the field is required. It then
                 // differs from readiness 1 only in the last byte.
                 m.mutable_composite_broadcast()->mutable_ready_for_command()->set_ready(0);
             });
         },
         BytesFromHex("22 04 32 02 08 00")},
        {"greeting ends with capabilities 0",
         [] {
             return Build<Initialized_Message>([](Initialized_Message& m) {
                 m.set_version_string("15.0");
                 // The length byte before this text is 13 in hex, that is 19 characters. Changing
                 // the text means changing that byte too.
                 m.set_version_string_original("lldb version 15.0.0");
                 // Capabilities are required in the greeting, so the zero is sent rather than
                 // implied.
                 m.set_capabilities(0);
             });
         },
         BytesFromHex("0a 04") + "15.0" + BytesFromHex("12 13") + "lldb version 15.0.0" +
             BytesFromHex("18 00")},
        {"exit status -1 without description",
         [] {
             return Build<ProcessExited_Broadcast>(
                 [](ProcessExited_Broadcast& m) { m.set_exit_code(-1); });
         },
         BytesFromHex("08 ff ff ff ff ff ff ff ff ff 01")},
        {"exit with description",
         [] {
             return Build<ProcessExited_Broadcast>([](ProcessExited_Broadcast& m) {
                 m.set_exit_code(3);
                 m.set_exit_description("d");
             });
         },
         BytesFromHex("08 03 12 01 64")},
        {"output of carriage returns only: empty text, standard output",
         [] {
             return Build<TargetProcessOutput_Broadcast>([](TargetProcessOutput_Broadcast& m) {
                 // The message is built with the text already empty; nothing is stripped here.
                 // Both fields are still written, with standard output as value 0.
                 m.set_text("");
                 m.set_output_type(OutputTypeStdout);
             });
         },
         BytesFromHex("0a 00 10 00")},
        {"output keeps NUL and non-UTF-8 bytes",
         [] {
             return Build<TargetProcessOutput_Broadcast>([](TargetProcessOutput_Broadcast& m) {
                 // The length argument keeps the NUL and the byte after it, which would be lost if
                 // the literal were read as a C string.
                 m.set_text(std::string("a\0\xff", 3));
                 m.set_output_type(OutputTypeStderr);
             });
         },
         BytesFromHex("0a 03 61 00 ff 10 01")},
        {"removed locations are written unpacked",
         [] {
             return Build<BreakpointLocationsRemoved_Broadcast>(
                 [](BreakpointLocationsRemoved_Broadcast& m) {
                     m.set_breakpoint_id(3);
                     // Each id gets its own tag 10. The packed form would be a single 12 02 01 02
                     // instead.
                     m.add_location_id(1);
                     m.add_location_id(2);
                 });
         },
         BytesFromHex("08 03 10 01 10 02")},
        {"breakpoint change: event type, breakpoint, locations",
         [] {
             return Build<BreakpointChanged_Broadcast>([](BreakpointChanged_Broadcast& m) {
                 m.set_event_type(Enabled);
                 m.mutable_breakpoint()->set_id(2);
                 LLDBBreakpointLocation* location = m.add_location();
                 location->set_id(1);
                 // Address 0 and an unresolved state are set on purpose and appear as 10 00 18 00,
                 // so the location keeps its six bytes.
                 location->set_addr(0);
                 location->set_is_resolved(false);
             });
         },
         BytesFromHex("08 06 12 02 08 02 1a 06 08 01 10 00 18 00")},
        {"module lists are strings in field 1",
         [] {
             return Build<ModulesLoaded_Broadcast>([](ModulesLoaded_Broadcast& m) {
                 m.add_modules("a");
                 // An empty name is still an element of the list and is written as 0a 00, so the
                 // number of modules is preserved.
                 m.add_modules("");
             });
         },
         BytesFromHex("0a 01 61 0a 00")},
    };
    ExpectWireCases(cases);
}

TEST(BroadcastWireFormat, EnvelopeFieldsUseTheirTags) {
    using Fill = std::function<void(CompositeBroadcast&)>;
    // Broadcasts have no shared header to fill in, so each row sets its own fields and stores the
    // complete encoding as hex text, not just a tag.
    struct EnvelopeCase {
        const char* name;
        Fill fill;
        const char* expected;
    };
    const std::vector<EnvelopeCase> cases = {
        {"process_interrupted",
         [](CompositeBroadcast& m) {
             // Both calls reach the same nested message: the accessor creates it the first time
             // and returns the existing one after that, so the thread and the frame end up side by
             // side.
             m.mutable_process_interrupted()->mutable_thread()->set_id(1);
             m.mutable_process_interrupted()->mutable_frame()->set_number(0);
         },
         "0a 08 0a 02 08 01 12 02 08 00"},
        {"process_exited",
         [](CompositeBroadcast& m) { m.mutable_process_exited()->set_exit_code(0); },
         "1a 02 08 00"},
        {"change_prompt", [](CompositeBroadcast& m) { m.mutable_change_prompt()->set_prompt(""); },
         "2a 02 0a 00"},
        {"interpreter_message",
         [](CompositeBroadcast& m) { m.mutable_interpreter_message()->set_message(""); },
         "3a 02 0a 00"},
        {"target_process_output",
         [](CompositeBroadcast& m) {
             m.mutable_target_process_output()->set_text("");
             m.mutable_target_process_output()->set_output_type(OutputTypeStdout);
         },
         "42 04 0a 00 10 00"},
        {"modules_loaded without modules",
         [](CompositeBroadcast& m) { m.mutable_modules_loaded(); }, "4a 00"},
        {"initialized",
         [](CompositeBroadcast& m) {
             Initialized_Message* greeting = m.mutable_initialized();
             greeting->set_version_string("");
             greeting->set_version_string_original("");
             // All three fields are set, though empty or zero, which gives the six body bytes 0a
             // 00 12 00 18 00.
             greeting->set_capabilities(0);
         },
         "52 06 0a 00 12 00 18 00"},
        {"breakpoint_changed",
         [](CompositeBroadcast& m) {
             // Disabled is written as 7, next to the 6 used for Enabled in the earlier test.
             // Reordering or renumbering the enum would break readers and shows up in this byte.
             m.mutable_breakpoint_changed()->set_event_type(Disabled);
             m.mutable_breakpoint_changed()->mutable_breakpoint()->set_id(2);
         },
         "5a 06 08 07 12 02 08 02"},
        {"modules_unloaded without modules",
         [](CompositeBroadcast& m) { m.mutable_modules_unloaded(); }, "62 00"},
        {"selected_frame_changed",
         [](CompositeBroadcast& m) {
             // This payload has the same shape as process_interrupted, so its eight bytes are
             // identical; only the tag tells them apart, here the two-byte 82 01 for field 16.
             m.mutable_selected_frame_changed()->mutable_thread()->set_id(1);
             m.mutable_selected_frame_changed()->mutable_frame()->set_number(0);
         },
         "82 01 08 0a 02 08 01 12 02 08 00"},
        {"breakpoint_added",
         [](CompositeBroadcast& m) {
             m.mutable_breakpoint_added()->mutable_breakpoint()->set_id(4);
         },
         "8a 01 04 0a 02 08 04"},
        {"breakpoint_removed",
         [](CompositeBroadcast& m) { m.mutable_breakpoint_removed()->set_breakpoint_id(9); },
         "92 01 02 08 09"},
        {"breakpoint_locations_added",
         [](CompositeBroadcast& m) {
             m.mutable_breakpoint_locations_added()->set_breakpoint_id(1);
         },
         "9a 01 02 08 01"},
        {"breakpoint_locations_removed",
         [](CompositeBroadcast& m) {
             BreakpointLocationsRemoved_Broadcast* removed =
                 m.mutable_breakpoint_locations_removed();
             removed->set_breakpoint_id(3);
             removed->add_location_id(1);
             // Two unpacked ids take four bytes and the breakpoint id two, which gives the length
             // 06 after the tag for field 20.
             removed->add_location_id(2);
         },
         "a2 01 06 08 03 10 01 10 02"},
        {"breakpoint_locations_resolved",
         [](CompositeBroadcast& m) {
             m.mutable_breakpoint_locations_resolved()->set_breakpoint_id(1);
         },
         "aa 01 02 08 01"},
    };
    for (const EnvelopeCase& envelope_case : cases) {
        SCOPED_TRACE(envelope_case.name);
        CompositeBroadcast broadcast;
        envelope_case.fill(broadcast);
        // The expected side is compared as text and is not parsed first, so the literals must
        // match HexOf exactly: lowercase pairs separated by single spaces.
        EXPECT_EQ(HexOf(WritePartial(broadcast)), envelope_case.expected);
    }
}

// A protobuf parser accepts either form of a repeated number whatever the schema declares, so a
// peer that packs its ids can still be read.
TEST(BroadcastWireFormat, RemovedLocationIdsAreReadPackedOrUnpacked) {
    // The first form repeats tag 10 for each id. The second has tag 12, a length of 2 and then
    // both ids together.
    for (const char* encoding : {"08 03 10 01 10 02", "08 03 12 02 01 02"}) {
        SCOPED_TRACE(encoding);
        BreakpointLocationsRemoved_Broadcast removed;
        const std::string bytes = BytesFromHex(encoding);
        ASSERT_TRUE(removed.ParseFromString(bytes));
        EXPECT_EQ(removed.breakpoint_id(), 3);
        // Fatal, so that the indexed reads below cannot run past a shorter list.
        ASSERT_EQ(removed.location_id_size(), 2);
        EXPECT_EQ(removed.location_id(0), 1);
        EXPECT_EQ(removed.location_id(1), 2);
        // Writing follows the schema and not the input: the packed form also comes back unpacked.
        EXPECT_EQ(HexOf(WritePartial(removed)), "08 03 10 01 10 02");
    }
}

// A strict parse, as the IDE does it, needs every required field, records inside included; the
// writing side never checks.
TEST(OutgoingWireFormat, RequiredFieldsDecideWhetherAReaderAcceptsTheBytes) {
    // The prototype is protobuf's shared default instance and stands only for the type. The table
    // borrows it, and each row parses into a fresh object made from it.
    struct LabelCase {
        const char* name;
        const Message* prototype;
        std::string bytes;
        bool parses;
    };
    // A complete header in field 1, the common start of the answers. With it in place, a rejected
    // row points to another required field and not to the header.
    const std::string valid_header = BytesFromHex("0a 02 08 01");
    // Rows are kept minimal so that the label of one field decides the result. For the console
    // command, the header alone fails, while adding 10 01 passes without err and out, so success
    // is the required one. In the row with the incomplete greeting, the gap lies two levels down
    // and still rejects the outer envelope.
    const std::vector<LabelCase> cases = {
        {"answer without header", &Continue_Res::default_instance(), "", false},
        {"header without is_valid", &Continue_Res::default_instance(), BytesFromHex("0a 00"),
         false},
        {"header without error_message", &Continue_Res::default_instance(), valid_header, true},
        {"launch without pid", &Launch_Res::default_instance(), valid_header, true},
        {"frames without has_more", &GetFrames_Res::default_instance(), valid_header, false},
        {"breakpoint answer without breakpoint", &AddBreakpoint_Res::default_instance(),
         valid_header, true},
        {"watchpoint without id", &AddWatchpoint_Res::default_instance(), valid_header, false},
        {"evaluation without result", &EvaluateExpression_Res::default_instance(), valid_header,
         true},
        {"value data without value", &GetValueData_Res::default_instance(), valid_header, true},
        {"description absent", &GetValueDescription_Res::default_instance(), valid_header, true},
        {"children count without count", &GetChildrenCount_Res::default_instance(), valid_header,
         false},
        {"value address without address", &GetValueAddress_Res::default_instance(), valid_header,
         false},
        {"jump without frame", &JumpToLine_Res::default_instance(), valid_header, true},
        {"memory without data", &DumpMemory_Res::default_instance(), valid_header, false},
        {"context without info", &ContextInfo_Res::default_instance(), valid_header, true},
        {"console command without success", &HandleConsoleCommand_Res::default_instance(),
         valid_header, false},
        {"console command without err and out", &HandleConsoleCommand_Res::default_instance(),
         valid_header + BytesFromHex("10 01"), true},
        {"shell command without output, status, signal",
         &ExecuteShellCommand_Res::default_instance(), valid_header, true},
        {"jump frame without number", &JumpToAddress_Res::default_instance(),
         valid_header + BytesFromHex("12 00"), false},
        {"greeting without capabilities", &Initialized_Message::default_instance(),
         BytesFromHex("0a 00 12 00"), false},
        {"exit without description", &ProcessExited_Broadcast::default_instance(),
         BytesFromHex("08 00"), true},
        {"output without stream", &TargetProcessOutput_Broadcast::default_instance(),
         BytesFromHex("0a 00"), false},
        {"stop without frame", &ProcessInterrupted_Broadcast::default_instance(),
         BytesFromHex("0a 02 08 01"), false},
        {"breakpoint added without locations", &BreakpointAdded_Broadcast::default_instance(),
         BytesFromHex("0a 02 08 01"), true},
        {"breakpoint change without event type", &BreakpointChanged_Broadcast::default_instance(),
         BytesFromHex("12 02 08 01"), false},
        {"removed locations without ids", &BreakpointLocationsRemoved_Broadcast::default_instance(),
         BytesFromHex("08 01"), true},
        {"ready without value", &ReadyForCommands_Broadcast::default_instance(), "", false},
        {"empty broadcast envelope", &CompositeBroadcast::default_instance(), "", true},
        {"broadcast envelope with an incomplete greeting", &CompositeResponse::default_instance(),
         BytesFromHex("22 04 52 02 0a 00"), false},
        {"empty response envelope", &CompositeResponse::default_instance(), "", true},
    };
    for (const LabelCase& label_case : cases) {
        SCOPED_TRACE(label_case.name);
        std::unique_ptr<Message> message(label_case.prototype->New());
        // Parsing returns false for malformed bytes as well as for missing fields. The inputs here
        // are well formed, so false can only mean that a required field is absent.
        EXPECT_EQ(message->ParseFromString(label_case.bytes), label_case.parses);
    }
}

TEST(OutgoingWireFormat, IncompleteMessagesAreStillWritten) {
    CompositeResponse response;
    // The header is created but its flag is never set, and has_more is missing as well, so this
    // answer is incomplete at two levels.
    response.mutable_get_frames()->mutable_common_response();
    response.mutable_composite_broadcast()->mutable_process_interrupted()->mutable_thread();
    // Confirms the premise: without a missing required field, the rest of the test would prove
    // nothing.
    ASSERT_FALSE(response.IsInitialized());

    const std::string bytes = WritePartial(response);
    // Fields come out in number order and not in the order they were set, so the broadcast in
    // field 4 precedes the frames in field 7. The empty header and thread are each written as 0a
    // 00.
    EXPECT_EQ(HexOf(bytes), "22 04 0a 02 0a 00 3a 02 0a 00");

    CompositeResponse strict;
    EXPECT_FALSE(strict.ParseFromString(bytes));
    CompositeResponse partial;
    // The partial parse accepts the same bytes and leaves the gaps visible, so the caller has to
    // test for presence itself.
    ASSERT_TRUE(partial.ParsePartialFromString(bytes));
    EXPECT_TRUE(partial.get_frames().has_common_response());
    // The doubled prefix is correct: it is the presence check for the field named has_more.
    EXPECT_FALSE(partial.get_frames().has_has_more());
}

TEST(OutgoingWireFormat, UnknownFieldsSurviveAReadAndRewrite) {
    struct UnknownCase {
        const char* name;
        const Message* prototype;
        const char* bytes;
    };
    // In each row the unknown part comes after the known fields of its message, because that is
    // where it is written back; placed earlier, it would move and the comparison would fail. In
    // the third row, 15 is field 2 with a four-byte fixed value, while the error text is
    // length-prefixed, so the parser keeps it as unknown.
    const std::vector<UnknownCase> cases = {
        {"unknown varint in a header", &CompositeResponse::default_instance(),
         "0a 06 0a 04 08 01 78 05"},
        {"unknown envelope field after the known ones", &CompositeResponse::default_instance(),
         "1a 04 0a 02 08 01 a0 06 07"},
        {"known number with another wire type", &CommonResponse::default_instance(),
         "08 01 15 01 02 03 04"},
        {"unknown field in the greeting", &Initialized_Message::default_instance(),
         "0a 00 12 00 18 00 22 01 7a"},
        {"unknown field in the broadcast envelope", &CompositeBroadcast::default_instance(),
         "12 00 b0 06 01"},
    };
    for (const UnknownCase& unknown_case : cases) {
        SCOPED_TRACE(unknown_case.name);
        std::unique_ptr<Message> message(unknown_case.prototype->New());
        ASSERT_TRUE(message->ParseFromString(BytesFromHex(unknown_case.bytes)));
        EXPECT_EQ(HexOf(WritePartial(*message)), unknown_case.bytes);
    }
}

TEST(OutgoingWireFormat, UnsetFieldsReadAsTheirTypesZeroOrFirstValue) {
    // Covers the top-level messages of the two schema files that define the envelopes. An explicit
    // default added to any field there would change what readers see when the field is absent.
    for (const google::protobuf::FileDescriptor* file :
         {CompositeResponse::descriptor()->file(), CompositeBroadcast::descriptor()->file()}) {
        SCOPED_TRACE(file->name());
        for (int m = 0; m < file->message_type_count(); ++m) {
            const Descriptor* message = file->message_type(m);
            for (int f = 0; f < message->field_count(); ++f) {
                EXPECT_FALSE(message->field(f)->has_default_value())
                    << message->field(f)->full_name();
            }
        }
    }

    LogMessage_Broadcast log;
    // Only field 2 is supplied, as an empty value, and the partial parse does not insist on the
    // rest.
    ASSERT_TRUE(log.ParsePartialFromString(BytesFromHex("12 00")));
    EXPECT_FALSE(log.has_verbosity());
    // The getter returns a usable level although none was sent, so a reader that cares about the
    // difference must ask for presence first.
    EXPECT_EQ(log.verbosity(), VerbosityDebug);

    BreakpointChanged_Broadcast changed;
    EXPECT_EQ(changed.event_type(), InvalidType);
    // Standard output is also the value used when the stream was never set, so the value alone
    // cannot show that the sender chose it.
    EXPECT_EQ(TargetProcessOutput_Broadcast().output_type(), OutputTypeStdout);
    EXPECT_EQ(GetValueAddress_Res().address(), 0u);
    EXPECT_FALSE(GetFrames_Res().has_more());
}

}  // namespace
}  // namespace vexlora
