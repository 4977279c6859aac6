// Values end to end: expression evaluation, frame variables and their filtering, children and
// slices, value data, descriptions and addresses, the end of every id at the next resume, and
// watchpoints, against the values fixture stopped at a breakpoint.
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Tests find their stop lines in this source by the text of marker comments, so rewording a marker
// there breaks the launch or the breakpoint that names it.
constexpr char kValuesSource[] = "values.cpp";

// Keeps order and duplicates, so callers can check declaration order as well as presence.
std::vector<std::string> Names(const google::protobuf::RepeatedPtrField<LLDBValue>& values) {
    std::vector<std::string> names;
    for (const LLDBValue& value : values) {
        names.push_back(value.name());
    }
    return names;
}

// Launches the values fixture to a marked line and remembers the stopped thread, on which
// evaluations and variable listings then run. Those requests hand out value ids, and the other
// helpers take such an id to fetch children, slices or text. Ids are good only until the process
// resumes, so a test that continues has to look its values up again. Helpers that return a value
// record failures with EXPECT, because ASSERT can only be used in functions returning void.
class ValuesTest : public DebugSessionTest {
protected:
    // Starts the values fixture stopped at the breakpoint on `marker`.
    void LaunchValuesStoppedAt(const std::string& marker) {
        // Until this assignment threadId is 0, so the launch has to come before any helper that
        // evaluates or lists variables.
        threadId = LaunchStoppedAt("values", AtMarker(kValuesSource, marker)).thread().id();
    }

    // The id of a successful evaluation's result.
    int EvaluatedId(const std::string& expression) {
        EvaluateExpression_Res evaluated = Evaluate(expression, threadId);
        EXPECT_TRUE(evaluated.common_response().is_valid()) << evaluated.DebugString();
        EXPECT_TRUE(evaluated.has_result()) << expression;
        // After a failed evaluation this still returns an id, read from a default message. The
        // recorded failure above is what tells the test that the id means nothing.
        return evaluated.result().id();
    }

    // The frame's locals, statics and globals by name, unfiltered.
    std::map<std::string, LLDBValue> AllVariables() {
        // Filtering stays off after this call. A test that wants the filtered view afterwards has
        // to switch it on again itself.
        EXPECT_TRUE(SetFiltering(false).is_valid());
        GetVars_Res vars = Vars(threadId, true, true);
        EXPECT_TRUE(vars.common_response().is_valid()) << vars.DebugString();
        std::map<std::string, LLDBValue> byName;
        for (const LLDBValue& value : vars.value()) {
            // The message is copied, so the map outlives the response. If two variables share a
            // name, the later one in the answer replaces the earlier.
            byName[value.name()] = value;
        }
        return byName;
    }

    int VariableId(const std::string& name) {
        std::map<std::string, LLDBValue> variables = AllVariables();
        // The count is checked before the lookup because operator[] would insert a default value
        // for a missing name and so hide the absence.
        EXPECT_EQ(variables.count(name), 1u) << name;
        return variables[name].id();
    }

    // Offsets start at 0 and a count of -1 asks for everything from the offset on. The response is
    // returned unchecked so that tests can also examine refusals.
    GetValueChildren_Res Children(int id, int offset, int count) {
        GetValueChildren_Req request;
        request.set_id(id);
        request.set_offset(offset);
        request.set_count(count);
        return client.Request(request);
    }

    // Takes the id of a pointer value and counts in elements, not bytes. Unlike for children, a
    // count of -1 is refused here.
    GetArraySlice_Res Slice(int id, int offset, int count) {
        GetArraySlice_Req request;
        request.set_value_id(id);
        request.set_offset(offset);
        request.set_count(count);
        return client.Request(request);
    }

    // The value texts of the listed values, in order.
    std::vector<std::string> Texts(const google::protobuf::RepeatedPtrField<LLDBValue>& values) {
        std::vector<std::string> texts;
        for (const LLDBValue& value : values) {
            // Sends one data request for each value, so the ids must still be alive: call this
            // before the process is continued, not on a list kept from an earlier stop.
            texts.push_back(Data(value.id()).value().value());
        }
        return texts;
    }

    // Hands back the response without checking it, since one test removes the same watchpoint
    // twice and expects the second removal to fail.
    CommonResponse Unwatch(int watchpoint_id) {
        RemoveWatchpoint_Req request;
        request.set_id(watchpoint_id);
        return client.Request(request).common_response();
    }

    std::string ConsoleOutput(const std::string& command) {
        HandleConsoleCommand_Res answer = Console(command);
        EXPECT_EQ(answer.success(), 1) << answer.DebugString();
        return answer.out();
    }

    // Set by the launch helper. Tests also overwrite it, with 1 when no stop has supplied an id
    // and with 9999 to name a thread that does not exist.
    uint32_t threadId = 0;
};

