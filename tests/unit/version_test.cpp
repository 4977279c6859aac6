/*
 * Checks how LLDB version texts turn into a major, minor and patch triple, how the triple is
 * compared and printed, and how small string helpers treat null and quotes. Parse cases spell out
 * both the triple and its text, so an error in the parser and one in the printer show up
 * separately. Text that cannot be read gives the zero version, not an error.
 */
#include "Version.h"
#include "LogStrings.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "StringBuilder.h"

namespace vexlora {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Version. It prints a zero patch too, which to_string drops.
void PrintTo(const Version& version, std::ostream* out) {
    *out << version.major << "." << version.minor << "." << version.patch;
}

namespace {

struct ParseCase {
    std::string text;
    Version parsed;
    std::string shown;
};

TEST(VersionTest, ParsesLldbVersionTexts) {
    // After "lldb-" the first number is split by decimal place: 1403 gives major 14, minor 0,
    // patch 3, and 12 gives 0.1.2. It needs a dot after it, so "lldb-1500" fails.
    const ParseCase cases[] = {
        {"lldb-1500.0.22.8\n  Apple Swift version 5.9", Version(15, 0, 0), "15.0"},
        {"lldb-1403.0.17.67", Version(14, 0, 3), "14.0.3"},
        {"lldb-1205.0.1", Version(12, 0, 5), "12.0.5"},
        {"lldb-12.0", Version(0, 1, 2), "0.1.2"},
        {"lldb-1500", Version(0, 0, 0), "0.0"},
        {"lldb version 15.0.3git (https://example.org/llvm revision 1234)", Version(15, 0, 3),
         "15.0.3"},
        {"lldb version 12.0.0", Version(12, 0, 0), "12.0"},
        {"lldb version 15.0", Version(15, 0, 0), "15.0"},
        {"lldb version 15", Version(0, 0, 0), "0.0"},
        {" lldb version 15.0.3", Version(0, 0, 0), "0.0"},
        {"LLDB version 15.0.3", Version(0, 0, 0), "0.0"},
        {"", Version(0, 0, 0), "0.0"},
        // Number parts that are not numbers or do not fit an int.
        {"lldb-x.1", Version(0, 0, 0), "0.0"},
        {"lldb-.1", Version(0, 0, 0), "0.0"},
        {"lldb-99999999999.1", Version(0, 0, 0), "0.0"},
        {"lldb version 15.x", Version(0, 0, 0), "0.0"},
        {"lldb version x.1", Version(0, 0, 0), "0.0"},
        {"lldb version 15.0.", Version(0, 0, 0), "0.0"},
        {"lldb version 15.0.x", Version(0, 0, 0), "0.0"},
        {"lldb version 15.99999999999.1", Version(0, 0, 0), "0.0"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Version parsed = Version::parse(c.text);
        EXPECT_EQ(parsed, c.parsed);
        EXPECT_EQ(parsed.to_string(), c.shown);
    }
}

TEST(VersionTest, InvalidIsZeroAndShowsWithoutPatch) {
    EXPECT_EQ(Version::INVALID, Version(0, 0, 0));
    EXPECT_EQ(Version::INVALID.to_string(), "0.0");
    EXPECT_EQ(Version(1, 2, 0).to_string(), "1.2");
    EXPECT_EQ(Version(1, 2, 3).to_string(), "1.2.3");
}

TEST(VersionTest, EqualityComparesEveryField) {
    EXPECT_TRUE(Version(1, 2, 3) == Version(1, 2, 3));
    EXPECT_FALSE(Version(1, 2, 3) != Version(1, 2, 3));
    // Each value differs from 1.2.3 in one field, so a comparison that skipped a field would fail
    // here.
    for (const Version& other : {Version(9, 2, 3), Version(1, 9, 3), Version(1, 2, 9)}) {
        SCOPED_TRACE(other.to_string());
        EXPECT_FALSE(Version(1, 2, 3) == other);
        EXPECT_TRUE(Version(1, 2, 3) != other);
    }
}

TEST(VersionTest, SemverReadsFromTheStartOfTheText) {
    EXPECT_EQ(parse_semver("3.4"), Version(3, 4, 0));
    EXPECT_EQ(parse_semver("3.4.5-rc1"), Version(3, 4, 5));
    // Leading blanks and signs are accepted, so the minor part really becomes -4.
    EXPECT_EQ(parse_semver(" +3.-4.5"), Version(3, -4, 5));
    EXPECT_EQ(parse_semver("3"), Version::INVALID);
    EXPECT_EQ(parse_semver("a.4"), Version::INVALID);
}

TEST(VersionTest, LogStringStandsInForNull) {
    const char* text = "value";
    // Two char pointers are compared by address here, so the same pointer must come back, not a
    // copy.
    EXPECT_EQ(make_log_string(text), text);
    EXPECT_STREQ(make_log_string(nullptr), "NULL");
}

TEST(VersionTest, UnquotedStringRemovesOneEnclosingPair) {
    // A lone quote cannot open and close at once, so it stays.
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, ""},          {"", ""},       {"\"", "\""},   {"\"\"", ""},       {"\"x\"", "x"},
        {"\"\"x\"\"", "\"x\""}, {"\"x", "\"x"}, {"x\"", "x\""}, {"plain", "plain"},
    };
    for (const auto& [text, unquoted] : cases) {
        SCOPED_TRACE(text != nullptr ? text : "null");
        EXPECT_EQ(make_unquoted_string(text), unquoted);
    }
}

TEST(StringBuilderTest, ComposesStreamedValuesInDefaultFormat) {
    // Above the signed 32-bit maximum of 2147483647, so a detour through int would show.
    const unsigned int id = 4000000000u;
    const std::string text = StringBuilder() << "Frame " << 3 << " not found for thread " << id;
    EXPECT_EQ(text, "Frame 3 not found for thread 4000000000");
    EXPECT_EQ(StringBuilder().str(), "");
}

}  // namespace
}  // namespace vexlora
