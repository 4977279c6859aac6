/*
 * Builds a CommandLineProxy from a parsed CommandLine message and checks the two null-terminated C
 * string arrays it hands out, once with filled lists and once with empty ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLineProxy.h"
#include "FrontendTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// Stops at the null entry, so the array must have one. Copying the entries into std::string makes
// the tests compare text instead of pointers.
template <typename Entry>
Strings untilNull(Entry* entries) {
    Strings texts;
    for (; *entries != nullptr; ++entries) texts.emplace_back(*entries);
    return texts;
}

TEST(CommandLineProxyTest, BuildsArgumentsAndEnvironmentInOrder) {
    const auto commandLine = vexlora::fromText<CommandLine>(R"pb(
        exe_path: "/bin/prog"
        working_dir: "/w"
        param: "--flag"
        param: ""
        param: "two words"
        env { name: "PATH" value: "/bin:/usr/bin" }
        env { name: "EMPTY" value: "" }
        env { name: "EQ" value: "a=b" })pb");
    CommandLineProxy proxy(commandLine);

    // The executable is the target's, so exe_path is not an argument.
    EXPECT_EQ(untilNull(proxy.arguments()), (Strings{"--flag", "", "two words"}));
    // The first = ends the name and later ones belong to the value, so EQ with the value a=b
    // becomes EQ=a=b.
    EXPECT_EQ(untilNull(proxy.environment()), (Strings{"PATH=/bin:/usr/bin", "EMPTY=", "EQ=a=b"}));
    // Arguments are not copied: they point into the message.
    EXPECT_EQ(proxy.arguments()[0], commandLine.param(0).c_str());
}

TEST(CommandLineProxyTest, EmptyListsHoldOnlyTheTerminatingNull) {
    const auto commandLine = vexlora::fromText<CommandLine>(R"pb(exe_path: "" working_dir: "")pb");
    CommandLineProxy proxy(commandLine);
    EXPECT_EQ(proxy.arguments()[0], nullptr);
    EXPECT_EQ(proxy.environment()[0], nullptr);
}

}  // namespace
