/*
 * Feeds serialized CompositeRequest envelopes to a ProtobufHandler and checks two things: which
 * calls reach a mocked debug session, and which response frames come out of a recording sink.
 * Requests normally travel from HandleMessage, on the test's own thread, to a request worker, then
 * through the responder to the sink, so results arrive asynchronously. The fixture ends a list of
 * expected answers with a sentinel request instead of sleeping. A parameter table covers
 * request-to-call translation. The tests after it cover ordering, cancellation, shutdown, bad
 * payloads and the limits on unwritten answers and held requests.
 */
#include <glog/logging.h>
#include <gmock/gmock.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrontendTestSupport.h"
#include "MockDebugSession.h"
#include "ProtobufHandler.h"

namespace vexlora {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::IsNull;
using ::testing::Matcher;
using ::testing::Return;
using ::testing::SetArgReferee;
using ::testing::StrEq;
using ::testing::StrictMock;
using ::testing::TypedEq;
using Strings = std::vector<std::string>;

// A null-terminated array of C strings holding exactly these texts.
MATCHER_P(CStrings, expected, "") {
    // The array is read up to its null entry, so the pointer itself must not be null. An empty
    // array, whose first entry is null, yields an empty list and matches Strings{}.
    Strings actual;
    for (const char* const* entry = arg; *entry != nullptr; ++entry) actual.emplace_back(*entry);
    *result_listener << "holds " << ::testing::PrintToString(actual);
    // Vector equality makes length and order count: {"A=1", "B="} does not match {"B=", "A=1"}.
    return actual == expected;
}

// A mock action for a failing session call: it stores the text in the std::string& argument at the
// zero-based ErrorIndex, then returns false. The index differs from call to call, for example 0
// for Continue, 2 for ConnectProcess and 6 for GetFrames, so it has to follow each method's
// parameter order.
template <size_t ErrorIndex>
auto failWith(const char* text) {
    // DoAll returns what its last action returns, so Return(false) has to come last. This also
    // lets a case nest failWith as the final step of a longer DoAll. The text is copied into a
    // std::string because the action runs later, on another thread.
    return DoAll(SetArgReferee<ErrorIndex>(std::string(text)), Return(false));
}

// Answered on the request worker without a session call, so it marks the end of what came
// before it.
const char* const kSentinelRequest =
    R"pb(remote_launch { command_line { exe_path: "" working_dir: "" } })pb";
// The refusal that the sentinel earns by naming no socket. The case
// RemoteLaunchWithoutSocketIsRefused expects the same text as its own answer.
const char* const kSentinelResponse = R"pb(launch {
                                             common_response {
                                               is_valid: false
                                               error_message: "Remote unix socket required"
                                             }
                                           })pb";

// Compares field by field instead of by bytes, and field presence counts: a field set to its
// default differs from one left unset. That is why expected texts spell out details such as
// error_message: "" or has_more: false.
void expectEquivalent(const CompositeResponse& expected, const CompositeResponse& actual) {
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(expected, actual))
        << "expected:\n"
        << expected.DebugString() << "actual:\n"
        << actual.DebugString();
}

// Joins a real handler and responder to a recording sink and a strict mock session. The strictness
// carries much of the checking: a session call without an expectation fails the test, so a test
// shows that a request was not performed simply by expecting nothing.
class ProtobufHandlerTest : public ::testing::Test {
protected:
    // Passes on the handler's verdict: true to go on reading, false when the reader should stop,
    // as after an exit request or a payload that does not parse.
    bool deliverPayload(const std::string& payload) {
        return handler.HandleMessage(payload.data(), payload.size());
    }
    bool deliver(const std::string& requestText) {
        return deliverPayload(fromText<CompositeRequest>(requestText).SerializeAsString());
    }
    // Waits for the frames that precede the sentinel's answer, which must be these.
    void expectAnswers(const std::vector<std::string>& responseTexts) {
        // The sentinel passes through the same worker as the requests before it, so once its
        // answer is out, theirs are too. The assertions here leave only this helper; the calling
        // test carries on after a failure.
        ASSERT_TRUE(deliver(kSentinelRequest));
        std::vector<std::string> expected = responseTexts;
        expected.emplace_back(kSentinelResponse);
        // Waiting for one frame more than the listed answers also exposes a surplus one. If one
        // answer is expected but two are sent, the second stands at index 1, where the sentinel's
        // answer should be, and the comparison fails.
        const auto frames = sink.waitForFrames(expected.size());
        ASSERT_EQ(frames.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("answer " + std::to_string(i));
            expectEquivalent(fromText<CompositeResponse>(expected[i]), parseFrame(frames[i]));
        }
    }

    // Declaration order matters for these four members. Destruction runs in reverse, so the
    // handler goes first, while the responder and session it points to still exist, and the sink
    // outlives the responder that writes into it.
    FrameSink sink;
    ProtobufResponder responder{sink.function()};
    StrictMock<MockDebugSession> session;
    ProtobufHandler handler{&responder, &session};
};

// One row of the dispatch table. The expect function installs the session expectation; an empty
// one states that the request must be refused without any session call, which the strict mock
// enforces. The response is the text form of the whole answer envelope. The name becomes part of
// the test's name, so it must be unique and hold only letters, digits or underscores.
struct RequestCase {
    const char* name;
    std::string request;
    std::function<void(MockDebugSession&)> expect;
    std::string response;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name; otherwise
// it would fall back to dumping the struct's raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestDispatchTest : public ProtobufHandlerTest,
                            public ::testing::WithParamInterface<RequestCase> {};

// The expectation is installed before the request is delivered, because the worker may call the
// session as soon as HandleMessage has queued the request.
TEST_P(RequestDispatchTest, MakesOneSessionCallAndAnswersInItsField) {
    GetParam().expect(session);
    ASSERT_TRUE(deliver(GetParam().request));
    expectAnswers({GetParam().response});
}

// Unlike the fragments below, this one already includes its field names and braces, so it is
// pasted into the answer as it stands. The others hold only the inside of a message: the same text
// builds the object the mock hands out and, wrapped in a field, the expected answer.
const std::string kThreads = "thread { id: 1 tid: 100 } thread { id: 2 tid: 101 }";
const std::string kFrame = R"pb(number: 0 function: "f" file: "a.c" line: 10)pb";
const std::string kBreakpoint = R"pb(id: 5 orig_file_path: "a.c" orig_line: 7)pb";
const std::string kLocation = R"pb(id: 1 addr: 4096 is_resolved: true file_path: "a.c" line: 7)pb";
const std::string kValue = R"pb(id: 3 name: "x" type: "int" type_class: TypeClassBuiltin)pb";
const std::string kValueData = R"pb(value: "1" may_have_children: false is_synthetic: false)pb";
// The literal is raw, so the text-format parser, not the compiler, reads the escape \220 and turns
// it into a single opcode byte, octal 220 or decimal 144.
const std::string kInstruction =
    R"pb(addr: 4096 opcodes: "\220" mnemonic: "nop" operands: "" comment: "")pb";
const std::string kModule = R"pb(name: "a.out"
                                 sections { name: ".text" start: 4096 end: 8192 })pb";