TEST_F(ValuesTest, EvaluatesWithAValueWithoutOneAndWithAnError) {
    LaunchValuesStoppedAt("// break: values");

    // This must stay the first request that creates a value, because the id is expected to be 0.
    // Listing the variables beforehand would use up ids. triangle.sides is 3, so the sum is 4.
    EvaluateExpression_Res sum = Evaluate("triangle.sides + 1", threadId);
    ASSERT_TRUE(sum.common_response().is_valid()) << sum.DebugString();
    ASSERT_TRUE(sum.has_result());
    EXPECT_EQ(sum.result().id(), 0) << "the first value of a session";
    EXPECT_EQ(sum.result().type(), "int");
    EXPECT_EQ(sum.result().display_type(), "int");
    EXPECT_EQ(sum.result().type_class(), TypeClassBuiltin);
    EXPECT_FALSE(sum.result().has_address()) << "a computed value lies nowhere";
    EXPECT_EQ(Data(sum.result().id()).value().value(), "4");

    // A void call succeeds without a result. A client therefore has to tell success from the
    // common response and not from the presence of a result.
    EvaluateExpression_Res voidCall = Evaluate("touch()", threadId);
    EXPECT_TRUE(voidCall.common_response().is_valid()) << voidCall.DebugString();
    EXPECT_FALSE(voidCall.has_result());
    EXPECT_EQ(voidCall.common_response().error_message(), "");

    EvaluateExpression_Res unknown = Evaluate("no_such_name + 1", threadId);
    EXPECT_FALSE(unknown.common_response().is_valid());
    EXPECT_THAT(unknown.common_response().error_message(), HasSubstr("no_such_name"));
    EXPECT_FALSE(unknown.has_result());

    EvaluateExpression_Res dereference = Evaluate("*cursor", threadId);
    ASSERT_TRUE(dereference.has_result()) << dereference.DebugString();
    // The sum took id 0; neither the void call nor the failed expression used one up, so the next
    // value is 1.
    EXPECT_EQ(dereference.result().id(), 1) << "ids count on by one";
    EXPECT_EQ(dereference.result().type(), "int");
    EXPECT_EQ(Data(dereference.result().id()).value().value(), "10");
}

TEST_F(ValuesTest, ExaminesOnlyAStoppedProcess) {
    LaunchRunning("spin");
    // The process runs freely, so no stop has supplied a thread id. Both requests are expected to
    // be refused for the running state and not for an unknown thread.
    threadId = 1;

    EvaluateExpression_Res evaluated = Evaluate("1 + 1", threadId);
    EXPECT_FALSE(evaluated.common_response().is_valid());
    EXPECT_EQ(evaluated.common_response().error_message(),
              "Thread or process must be stopped to be examined");
    GetVars_Res vars = Vars(threadId, false, false);
    EXPECT_FALSE(vars.common_response().is_valid());
    EXPECT_EQ(vars.common_response().error_message(),
              "Thread or process must be stopped to be examined");
    // The fixture is still running at this point, so the test ends it explicitly.
    EXPECT_TRUE(Kill().is_valid());
}

