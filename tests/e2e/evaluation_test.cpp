// Expressions mean what they mean in the program: answers checked against LLDB's own command line
// (`expression` at the same stop), inside a method where members, a base member, globals, a file
// static and a shadowed local share names, with library containers, raw arrays and pointers,
// registers and computed values. Only objects in the program's memory have an address.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {
namespace {

using ::testing::Not;

constexpr char kLookupSource[] = "lookup.cpp";
constexpr char kNoAddress[] = "value has no address: it is held in a register or computed";
constexpr char kSomeAddress[] = "?";

class EvaluationTest : public DebugSessionTest {
protected:
    void SetUp() override {
        DebugSessionTest::SetUp();
        stop = LaunchStoppedAt("lookup", AtMarker(kLookupSource, "// break: lookup"));
        threadId = stop.thread().id();
    }

    // The value text, or the description when the value has no text of its own.
    std::string Shown(int id) {
        const GetValueData_Res data = Data(id);
        return data.value().value().empty() ? data.value().description() : data.value().value();
    }

    // The address a pointer expression gives.
    uint64_t PointerValue(const std::string& expression, int32_t frame) {
        const EvaluateExpression_Res pointer = Evaluate(expression, threadId, frame);
        EXPECT_TRUE(pointer.has_result()) << pointer.DebugString();
        return std::stoull(Data(pointer.result().id()).value().value(), nullptr, 16);
    }

