// The process entry against the real binary: command line, exit statuses, the greeting, the ways
// a session ends and requests answered through the whole road.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestIdeClient.h"

namespace vexlora {
namespace {

// This machine's LLDB reports "lldb version 15.0.6".
constexpr char kLldbVersionText[] = "lldb version 15.0.6";
// The version number cut out of kLldbVersionText. Tests expect the number and the full text side
// by side, so the two constants have to change together when the machine's LLDB changes.
constexpr char kParsedVersion[] = "15.0.6";

// The iterator constructor used here throws when the log directory does not exist, so a server
// that never created it fails the calling test instead of yielding an empty list. The order of
// names is unspecified.
std::vector<std::string> LogFileNames(const TestIdeClient& client) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(client.temp_dir() + "/log"))
        names.push_back(entry.path().filename().string());
    return names;
}

// glog's log lines begin with the severity letter and the date, e.g. "E20261221 ...".
int CountLogLines(const std::string& log, char severity) {
    std::istringstream lines(log);
    int count = 0;
    // The digit after the letter keeps ordinary text out of the count: "E2026..." counts as an
    // error line, "Error: ..." does not. The size check comes first because line[1] is read, and
    // the cast is needed because isdigit is undefined for negative char values.
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 1 && line[0] == severity &&
            std::isdigit(static_cast<unsigned char>(line[1])))
            ++count;
    return count;
}

TEST(StartupTest, WithoutArgumentPrintsTheUsageAndEndsWith255) {
    TestIdeClient client;
    client.StartServerWithArgs({});
    EXPECT_EQ(client.WaitForExit(), 255);
    EXPECT_EQ(client.ServerStderr(), "Usage: <portnum> | <--version>\n");
    EXPECT_EQ(client.ServerStdout(), "");
}

TEST(StartupTest, VersionPrintsTheParsedAndTheOriginalVersionWithoutConnecting) {
    TestIdeClient client;
    client.StartServerWithArgs({"--version"});
    EXPECT_EQ(client.WaitForExit(), 0);
    EXPECT_EQ(client.ServerStdout(), std::string(kParsedVersion) + " " + kLldbVersionText + "\n");
    EXPECT_FALSE(client.ConnectionAttempted());
}

TEST(StartupTest, FailedConnectionEndsWith13AfterOneErrorLine) {
    // Declared outside the loop so that it outlives every server started below; the first case
    // relies on nobody listening on this port.
    const ReservedPort unused;
    const struct {
        const char* name;
        std::string port_argument;
    } cases[] = {
        {"nothing listens on the port", std::to_string(unused.port())},
        {"an argument without digits is port 0", "not-a-port"},
        {"--debug alone is a port argument, not the countdown", "--debug"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        TestIdeClient client;
        client.StartServerWithArgs({test_case.port_argument});
        EXPECT_EQ(client.WaitForExit(), 13);
        EXPECT_EQ(client.ServerStdout(), "");
        // Exactly one line: a failure that went unlogged would give 0, and one reported at two
        // levels of the program would give 2.
        EXPECT_EQ(CountLogLines(client.ServerLog(), 'E'), 1);
        // Every message lands in the INFO log: no WARNING, ERROR or FATAL file is written.
        for (const auto& name : LogFileNames(client)) {
            // glog writes the severity into the name of each log file, so searching the names is
            // enough to tell which files were opened.
            EXPECT_EQ(name.find("WARNING"), std::string::npos) << name;
            EXPECT_EQ(name.find("ERROR"), std::string::npos) << name;
            EXPECT_EQ(name.find("FATAL"), std::string::npos) << name;
        }
    }
}

TEST(StartupTest, FirstFrameIsTheGreetingWithTheLldbVersion) {
    TestIdeClient client;
    const Initialized_Message greeting = client.StartSession();
    EXPECT_EQ(greeting.version_string(), kParsedVersion);
    EXPECT_EQ(greeting.version_string_original(), kLldbVersionText);
    EXPECT_EQ(greeting.capabilities(), 0u);
    ASSERT_EQ(client.Frames().size(), 1u);
}

TEST(StartupTest, SessionEndsWith0AndNothingMoreSent) {
    CompositeRequest lacking_required_field;
    // Calling the mutable accessor makes the submessage present while its fields stay unset.
    // SerializePartialToString is used because it skips the check for required fields that
    // SerializeToString makes.
    lacking_required_field.mutable_values_filtering_policy();
    std::string lacking_required_payload;
    lacking_required_field.SerializePartialToString(&lacking_required_payload);

    const struct {
        const char* name;
        std::function<void(TestIdeClient&)> end;
    } cases[] = {
        {"exit request", [](TestIdeClient& client) { ASSERT_TRUE(client.SendExit()); }},
        {"the IDE closes the connection", [](TestIdeClient& client) { client.CloseConnection(); }},
        // Field 1 announces 127 bytes of a message that has none.
        {"a frame that does not parse",
         [](TestIdeClient& client) { ASSERT_TRUE(client.SendFrame("\x0a\x7f")); }},
        {"a request that lacks a required field",
         [&](TestIdeClient& client) { ASSERT_TRUE(client.SendFrame(lacking_required_payload)); }},
    };
    // The ASSERT macros inside the end functions return only from the lambda, which is why these
    // return void. After such a failure the loop body still runs on to the exit checks.
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        TestIdeClient client;
        client.StartSession();
        test_case.end(client);
        // The order matters: the frames are counted only after the process has ended and the
        // connection is down, so a late frame sent during shutdown would still be seen as a second
        // one.
        EXPECT_EQ(client.WaitForExit(), 0);
        client.WaitForDisconnect();
        EXPECT_EQ(client.Frames().size(), 1u) << "only the greeting";
    }
}