TEST_F(ValuesTest, EvaluatesThePointerAtCountFormAsOneArray) {
    LaunchValuesStoppedAt("// break: values");

    // The cursor points at the first of 10, 20, 30, 40, 50. "*cursor@3" therefore covers the first
    // three, while "*(cursor+3)@2" starts at index 3 and gives 40 and 50.
    struct Case {
        std::string expression;
        std::string type;
        std::vector<std::string> elements;
    } cases[] = {
        {"*cursor@3", "int[3]", {"10", "20", "30"}},
        {"*cursor@three", "int[3]", {"10", "20", "30"}},  // a typedef'd count
        {"*(cursor+3)@2", "int[2]", {"40", "50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EvaluateExpression_Res array = Evaluate(c.expression, threadId);
        ASSERT_TRUE(array.has_result()) << array.DebugString();
        EXPECT_EQ(array.result().type(), c.type);
        EXPECT_EQ(array.result().type_class(), TypeClassArray);
        EXPECT_EQ(ChildrenCount(array.result().id()), static_cast<int>(c.elements.size()));
        GetValueChildren_Res elements = Children(array.result().id(), 0, -1);
        EXPECT_THAT(Texts(elements.value()), ElementsAreArray(c.elements));
        // A count of -1 reaches the last child from any offset.
        GetValueChildren_Res rest = Children(array.result().id(), 1, -1);
        // The expectation drops the first element: for "*cursor@3" an offset of 1 leaves 20 and
        // 30.
        EXPECT_THAT(Texts(rest.value()), ElementsAreArray(std::vector<std::string>(
                                             c.elements.begin() + 1, c.elements.end())));
    }

    // The refusals pin down how the count is converted. 4294967299 is 2^32 + 3 and would pass for
    // 3 if cut to 32 bits. 18446744073709551615 is 2^64 - 1 and would read as -1 if taken as
    // signed, yet it must be reported as too large. 2.5 is refused, not rounded to 2.
    struct Failure {
        std::string expression;
        std::string error;
    } failures[] = {
        {"*cursor@0", "Requested array of zero size"},
        {"*cursor@-2", "Requested array of negative size: -2"},
        {"*cursor@triangle", "Requested array of non-integer size"},
        {"*cursor@2.5", "Requested array of non-integer size"},
        {"*cursor@4294967299",
         "Requested array of too large size: 4294967299 (at most "
         "4294967295 elements)"},
        {"*cursor@100000000000",
         "Requested array of too large size: 100000000000 (at most "
         "4294967295 elements)"},
        {"*cursor@18446744073709551615UL",
         "Requested array of too large size: "
         "18446744073709551615 (at most 4294967295 elements)"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.expression);
        EvaluateExpression_Res refused = Evaluate(f.expression, threadId);
        EXPECT_FALSE(refused.common_response().is_valid());
        EXPECT_EQ(refused.common_response().error_message(), f.error);
        EXPECT_FALSE(refused.has_result());
    }

    // The largest array LLDB can count is made, but its children cannot all be answered.
    EvaluateExpression_Res largest = Evaluate("*cursor@4294967295", threadId);
    // 4294967295 is 2^32 - 1, the very limit named in the refusals above, so this is the boundary
    // case that must still succeed.
    ASSERT_TRUE(largest.has_result()) << largest.DebugString();
    EXPECT_EQ(largest.result().type(), "int[4294967295]");
    GetValueChildren_Res all = Children(largest.result().id(), 0, -1);
    EXPECT_FALSE(all.common_response().is_valid());
    EXPECT_EQ(all.common_response().error_message(),
              "Requested 4294967295 children: an answer holds at most 178956970");
    EXPECT_EQ(all.value_size(), 0);
    // Only the size of one answer is limited: the same array can still be read in small pages,
    // here elements 1 and 2.
    EXPECT_THAT(Texts(Children(largest.result().id(), 1, 2).value()), ElementsAre("20", "30"));

    // The count is evaluated first; when it fails, the pointer is never looked at.
    EvaluateExpression_Res badCount = Evaluate("*missing_pointer@missing_count", threadId);
    EXPECT_FALSE(badCount.common_response().is_valid());
    EXPECT_THAT(badCount.common_response().error_message(), HasSubstr("missing_count"));
    EXPECT_THAT(badCount.common_response().error_message(), Not(HasSubstr("missing_pointer")));
}

TEST_F(ValuesTest, ListsFrameVariablesByKindAndFilteringPolicy) {
    LaunchValuesStoppedAt("// break: values");
    const std::vector<std::string> locals = {"triangle", "numbers", "cursor", "second", "primes",
                                             "ages",     "motto",   "banner", "three",  "tally",
                                             "dog",      "robin",   "pets"};

    struct Case {
        const char* name;
        bool filtering;
        bool statics;
        bool globals;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    } cases[] = {
        // `late` is declared on the stop line, so it is not yet shown with filtering.
        {"locals", true, false, false, {}, {"late", "calls", "::file_static", "::global_counter"}},
        {"statics",
         true,
         true,
         false,
         {"calls", "::file_static"},
         {"late", "::global_counter", "::header_limit", "::header_total"}},
        {"globals",
         true,
         false,
         true,
         {"::global_counter"},
         {"late", "calls", "::file_static", "::header_total"}},
        {"unfiltered",
         false,
         true,
         true,
         {"late", "calls", "::file_static", "::global_counter", "::header_limit", "::header_total"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SetFiltering(c.filtering).is_valid());
        GetVars_Res vars = Vars(threadId, c.statics, c.globals);
        ASSERT_TRUE(vars.common_response().is_valid()) << vars.DebugString();
        const std::vector<std::string> names = Names(vars.value());
        for (const std::vector<std::string>* shown : {&locals, &c.shown}) {
            for (const std::string& name : *shown) {
                EXPECT_THAT(names, Contains(name));
            }
        }
        for (const std::string& hidden : c.hidden) {
            EXPECT_THAT(names, Not(Contains(hidden)));
        }
    }

    EXPECT_TRUE(SetFiltering(true).is_valid());
    GetVars_Res plain = Vars(threadId, false, false);
    EXPECT_THAT(Names(plain.value()), ElementsAreArray(locals)) << "in declaration order";
    const LLDBValue& numbers = plain.value(1);
    EXPECT_EQ(numbers.type(), "int[5]");
    EXPECT_EQ(numbers.type_class(), TypeClassArray);
    EXPECT_TRUE(numbers.has_address());
    EXPECT_EQ(plain.value(0).type_class(), TypeClassStruct);
    EXPECT_EQ(plain.value(2).type_class(), TypeClassPointer);
    EXPECT_EQ(plain.value(3).type_class(), TypeClassReference);
    EXPECT_EQ(plain.value(8).display_type(), "count_t");

    threadId = 9999;
    GetVars_Res noThread = Vars(threadId, false, false);
    EXPECT_FALSE(noThread.common_response().is_valid());
    EXPECT_EQ(noThread.common_response().error_message(), "Thread 9999 not found");
}

TEST_F(ValuesTest, PagesChildrenOfAStructureAndOfAnArray) {
    LaunchValuesStoppedAt("// break: values");
    std::map<std::string, LLDBValue> variables = AllVariables();
    const int triangle = variables["triangle"].id();
    const int numbers = variables["numbers"].id();

    EXPECT_EQ(ChildrenCount(triangle), 3);
    EXPECT_EQ(ChildrenCount(numbers), 5);
    struct Page {
        int offset;
        int count;
        std::vector<std::string> names;
    } pages[] = {
        {0, -1, {"name", "corners", "sides"}},
        {1, 1, {"corners"}},
        {2, 5, {"sides"}},  // cut at the last child
        {3, 1, {}},
        {-1, 2, {}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(testing::Message() << "offset " << page.offset << " count " << page.count);
        GetValueChildren_Res children = Children(triangle, page.offset, page.count);
        EXPECT_TRUE(children.common_response().is_valid()) << children.DebugString();
        EXPECT_THAT(Names(children.value()), ElementsAreArray(page.names));
    }

    GetValueChildren_Res middle = Children(numbers, 1, 2);
    EXPECT_THAT(Names(middle.value()), ElementsAre("[1]", "[2]"));
    EXPECT_THAT(Texts(middle.value()), ElementsAre("20", "30"));

    GetValueChildren_Res members = Children(triangle, 1, 1);
    ASSERT_EQ(members.value_size(), 1);
    const int corners = members.value(0).id();
    EXPECT_EQ(members.value(0).type(), "Point[3]");
    EXPECT_EQ(ChildrenCount(corners), 3);
    GetValueChildren_Res secondCorner = Children(corners, 1, 1);
    ASSERT_EQ(secondCorner.value_size(), 1);
    GetValueChildren_Res coordinates = Children(secondCorner.value(0).id(), 0, 2);
    EXPECT_THAT(Names(coordinates.value()), ElementsAre("x", "y"));
    EXPECT_THAT(Texts(coordinates.value()), ElementsAre("4", "0"));
    // Children ids are fresh ids of their own.
    EXPECT_NE(coordinates.value(0).id(), coordinates.value(1).id());
    EXPECT_GT(coordinates.value(0).id(), corners);

    // The elements of an array that cannot itself be dynamic still show their dynamic types.
    GetValueChildren_Res pets = Children(variables["pets"].id(), 0, 2);
    ASSERT_EQ(pets.value_size(), 2) << pets.DebugString();
    EXPECT_EQ(pets.value(0).type(), "Animal *");
    EXPECT_EQ(pets.value(1).type(), "Bird *");
    EXPECT_EQ(ChildrenCount(pets.value(1).id()), 2);
    EXPECT_TRUE(Data(pets.value(1).id()).value().may_have_children());
}

TEST_F(ValuesTest, SlicesTheArrayAPointerPointsTo) {
    LaunchValuesStoppedAt("// break: values");
    std::map<std::string, LLDBValue> variables = AllVariables();
    const int cursor = variables["cursor"].id();

    GetArraySlice_Res slice = Slice(cursor, 1, 3);
    ASSERT_TRUE(slice.common_response().is_valid()) << slice.DebugString();
    EXPECT_THAT(Texts(slice.value()), ElementsAre("20", "30", "40"));
    EXPECT_EQ(slice.value(0).type(), "int");
    // Element 0 of the slice is element 1 of numbers, one int further on. This takes int to have
    // the same size in the test program as in the fixture.
    EXPECT_EQ(slice.value(0).address(), variables["numbers"].address() + sizeof(int));

    // Zero elements is a valid request with an empty answer, in contrast to the negative size
    // below.
    GetArraySlice_Res empty = Slice(cursor, 0, 0);
    EXPECT_TRUE(empty.common_response().is_valid());
    EXPECT_EQ(empty.value_size(), 0);

    GetArraySlice_Res negative = Slice(cursor, 0, -1);
    EXPECT_FALSE(negative.common_response().is_valid());
    EXPECT_EQ(negative.common_response().error_message(), "Requested slice of negative size: -1");
    EXPECT_EQ(negative.value_size(), 0);

    // Offsets and counts that do not fit: no wrap-around onto other elements, no answer that
    // could not fit in a frame.
    struct Refusal {
        int offset;
        int count;
        std::string error;
    } refusals[] = {
        {0, 178956971, "Requested slice of 178956971 elements: an answer holds at most 178956970"},
        {0, 2147483647,
         "Requested slice of 2147483647 elements: an answer holds at most 178956970"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.error);
        GetArraySlice_Res refused = Slice(cursor, r.offset, r.count);
        EXPECT_FALSE(refused.common_response().is_valid());
        EXPECT_EQ(refused.common_response().error_message(), r.error);
        EXPECT_EQ(refused.value_size(), 0);
    }
    // An offset of 2^30 + 1 ints lies 4 GiB + 4 bytes on, not at element 1.
    GetArraySlice_Res far = Slice(cursor, 1073741825, 1);
    // The size has to be asserted first, because an empty list would also satisfy the negative
    // match below. Cut to 32 bits, the byte offset 4294967300 would become 4, where the 20 lies.
    ASSERT_EQ(far.value_size(), 1) << far.DebugString();
    EXPECT_THAT(Texts(far.value()), Not(ElementsAre("20")));
    // One int before address 0 would wrap to the top of the address space, so this is refused. The
    // next request shows that a negative offset is otherwise fine: from cursor + 2, offset -1
    // reaches elements 1 and 2.
    GetArraySlice_Res belowZero = Slice(EvaluatedId("(int*)0"), -1, 1);
    EXPECT_FALSE(belowZero.common_response().is_valid());
    EXPECT_EQ(belowZero.common_response().error_message(),
              "Requested slice lies outside the address space: offset -1, 1 elements");
    GetArraySlice_Res before = Slice(Evaluate("cursor + 2", threadId).result().id(), -1, 2);
    EXPECT_THAT(Texts(before.value()), ElementsAre("20", "30"));

    // A big slice still comes whole; its elements lie one after the other.
    GetArraySlice_Res big = Slice(cursor, 0, 50000);
    ASSERT_TRUE(big.common_response().is_valid()) << big.common_response().DebugString();
    // The array itself has only five elements and the slice runs far past its end, so only
    // addresses and values inside the array are compared. Index 4 is its last element, 50.
    ASSERT_EQ(big.value_size(), 50000);
    EXPECT_EQ(big.value(1).address(), variables["numbers"].address() + sizeof(int));
    EXPECT_EQ(Data(big.value(4).id()).value().value(), "50");

    GetArraySlice_Res notPointer = Slice(variables["triangle"].id(), 0, 1);
    EXPECT_FALSE(notPointer.common_response().is_valid());
    EXPECT_EQ(notPointer.common_response().error_message(), "value is not of a pointer type");
}

// Slice elements are kept by their address: each id must still name the same value, with its
// children, formatter, address and watchpoint, and its memory as it is now.
TEST_F(ValuesTest, ASliceElementStaysTheSameValue) {
    LaunchValuesStoppedAt("// break: values");
    std::map<std::string, LLDBValue> variables = AllVariables();

    GetArraySlice_Res corners = Slice(EvaluatedId("&triangle.corners[0]"), 0, 3);
    ASSERT_EQ(corners.value_size(), 3) << corners.DebugString();
    const LLDBValue& corner = corners.value(1);
    EXPECT_EQ(corner.type(), "Point");
    EXPECT_EQ(corner.address(), corners.value(0).address() + 2 * sizeof(int));
    EXPECT_EQ(Address(corner.id()).address(), corner.address());
    EXPECT_EQ(ChildrenCount(corner.id()), 2);
    GetValueChildren_Res coordinates = Children(corner.id(), 0, -1);
    EXPECT_THAT(Names(coordinates.value()), ElementsAre("x", "y"));
    EXPECT_THAT(Texts(coordinates.value()), ElementsAre("4", "0"));
    EXPECT_EQ(coordinates.value(0).address(), corner.address());
    EXPECT_TRUE(Data(corner.id()).value().may_have_children());

    AddWatchpoint_Res watch = Watch(corner.id());
    ASSERT_TRUE(watch.common_response().is_valid()) << watch.DebugString();
    EXPECT_TRUE(Unwatch(watch.watchpoint_id()).is_valid());

    // Through the container formatter, as the stored vector itself.
    GetArraySlice_Res vectors = Slice(EvaluatedId("&primes"), 0, 1);
    ASSERT_EQ(vectors.value_size(), 1) << vectors.DebugString();
    EXPECT_EQ(vectors.value(0).address(), variables["primes"].address());
    EXPECT_TRUE(Data(vectors.value(0).id()).value().is_synthetic());
    EXPECT_EQ(Data(vectors.value(0).id()).value().description(),
              Data(variables["primes"].id()).value().description());
    EXPECT_THAT(Texts(Children(vectors.value(0).id(), 0, -1).value()),
                ElementsAre("2", "3", "5", "7"));

    // Elements of one static type may each have their own dynamic type.
    GetArraySlice_Res pets = Slice(EvaluatedId("&pets[0]"), 0, 2);
    ASSERT_EQ(pets.value_size(), 2) << pets.DebugString();
    EXPECT_EQ(pets.value(0).type(), "Animal *");
    EXPECT_EQ(pets.value(1).type(), "Bird *");
    EXPECT_EQ(ChildrenCount(pets.value(1).id()), 2);

    // Memory written after the slice shows in its element as in any stored value, and the
    // expression that wrote it is not run again.
    GetArraySlice_Res numbers = Slice(variables["cursor"].id(), 2, 1);
    ASSERT_EQ(numbers.value_size(), 1);
    const int child = Children(variables["numbers"].id(), 2, 1).value(0).id();
    EXPECT_EQ(Data(EvaluatedId("numbers[2] += 69")).value().value(), "99");
    EXPECT_EQ(Data(numbers.value(0).id()).value().value(), "99");
    EXPECT_EQ(Data(child).value().value(), "99");
    EXPECT_EQ(Data(numbers.value(0).id()).value().value(), "99");
}

TEST_F(ValuesTest, GivesValueDataAndDescriptions) {
    LaunchValuesStoppedAt("// break: values");
    std::map<std::string, LLDBValue> variables = AllVariables();
    const std::string mottoSummary = "\"abcdefghijklmnopqrstuvwxyz\"";  // 28 bytes

    // The limit applies while the description is made and is put back afterwards.
    const std::string settingBefore =
        ConsoleOutput("settings show target.max-string-summary-length");
    // The limit of 5 counts the characters between the quotes; the dots after the closing quote
    // mark the cut.
    GetValueDescription_Res shortened = Description(VariableId("banner"), 5);
    ASSERT_TRUE(shortened.common_response().is_valid()) << shortened.DebugString();
    EXPECT_EQ(shortened.description(), "\"abcde\"...");
    // A plain integer has no summary. The request still succeeds, and the description is left
    // unset.
    GetValueDescription_Res none = Description(VariableId("three"), 5);
    EXPECT_TRUE(none.common_response().is_valid());
    EXPECT_FALSE(none.has_description());
    EXPECT_EQ(Description(VariableId("primes"), 100).description(), "size=4");
    EXPECT_EQ(ConsoleOutput("settings show target.max-string-summary-length"), settingBefore);

    // Here max does not cut the text but only decides whether it is flagged as longer, and the
    // quotes count. The 28 bytes of motto exceed 27 but not 28, and -1 means no limit. "size=4"
    // has 6 bytes and so exceeds 3. Without a description the flag stays false, even with a limit
    // of 0.
    struct Case {
        std::string variable;
        int max;
        bool hasDescription;
        std::string description;
        bool longer;
    } cases[] = {
        {"motto", 27, true, mottoSummary, true},  // sent whole even when longer
        {"motto", 28, true, mottoSummary, false}, {"motto", -1, true, mottoSummary, false},
        {"primes", 3, true, "size=4", true},      {"three", 0, false, "", false},
        {"triangle", 0, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variable << " max " << c.max);
        GetValueData_Res data = Data(variables[c.variable].id(), c.max);
        ASSERT_TRUE(data.common_response().is_valid()) << data.DebugString();
        EXPECT_EQ(data.value().has_description(), c.hasDescription);
        EXPECT_EQ(data.value().description(), c.description);
        EXPECT_EQ(data.value().has_longer_description(), c.longer);
    }

    EXPECT_EQ(Data(variables["three"].id()).value().value(), "3");
    // The value of a character pointer is its address. The text it points to appears only in the
    // description.
    EXPECT_THAT(Data(variables["motto"].id()).value().value(), StartsWith("0x"));
    // A reference shows the referenced value.
    EXPECT_EQ(Data(variables["second"].id()).value().value(), "20");
    GetValueData_Res primes = Data(variables["primes"].id());
    EXPECT_TRUE(primes.value().may_have_children());
    EXPECT_TRUE(primes.value().is_synthetic()) << "shown through LLDB's container formatter";
    GetValueData_Res triangle = Data(variables["triangle"].id());
    EXPECT_TRUE(triangle.value().may_have_children());
    EXPECT_FALSE(triangle.value().is_synthetic());
    EXPECT_FALSE(Data(variables["three"].id()).value().may_have_children());

    // An id that was never handed out. Data and description requests answer "invalid value",
    // whereas children, slice, address and watchpoint requests say "value not found".
    GetValueData_Res unknownData = Data(424242);
    EXPECT_FALSE(unknownData.common_response().is_valid());
    EXPECT_EQ(unknownData.common_response().error_message(), "invalid value");
    GetValueDescription_Res unknownDescription = Description(424242, 10);
    EXPECT_FALSE(unknownDescription.common_response().is_valid());
    EXPECT_EQ(unknownDescription.common_response().error_message(), "invalid value");
}

TEST_F(ValuesTest, ListsContainerElementsThroughLLDBFormatters) {
    LaunchValuesStoppedAt("// break: values");
    std::map<std::string, LLDBValue> variables = AllVariables();

    const int primes = variables["primes"].id();
    // The formatter presents the four elements as children in place of the container's own
    // members.
    EXPECT_EQ(ChildrenCount(primes), 4);
    GetValueChildren_Res elements = Children(primes, 0, -1);
    EXPECT_THAT(Names(elements.value()), ElementsAre("[0]", "[1]", "[2]", "[3]"));
    EXPECT_THAT(Texts(elements.value()), ElementsAre("2", "3", "5", "7"));

    const int ages = variables["ages"].id();
    EXPECT_EQ(ChildrenCount(ages), 2);
    // Fetches only the second entry of the map. It is a key and value pair, so its children are
    // named first and second, and the number stored under that key is 42.
    GetValueChildren_Res entries = Children(ages, 1, 1);
    ASSERT_EQ(entries.value_size(), 1) << entries.DebugString();
    GetValueChildren_Res pair = Children(entries.value(0).id(), 0, -1);
    EXPECT_THAT(Names(pair.value()), ElementsAre("first", "second"));
    ASSERT_EQ(pair.value_size(), 2);
    EXPECT_EQ(Data(pair.value(1).id()).value().value(), "42");
}

TEST_F(ValuesTest, GivesTheAddressOfAValue) {
    LaunchValuesStoppedAt("// break: values");
    std::map<std::string, LLDBValue> variables = AllVariables();
    const LLDBValue& numbers = variables["numbers"];

    GetValueAddress_Res address = Address(numbers.id());
    ASSERT_TRUE(address.common_response().is_valid()) << address.DebugString();
    EXPECT_NE(address.address(), 0u);
    EXPECT_EQ(address.address(), numbers.address());
    // A second way to the same address: the expression's value is hexadecimal text, which stoull
    // reads in base 16 with its 0x prefix.
    const std::string pointerText = Data(EvaluatedId("&numbers[0]")).value().value();
    EXPECT_EQ(address.address(), std::stoull(pointerText, nullptr, 16)) << pointerText;

    // A value shown through LLDB's container formatter lies where the container does.
    const LLDBValue& primes = variables["primes"];
    ASSERT_TRUE(primes.has_address());
    GetValueAddress_Res formatted = Address(primes.id());
    EXPECT_TRUE(formatted.common_response().is_valid()) << formatted.DebugString();
    EXPECT_EQ(formatted.address(), primes.address());
    GetValueChildren_Res elements = Children(primes.id(), 1, 1);
    ASSERT_EQ(elements.value_size(), 1);
    EXPECT_TRUE(elements.value(0).has_address());
    // The address request must agree with the address already sent along with the value, for
    // elements made by a formatter too.
    EXPECT_EQ(Address(elements.value(0).id()).address(), elements.value(0).address());

    GetValueAddress_Res unknown = Address(424242);
    EXPECT_FALSE(unknown.common_response().is_valid());
    EXPECT_EQ(unknown.common_response().error_message(), "value not found");
}

TEST_F(ValuesTest, IdsAreGoneOnceTheProcessResumes) {
    LaunchValuesStoppedAt("// break: values");
    std::map<std::string, LLDBValue> variables = AllVariables();
    const int triangle = variables["triangle"].id();
    const int cursor = variables["cursor"].id();
    // Evaluated last, so this is the highest id of the three, and the closing check can compare a
    // new id with it alone.
    const int evaluated = EvaluatedId("triangle.sides * 2");
    // Shows that the id works before the process resumes, so that the failures afterwards can only
    // come from resuming.
    ASSERT_EQ(ChildrenCount(triangle), 3);

    // Has to be set before continuing. Without a second stop the process would run on, and the
    // lookups below would have no stopped process to ask.
    ASSERT_TRUE(AddBreakpoint(AtMarker(kValuesSource, "// break: values done"))
                    .common_response()
                    .is_valid());
    ASSERT_TRUE(Continue().is_valid());
    WaitForStop();

    // Covers a structure, a pointer and an evaluated result, because ids from listings and from
    // evaluations must both end.
    for (int id : {triangle, cursor, evaluated}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Data(id).common_response().error_message(), "invalid value");
        EXPECT_EQ(Description(id, 10).common_response().error_message(), "invalid value");
        EXPECT_EQ(Children(id, 0, 1).common_response().error_message(), "value not found");
        EXPECT_EQ(Slice(id, 0, 1).common_response().error_message(), "value not found");
        EXPECT_EQ(Address(id).common_response().error_message(), "value not found");
        AddWatchpoint_Res watch = Watch(id);
        EXPECT_EQ(watch.common_response().error_message(), "value not found");
        EXPECT_EQ(watch.watchpoint_id(), -1);
        // The count helper yields a bare number, so a dead id shows up as 0 children and cannot be
        // told from a value without any.
        EXPECT_EQ(ChildrenCount(id), 0);
    }
    // New values get new ids, never an old one again.
    EXPECT_GT(EvaluatedId("triangle.sides"), evaluated);
}

TEST_F(ValuesTest, StopsAtAWatchpointUntilItIsRemoved) {
    LaunchValuesStoppedAt("// break: values");
    // The watchpoint is placed through the value's id, so the id has to come from the current
    // stop.
    const int tally = VariableId("tally");

    AddWatchpoint_Res added = Watch(tally);
    ASSERT_TRUE(added.common_response().is_valid()) << added.DebugString();
    const int watchpoint = added.watchpoint_id();
    EXPECT_GE(watchpoint, 1);

    ASSERT_TRUE(Continue().is_valid());
    ProcessInterrupted_Broadcast stop = WaitForStop();
    // No other breakpoint is added, so the next stop must come from the write to tally. The stop
    // carries the watchpoint's id in the codepoint field, which breakpoints use as well.
    EXPECT_EQ(stop.thread().stop_reason_info().stop_reason(), ThreadStopReasonWatchpoint);
    EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), watchpoint);
    // Looks the variable up again because the id used for the watchpoint ended when the process
    // continued. 125 is the value after the write.
    EXPECT_EQ(Data(VariableId("tally")).value().value(), "125");

    EXPECT_TRUE(Unwatch(watchpoint).is_valid());
    // Removing it a second time fails without any message, so a client can go only by the valid
    // flag.
    CommonResponse again = Unwatch(watchpoint);
    EXPECT_FALSE(again.is_valid());
    EXPECT_EQ(again.error_message(), "");

    AddWatchpoint_Res unknown = Watch(424242);
    EXPECT_FALSE(unknown.common_response().is_valid());
    EXPECT_EQ(unknown.common_response().error_message(), "value not found");
    EXPECT_EQ(unknown.watchpoint_id(), -1);
}

TEST_F(ValuesTest, AWatchpointConditionDecidesWhetherItStops) {
    LaunchValuesStoppedAt("// break: values");
    // The condition is judged after the write. That write leaves 125 in tally, so "tally == 0" is
    // false and the process must go on.
    AddWatchpoint_Res added = Watch(VariableId("tally"), "tally == 0");
    ASSERT_TRUE(added.common_response().is_valid()) << added.DebugString();
    // Gives the run a place to stop when the condition holds the watchpoint back. Its id is kept
    // to prove that this breakpoint, and not the watchpoint, ended the run.
    const int done =
        AddBreakpoint(AtMarker(kValuesSource, "// break: values done")).breakpoint().id();

    ASSERT_TRUE(Continue().is_valid());
    ProcessInterrupted_Broadcast stop = WaitForStop();
    EXPECT_EQ(stop.thread().stop_reason_info().stop_reason(), ThreadStopReasonBreakpoint)
        << "the write makes the condition false";
    EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), done);
}

}  // namespace
}  // namespace vexlora