const std::string kContext = R"pb(name: "main" start_addr: 4000 end_addr: 4200)pb";

std::vector<LLDBValue> values() { return {fromText<LLDBValue>(kValue)}; }

// The refusal for a request that fits none of the breakpoint forms. The handler produces it
// itself, so the cases that use it expect no session call.
const std::string kInvalidBreakpoint =
    R"pb(add_breakpoint {
           common_response {
             is_valid: false
             error_message: "Invalid argument ether file:line or symbol_name must be specified"
           }
         })pb";

// Each row pairs a request with the exact arguments the session must receive and the answer its
// result must produce. Out-parameters are addressed by zero-based index in SetArgReferee and
// failWith, so a changed session signature means recounting them here.
std::vector<RequestCase> requestCases() {
    return {
        {"CreateTarget", R"pb(create_target {
                                exe_path: "/bin/ls"
                                arch: "x86_64"
                                remote_exe_path: "/r/ls"
                                platform: "remote-linux"
                                platform_sdk_root: "/sdk"
                              })pb",
         [](auto& s) {
             // The arguments do not follow the field order of the request: platform and SDK root
             // come before the remote path, and the error text is argument 5. Distinct values in
             // every field make a swap visible.
             EXPECT_CALL(s, CreateTarget("/bin/ls", "x86_64", "remote-linux", "/sdk", "/r/ls", _))
                 .WillOnce(failWith<5>("target doesn't exist"));
         },
         R"pb(create_target {
                common_response { is_valid: false error_message: "target doesn't exist" }
              })pb"},
        {"CreateTargetWithoutFields", "create_target {}",
         [](auto& s) {
             // Unset string fields reach the session as empty strings.
             EXPECT_CALL(s, CreateTarget("", "", "", "", "", _)).WillOnce(Return(true));
         },
         "create_target { common_response { is_valid: true } }"},
        {"ConnectPlatform",
         R"pb(connect_platform { platform: "remote-linux" url: "connect://h:1" })pb",
         [](auto& s) {
             EXPECT_CALL(s, ConnectPlatform("remote-linux", "connect://h:1", _))
                 .WillOnce(Return(true));
         },
         "connect_platform { common_response { is_valid: true } }"},
        {"ConnectProcessWithoutPlugin", R"pb(connect_process { url: "connect://h:2" })pb",
         [](auto& s) {
             // The plugin is left out of the request and arrives as an empty string, not as a
             // refusal.
             EXPECT_CALL(s, ConnectProcess("connect://h:2", "", _))
                 .WillOnce(failWith<2>("refused"));
         },
         R"pb(connect_process { common_response { is_valid: false error_message: "refused" } })pb"},
        {"Launch",
         R"pb(launch {
                command_line {
                  env { name: "A" value: "1" }
                  env { name: "B" value: "" }
                  exe_path: "/unused"
                  working_dir: "/w"
                  param: "x"
                  param: "y z"
                  stdin_path: "/in"
                  stderr_path: "/err"
                }
                use_external_console: true
              })pb",
         [](auto& s) {
             // Environment entries are joined as name=value, so an empty value gives "B=". The
             // parameter "y z" stays one argument. The exe_path is not passed on at all, and the
             // unset stdout path becomes a null pointer between the two that are given. Argument 5
             // receives the process id that the answer reports.
             EXPECT_CALL(s, Launch(CStrings(Strings{"x", "y z"}), CStrings(Strings{"A=1", "B="}),
                                   StrEq("/w"), true, _, _, StrEq("/in"), IsNull(), StrEq("/err")))
                 .WillOnce(DoAll(SetArgReferee<5>(4242ull), Return(true)));
         },
         "launch { common_response { is_valid: true } pid: 4242 }"},
        {"LaunchWithBareCommandLine", R"pb(launch {
                                             command_line { exe_path: "" working_dir: "" }
                                             use_external_console: false
                                           })pb",
         [](auto& s) {
             // Without parameters or environment the session still gets real arrays that hold just
             // the terminating null. The id 99 is written although the call fails, which shows
             // that a failed launch is answered without a pid.
             EXPECT_CALL(s, Launch(CStrings(Strings{}), CStrings(Strings{}), StrEq(""), false, _, _,
                                   IsNull(), IsNull(), IsNull()))
                 .WillOnce(DoAll(SetArgReferee<5>(99ull), failWith<4>("launch failed")));
         },
         R"pb(launch { common_response { is_valid: false error_message: "launch failed" } })pb"},
        {"RemoteLaunch",
         R"pb(remote_launch {
                command_line { exe_path: "" working_dir: "/rw" param: "p" stdout_path: "/unused" }
                fd_passing_service_unix_socket: "/tmp/sock"
              })pb",
         [](auto& s) {
             // The answer comes back in the launch field, not in one named after the request. The
             // stdout path in the command line has no counterpart among the arguments of this
             // call.
             EXPECT_CALL(s, RemoteLaunch(CStrings(Strings{"p"}), CStrings(Strings{}), StrEq("/rw"),
                                         "/tmp/sock", _, _))
                 .WillOnce(DoAll(SetArgReferee<5>(77ull), Return(true)));
         },
         "launch { common_response { is_valid: true } pid: 77 }"},
        {"RemoteLaunchWithoutSocketIsRefused",
         R"pb(remote_launch { command_line { exe_path: "" working_dir: "/rw" } })pb", [](auto&) {},
         kSentinelResponse},
        {"Continue", "continue {}",
         [](auto& s) {
             EXPECT_CALL(s, Continue(_)).WillOnce(failWith<0>("process does not exist"));
         },
         R"pb(continue {
                common_response { is_valid: false error_message: "process does not exist" }
              })pb"},
        {"Suspend", "suspend {}",
         [](auto& s) { EXPECT_CALL(s, Suspend(_)).WillOnce(Return(true)); },
         "suspend { common_response { is_valid: true } }"},
        {"GetThreads", "get_threads {}",
         [](auto& s) {
             EXPECT_CALL(s, GetThreads(_, _))
                 .WillOnce(DoAll(SetArgReferee<0>(std::vector<LLDBThread>{
                                     fromText<LLDBThread>("id: 1 tid: 100"),
                                     fromText<LLDBThread>("id: 2 tid: 101")}),
                                 Return(true)));
         },
         "get_threads { common_response { is_valid: true } " + kThreads + " }"},
        {"GetFrames",
         "get_frames { thread_id: 3 from_index: -1 count: 5 until_valid_line_entry: true }",
         [](auto& s) {
             // A from_index of -1 is passed on as its unsigned 32-bit equivalent, 2^32 - 1 =
             // 4294967295. Argument 4 is the has_more flag and argument 5 the frame list.
             EXPECT_CALL(s, GetFrames(3u, 4294967295u, 5u, true, _, _, _))
                 .WillOnce(
                     DoAll(SetArgReferee<4>(true),
                           SetArgReferee<5>(std::vector<LLDBFrame>{fromText<LLDBFrame>(kFrame)}),
                           Return(true)));
         },
         "get_frames { common_response { is_valid: true } frame { " + kFrame +
             " } has_more: true }"},
        {"GetFramesFailed",
         "get_frames { thread_id: 9 from_index: 0 count: 1 until_valid_line_entry: false }",
         [](auto& s) {
             // Even a failed call is answered with has_more, set to false here because the mock
             // leaves the flag untouched.
             EXPECT_CALL(s, GetFrames(9u, 0u, 1u, false, _, _, _))
                 .WillOnce(failWith<6>("no thread"));
         },
         R"pb(get_frames {
                common_response { is_valid: false error_message: "no thread" }
                has_more: false
              })pb"},
        {"AddBreakpointOnFileAndLine", R"pb(add_breakpoint {
                                              file: "a.c"
                                              line: 7
                                              ignore_source_hash: false
                                              condition: "i > 1"
                                              thread_id: 2
                                              address: 4096
                                            })pb",
         [](auto& s) {
             // File, line and hash flag together select this form, although the request also
             // carries an address. AddBreakpoint is overloaded, so the TypedEq matchers fix the
             // argument types and with them the overload; plain values could leave the choice
             // ambiguous.
             EXPECT_CALL(s, AddBreakpoint(_, _, TypedEq<const std::string&>("a.c"), TypedEq<int>(7),
                                          TypedEq<bool>(false),
                                          TypedEq<const std::string&>("i > 1"), 2u, _))
                 .WillOnce(DoAll(SetArgReferee<0>(fromText<LLDBBreakpoint>(kBreakpoint)),
                                 SetArgReferee<1>(std::vector<LLDBBreakpointLocation>{
                                     fromText<LLDBBreakpointLocation>(kLocation)}),
                                 Return(true)));
         },
         "add_breakpoint { common_response { is_valid: true } breakpoint { " + kBreakpoint +
             " } location { " + kLocation + " } }"},
        {"AddBreakpointOnFileAndLineNeedsTheHashFlag",
         R"pb(add_breakpoint { file: "a.c" line: 7 })pb", [](auto&) {}, kInvalidBreakpoint},
        {"AddBreakpointAtAddress",
         R"pb(add_breakpoint { address: 4096 thread_id: 9 file: "a.c" symbol_pattern: "main" })pb",
         [](auto& s) {
             // The address decides here even though a symbol pattern is present: the file comes
             // without a line and so does not complete the file form. The unset condition becomes
             // "". The breakpoint filled in before the failure must not appear in the answer.
             EXPECT_CALL(s, AddBreakpoint(_, _, TypedEq<unsigned long long>(4096), "", 9u, _))
                 .WillOnce(DoAll(SetArgReferee<0>(fromText<LLDBBreakpoint>("id: 1")),
                                 failWith<5>("Invalid breakpoint")));
         },
         R"pb(add_breakpoint {
                common_response { is_valid: false error_message: "Invalid breakpoint" }
              })pb"},
        {"AddBreakpointOnSymbolInModule", R"pb(add_breakpoint {
                                                 symbol_pattern: "ma.*"
                                                 regexp: true
                                                 module_name: "libc.so"
                                                 condition: ""
                                               })pb",
         [](auto& s) {
             // The module name is passed as a const char*, which sets this overload apart from the
             // others. The unset thread id arrives as 0, and an empty location list adds nothing
             // to the answer.
             EXPECT_CALL(
                 s, AddBreakpoint(_, _, TypedEq<const std::string&>("ma.*"), TypedEq<bool>(true),
                                  Matcher<const char*>(StrEq("libc.so")),
                                  TypedEq<const std::string&>(""), 0u, _))
                 .WillOnce(
                     DoAll(SetArgReferee<0>(fromText<LLDBBreakpoint>("id: 6")), Return(true)));
         },
         "add_breakpoint { common_response { is_valid: true } breakpoint { id: 6 } }"},
        {"AddBreakpointOnSymbolInAnyModule",
         R"pb(add_breakpoint { symbol_pattern: "main" thread_id: 4711 })pb",
         [](auto& s) {
             // An unset module name is passed as a null pointer instead of an empty string, and an
             // unset regexp flag as false. The mock returns false without touching the error text,
             // so the answer still carries error_message, but empty.
             EXPECT_CALL(s, AddBreakpoint(_, _, TypedEq<const std::string&>("main"),
                                          TypedEq<bool>(false), Matcher<const char*>(IsNull()),
                                          TypedEq<const std::string&>(""), 4711u, _))
                 .WillOnce(Return(false));
         },
         R"pb(add_breakpoint { common_response { is_valid: false error_message: "" } })pb"},
        {"AddBreakpointWithoutForm", R"pb(add_breakpoint { condition: "x" line: 3 })pb",
         [](auto&) {}, kInvalidBreakpoint},
        {"RemoveBreakpoint", "remove_breakpoint { id: 5 }",
         [](auto& s) { EXPECT_CALL(s, RemoveBreakpoint(5, _)).WillOnce(Return(true)); },
         "remove_breakpoint { common_response { is_valid: true } }"},
        {"StepInto", "step_into { thread_id: 4 }",
         [](auto& s) { EXPECT_CALL(s, StepInto(_, 4u)).WillOnce(Return(true)); },
         "step_into { common_response { is_valid: true } }"},
        {"StepOver", "step_over { thread_id: 4 }",
         [](auto& s) { EXPECT_CALL(s, StepOver(_, 4u)).WillOnce(failWith<0>("no thread")); },
         R"pb(step_over { common_response { is_valid: false error_message: "no thread" } })pb"},
        {"StepOut", "step_out { thread_id: 4 }",
         [](auto& s) { EXPECT_CALL(s, StepOut(_, 4u)).WillOnce(Return(true)); },
         "step_out { common_response { is_valid: true } }"},
        {"StepScripted", R"pb(step_scripted { thread_id: 2 step_class_name: "my.Plan" })pb",
         [](auto& s) { EXPECT_CALL(s, StepScripted(_, 2u, "my.Plan")).WillOnce(Return(true)); },
         "step_scripted { common_response { is_valid: true } }"},
        {"JumpToLine",
         R"pb(jump_to_line { thread_id: 1 file: "a.c" line: 10 can_leave_function: true })pb",
         [](auto& s) {
             // The error text is the first argument of this call and the resulting frame the last,
             // at index 5.
             EXPECT_CALL(s, JumpToLine(_, 1u, "a.c", 10, true, _))
                 .WillOnce(DoAll(SetArgReferee<5>(fromText<LLDBFrame>(kFrame)), Return(true)));
         },
         "jump_to_line { common_response { is_valid: true } frame { " + kFrame + " } }"},
        {"JumpToLineInsideTheFunction", R"pb(jump_to_line { thread_id: 1 file: "a.c" line: 10 })pb",
         [](auto& s) {
             // Leaving out can_leave_function means false. The frame is filled in before the call
             // fails, and the answer must omit it.
             EXPECT_CALL(s, JumpToLine(_, 1u, "a.c", 10, false, _))
                 .WillOnce(
                     DoAll(SetArgReferee<5>(fromText<LLDBFrame>(kFrame)), failWith<0>("no line")));
         },
         R"pb(jump_to_line { common_response { is_valid: false error_message: "no line" } })pb"},
        {"JumpToAddress", "jump_to_address { thread_id: 1 addr: 8192 can_leave_function: false }",
         [](auto& s) {
             EXPECT_CALL(s, JumpToAddress(_, 1u, 8192ull, false, _))
                 .WillOnce(DoAll(SetArgReferee<4>(fromText<LLDBFrame>(kFrame)), Return(true)));
         },
         "jump_to_address { common_response { is_valid: true } frame { " + kFrame + " } }"},
        {"EvaluateExpression", R"pb(evaluate_expression {
                                      expression: "a + b"
                                      thread_id: 2
                                      frame_index: -1
                                      language: LanguageC_plus_plus
                                    })pb",
         [](auto& s) {
             // Argument 4 is the flag that says whether the evaluation produced a value; only when
             // it is true does the answer carry the value from argument 5. The frame index -1
             // again becomes 4294967295.
             EXPECT_CALL(s,
                         EvaluateExpression("a + b", 2u, 4294967295u, LanguageC_plus_plus, _, _, _))
                 .WillOnce(DoAll(SetArgReferee<4>(true),
                                 SetArgReferee<5>(fromText<LLDBValue>(kValue)), Return(true)));
         },
         "evaluate_expression { common_response { is_valid: true } result { " + kValue + " } }"},
        {"EvaluateExpressionWithoutValue",
         R"pb(evaluate_expression { expression: "x = 1" thread_id: 1 frame_index: 0 })pb",
         [](auto& s) {
             // The call succeeds but its flag is false, so the answer is valid and has no result
             // field. A request without a language asks for LanguageUnknown.
             EXPECT_CALL(s, EvaluateExpression("x = 1", 1u, 0u, LanguageUnknown, _, _, _))
                 .WillOnce(DoAll(SetArgReferee<4>(false), Return(true)));
         },
         "evaluate_expression { common_response { is_valid: true } }"},
        {"ContextInfo", "context_info { addr: 4096 }",
         [](auto& s) {
             // This call has no error parameter. When it returns false, as in the next case, the
             // handler supplies a fixed message of its own.
             EXPECT_CALL(s, GetSymbolContext(4096ull, _))
                 .WillOnce(
                     DoAll(SetArgReferee<1>(fromText<LLDBContextInfo>(kContext)), Return(true)));
         },
         "context_info { common_response { is_valid: true } context_info { " + kContext + " } }"},
        {"ContextInfoOutsideAnyFunction", "context_info { addr: 1 }",
         [](auto& s) { EXPECT_CALL(s, GetSymbolContext(1ull, _)).WillOnce(Return(false)); },
         R"pb(context_info {
                common_response {
                  is_valid: false
                  error_message: "address is not within a function context"
                }
              })pb"},
        {"GetValueChildren", "get_value_children { id: 3 offset: 1 count: 2 }",
         [](auto& s) {
             EXPECT_CALL(s, GetValueChildren(3, 1, 2, _, _))
                 .WillOnce(DoAll(SetArgReferee<3>(values()), Return(true)));
         },
         "get_value_children { common_response { is_valid: true } value { " + kValue + " } }"},
        {"Disassemble", "disassemble { start: 4096 end: 4100 }",
         [](auto& s) {
             // Index 3 is the instruction list here, whereas in DisassembleUntilPivot below the
             // same index is the error text.
             EXPECT_CALL(s, Disassemble(4096ull, 4100ull, _, _))
                 .WillOnce(DoAll(SetArgReferee<3>(std::vector<LLDBInstruction>{
                                     fromText<LLDBInstruction>(kInstruction)}),
                                 Return(true)));
         },
         "disassemble { common_response { is_valid: true } instructions { " + kInstruction +
             " } }"},
        {"DisassembleUntilPivot",
         "disassemble_until_pivot { start: 4000 pivot_addr: 4096 pivot_instr_size: 5 }",
         [](auto& s) {
             // Both disassembly requests are answered in the disassemble field, so the client
             // cannot tell from the field name which one is being answered.
             EXPECT_CALL(s, DisassembleUntilPivot(4000ull, 4096ull, 5u, _, _))
                 .WillOnce(failWith<3>("no pivot"));
         },
         R"pb(disassemble { common_response { is_valid: false error_message: "no pivot" } })pb"},
        {"DumpSections", "dump_sections {}",
         [](auto& s) {
             // GetModules reports no error text either; the next case pins the fixed message that
             // stands in for it.
             EXPECT_CALL(s, GetModules(_))
                 .WillOnce(
                     DoAll(SetArgReferee<0>(std::vector<LLDBModule>{fromText<LLDBModule>(kModule)}),
                           Return(true)));
         },
         "dump_sections { common_response { is_valid: true } modules { " + kModule + " } }"},
        {"DumpSectionsWithoutModules", "dump_sections {}",
         [](auto& s) { EXPECT_CALL(s, GetModules(_)).WillOnce(Return(false)); },
         R"pb(dump_sections {
                common_response { is_valid: false error_message: "got empty modules array" }
              })pb"},
        {"DumpMemoryFailedPartway", "dump_memory { start: 16 end: 20 }",
         [](auto& s) {
             // Four bytes are asked for, 16 up to 20, and the mock supplies two before failing.
             // The answer keeps both the error and the two bytes, unlike the calls whose results
             // are dropped on failure.
             EXPECT_CALL(s, DumpMemory(16ull, 20ull, _, _))
                 .WillOnce(DoAll(SetArgReferee<2>(std::vector<unsigned char>{1, 2}),
                                 failWith<3>("memory read failed")));
         },
         R"pb(dump_memory {
                common_response { is_valid: false error_message: "memory read failed" }
                data: "\001\002"
              })pb"},
        {"GetVars", "get_vars { thread_id: -1 frame_index: 2 statics: true globals: false }",
         [](auto& s) {
             // The thread id -1 is passed through as 4294967295; here it is not replaced by 0, as
             // it is for a console command.
             EXPECT_CALL(s, GetVars(_, _, 4294967295u, 2u, true, false))
                 .WillOnce(DoAll(SetArgReferee<0>(values()), Return(true)));
         },
         "get_vars { common_response { is_valid: true } value { " + kValue + " } }"},
        {"ConsoleCommandInTheSelectedThread",
         R"pb(handle_console_command { thread_id: 4294967295 frame_index: -3 command: "bt" })pb",
         [](auto& s) {
             // The largest 32-bit thread id and a negative frame index both arrive as 0, the
             // values for the selected thread and frame. Argument 3 is the error output and
             // argument 4 the normal output.
             EXPECT_CALL(s, HandleConsoleCommand(0u, 0u, "bt", _, _))
                 .WillOnce(DoAll(SetArgReferee<4>(std::string("frame #0")), Return(true)));
         },
         R"pb(handle_console_command {
                common_response { is_valid: true }
                success: 1
                out: "frame #0"
              })pb"},
        {"ConsoleCommandInAGivenFrame",
         R"pb(handle_console_command { thread_id: 5 frame_index: 2 command: "x" })pb",
         [](auto& s) {
             // A command that fails is still a request that was served: common_response stays
             // valid, and the failure shows in success: 0 and in err.
             EXPECT_CALL(s, HandleConsoleCommand(5u, 2u, "x", _, _))
                 .WillOnce(failWith<3>("error: bad"));
         },
         R"pb(handle_console_command {
                common_response { is_valid: true }
                success: 0
                err: "error: bad"
              })pb"},
        {"Completion", R"pb(handle_completion { command: "fr" pos: 2 })pb",
         [](auto& s) {
             // The mock returns false, yet the answer is valid and lists the completions, so the
             // return value of this call does not count as an error.
             EXPECT_CALL(s, HandleCompletion("fr", 2, _))
                 .WillOnce(DoAll(SetArgReferee<2>(Strings{"frame", "from"}), Return(false)));
         },
         R"pb(handle_completion {
                common_response { is_valid: true }
                completion: "frame"
                completion: "from"
              })pb"},
        {"AttachLocally", "attach { pid: -1 }",
         [](auto& s) {
             // A pid of -1 widens to the unsigned 64-bit value 2^64 - 1. What selects this local
             // call is the absence of the socket field: the next case sets it to an empty string
             // and gets RemoteAttach.
             EXPECT_CALL(s, Attach(18446744073709551615ull, _))
                 .WillOnce(failWith<1>("attach failed"));
         },
         R"pb(attach { common_response { is_valid: false error_message: "attach failed" } })pb"},
        {"AttachRemotely", R"pb(attach { pid: 1234 fd_passing_service_unix_socket: "" })pb",
         [](auto& s) { EXPECT_CALL(s, RemoteAttach(1234ull, "", _)).WillOnce(Return(true)); },
         "attach { common_response { is_valid: true } }"},
        {"LoadCore", R"pb(load_core { core_dump_path: "/core" })pb",
         [](auto& s) { EXPECT_CALL(s, LoadCore("/core", _)).WillOnce(Return(true)); },
         "load_core { common_response { is_valid: true } }"},
        {"AttachByName", R"pb(attach_by_name { name: "app" to_wait: true })pb",
         [](auto& s) { EXPECT_CALL(s, AttachByName("app", true, _)).WillOnce(Return(true)); },
         "attach_by_name { common_response { is_valid: true } }"},
        {"DispatchInput",
         R"pb(dispatch_input { input: "help\n" target: DispatchTargetDebugger })pb",
         [](auto& s) {
             EXPECT_CALL(s, DispatchInput("help\n", DispatchTargetDebugger, _))
                 .WillOnce(Return(false));
         },
         R"pb(dispatch_input { common_response { is_valid: false error_message: "" } })pb"},
        {"AddWatchpoint", R"pb(add_watchpoint {
                                 value_id: 4
                                 to_resolve_location: 2
                                 read: 0
                                 write: -1
                                 condition: "v > 0"
                               })pb",
         [](auto& s) {
             // The integer fields become booleans by comparison with zero: 2 gives true, 0 false
             // and -1 true. The returned number is the watchpoint id.
             EXPECT_CALL(s, AddWatchpoint(4, true, false, true, "v > 0", _)).WillOnce(Return(3));
         },
         "add_watchpoint { common_response { is_valid: true } watchpoint_id: 3 }"},
        {"AddWatchpointFailed",
         "add_watchpoint { value_id: 4 to_resolve_location: 0 read: 1 write: 0 }",
         [](auto& s) {
             // A return value of -1 signals the failure, and the answer carries it as
             // watchpoint_id beside the error text.
             EXPECT_CALL(s, AddWatchpoint(4, false, true, false, "", _))
                 .WillOnce(DoAll(SetArgReferee<5>(std::string("value not found")), Return(-1)));
         },
         R"pb(add_watchpoint {
                common_response { is_valid: false error_message: "value not found" }
                watchpoint_id: -1
              })pb"},
        {"RemoveWatchpoint", "remove_watchpoint { id: 3 }",
         [](auto& s) { EXPECT_CALL(s, RemoveWatchpoint(3, _)).WillOnce(Return(false)); },
         R"pb(remove_watchpoint { common_response { is_valid: false error_message: "" } })pb"},
        {"Detach", "detach {}", [](auto& s) { EXPECT_CALL(s, Detach(_)).WillOnce(Return(true)); },
         "detach { common_response { is_valid: true } }"},
        {"Kill", "kill {}",
         [](auto& s) { EXPECT_CALL(s, Kill(_)).WillOnce(failWith<0>("process does not exist")); },
         R"pb(kill { common_response { is_valid: false error_message: "process does not exist" } })pb"},
        {"GetChildrenCount", "get_children_count { id: 8 }",
         [](auto& s) {
             // The answer's count keeps the low 32 bits of the session's size_t: 2^32 + 5 =
             // 4294967301 is reported as 5.
             EXPECT_CALL(s, GetChildrenCount(8)).WillOnce(Return((size_t{1} << 32) + 5));
         },
         "get_children_count { common_response { is_valid: true } count: 5 }"},
        {"GetArraySlice", "get_array_slice { value_id: 2 offset: 10 count: 1 }",
         [](auto& s) {
             EXPECT_CALL(s, GetArraySlice(2, 10, 1, _, _))
                 .WillOnce(DoAll(SetArgReferee<3>(values()), Return(true)));
         },
         "get_array_slice { common_response { is_valid: true } value { " + kValue + " } }"},
        {"GetValueData", "get_value_data { id: 1 max_description_length: 100 }",
         [](auto& s) {
             EXPECT_CALL(s, GetValueData(1, 100, _, _))
                 .WillOnce(
                     DoAll(SetArgReferee<2>(fromText<LLDBValueData>(kValueData)), Return(true)));
         },
         "get_value_data { common_response { is_valid: true } value { " + kValueData + " } }"},
        {"GetValueDescription", "get_value_description { id: 1 max_length: 10 }",
         [](auto& s) {
             // The mock stores a bare pointer in the out-parameter. A string literal lives for the
             // whole program, so the pointer is still valid when the handler copies the text into
             // its answer.
             EXPECT_CALL(s, GetValueDescription(1, 10, _, _))
                 .WillOnce(DoAll(SetArgReferee<2>(static_cast<const char*>("desc")), Return(true)));
         },
         R"pb(get_value_description {
                common_response { is_valid: true }
                description: "desc"
              })pb"},
        {"GetValueDescriptionNull", "get_value_description { id: 1 max_length: 10 }",
         [](auto& s) {
             // The IsNull matcher checks that the handler passes in a null pointer, not an
             // indeterminate one. If the session leaves it null, the answer has no description
             // field, which differs from an empty description.
             EXPECT_CALL(s, GetValueDescription(1, 10, IsNull(), _)).WillOnce(Return(true));
         },
         "get_value_description { common_response { is_valid: true } }"},
        {"ValuesFilteringOn", "values_filtering_policy { filter_enabled: 2 }",
         [](auto& s) { EXPECT_CALL(s, SetValuesFilteringEnabled(true)); },
         "values_filtering_policy { common_response { is_valid: true } }"},
        {"ValuesFilteringOff", "values_filtering_policy { filter_enabled: 0 }",
         [](auto& s) { EXPECT_CALL(s, SetValuesFilteringEnabled(false)); },
         "values_filtering_policy { common_response { is_valid: true } }"},
        {"GetValueAddress", "get_value_address { id: 1 }",
         [](auto& s) { EXPECT_CALL(s, GetValueAddress(1, _)).WillOnce(Return(4096ull)); },
         "get_value_address { common_response { is_valid: true } address: 4096 }"},
        {"GetValueAddressOfUnknownValue", "get_value_address { id: 2 }",
         [](auto& s) {
             // Address 0 stands for failure, so the error text is reported, and the zero address
             // is still included in the answer.
             EXPECT_CALL(s, GetValueAddress(2, _))
                 .WillOnce(DoAll(SetArgReferee<1>(std::string("value not found")), Return(0ull)));
         },
         R"pb(get_value_address {
                common_response { is_valid: false error_message: "value not found" }
                address: 0
              })pb"},
        {"HandleSignal",
         R"pb(handle_signal { signal: "SIGINT" stop: true pass: false notify: true })pb",
         [](auto& s) {
             EXPECT_CALL(s, HandleSignal("SIGINT", true, false, true, _)).WillOnce(Return(true));
         },
         "handle_signal { common_response { is_valid: true } }"},
        {"ExecuteShellCommand", R"pb(execute_shell_command { command: "ls" })pb",
         [](auto& s) {
             // An unset directory becomes "" and an unset timeout 0. Arguments 3, 4 and 5 return
             // the output, the status and the signal; argument 6 is the error text.
             EXPECT_CALL(s, ExecuteShellCommand("ls", "", 0, _, _, _, _))
                 .WillOnce(DoAll(SetArgReferee<3>(std::string("a\n")), SetArgReferee<4>(1),
                                 SetArgReferee<5>(2), Return(true)));
         },
         R"pb(execute_shell_command {
                common_response { is_valid: true }
                output: "a\n"
                status: 1
                signal: 2
              })pb"},
        {"ExecuteShellCommandInDirectory",
         R"pb(execute_shell_command { command: "ls" working_dir: "/tmp" timeout_secs: 5 })pb",
         [](auto& s) {
             // A failed call is answered with the error alone: no output, status or signal field
             // is present, not even with a zero value.
             EXPECT_CALL(s, ExecuteShellCommand("ls", "/tmp", 5, _, _, _, _))
                 .WillOnce(failWith<6>("no platform"));
         },
         R"pb(execute_shell_command {
                common_response { is_valid: false error_message: "no platform" }
              })pb"},
    };
}

