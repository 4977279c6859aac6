// Which expressions are read as variable paths: only what LLDB's path syntax takes, so that
// everything else keeps the expression parser's meaning.
#include <gtest/gtest.h>

#include "session/VariablePath.h"

namespace vexlora {
namespace {

TEST(VariablePathTest, OnlyNamesMembersConstantIndexesAndOneLeadingStarOrAmpersand) {
    for (const char* path :
         {"x", "_x1", "this", "a.b", "a->b", "a[0]", "a[12].b->c[3]", "*p", "&a[1]", "*p->next"}) {
        EXPECT_TRUE(IsVariablePath(path)) << path;
    }
    for (const char* other :
         {"",    "*",   "&",     "**p",  "*&p",    "1",   "1x",    "a.",   "a->",
          "a.1", "a[]", "a[-1]", "a[i]", "a[1+2]", "a[1", "a b",   " a",   "a ",
          "a+1", "f()", "ns::a", "(a)",  "a.b()",  "a-b", "a[0]x", "*p@3", "\xc3\xa9"}) {
        EXPECT_FALSE(IsVariablePath(other)) << other;
    }
}

}  // namespace
}  // namespace vexlora