    ProcessInterrupted_Broadcast stop;
    uint32_t threadId = 0;
};

TEST_F(EvaluationTest, AnswersAsLLDBsExpressionCommandAtTheSameStop) {
    const std::string pc = std::to_string(static_cast<uint64_t>(stop.frame().pc()));
    const std::string mapped = "std::map<int, int, std::less<int>, std::allocator<> >::mapped_type";
    struct Case {
        std::string expression;
        std::string shown;  // empty: not compared (it changes from run to run)
        std::string type;
        // The expression whose value is the address; empty: none; kSomeAddress: not compared.
        std::string addressOf;
        int32_t frame = 0;  // 1: main, which calls the method
    };
    // `expression` of lldb-15 at this stop, e.g. "(int) $6 = 222" for `count`. LLDB's parser
    // answers a library operator worse once results of another library type came before (the
    // command line then gives `u[7]` no type): each such group is asked at a stop of a target of
    // its own, and the address of `u[7]` is only checked to be there (the command line fails on
    // `&u[7]` after `u[7]`).
    const std::vector<std::vector<Case>> groups = {
        {
            {"count", "222", "int", "&this->count"},
            {"this->count", "222", "int", "&this->count"},
            {"level", "444", "int", "&this->level"},
            {"::count", "111", "int", "&::count"},
            {"::level", "333", "int", "&::level"},
            {"shade", "2", "int", "&shade"},
            {"p[1]", "31", "int", "&arr[1]"},
            {"arr[1]", "31", "int", "&arr[1]"},
            {"arr[0]", "30", "int", "&arr[0]"},
            {"*p", "30", "int", "&arr[0]"},
            {"s.field", "41", "int", "&s.field"},
            {"ps->x", "42", "int", "&s.x"},
            {"local", "7", "int", "&local"},
            {"$rip", pc, "unsigned long", ""},
            {"$rsp", "", "unsigned long", ""},
            {"n + 1", "4", "int", ""},
            {"&local", "", "int *", ""},
            {"&arr[1]", "", "int *", ""},
            {"nothing", " Has Value=false ", "std::optional<int>", "&nothing"},
            {"none", "nullptr", "std::unique_ptr<int, std::default_delete<int> >", "&none"},
            // Outside the method the names are the global and the file static.
            {"count", "111", "int", "&::count", 1},
            {"level", "333", "int", "&::level", 1},
            {"widget.count", "222", "int", "&widget.count", 1},
            {"widget.level", "444", "int", "&widget.level", 1},
        },
        {
            {"v[1]", "5", "__gnu_cxx::__alloc_traits<std::allocator<> >::value_type", "&v[1]"},
        },
        {
            {"u[7]", "70",
             "std::unordered_map<int, int, std::hash<int>, std::equal_to<int>, "
             "std::allocator<> >::mapped_type",
             kSomeAddress},
        },
        {
            {"m[1]", "10", mapped, "&m[1]"},
            {"m[2]", "20", mapped, "&m[2]"},
            {"(m[1])", "10", mapped, "&m[1]"},
        },
    };
    for (size_t group = 0; group < groups.size(); ++group) {
        if (group > 0) {
            ASSERT_TRUE(Kill().is_valid());
            WaitForExit();
            threadId = LaunchStoppedAt("lookup", AtMarker(kLookupSource, "// break: lookup"))
                           .thread()
                           .id();
        }
        for (const Case& c : groups[group]) {
            SCOPED_TRACE(c.expression + " in frame " + std::to_string(c.frame));
            const EvaluateExpression_Res evaluated = Evaluate(c.expression, threadId, c.frame);
            ASSERT_TRUE(evaluated.has_result()) << evaluated.DebugString();
            const LLDBValue& result = evaluated.result();
            EXPECT_EQ(result.type(), c.type);
            if (!c.shown.empty()) {
                EXPECT_EQ(Shown(result.id()), c.shown);
            }
            const GetValueAddress_Res address = Address(result.id());
            if (c.addressOf.empty()) {
                EXPECT_FALSE(result.has_address()) << result.DebugString();
                EXPECT_FALSE(address.common_response().is_valid());
                EXPECT_EQ(address.common_response().error_message(), kNoAddress);
            } else if (c.addressOf == kSomeAddress) {
                EXPECT_TRUE(result.has_address()) << result.DebugString();
                EXPECT_EQ(address.address(), result.address()) << address.DebugString();
            } else {
                const uint64_t expected = PointerValue(c.addressOf, c.frame);
                EXPECT_EQ(result.address(), expected) << result.DebugString();
                EXPECT_EQ(address.address(), expected) << address.DebugString();
            }
        }
    }
}

TEST_F(EvaluationTest, WatchpointsOnlyOnMemoryEachWithItsOwnId) {
    for (const char* registerName : {"$rip", "$rsp"}) {
        SCOPED_TRACE(registerName);
        const AddWatchpoint_Res refused = Watch(Evaluate(registerName, threadId).result().id());
        EXPECT_FALSE(refused.common_response().is_valid());
        EXPECT_EQ(refused.common_response().error_message(), kNoAddress);
        EXPECT_EQ(refused.watchpoint_id(), -1);
    }
    const AddWatchpoint_Res first = Watch(Evaluate("local", threadId).result().id());
    const AddWatchpoint_Res second = Watch(Evaluate("other", threadId).result().id());
    ASSERT_TRUE(first.common_response().is_valid()) << first.DebugString();
    ASSERT_TRUE(second.common_response().is_valid()) << second.DebugString();
    EXPECT_NE(first.watchpoint_id(), second.watchpoint_id());

    // The first write after the stop is to `local`.
    ASSERT_TRUE(Continue().is_valid());
    const ProcessInterrupted_Broadcast hit = WaitForStop();
    EXPECT_EQ(hit.thread().stop_reason_info().stop_reason(), ThreadStopReasonWatchpoint);
    EXPECT_EQ(hit.thread().stop_reason_info().codepoint_id(), first.watchpoint_id());
}

TEST_F(EvaluationTest, ASliceOfElementsWithoutSizeIsRefusedWithAText) {
    GetArraySlice_Req request;
    request.set_value_id(Evaluate("raw", threadId).result().id());
    request.set_offset(0);
    request.set_count(2);
    const GetArraySlice_Res refused = client.Request(request);
    EXPECT_FALSE(refused.common_response().is_valid());
    EXPECT_THAT(refused.common_response().error_message(), Not(""));
    EXPECT_EQ(refused.value_size(), 0);
}

}  // namespace
}  // namespace vexlora
