// Wire rules of the data model and of the requests: exact bytes, what parses and what does not,
// unknown fields, defaults and partial writing.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>
#include <lldb/lldb-enumerations.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FrontendTestSupport.h"
#include "model.pb.h"
#include "protocol.pb.h"

namespace vexlora {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;

// The IDE's envelope around one request.
std::shared_ptr<const Message> Envelope(const std::function<void(CompositeRequest&)>& fill) {
    // Returned through the Message base, so that whole envelopes and bare model records fit into
    // the same table of cases.
    return Build<CompositeRequest>(fill);
}

// One message with the bytes it must produce. The base pointer keeps the concrete type alive
// behind it, which the test needs to create an empty message of the same kind.
struct EncodingCase {
    const char* name;
    std::shared_ptr<const Message> message;
    // Hex pairs separated by blanks, decoded with BytesFromHex before use.
    const char* bytes;
};

// Works in both directions: the built message must serialise to the listed bytes, and these bytes
// must parse and serialise to themselves again. The second half compares bytes, not single fields.
TEST(WireFormatModelProtocol, MessagesEncodeToTheExpectedBytesAndBack) {
    const std::vector<EncodingCase> cases = {
        {"frame number -1 is a ten-byte varint",
         Build<LLDBFrame>([](LLDBFrame& f) { f.set_number(-1); }),
         "08 ff ff ff ff ff ff ff ff ff 01"},
        {"invalid pc is int64 -1, also ten bytes", Build<LLDBFrame>([](LLDBFrame& f) {
             // A tag is the field number times 8 plus the wire type, so pc in field 7 as a varint
             // has the tag 7 * 8 + 0 = 0x38. The value -1 fills all 64 bits, and at seven bits a
             // byte that takes ten bytes: nine ff and a final 01.
             f.set_number(0);
             f.set_pc(-1);
         }),
         "08 00 38 ff ff ff ff ff ff ff ff ff 01"},
        {"fields are written in ascending number whatever the setting order",
         Build<LLDBThread>([](LLDBThread& t) {
             // The setters run for field 5, then 4, then 1, yet the bytes start with 08 01 for the
             // id, go on with 22 04 for the stop info and end with 28 07 for the tid. Inside the
             // stop info the reason, field 1, also comes before the description, field 2.
             t.set_tid(7);
             t.mutable_stop_reason_info()->set_stop_description("");
             t.mutable_stop_reason_info()->set_stop_reason(ThreadStopReasonBreakpoint);
             t.set_id(1);
         }),
         "08 01 22 04 08 03 12 00 28 07"},
        {"fields set to zero or empty are written, unset ones are not",
         Build<LLDBBreakpointLocation>([](LLDBBreakpointLocation& l) {
             // In proto2 a setter marks its field as present even when the value equals the
             // default. Each of the five fields therefore costs two bytes, a tag and a zero value
             // or zero length.
             l.set_id(0);
             l.set_addr(0);
             l.set_is_resolved(false);
             l.set_file_path("");
             l.set_line(0);
         }),
         "08 00 10 00 18 00 22 00 28 00"},
        {"context info is numbered from 2", Build<LLDBContextInfo>([](LLDBContextInfo& c) {
             c.set_name("f");
             c.set_start_addr(1);
             c.set_end_addr(2);
         }),
         "12 01 66 18 01 20 02"},
        {"command line: env 1, exe_path 2, working_dir 3, param 4, stdin 5",
         Build<CommandLine>([](CommandLine& c) {
             // The entry is a nested message of six bytes, 0a 01 41 for the name and 12 01 31 for
             // the value, which gives the prefix 0a 06.
             EnvParam* env = c.add_env();
             env->set_name("A");
             env->set_value("1");
             c.set_exe_path("");
             c.set_working_dir("/");
             c.add_param("x");
             c.set_stdin_path("");
         }),
         "0a 06 0a 01 41 12 01 31 12 00 1a 01 2f 22 01 78 2a 00"},
        {"empty continue request", Envelope([](CompositeRequest& r) { r.mutable_continue_(); }),
         "22 00"},
        {"exit is envelope field 3", Envelope([](CompositeRequest& r) { r.mutable_exit(); }),
         "1a 00"},
        {"empty create_target", Envelope([](CompositeRequest& r) { r.mutable_create_target(); }),
         "0a 00"},
        {"empty add_breakpoint", Envelope([](CompositeRequest& r) { r.mutable_add_breakpoint(); }),
         "42 00"},
        {"step over thread 1",
         Envelope([](CompositeRequest& r) { r.mutable_step_over()->set_thread_id(1); }),
         "5a 02 10 01"},
        {"jump to line has a two-byte envelope tag and numbers from 1",
         Envelope([](CompositeRequest& r) {
             // Field 41 has the tag 41 * 8 + 2 = 330, too large for seven bits. The low seven
             // bits, 0x4a, are written with the continuation bit as ca, and the remaining 2
             // follows as 02. Fields from number 16 up need such a two-byte tag.
             JumpToLine_Req* jump = r.mutable_jump_to_line();
             jump->set_thread_id(1);
             jump->set_file("abc");
             jump->set_line(3);
         }),
         "ca 02 09 08 01 12 03 61 62 63 18 03"},
        {"dump sections, field 35",
         Envelope([](CompositeRequest& r) { r.mutable_dump_sections(); }), "9a 02 00"},
        {"console command, field 16, with the all-ones thread id",
         Envelope([](CompositeRequest& r) {
             // The thread id is unsigned and 32 bits wide, so all ones take five bytes, ff ff ff
             // ff 0f. A signed field holding -1 would take ten, as the attach case shows for the
             // pid.
             HandleConsoleCommand_Req* command = r.mutable_handle_console_command();
             command->set_thread_id(4294967295u);
             command->set_frame_index(0);
             command->set_command("");
         }),
         "82 01 0a 10 ff ff ff ff 0f 18 00 22 00"},
        {"cancel symbols download, field 44", Envelope([](CompositeRequest& r) {
             // The empty string is set on purpose: details is required, and the parse cases below
             // reject this request without it.
             r.mutable_cancel_symbols_download()->set_details("");
         }),
         "e2 02 02 0a 00"},
        {"disassemble until pivot, field 45", Envelope([](CompositeRequest& r) {
             DisassembleUntilPivot_Req* disassemble = r.mutable_disassemble_until_pivot();
             disassemble->set_start(1);
             disassemble->set_pivot_addr(2);
             disassemble->set_pivot_instr_size(3);
         }),
         "ea 02 06 08 01 10 02 18 03"},
        {"attach to pid -1, field 18",
         Envelope([](CompositeRequest& r) { r.mutable_attach()->set_pid(-1); }),
         "92 01 0b 10 ff ff ff ff ff ff ff ff ff 01"},
        {"launch: command_line 2, use_external_console 4", Envelope([](CompositeRequest& r) {
             // Both paths are required in a command line, so they are set even though they are
             // empty. They make up the four bytes 12 00 1a 00 inside field 2.
             Launch_Req* launch = r.mutable_launch();
             launch->mutable_command_line()->set_exe_path("");
             launch->mutable_command_line()->set_working_dir("");
             launch->set_use_external_console(true);
         }),
         "12 08 12 04 12 00 1a 00 20 01"},
        {"remote launch, field 40, with its socket in field 3", Envelope([](CompositeRequest& r) {
             // Field 3, used here for the socket, is left out of the ordinary launch request. The
             // two requests are therefore not interchangeable, although both keep the command line
             // in field 2.
             RemoteLaunch_Req* launch = r.mutable_remote_launch();
             launch->mutable_command_line()->set_exe_path("");
             launch->mutable_command_line()->set_working_dir("");
             launch->set_fd_passing_service_unix_socket("s");
         }),
         "c2 02 09 12 04 12 00 1a 00 1a 01 73"},
        {"evaluate expression with its language in field 5", Envelope([](CompositeRequest& r) {
             // The request's own numbers begin at 2, so the first inner tag is 12. The last pair,
             // 28 04, carries the language as its enumeration number, 4 for C++.
             EvaluateExpression_Req* evaluate = r.mutable_evaluate_expression();
             evaluate->set_expression("x");
             evaluate->set_thread_id(1);
             evaluate->set_frame_index(0);
             evaluate->set_language(LanguageC_plus_plus);
         }),
         "6a 09 12 01 78 18 01 20 00 28 04"},
        {"input for the debugger, field 20", Envelope([](CompositeRequest& r) {
             // Both calls reach the same submessage, because the mutable accessor creates it just
             // once. The result is a single envelope field with a length of five.
             r.mutable_dispatch_input()->set_input("p");
             r.mutable_dispatch_input()->set_target(DispatchTargetDebugger);
         }),
         "a2 01 05 12 01 70 18 01"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = BytesFromHex(c.bytes);
        // Both sides are compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(HexOf(c.message->SerializeAsString()), HexOf(expected));

        // New creates an empty message of the same concrete type and hands over ownership, hence
        // the unique_ptr.
        std::unique_ptr<Message> parsed(c.message->New());
        ASSERT_TRUE(parsed->ParseFromString(expected));
        EXPECT_EQ(HexOf(parsed->SerializeAsString()), HexOf(expected));
    }
}

// Shares its name with a struct in version_test.cpp. The unnamed namespaces keep the two apart, so
// neither may move out of its own.
struct ParseCase {
    const char* name;
    // Refers to a generated default instance, which outlives the table. It only supplies the type
    // and is never parsed into.
    const Message& prototype;
    const char* bytes;
    bool parses;
};

// The strict parse functions fail for two separate reasons: bytes that are not well formed, and a
// required field that is unset in the message or in a submessage that is present. An absent
// optional submessage is not checked for its required fields, which is why the empty payload
// parses.
TEST(WireFormatModelProtocol, ParsingChecksWellFormednessAndRequiredFieldsAtEveryDepth) {
    const CompositeRequest& request = CompositeRequest::default_instance();
    // The required check runs once the whole payload is read, so a command line split into 12 00
    // and 1a 00 is complete after merging. An undeclared enumeration number counts as an unknown
    // field, so dispatch target 2 leaves the required target unset and the parse fails. Among the
    // malformed payloads, 22 05 announces five bytes that do not follow, the final ff in 5a 02 10
    // ff has its continuation bit set, and 0f asks for wire type 7, which does not exist.
    const std::vector<ParseCase> cases = {
        {"empty payload", request, "", true},
        {"create_target has no required field", request, "0a 00", true},
        {"launch without command_line", request, "12 00", false},
        {"command line with an empty exe_path", request, "12 06 12 04 12 00 1a 00", true},
        {"command line without exe_path", request, "12 04 12 02 1a 00", false},
        {"command line without working_dir", request, "12 04 12 02 12 00", false},
        {"remote launch whose command line lacks exe_path", request, "c2 02 04 12 02 1a 00", false},
        {"env entry without value", request, "12 0b 12 09 0a 03 0a 01 41 12 00 1a 00", false},
        {"env entry with an empty value", request, "12 0d 12 0b 0a 05 0a 01 41 12 00 12 00 1a 00",
         true},
        {"command line split over two occurrences is merged", request,
         "12 08 12 02 12 00 12 02 1a 00", true},
        {"dispatch target 1", request, "a2 01 04 12 00 18 01", true},
        {"dispatch target 2 is outside the required enumeration", request, "a2 01 04 12 00 18 02",
         false},
        {"children count without id", request, "ca 01 03 1a 01 78", false},
        {"children count without the optional expression", request, "ca 01 02 10 00", true},
        {"cancel symbols download without details", request, "e2 02 00", false},
        {"disassemble without end", request, "92 02 02 08 00", false},
        {"dump memory without end", request, "a2 02 02 08 00", false},
        {"length beyond the end of the payload", request, "22 05", false},
        {"truncated varint inside a request", request, "5a 02 10 ff", false},
        {"invalid wire type", request, "0f", false},
        {"only an unknown envelope field", request, "f0 02 01", true},
        {"unknown field inside a request", request, "5a 04 10 01 48 07", true},
        {"breakpoint record without id", LLDBBreakpoint::default_instance(), "", false},
        {"section without name inside a module", LLDBModule::default_instance(),
         "0a 01 6d 12 04 10 00 18 00", false},
        {"thread whose stop info lacks its description", LLDBThread::default_instance(),
         "08 01 22 02 08 05", false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> message(c.prototype.New());
        const std::string bytes = BytesFromHex(c.bytes);
        // The size is passed separately, so the empty payload is an ordinary case with length 0,
        // and zero bytes do not end the input. A mismatch does not stop the loop.
        EXPECT_EQ(message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size())), c.parses);
    }
}

TEST(WireFormatModelProtocol, ParsedRequestReadsLastScalarAndMergedMessages) {
    CompositeRequest request;
    // Holds step_over twice, with thread 1 and then 2, and a launch whose command line comes in
    // two halves, the first with exe_path and the second with working_dir "/". For scalars the
    // last value wins, while messages are merged.
    ASSERT_TRUE(request.ParseFromString(
        BytesFromHex("5a 02 10 01 5a 02 10 02 12 09 12 02 12 00 12 03 1a 01 2f")));
    // Still readable after the later launch field, so the envelope keeps several requests side by
    // side. In a oneof the launch would have cleared it.
    EXPECT_EQ(request.step_over().thread_id(), 2u);
    EXPECT_TRUE(request.launch().command_line().has_exe_path());
    EXPECT_EQ(request.launch().command_line().working_dir(), "/");
    EXPECT_FALSE(request.launch().command_line().has_stdin_path());
}

TEST(WireFormatModelProtocol, UnknownFieldsAreKeptThroughCopiesAndWrittenAgain) {
    // In each payload the unknown field stands last within its message. Generated C++ code writes
    // unknown fields after the known ones, so one placed earlier would move and the byte
    // comparison would fail.
    const std::vector<std::string> payloads = {
        BytesFromHex("22 00 f0 02 01"),                 // unknown envelope field 46 beside continue
        BytesFromHex("5a 04 10 01 48 07"),              // unknown field 9 inside a step request
        BytesFromHex("12 08 12 04 12 00 1a 00 1a 00"),  // launch field 3, which the schema skips
    };
    for (const std::string& payload : payloads) {
        SCOPED_TRACE(HexOf(payload));
        CompositeRequest parsed;
        ASSERT_TRUE(parsed.ParseFromString(payload));
        // The copy is serialised, not the parsed message, so this also covers the copy
        // constructor.
        const CompositeRequest copy(parsed);
        EXPECT_EQ(HexOf(copy.SerializeAsString()), HexOf(payload));
    }

    CompositeRequest only_unknown;
    ASSERT_TRUE(only_unknown.ParseFromString(BytesFromHex("f0 02 01")));
    std::vector<const FieldDescriptor*> set_fields;
    // ListFields reports known fields only. An envelope with nothing but an unknown request thus
    // parses successfully and yet looks as if no request were set.
    only_unknown.GetReflection()->ListFields(only_unknown, &set_fields);
    EXPECT_TRUE(set_fields.empty());
}

// The counterpart to the dispatch target case above: since language is optional, an undeclared
// number does not make the parse fail. The field reads as unset and the raw number is kept aside.
TEST(WireFormatModelProtocol, UndeclaredOptionalEnumerationGoesToUnknownFields) {
    const std::vector<std::pair<const char*, const char*>> languages = {
        {"39", "6a 09 12 01 78 18 01 20 00 28 27"},
        {"-1", "6a 12 12 01 78 18 01 20 00 28 ff ff ff ff ff ff ff ff ff 01"},
    };
    for (const auto& [name, payload] : languages) {
        SCOPED_TRACE(name);
        CompositeRequest request;
        ASSERT_TRUE(request.ParseFromString(BytesFromHex(payload)));
        const EvaluateExpression_Req& evaluate = request.evaluate_expression();
        // A caller that looks only at the getter cannot tell an undeclared language from one that
        // was never sent, as both give LanguageUnknown.
        EXPECT_FALSE(evaluate.has_language());
        EXPECT_EQ(evaluate.language(), LanguageUnknown);
        EXPECT_EQ(evaluate.GetReflection()->GetUnknownFields(evaluate).field_count(), 1);
        // The bytes match because language has the highest field number in the request, so writing
        // it among the unknown fields leaves it in the same place.
        EXPECT_EQ(HexOf(request.SerializeAsString()), HexOf(BytesFromHex(payload)));
    }
}

TEST(WireFormatModelProtocol, StringsPassThroughWithoutUtf8Check) {
    // The bytes ff and fe never occur in valid UTF-8. They stand for a path in an arbitrary
    // encoding, which must reach the reader unchanged.
    const std::string payload = BytesFromHex("0a 04 12 02 ff fe");
    CompositeRequest request;
    ASSERT_TRUE(request.ParseFromString(payload));
    EXPECT_EQ(request.create_target().exe_path(), std::string("\xff\xfe"));
    EXPECT_EQ(HexOf(request.SerializeAsString()), HexOf(payload));
}

TEST(WireFormatModelProtocol, ExplicitDefaults) {
    LLDBBreakpoint breakpoint;
    EXPECT_FALSE(breakpoint.has_id());
    // An unset id reads as -1 and not as 0, so it cannot be mistaken for a breakpoint numbered 0.
    EXPECT_EQ(breakpoint.id(), -1);
    // The default exists only in the getter. It is not written, so the size stays zero.
    EXPECT_EQ(breakpoint.ByteSizeLong(), 0u);
    breakpoint.set_id(3);
    breakpoint.clear_id();
    EXPECT_EQ(breakpoint.id(), -1);
    // The partial parse is needed because id is required and the strict one rejects an empty
    // record. Parsing clears the message first, and that must bring back -1 as well.
    ASSERT_TRUE(breakpoint.ParsePartialFromString(""));
    EXPECT_EQ(breakpoint.id(), -1);

    // The descriptor is asked because the getter proves too little: an enumeration field with no
    // declared default returns the first value listed.
    const FieldDescriptor* language =
        EvaluateExpression_Req::descriptor()->FindFieldByName("language");
    ASSERT_NE(language, nullptr);
    EXPECT_TRUE(language->has_default_value());
    EXPECT_EQ(language->default_value_enum()->number(), LanguageUnknown);
    EXPECT_EQ(EvaluateExpression_Req().language(), LanguageUnknown);

    // No other field of the two files carries an explicit default.
    std::set<std::string> with_default;
    for (const FileDescriptor* file :
         {LLDBBreakpoint::descriptor()->file(), CompositeRequest::descriptor()->file()}) {
        // Walks the top-level messages of each file; nested message types would need a walk of
        // their own. The names come out without a prefix because the files have no package.
        for (int m = 0; m < file->message_type_count(); ++m) {
            const Descriptor* message = file->message_type(m);
            for (int f = 0; f < message->field_count(); ++f) {
                if (message->field(f)->has_default_value()) {
                    with_default.insert(message->field(f)->full_name());
                }
            }
        }
    }
    EXPECT_EQ(with_default,
              (std::set<std::string>{"LLDBBreakpoint.id", "EvaluateExpression_Req.language"}));
}

TEST(WireFormatModelProtocol, PartialSerialisationWritesMessagesWithUnsetRequiredFields) {
    LLDBValue value;
    value.set_name("v");
    // Precondition for the rest: if name alone completed the message, the partial functions would
    // have nothing to show.
    ASSERT_FALSE(value.IsInitialized());
    // The buffer must have the full size beforehand, since SerializePartialToArray fails when the
    // message does not fit.
    std::string buffer(value.ByteSizeLong(), '\0');
    ASSERT_TRUE(value.SerializePartialToArray(buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_EQ(HexOf(buffer), "12 01 76");

    LLDBValue read_back;
    // The same three bytes fail the strict parse and pass the partial one, so a reader of such
    // records has to choose the partial variant. It clears the message first, so the failed
    // attempt leaves nothing behind.
    EXPECT_FALSE(read_back.ParseFromString(buffer));
    EXPECT_TRUE(read_back.ParsePartialFromString(buffer));
    EXPECT_EQ(read_back.name(), "v");

    CompositeRequest request;
    // Calling the mutable accessor is enough to make the field present. It is written as 12 00, a
    // launch without content, which the strict parse then refuses for want of a command line.
    request.mutable_launch();
    const std::string launch = request.SerializePartialAsString();
    EXPECT_EQ(HexOf(launch), "12 00");
    EXPECT_FALSE(CompositeRequest().ParseFromString(launch));
}

TEST(WireFormatModelProtocol, SchemaFilesHaveNoPackageAndOneJavaPackageOption) {
    const FileDescriptor* model = LLDBBreakpoint::descriptor()->file();
    const FileDescriptor* protocol = CompositeRequest::descriptor()->file();
    EXPECT_EQ(model->name(), "model.proto");
    EXPECT_EQ(model->dependency_count(), 0);
    // The counts are pinned, so adding or removing a message or enumeration fails here until the
    // number is updated along with the schema.
    EXPECT_EQ(model->message_type_count(), 13);
    EXPECT_EQ(model->enum_type_count(), 9);
    EXPECT_EQ(protocol->name(), "protocol.proto");
    ASSERT_EQ(protocol->dependency_count(), 1);
    // Comparing pointers is enough, because a descriptor pool holds a single descriptor for each
    // file.
    EXPECT_EQ(protocol->dependency(0), model);
    EXPECT_EQ(protocol->message_type_count(), 46);
    EXPECT_EQ(protocol->enum_type_count(), 0);
    for (const FileDescriptor* file : {model, protocol}) {
        SCOPED_TRACE(file->name());
        EXPECT_EQ(file->package(), "");
        EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        // This option affects generated Java code only and leaves the bytes on the wire as they
        // are.
        EXPECT_EQ(file->options().java_package(),
                  "com.korvanix.tembril.execution.debugger.backend.lldb.auto_generated");
    }

    // Counts the labels in the protocol file. A field changed from optional to required would make
    // payloads without it fail to parse, and the totals catch such a change even where no byte
    // case covers the field.
    int required = 0;
    int optional = 0;
    int repeated = 0;
    for (int m = 0; m < protocol->message_type_count(); ++m) {
        const Descriptor* message = protocol->message_type(m);
        for (int f = 0; f < message->field_count(); ++f) {
            switch (message->field(f)->label()) {
                case FieldDescriptor::LABEL_REQUIRED:
                    ++required;
                    break;
                case FieldDescriptor::LABEL_OPTIONAL:
                    ++optional;
                    break;
                case FieldDescriptor::LABEL_REPEATED:
                    ++repeated;
                    break;
            }
        }
    }
    EXPECT_EQ(required, 70);
    EXPECT_EQ(optional, 26 + 45);
    // Lists live in the model file, such as env and param of the command line, so requests repeat
    // values only through model messages.
    EXPECT_EQ(repeated, 0);
}

// The session copies or converts LLDB's numbers into these enumerations.
#define SCHEMA_NUMBER_IS_LLDB(schema, lldb_value) \
    static_assert(static_cast<long long>(schema) == static_cast<long long>(lldb_value), #schema)
// For enumerations where the schema stores a bit's position and LLDB the flag itself. LLDB's flag
// for an added breakpoint is 1 << 1 = 2, so the schema's Added has to be 1.
#define SCHEMA_NUMBER_IS_LLDB_BIT(schema, lldb_flag) \
    static_assert((1ull << (schema)) == static_cast<unsigned long long>(lldb_flag), #schema)

// These numbers must be equal as they stand. The checks run at compile time, so a mismatch stops
// the build and names the schema value.
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonInvalid, lldb::eStopReasonInvalid);
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonNone, lldb::eStopReasonNone);
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonTrace, lldb::eStopReasonTrace);
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonBreakpoint, lldb::eStopReasonBreakpoint);
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonWatchpoint, lldb::eStopReasonWatchpoint);
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonSignal, lldb::eStopReasonSignal);
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonException, lldb::eStopReasonException);
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonExec, lldb::eStopReasonExec);
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonPlanComplete, lldb::eStopReasonPlanComplete);
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonThreadExiting, lldb::eStopReasonThreadExiting);
SCHEMA_NUMBER_IS_LLDB(ThreadStopReasonInstrumentation, lldb::eStopReasonInstrumentation);

