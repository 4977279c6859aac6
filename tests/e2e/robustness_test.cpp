// Inputs that once crashed Palindor inside LLDB: completion cursors outside the line, text that
// is not UTF-8 on its way to LLDB's Python and command interpreter, and expressions naming
// variables that LLDB's expression parser cannot read. Each is answered and the session keeps
// serving.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kEvaluationSource[] = "evaluation.cpp";
// The bytes ff and fe never occur in UTF-8, and c3 opens a two-byte sequence that "(" cannot
// complete. None of the four bytes is a null, so the text also survives as a C string.
const std::string kNotUtf8 = "\xff\xfe\xc3(";

// The tests send a bad input, check the answer, and where a program is stopped call
// ExpectStillServing to show that the session outlived it.
class RobustnessTest : public DebugSessionTest {
protected:
    // Has to come before ExpectStillServing, which needs both the stored thread and a frame where
    // number is visible.
    void LaunchEvaluationStopped() {
        threadId = LaunchStoppedAt("evaluation", AtMarker(kEvaluationSource, "// break: evaluate"))
                       .thread()
                       .id();
    }

    static std::vector<std::string> Completions(const HandleCompletion_Res& answer) {
        return {answer.completion().begin(), answer.completion().end()};
    }

    // The session still evaluates in the stopped frame.
    void ExpectStillServing() {
        EvaluateExpression_Res sum = Evaluate("number + 1", threadId);
        // A failed ASSERT leaves only this helper, not the test that called it, so the remaining
        // inputs are still tried.
        ASSERT_TRUE(sum.common_response().is_valid()) << sum.DebugString();
        ASSERT_TRUE(sum.has_result());
    }

    uint32_t threadId = 0;
};

// No program is launched, as completing command names needs none. The expected lists come from the
// server itself, using cursors at the two ends of the line, so the test does not depend on the
// full set of LLDB commands.
TEST_F(RobustnessTest, CompletionCursorOutsideTheLineCompletesAtTheNearerEnd) {
    const std::vector<std::string> atEnd = Completions(Complete("hel", 3));
    ASSERT_THAT(atEnd, Contains("help"));
    const std::vector<std::string> atStart = Completions(Complete("hel", 0));
    // "breakpoint" does not start with "hel", so finding it shows that cursor 0 ignores the text
    // after it. Without this check the two reference lists might be the same and the cases below
    // would prove little.
    ASSERT_THAT(atStart, Contains("breakpoint"));

    struct Case {
        std::string line;
        int32_t cursor;
        // A reference to one of the two lists above, which must outlive the cases.
        const std::vector<std::string>& expected;
    };
    // Cursors past the end act like 3 and negative ones like 0: for "hel", 4 gives the list of 3
    // and -1 the list of 0. The explicit length 7 keeps the embedded null and the three letters
    // after it in the string; the line is still expected to complete as "hel", although cursor 7
    // lies within its stored length.
    const std::vector<Case> cases = {
        {"hel", 4, atEnd},         {"hel", 100000, atEnd},
        {"hel", INT32_MAX, atEnd}, {std::string("hel\0xyz", 7), 7, atEnd},
        {"hel", -1, atStart},      {"hel", INT32_MIN, atStart},
    };
    for (const Case& c : cases) {
        HandleCompletion_Res answer = Complete(c.line, c.cursor);
        EXPECT_TRUE(answer.common_response().is_valid()) << c.cursor;
        EXPECT_EQ(Completions(answer), c.expected) << c.cursor;
    }
}