namespace vexlora {
namespace {

// Adds nothing to the base; it only gives these tests a suite name of their own, apart from the
// values fixture.
class ConsoleAndBreakpointTest : public DebugSessionTest {};

TEST_F(ConsoleAndBreakpointTest, AShellCommandWithoutATimeOutRunsToItsEnd) {
    // Runs the command once with the time-out field unset and once with it explicitly 0. Both have
    // to mean no limit.
    for (bool zero : {false, true}) {
        SCOPED_TRACE(zero ? "time-out 0" : "no time-out");
        ExecuteShellCommand_Req shell;
        // The pause of a second makes the test meaningful: if 0 were taken as a limit that expires
        // at once, the command would be cut off before it printed anything.
        shell.set_command("sh -c 'sleep 1; echo slept'");
        if (zero) {
            shell.set_timeout_secs(0);
        }
        const ExecuteShellCommand_Res answer = client.Request(shell);
        ASSERT_TRUE(answer.common_response().is_valid()) << answer.DebugString();
        EXPECT_EQ(answer.output(), "slept\n");
        EXPECT_EQ(answer.status(), 0);
    }
}

TEST_F(ConsoleAndBreakpointTest, ABreakpointFileKeepsThePathWhole) {
    // The directory's name holds what LLDB's description puts between a file and its line.
    const std::string source =
        std::string(PALINDOR_FIXTURE_DIR) + "/odd', line = 7, exact_match = 0/hello.c";
    // The line is looked up in kHelloSource but applied to the hello.c in the odd directory, so
    // the marker has to stand on the same line in both.
    const int line = FixtureLine(kHelloSource, "// break: add");
    // The target is created but not launched; the breakpoint has to find its location in the
    // program file alone.
    ASSERT_TRUE(CreateTarget(FixturePath("odd_path")).is_valid());
    const AddBreakpoint_Res added = AddBreakpoint(FileLine(source, line));
    ASSERT_TRUE(added.common_response().is_valid()) << added.DebugString();
    // Cutting the description at the first "', line = " would leave a path ending in "odd" and a
    // line of 7. Both the path and the line are therefore compared with what was requested.
    EXPECT_EQ(added.breakpoint().orig_file_path(), source);
    EXPECT_EQ(added.breakpoint().orig_line(), static_cast<uint32_t>(line));
    ASSERT_EQ(added.location_size(), 1) << added.DebugString();
    EXPECT_EQ(added.location(0).file_path(), source);
}

}  // namespace
}  // namespace vexlora