// Type classes are flags in LLDB, so a conversion has to turn the flag into its bit position;
// copying the flag would give a wrong number.
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassArray, lldb::eTypeClassArray);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassBlockPointer, lldb::eTypeClassBlockPointer);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassBuiltin, lldb::eTypeClassBuiltin);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassClass, lldb::eTypeClassClass);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassComplexFloat, lldb::eTypeClassComplexFloat);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassComplexInteger, lldb::eTypeClassComplexInteger);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassEnumeration, lldb::eTypeClassEnumeration);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassFunction, lldb::eTypeClassFunction);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassMemberPointer, lldb::eTypeClassMemberPointer);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassObjCObject, lldb::eTypeClassObjCObject);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassObjCInterface, lldb::eTypeClassObjCInterface);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassObjCObjectPointer, lldb::eTypeClassObjCObjectPointer);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassPointer, lldb::eTypeClassPointer);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassReference, lldb::eTypeClassReference);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassStruct, lldb::eTypeClassStruct);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassTypedef, lldb::eTypeClassTypedef);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassUnion, lldb::eTypeClassUnion);
SCHEMA_NUMBER_IS_LLDB_BIT(TypeClassVector, lldb::eTypeClassVector);
// Pinned by number because the bit rule does not hold here: LLDB's "other" flag is bit 31, and its
// "any" value is a mask of all bits. A conversion has to treat both separately.
static_assert(TypeClassOther == 18 && TypeClassAny == 19 && TypeClass_MAX == TypeClassAny);