// Turns each row into a test of its own and uses the row's name instead of an index, so that a
// single request kind can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(EveryRequestKind, RequestDispatchTest, ::testing::ValuesIn(requestCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Collects the text of every log message.
class LogCollector : public google::LogSink {
public:
    // glog keeps a plain pointer to this object, so it must stay at one address and be removed
    // before it dies. The destructor body removes it before the mutex and the texts are destroyed.
    LogCollector() { google::AddLogSink(this); }
    ~LogCollector() override { google::RemoveLogSink(this); }
    using google::LogSink::send;
    // glog calls this on the thread that logs, which may be the handler's worker; hence the lock
    // around the list. The message comes with a length and need not end in a null character, so
    // both are used to copy it.
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, size_t length) override {
        std::lock_guard<std::mutex> lock(mutex);
        texts.emplace_back(message, length);
    }
    // Looks for the text anywhere within a single message; a phrase split over two messages is not
    // found. Messages are collected from the moment of construction, so the collector must exist
    // before the action under test.
    bool contains(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& logged : texts) {
            if (logged.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    std::mutex mutex;
    std::vector<std::string> texts;
};

TEST_F(ProtobufHandlerTest, ExitStopsReadingAndIgnoresTheRestOfItsEnvelope) {
    // The one envelope also sets continue and a cancel request. Neither may reach the strict
    // session, and the cancel gets no answer.
    EXPECT_FALSE(deliver("exit {} continue {} cancel_symbols_download { details: \"\" }"));
    // The handler still answers the sentinel after the exit: the false result asks the caller to
    // stop reading but does not shut the worker down.
    expectAnswers({});
}

TEST_F(ProtobufHandlerTest, CancelIsAnsweredAtOnceAndAloneWhileTheWorkerIsBusy) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    // Runs on the request worker and keeps it occupied until the test sets released, so an answer
    // that appears meanwhile cannot have come from the worker.
    EXPECT_CALL(session, Suspend(_)).WillOnce(Invoke([&](std::string&) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return released; });
        return true;
    }));
    EXPECT_CALL(session, CancelSymbolsDownload("why", _)).WillOnce(Return(true));

    // No early return until the worker is released: it waits on these locals.
    EXPECT_TRUE(deliver("suspend {}"));
    // The envelope carries two requests, but only the cancel is expected: a Continue call would
    // violate the strict mock, and an extra answer would upset the order checked at the end.
    EXPECT_TRUE(deliver(R"pb(cancel_symbols_download { details: "why" }
                             continue {})pb"));
    // The worker is still inside Suspend, yet the cancel has been answered.
    const auto frames = sink.waitForFrames(1);
    // A nonfatal check, because an early return would destroy the mutex and condition variable the
    // worker is using. The frame is therefore read only after testing that there is one.
    EXPECT_EQ(frames.size(), 1u);
    if (!frames.empty()) {
        expectEquivalent(fromText<CompositeResponse>(
                             "cancel_symbols_download { common_response { is_valid: true } }"),
                         parseFrame(frames[0]));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The cancel comes first although it was delivered second, since the suspend is answered only
    // after its session call returns.
    expectAnswers({"cancel_symbols_download { common_response { is_valid: true } }",
                   "suspend { common_response { is_valid: true } }"});
}

// The reader answers a cancel itself, but the answer leaves on the writer's worker even when the
// writer is idle and the connection would take it at once: the reader must never write.
TEST(ProtobufHandlerReaderTest, TheReadersOwnAnswerIsNeverWrittenOnTheReader) {
    // These locals are declared before the responder and the handler, so they outlive both; the
    // callbacks below capture them by reference and may run on the writer's thread until the
    // responder is gone.
    std::mutex mutex;
    std::vector<std::thread::id> writers;
    const auto record = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        writers.push_back(std::this_thread::get_id());
    };
    // The first function is the send that may wait and reports success with 0. The second is the
    // attempt that must not wait and returns the number of bytes taken. Both note the calling
    // thread, so the test sees whichever path the frame takes.
    ProtobufResponder responder(
        [&](const iovec*, int) {
            record();
            return 0;
        },
        [&](const iovec* frames, int) {
            record();
            return frames[0].iov_len;
        });
    ::testing::NiceMock<MockDebugSession> session;
    ProtobufHandler handler(&responder, &session);
    const std::string payload =
        fromText<CompositeRequest>(R"pb(cancel_symbols_download { details: "" })pb")
            .SerializeAsString();
    // The test's own thread plays the reader here, so its id is the one that must not turn up
    // among the writers.
    ASSERT_TRUE(handler.HandleMessage(payload.data(), payload.size()));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !writers.empty();
    }));
    // Declared last, this lock is released first at the end of the test, before the handler and
    // the responder are torn down.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_NE(writers[0], std::this_thread::get_id());
}