TEST(StartupTest, RequestsAreAnsweredInTheirOwnFields) {
    TestIdeClient client;
    client.StartSession();

    CompositeRequest filtering;
    filtering.mutable_values_filtering_policy()->set_filter_enabled(1);
    EXPECT_TRUE(client.Request(filtering).values_filtering_policy().common_response().is_valid());

    CompositeRequest cancel;
    cancel.mutable_cancel_symbols_download()->set_details("");
    EXPECT_TRUE(client.Request(cancel).cancel_symbols_download().common_response().is_valid());

    CompositeRequest missing_target;
    missing_target.mutable_create_target()->set_exe_path(client.temp_dir() + "/no-such-program");
    const CommonResponse refused = client.Request(missing_target).create_target().common_response();
    EXPECT_FALSE(refused.is_valid());
    EXPECT_FALSE(refused.error_message().empty());

    CompositeRequest create;
    create.mutable_create_target()->set_exe_path(FixturePath("hello"));
    const CommonResponse created = client.Request(create).create_target().common_response();
    EXPECT_TRUE(created.is_valid()) << created.error_message();
    // Success is checked as an absent message, which is stricter than an empty one.
    EXPECT_FALSE(created.has_error_message());

    const auto frames = client.Frames();
    // The greeting plus four answers. Frame 0 is the greeting, so the answer to request n is at
    // index n, and the refused and the successful target creation both come back in the
    // create_target field.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_TRUE(frames[1].has_values_filtering_policy());
    EXPECT_TRUE(frames[2].has_cancel_symbols_download());
    EXPECT_TRUE(frames[3].has_create_target());
    EXPECT_TRUE(frames[4].has_create_target());

    ASSERT_TRUE(client.SendExit());
    EXPECT_EQ(client.WaitForExit(), 0);
}

// Takes eleven seconds: labelled "slow" besides "e2e".
TEST(StartupSlowTest, DebugCountdownPrecedesTheVersionLine) {
    TestIdeClient client;
    client.StartServerWithArgs({"--version", "--debug"});
    EXPECT_EQ(client.WaitForExit(), 0);
    std::string expected;
    // Counts from 10 down to 0 inclusive, which makes eleven lines. The version line must follow
    // the last of them, since the whole output is compared as one string.
    for (int seconds_left = 10; seconds_left >= 0; --seconds_left)
        expected += "[DEBUG MODE] Palindor is waiting for debugger attach (" +
                    std::to_string(seconds_left) + " s left)\n";
    expected += std::string(kParsedVersion) + " " + kLldbVersionText + "\n";
    EXPECT_EQ(client.ServerStdout(), expected);
}

}  // namespace
}  // namespace vexlora
