// Which expressions are read as variable paths: only what LLDB's path syntax takes, so that
// everything else keeps the expression parser's meaning.
#include <gtest/gtest.h>

#include "session/VariablePath.h"

namespace vexlora {
namespace {

TEST(VariablePathTest, OnlyNamesMembersConstantIndexesAndOneLeadingStar) {
    // Each call parses into a fresh VariablePath, so nothing left by one expression can affect the
    // next; only the accept or refuse result is kept.
    const auto IsVariablePath = [](const std::string& expression) {
        VariablePath path;
        return ParseVariablePath(expression, path);
    };
    for (const char* path :
         {"x", "_x1", "this", "a.b", "a->b", "a[0]", "a[12].b->c[3]", "*p", "*p->next"}) {
        EXPECT_TRUE(IsVariablePath(path)) << path;
    }
    // An address is computed, so the parser makes it.
    for (const char* other : {"",      "*",      "&",        "**p", "*&p",   "1",
                              "1x",    "a.",     "a->",      "a.1", "a[]",   "a[-1]",
                              "a[i]",  "a[1+2]", "a[1",      "a b", " a",    "a ",
                              "a+1",   "f()",    "ns::a",    "(a)", "a.b()", "a-b",
                              "a[0]x", "*p@3",   "\xc3\xa9", "&a",  "&a[1]", "a[1234567890]",
                              "$rip"}) {
        // Blanks are refused even at the ends, and a[1234567890] is refused although its index is
        // all digits, so being a constant is not enough for an index.
        EXPECT_FALSE(IsVariablePath(other)) << other;
    }
}

TEST(VariablePathTest, SplitsAPathIntoItsNameAndSteps) {
    VariablePath path;
    // The leading star is reported through the dereference flag and takes no step, which leaves
    // four: [12], .b, ->c and [3].
    ASSERT_TRUE(ParseVariablePath("*a[12].b->c[3]", path));
    EXPECT_TRUE(path.dereference);
    EXPECT_EQ(path.name, "a");
    // This has to be an ASSERT, because the lines below index into steps and would read past its
    // end if it were shorter.
    ASSERT_EQ(path.steps.size(), 4u);
    EXPECT_EQ(path.steps[0].kind, PathStep::Index);
    EXPECT_EQ(path.steps[0].index, 12u);
    EXPECT_EQ(path.steps[1].kind, PathStep::Member);
    EXPECT_EQ(path.steps[1].name, "b");
    EXPECT_EQ(path.steps[2].kind, PathStep::PointerMember);
    EXPECT_EQ(path.steps[2].name, "c");
    EXPECT_EQ(path.steps[3].index, 3u);
}

TEST(VariablePathTest, DollarPathsStayWithinWhatTheNameHolds) {
    // Blanks and enclosing parentheses are dropped and the name comes back without its dollar or
    // steps, so (($xmm0[1])) gives xmm0. Following a pointer, as in $p->x or *$rsp, is refused.
    // ($rip)(1) starts and ends with parentheses that do not pair with each other, so they can't
    // be peeled off.
    const struct {
        const char* expression;
        const char* name;  // null: not a dollar path
    } cases[] = {
        {"$rip", "rip"},    {" ( $rsp ) ", "rsp"},  {"(($xmm0[1]))", "xmm0"}, {"$v.lo", "v"},
        {"$p->x", nullptr}, {"*$rsp", nullptr},     {"$rip + 1", nullptr},    {"rip", nullptr},
        {"$", nullptr},     {"($rip)(1)", nullptr}, {"()", nullptr},          {"$1x", nullptr},
    };
    for (const auto& c : cases) {
        std::string name;
        EXPECT_EQ(ParseDollarPath(c.expression, name), c.name != nullptr) << c.expression;
        // The name is compared only for accepted expressions; what a refused one leaves in it is
        // not pinned down here.
        if (c.name != nullptr) {
            EXPECT_EQ(name, c.name) << c.expression;
        }
    }
}

}  // namespace
}  // namespace vexlora