// The short names are global, since the schema has no package and proto2 enumeration values are
// not scoped by their type in C++.
SCHEMA_NUMBER_IS_LLDB_BIT(InvalidType, lldb::eBreakpointEventTypeInvalidType);
SCHEMA_NUMBER_IS_LLDB_BIT(Added, lldb::eBreakpointEventTypeAdded);
SCHEMA_NUMBER_IS_LLDB_BIT(Removed, lldb::eBreakpointEventTypeRemoved);
SCHEMA_NUMBER_IS_LLDB_BIT(LocationsAdded, lldb::eBreakpointEventTypeLocationsAdded);
SCHEMA_NUMBER_IS_LLDB_BIT(LocationsRemoved, lldb::eBreakpointEventTypeLocationsRemoved);
SCHEMA_NUMBER_IS_LLDB_BIT(LocationsResolved, lldb::eBreakpointEventTypeLocationsResolved);
SCHEMA_NUMBER_IS_LLDB_BIT(Enabled, lldb::eBreakpointEventTypeEnabled);
SCHEMA_NUMBER_IS_LLDB_BIT(Disabled, lldb::eBreakpointEventTypeDisabled);
SCHEMA_NUMBER_IS_LLDB_BIT(CommandChanged, lldb::eBreakpointEventTypeCommandChanged);
SCHEMA_NUMBER_IS_LLDB_BIT(ConditionChanged, lldb::eBreakpointEventTypeConditionChanged);
SCHEMA_NUMBER_IS_LLDB_BIT(IgnoreChanged, lldb::eBreakpointEventTypeIgnoreChanged);
SCHEMA_NUMBER_IS_LLDB_BIT(ThreadChanged, lldb::eBreakpointEventTypeThreadChanged);