TEST_F(RobustnessTest, TextThatIsNotUtf8IsRefusedBeforeLLDBsPython) {
    LaunchEvaluationStopped();
    // The step must be refused without moving the program, since the check that follows evaluates
    // in the same frame.
    const CommonResponse stepped = StepScripted(threadId, kNotUtf8);
    EXPECT_FALSE(stepped.is_valid());
    EXPECT_THAT(stepped.error_message(), HasSubstr("not valid UTF-8"));
    ExpectStillServing();

    // Commands hand their arguments to LLDB's Python in many ways; none that is not UTF-8 is run.
    const std::vector<std::string> commands = {
        "script " + kNotUtf8,
        "command script import " + kNotUtf8,
        "thread step-scripted -C " + kNotUtf8,
        "breakpoint command add -s python -o \"print('" + kNotUtf8 + "')\" 1",
        "type summary add -P -o \"return '" + kNotUtf8 + "'\" int",
        kNotUtf8,
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // Each command is sent by two routes, the console request and the debugger input, and each
        // route has its own message. Matching the exact text shows that the refusal is the
        // server's own and not an error from running the command.
        HandleConsoleCommand_Res console = Console(command, threadId);
        EXPECT_EQ(console.success(), 0);
        EXPECT_EQ(console.err(), "The command is not valid UTF-8");

        const CommonResponse dispatched = DispatchInput(command, DispatchTargetDebugger);
        EXPECT_FALSE(dispatched.is_valid());
        EXPECT_EQ(dispatched.error_message(), "The debugger input is not valid UTF-8");

        // Completion only has to answer; whether it offers anything for such text is left open.
        EXPECT_TRUE(Complete(command).has_common_response());
        ExpectStillServing();
    }
    // The counterpart to the refusals: c3 a9 is a complete two-byte character, so text beyond
    // ASCII must still reach Python and run.
    HandleConsoleCommand_Res accented = Console("script print('\xc3\xa9t\xc3\xa9')", threadId);
    EXPECT_EQ(accented.success(), 1) << accented.DebugString();

    EvaluateExpression_Res evaluated = Evaluate(kNotUtf8, threadId);
    EXPECT_FALSE(evaluated.common_response().is_valid());
    ExpectStillServing();
}

TEST_F(RobustnessTest, PlainVariablesEvaluateAsTheFrameReadsThem) {
    LaunchEvaluationStopped();
    struct Case {
        std::string expression;
        std::string type;  // a part of the type's name
    };
    const std::vector<Case> cases = {
        {"nothing", "optional<int>"},
        {"empty_pointer", "unique_ptr<int"},
        {"holder.items", "vector<int"},
        {"holder.owned", "unique_ptr<int"},
        {"ranks", "map<std::"},
        {"number_ref", "int &"},
        {"base_ref", "Derived &"},
        {"word", "string"},
        // operator[] of the vector, as the expression parser calls it.
        {"holder.items[1]", "__gnu_cxx::__alloc_traits<std::allocator<> >::value_type"},
        {"&number", "int *"},
    };
    for (const Case& c : cases) {
        EvaluateExpression_Res evaluated = Evaluate(c.expression, threadId);
        ASSERT_TRUE(evaluated.common_response().is_valid()) << evaluated.DebugString();
        ASSERT_TRUE(evaluated.has_result()) << c.expression;
        EXPECT_THAT(evaluated.result().type(), HasSubstr(c.type)) << c.expression;
    }

    EXPECT_THAT(Description(Evaluate("word", threadId).result().id(), -1).description(),
                HasSubstr("palindrome"));
    EXPECT_EQ(ChildrenCount(Evaluate("ranks", threadId).result().id()), 2);

    // What is not a plain path still goes to the expression parser.
    EvaluateExpression_Res sum = Evaluate("holder.items[1] + number", threadId);
    ASSERT_TRUE(sum.has_result()) << sum.DebugString();
    EXPECT_EQ(sum.result().type(), "int");
    // Members are those of the static type, as the expression command finds them.
    EvaluateExpression_Res member = Evaluate("base_ref.base_field", threadId);
    ASSERT_TRUE(member.has_result()) << member.DebugString();
    EXPECT_EQ(Data(member.result().id()).value().value(), "1");
    EvaluateExpression_Res hidden = Evaluate("base_ref.derived_field", threadId);
    EXPECT_FALSE(hidden.common_response().is_valid());
    EXPECT_THAT(hidden.common_response().error_message(),
                HasSubstr("no member named 'derived_field' in 'Base'"));
    EvaluateExpression_Res unknown = Evaluate("no_such_variable", threadId);
    EXPECT_FALSE(unknown.common_response().is_valid());
    EXPECT_THAT(unknown.common_response().error_message(), Not(IsEmpty()));
    ExpectStillServing();
}

}  // namespace
}  // namespace vexlora