// Ending the serving interrupts a request blocked in the session and waits for it to return;
// the requests behind it, and those arriving later, are never performed.
TEST_F(ProtobufHandlerTest, EndingRequestsInterruptsTheOneInHandAndDropsTheRest) {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool interrupted = false;
    bool finished = false;
    // The mocked call blocks like a session operation that cannot end by itself. It returns only
    // after InterruptOperation, and sets finished just before that, so the flag shows whether the
    // wait really lasted until the call was over.
    EXPECT_CALL(session, Suspend(_)).WillOnce(Invoke([&](std::string&) {
        std::unique_lock<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return interrupted; });
        finished = true;
        return false;
    }));
    // WillOnce asks for exactly one interruption: none would leave the worker blocked for good,
    // and a second would fail the test.
    EXPECT_CALL(session, InterruptOperation()).WillOnce(Invoke([&] {
        std::lock_guard<std::mutex> lock(mutex);
        interrupted = true;
        changed.notify_all();
    }));

    EXPECT_TRUE(deliver("suspend {}"));
    EXPECT_TRUE(deliver("continue {}"));
    {
        // Without this wait the stop could come before the worker has begun the suspend, which
        // would then be dropped like the request behind it, and nothing would be interrupted.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    // Stopping comes first: it interrupts the call in hand, which the waiting that follows depends
    // on. Waiting first would block on a Suspend that nobody ends.
    handler.StopRequests();
    handler.WaitForRequestsToEnd();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(finished) << "returned while the request was still running";
    }
    // The interrupted request is still answered, as a failure with an empty error text. The
    // dropped continue gets neither a session call nor an answer.
    const auto frames = sink.waitForFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    expectEquivalent(
        fromText<CompositeResponse>(
            R"pb(suspend { common_response { is_valid: false error_message: "" } })pb"),
        parseFrame(frames[0]));
    // A request that arrives after the stop is accepted, so the reader is not told to stop, but it
    // is not performed: the strict mock has no expectation for GetThreads.
    EXPECT_TRUE(deliver("get_threads {}"));
}