// Languages are plain numbers on both sides, so the 4 in the evaluate case above is also LLDB's
// number for C++.
SCHEMA_NUMBER_IS_LLDB(LanguageUnknown, lldb::eLanguageTypeUnknown);
SCHEMA_NUMBER_IS_LLDB(LanguageC89, lldb::eLanguageTypeC89);
SCHEMA_NUMBER_IS_LLDB(LanguageC, lldb::eLanguageTypeC);
SCHEMA_NUMBER_IS_LLDB(LanguageAda83, lldb::eLanguageTypeAda83);
SCHEMA_NUMBER_IS_LLDB(LanguageC_plus_plus, lldb::eLanguageTypeC_plus_plus);
SCHEMA_NUMBER_IS_LLDB(LanguageCobol74, lldb::eLanguageTypeCobol74);
SCHEMA_NUMBER_IS_LLDB(LanguageCobol85, lldb::eLanguageTypeCobol85);
SCHEMA_NUMBER_IS_LLDB(LanguageFortran77, lldb::eLanguageTypeFortran77);
SCHEMA_NUMBER_IS_LLDB(LanguageFortran90, lldb::eLanguageTypeFortran90);
SCHEMA_NUMBER_IS_LLDB(LanguagePascal83, lldb::eLanguageTypePascal83);
SCHEMA_NUMBER_IS_LLDB(LanguageModula2, lldb::eLanguageTypeModula2);
SCHEMA_NUMBER_IS_LLDB(LanguageJava, lldb::eLanguageTypeJava);
SCHEMA_NUMBER_IS_LLDB(LanguageC99, lldb::eLanguageTypeC99);
SCHEMA_NUMBER_IS_LLDB(LanguageAda95, lldb::eLanguageTypeAda95);
SCHEMA_NUMBER_IS_LLDB(LanguageFortran95, lldb::eLanguageTypeFortran95);
SCHEMA_NUMBER_IS_LLDB(LanguagePLI, lldb::eLanguageTypePLI);
SCHEMA_NUMBER_IS_LLDB(LanguageObjC, lldb::eLanguageTypeObjC);
SCHEMA_NUMBER_IS_LLDB(LanguageObjC_plus_plus, lldb::eLanguageTypeObjC_plus_plus);
SCHEMA_NUMBER_IS_LLDB(LanguageUPC, lldb::eLanguageTypeUPC);
SCHEMA_NUMBER_IS_LLDB(LanguageD, lldb::eLanguageTypeD);
SCHEMA_NUMBER_IS_LLDB(LanguagePython, lldb::eLanguageTypePython);
SCHEMA_NUMBER_IS_LLDB(LanguageOpenCL, lldb::eLanguageTypeOpenCL);
SCHEMA_NUMBER_IS_LLDB(LanguageGo, lldb::eLanguageTypeGo);
SCHEMA_NUMBER_IS_LLDB(LanguageModula3, lldb::eLanguageTypeModula3);
SCHEMA_NUMBER_IS_LLDB(LanguageHaskell, lldb::eLanguageTypeHaskell);
SCHEMA_NUMBER_IS_LLDB(LanguageC_plus_plus_03, lldb::eLanguageTypeC_plus_plus_03);
SCHEMA_NUMBER_IS_LLDB(LanguageC_plus_plus_11, lldb::eLanguageTypeC_plus_plus_11);
SCHEMA_NUMBER_IS_LLDB(LanguageOCaml, lldb::eLanguageTypeOCaml);
SCHEMA_NUMBER_IS_LLDB(LanguageRust, lldb::eLanguageTypeRust);
SCHEMA_NUMBER_IS_LLDB(LanguageC11, lldb::eLanguageTypeC11);
SCHEMA_NUMBER_IS_LLDB(LanguageSwift, lldb::eLanguageTypeSwift);
SCHEMA_NUMBER_IS_LLDB(LanguageJulia, lldb::eLanguageTypeJulia);
SCHEMA_NUMBER_IS_LLDB(LanguageDylan, lldb::eLanguageTypeDylan);
SCHEMA_NUMBER_IS_LLDB(LanguageC_plus_plus_14, lldb::eLanguageTypeC_plus_plus_14);
SCHEMA_NUMBER_IS_LLDB(LanguageFortran03, lldb::eLanguageTypeFortran03);
SCHEMA_NUMBER_IS_LLDB(LanguageFortran08, lldb::eLanguageTypeFortran08);
SCHEMA_NUMBER_IS_LLDB(LanguageMipsAssembler, lldb::eLanguageTypeMipsAssembler);
SCHEMA_NUMBER_IS_LLDB(LanguageExtRenderScript, lldb::eLanguageTypeExtRenderScript);
// Stands for every LLDB language from the first one this schema does not name.
SCHEMA_NUMBER_IS_LLDB(UnsupportedLanguage, lldb::eNumLanguageTypes);
// Keeps the catch-all last. It equals LLDB's language count, so when a newer LLDB adds languages
// the check above fails until the schema is brought up to date.
static_assert(Language_MAX == UnsupportedLanguage);

#undef SCHEMA_NUMBER_IS_LLDB
#undef SCHEMA_NUMBER_IS_LLDB_BIT

}  // namespace
}  // namespace vexlora