TEST_F(ProtobufHandlerTest, EndingRequestsOfAnIdleWorkerInterruptsNothing) {
    // No request is in hand, so InterruptOperation must not be called; the strict mock would
    // report it. The wait has to return on an idle worker as well.
    handler.StopRequests();
    handler.WaitForRequestsToEnd();
    EXPECT_TRUE(deliver("continue {}"));
}

TEST_F(ProtobufHandlerTest, OnlyTheFirstRequestInPriorityOrderIsPerformed) {
    // Launch and GetThreads are the only calls allowed. Continue and HandleSignal, which share the
    // envelopes with them, would fail the strict mock if they were performed later instead of
    // being discarded.
    EXPECT_CALL(session, Launch(_, _, _, _, _, _, _, _, _)).WillOnce(Return(true));
    EXPECT_CALL(session, GetThreads(_, _)).WillOnce(Return(true));
    // Launch goes before continue, and get_threads before handle_signal.
    ASSERT_TRUE(deliver(R"pb(continue {}
                             launch { command_line { exe_path: "" working_dir: "" } })pb"));
    ASSERT_TRUE(deliver(R"pb(handle_signal { signal: "SIGINT" stop: true pass: true notify: true }
                             get_threads {})pb"));
    // The mock leaves the process id untouched, so the successful launch reports pid: 0; the field
    // is present even then.
    expectAnswers({"launch { common_response { is_valid: true } pid: 0 }",
                   "get_threads { common_response { is_valid: true } }"});
}

TEST_F(ProtobufHandlerTest, EnvelopeWithoutKnownRequestIsTracedAndUnanswered) {
    LogCollector log;
    const int verbosity = FLAGS_v;
    // The message is logged only at a raised verbosity. The flag is shared by the whole process,
    // so the old value is put back at the end.
    FLAGS_v = 1;
    // Zero bytes are a valid protobuf message with no field set, so this parses and reading goes
    // on.
    EXPECT_TRUE(deliverPayload(""));
    // Protobuf keeps fields it does not know instead of rejecting them, so this payload parses
    // too. The cast is needed because 0x98, or 152, does not fit a signed char, and a braced list
    // forbids the narrowing.
    const std::string unknownFieldOnly = {static_cast<char>(0x98), 0x06, 0x01};
    EXPECT_TRUE(deliverPayload(unknownFieldOnly));
    // Receiving the sentinel's answer shows that both envelopes have been dealt with, so the log
    // may be inspected afterwards.
    expectAnswers({});
    EXPECT_TRUE(log.contains("Unexpected request: "));
    FLAGS_v = verbosity;
}

TEST_F(ProtobufHandlerTest, UnparsablePayloadStopsReadingUnanswered) {
    LogCollector log;
    EXPECT_FALSE(deliverPayload("\xff\xff\xff"));
    EXPECT_TRUE(log.contains("couldn't parse protocol buffer from data of size 3"));

    // A request that lacks a required field (count) does not parse either.
    CompositeRequest incomplete;
    incomplete.mutable_get_frames()->set_thread_id(1);
    incomplete.mutable_get_frames()->set_from_index(0);
    incomplete.mutable_get_frames()->set_until_valid_line_entry(true);
    // The partial form skips the check for required fields that SerializeAsString makes, so the
    // incomplete message can be turned into bytes and the parser at the other end gets to reject
    // it.
    const std::string payload = incomplete.SerializePartialAsString();
    EXPECT_FALSE(deliverPayload(payload));
    EXPECT_TRUE(log.contains("couldn't parse protocol buffer from data of size " +
                             std::to_string(payload.size())));
    // Neither payload produced an answer, and the handler still serves a well-formed request
    // afterwards; ending the session is left to the caller that receives false.
    expectAnswers({});
}

// The backlog of an IDE that has stopped reading: more than the answer bound of output frames,
// the first of them held inside the send function.
struct UnreadBacklog {
    // The default member initializers have run before this body, so the handler already exists
    // when the output is sent. Each chunk is sent as output of 1 MiB, and the sink stays closed
    // until a test releases it.
    UnreadBacklog() {
        const std::string chunk(1024 * 1024, 'x');
        for (size_t i = 0; i < chunks; ++i) {
            responder.SendProcessOutput(chunk.data(), chunk.size(), OutputTypeStdout);
        }
        // Makes sure the writer is already inside the gated sink, so that the tests start with one
        // send in hand and the rest queued. A fatal assertion cannot be used in a constructor.
        EXPECT_GE(sink.waitForCalls(1).size(), 1u);
    }
    bool deliver(const std::string& requestText) {
        const std::string payload = fromText<CompositeRequest>(requestText).SerializeAsString();
        return handler.HandleMessage(payload.data(), payload.size());
    }
    // The envelope fields of the frames written after the output.
    Strings answers(size_t count) {
        // The count covers the output frames as well, so this returns early only if the writer has
        // delivered all of them and the awaited answers; call it after the sink has been released.
        sink.waitForFrames(chunks + count);
        Strings fields;
        for (const auto& call : sink.waitForCalls(1)) {
            for (const std::string& frame : call) {
                const FieldNames names = NamesOfSetFields(parseFrame(frame));
                // Output travels as a composite_broadcast and is skipped. An answer envelope has a
                // single field set, so the first name identifies it.
                if (names.count("composite_broadcast") == 0) fields.push_back(*names.begin());
            }
        }
        return fields;
    }

    // One chunk more than fits in the bound: a bound of 8 MiB, for example, would give 9 chunks.
    // It follows the constant, so the backlog exceeds the bound whatever its value. The members
    // below depend on the same declaration order as in the fixture above.
    const size_t chunks = ProtobufResponder::kAnswerBacklogBound / (1024 * 1024) + 1;
    GatedSink sink;
    ProtobufResponder responder{sink.function()};
    ::testing::NiceMock<MockDebugSession> session;
    ProtobufHandler handler{&responder, &session};
};

// An IDE that sends requests without reading their answers: the reader takes every frame at
// once, Exit_Req among them, while the next request waits to start until the frames not yet
// written drop below the bound. A cancel request then waits its turn too, so that unread answers
// cannot grow without bound.
TEST(ProtobufHandlerIntakeTest, RequestsWaitOnTheWorkerWhileUnwrittenFramesExceedTheBound) {
    UnreadBacklog backlog;
    std::atomic<bool> suspended{false};
    EXPECT_CALL(backlog.session, Suspend(_)).WillOnce(Invoke([&](std::string&) {
        suspended = true;
        return true;
    }));
    EXPECT_TRUE(backlog.deliver("suspend {}"));
    EXPECT_TRUE(backlog.deliver(R"pb(cancel_symbols_download { details: "" })pb"));
    EXPECT_TRUE(backlog.deliver("continue {}"));
    // The exit is recognised on arrival while three requests are still waiting, so a client that
    // does not read its answers can still end the reading.
    EXPECT_FALSE(backlog.deliver("exit {}"));
    // Here the expected result is a timeout: the suspend must not start within 200 ms while the
    // output is unwritten. The flag is atomic because the worker sets it.
    EXPECT_FALSE(WaitUntil([&] { return suspended.load(); }, std::chrono::milliseconds(200)));

    backlog.sink.release();
    // Once the frames drain, the requests are answered in delivery order. The cancel stands
    // second, in contrast to the earlier test where it overtook a busy worker, because then no
    // backlog stood in its way.
    EXPECT_EQ(backlog.answers(3), (Strings{"suspend", "cancel_symbols_download", "continue"}));
}

// Once the session has ended, a request that waits for the IDE to read is dropped unperformed,
// and so are the frames not yet written and every later one.
TEST(ProtobufHandlerIntakeTest, EndingTheWritingDropsTheWaitingRequestAndTheUnwrittenFrames) {
    UnreadBacklog backlog;
    // The session is a NiceMock, which lets unexpected calls pass in silence, so the ban on
    // performing the request has to be stated explicitly.
    EXPECT_CALL(backlog.session, Suspend(_)).Times(0);
    EXPECT_TRUE(backlog.deliver("suspend {}"));
    // The writer's send in hand returns only when released, as a send on a connection that is
    // shut down returns.
    std::thread ending([&] { backlog.responder.EndWriting(); });
    // Output room with the backlog still over its bound means the writer has stopped.
    ASSERT_TRUE(WaitUntil(
        [&] { return backlog.responder.WaitForOutputRoom(std::chrono::milliseconds(0)); }));
    // The order of these steps is part of the test: the handler must finish while the sink still
    // holds the writer's send. If its worker needed that send to return, the wait below would
    // hang, since the release comes only afterwards.
    backlog.handler.StopRequests();
    backlog.handler.WaitForRequestsToEnd();
    backlog.sink.release();
    // EndWriting returns only once the send in hand has returned, so joining before the release
    // would block for good.
    ending.join();
    backlog.responder.SendProcessRunning();
    // The one call is the send that was held from the start. The remaining output chunks, the
    // suspend and the frame sent just above must not have added another.
    EXPECT_EQ(backlog.sink.waitForCalls(1).size(), 1u) << "frames were written after the end";
    // Output is taken from the program and dropped, not left waiting for an IDE that has gone.
    EXPECT_TRUE(backlog.responder.WaitForOutputRoom(std::chrono::milliseconds(0)));
}

// Requests held beyond their bound (an IDE that writes without ever reading) end the session
// rather than grow the process without bound.
TEST(ProtobufHandlerIntakeTest, RequestsHeldBeyondTheirBoundEndTheSession) {
    // With the output unwritten, no request can start, so everything delivered below stays held
    // and counts towards the bound.
    UnreadBacklog backlog;
    LogCollector log;
    CompositeRequest request;
    request.mutable_dispatch_input()->set_input(std::string(1024 * 1024, 'i'));
    request.mutable_dispatch_input()->set_target(DispatchTargetProcess);
    const std::string payload = request.SerializeAsString();
    size_t taken = 0;
    while (backlog.handler.HandleMessage(payload.data(), payload.size())) {
        // Each payload is a little over 1 MiB, so fewer messages than the bound has MiB should
        // exhaust it. The assertion also ends the loop if the handler never refuses.
        ASSERT_LE(++taken, ProtobufHandler::kHeldRequestBound / (1024 * 1024));
    }
    // The lower limit guards against refusing too early. With a bound of 64 MiB, for example,
    // between 32 and 64 messages would have to be accepted.
    EXPECT_GE(taken, ProtobufHandler::kHeldRequestBound / (2 * 1024 * 1024));
    EXPECT_TRUE(log.contains("bytes of requests wait to be started; ending the session"));
    // Lets the send in hand return, so that the writer is not still held in the sink when the
    // backlog is destroyed.
    backlog.sink.release();
}

}  // namespace
}  // namespace vexlora
