/*
 * Takes real LLDB sessions through creation, Initialize, ReleasePrograms, Terminate and
 * destruction, in full or with steps left out or repeated, and watches what comes out through a
 * mock delegate and a listener on LLDB's own events. The later tests check how
 * prepare_lldb_environment fills in two environment variables. Both halves work on state that
 * belongs to the whole process, so sessions must be gone and variables restored before the next
 * test begins.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lldb/API/LLDB.h>

#include "session/DebugSession.h"
#include "session/LLDBEnvironment.h"

namespace vexlora {
namespace {

using ::testing::StrEq;
using ::testing::StrictMock;

// The wrapper sets how strict a test is: under StrictMock an unexpected message fails it, under
// NiceMock messages are ignored.
class MockDelegate : public DebugSessionDelegate {
public:
    MOCK_METHOD(void, SendInitialized, (const char*, unsigned long long), (override));
    MOCK_METHOD(void, SendProcessRunning, (), (override));
    MOCK_METHOD(void, SendProcessInterrupted, (const LLDBThread&, const LLDBFrame&), (override));
    MOCK_METHOD(void, SendExited, (int, const char*), (override));
    MOCK_METHOD(void, SendModulesLoaded, (const std::vector<std::string>&), (override));
    MOCK_METHOD(void, SendModulesUnloaded, (const std::vector<std::string>&), (override));
    MOCK_METHOD(void, SendBreakpointAdded,
                (const LLDBBreakpoint&, const std::vector<LLDBBreakpointLocation>&), (override));
    MOCK_METHOD(void, SendBreakpointRemoved, (int), (override));
    MOCK_METHOD(void, SendBreakpointChanged,
                (BreakpointChangedEventType, const LLDBBreakpoint&,
                 const std::vector<LLDBBreakpointLocation>&),
                (override));
    MOCK_METHOD(void, SendBreakpointLocationsAdded,
                (int, const std::vector<LLDBBreakpointLocation>&), (override));
    MOCK_METHOD(void, SendBreakpointLocationsRemoved, (int, const std::vector<int>&), (override));
    MOCK_METHOD(void, SendBreakpointLocationsResolved,
                (int, const std::vector<LLDBBreakpointLocation>&), (override));
    MOCK_METHOD(void, SendReadyForCommands, (bool), (override));
    MOCK_METHOD(void, SendChangePrompt, (const std::string&), (override));
    MOCK_METHOD(void, SendCommandsInterpreterMessage, (const std::string&), (override));
    MOCK_METHOD(void, SendProcessOutput, (const char*, unsigned long, OutputType), (override));
    MOCK_METHOD(void, SendFrameChanged, (const LLDBThread&, const LLDBFrame&), (override));
    MOCK_METHOD(void, SendSymbolsDownloadStarted, (const std::string&, const std::string&),
                (override));
    MOCK_METHOD(void, SendSymbolsDownloadProgress, (int), (override));
    MOCK_METHOD(void, SendSymbolsDownloadFinished, (), (override));
};

// Counts the quit-command events of a debugger's command interpreter, which Terminate uses to
// wake the listening loop.
class QuitEventCounter {
public:
    // Counts start here, so the counter has to exist before the Terminate it observes. It has its
    // own listener, and therefore takes no events away from the session's loop.
    explicit QuitEventCounter(lldb::SBDebugger debugger) : listener("test.QuitEventCounter") {
        listener.StartListeningForEvents(
            debugger.GetCommandInterpreter().GetBroadcaster(),
            lldb::SBCommandInterpreter::eBroadcastBitQuitCommandReceived);
    }

    int Drain() {
        int count = 0;
        lldb::SBEvent event;
        // GetNextEvent does not wait, so only events already queued are counted. It also removes
        // them, which makes a second Drain report just what came after the first.
        while (listener.GetNextEvent(event)) {
            ++count;
        }
        return count;
    }

private:
    lldb::SBListener listener;
};

// The debugger a session has created: the only live one in this process, since every ended
// session takes LLDB down with it. LLDB numbers debuggers from 1 upwards.
lldb::SBDebugger find_live_debugger() {
    // Numbers of debuggers that are gone give an invalid object and are passed over. The bound
    // ends the search when none is alive.
    for (int id = 1; id <= 1000; ++id) {
        lldb::SBDebugger debugger = lldb::SBDebugger::FindDebuggerWithID(id);
        if (debugger.IsValid()) {
            return debugger;
        }
    }
    return lldb::SBDebugger();
}

TEST(DebugSessionLifecycleTest, SessionNeverInitialisedIsDestroyedCleanly) {
    auto session = createDebugSessionLLDB();
    // The text is asked for before any Initialize and must not be null, because a std::string is
    // built from it.
    const std::string version = session->GetDebuggerVersionString();
    EXPECT_THAT(version, ::testing::StartsWith("lldb"));
    session.reset();
}

TEST(DebugSessionLifecycleTest, InitializeWithoutDelegateFailsAndCreatesNoDebugger) {
    auto session = createDebugSessionLLDB();
    EXPECT_EQ(session->Initialize(nullptr), 18);
    // A refused Initialize must leave nothing behind, and the Terminate that follows has to cope
    // with a session that has no debugger.
    EXPECT_FALSE(find_live_debugger().IsValid());
    session->Terminate();
}

TEST(DebugSessionLifecycleTest, InitializeGreetsWithLLDBVersionBeforeAnythingElse) {
    StrictMock<MockDelegate> delegate;
    auto session = createDebugSessionLLDB();
    // StrEq compares the text; a bare const char* would be matched by its address.
    EXPECT_CALL(delegate, SendInitialized(StrEq(session->GetDebuggerVersionString()), 0u));
    // The greeting has to arrive before Initialize returns, because the expectation is verified
    // and cleared right after. From then on the strict mock fails on any message, including one
    // sent during destruction.
    EXPECT_EQ(session->Initialize(&delegate), 0);
    ::testing::Mock::VerifyAndClearExpectations(&delegate);
    // Terminate sends nothing, and nothing reaches the delegate afterwards.
    session->Terminate();
    session.reset();
}

TEST(DebugSessionLifecycleTest, OnlyTheFirstTerminateActs) {
    StrictMock<MockDelegate> delegate;
    EXPECT_CALL(delegate, SendInitialized);
    auto session = createDebugSessionLLDB();
    ASSERT_EQ(session->Initialize(&delegate), 0);
    lldb::SBDebugger debugger = find_live_debugger();
    ASSERT_TRUE(debugger.IsValid());
    QuitEventCounter quitEvents(debugger);
    // The counter holds no debugger, only a listener, so this is the last handle of the test's
    // own.
    debugger.Clear();  // the session alone keeps its debugger alive

    session->Terminate();
    EXPECT_EQ(quitEvents.Drain(), 1);
    session->Terminate();
    EXPECT_EQ(quitEvents.Drain(), 0);
    session.reset();
    // The destructor must not send a second quit event after an explicit Terminate.
    EXPECT_EQ(quitEvents.Drain(), 0);
}

// The end of a session releases its programs once, early, from any state: also with none to
// release, with no debugger, and when asked again; the destructor then ends cleanly.
TEST(DebugSessionLifecycleTest, ReleasingProgramsWorksFromEveryStateAndOnlyOnce) {
    for (const bool initialised : {false, true}) {
        SCOPED_TRACE(initialised ? "initialised" : "never initialised");
        ::testing::NiceMock<MockDelegate> delegate;
        // Declared after the delegate, so that the session is destroyed first even if the ASSERT
        // below leaves the test early.
        auto session = createDebugSessionLLDB();
        if (initialised) {
            ASSERT_EQ(session->Initialize(&delegate), 0);
        }
        session->ReleasePrograms();
        session->ReleasePrograms();
        session->Terminate();
        session.reset();
    }
}

// Restores one environment variable when the test ends.
class ScopedEnvironmentVariable {
public:
    // Only the pointer to the name is kept, so it must outlive the object, as a literal does. The
    // value is copied, since a later setenv may invalidate what getenv returned.
    explicit ScopedEnvironmentVariable(const char* name) : name(name) {
        const char* value = std::getenv(name);
        wasSet = value != nullptr;
        if (wasSet) {
            saved = value;
        }
    }
    ~ScopedEnvironmentVariable() {
        // An empty variable and an unset one are different states: the first is restored as empty,
        // the second is removed again.
        if (wasSet) {
            setenv(name, saved.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    void Set(const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    std::string Get() const {
        const char* value = std::getenv(name);
        // The marker keeps a null pointer out of std::string and shows an unset variable apart
        // from an empty one.
        return value ? value : "<unset>";
    }

private:
    const char* name;
    bool wasSet;
    std::string saved;
};

// What the variable holds once the environment is prepared from an unset state.
std::string prepared_default(ScopedEnvironmentVariable& variable) {
    variable.Set(nullptr);
    prepare_lldb_environment();
    return variable.Get();
}

TEST(LLDBEnvironmentTest, NamesThisMachinesDebugServerOnlyWhenTheUserHasNot) {
    ScopedEnvironmentVariable serverPath("LLDB_DEBUGSERVER_PATH");
    // The expected default is taken from the function itself, as it depends on the machine; the
    // access check then shows that it names something executable. Had the variable stayed unset,
    // the marker text would fail that check.
    const std::string lldbServer = prepared_default(serverPath);
    EXPECT_EQ(access(lldbServer.c_str(), X_OK), 0) << lldbServer;

    // An empty value counts as not given and is replaced, while a path of the user's is kept as it
    // is, whether or not it exists.
    const struct {
        const char* given;
        std::string expected;
    } cases[] = {
        {"", lldbServer},
        {"/opt/own/lldb-server", "/opt/own/lldb-server"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.given);
        serverPath.Set(testCase.given);
        prepare_lldb_environment();
        EXPECT_EQ(serverPath.Get(), testCase.expected);
    }
}

TEST(LLDBEnvironmentTest, AppendsLLDBsPythonPackageBehindTheUsersEntries) {
    ScopedEnvironmentVariable pythonPath("PYTHONPATH");
    const std::string lldbPython = prepared_default(pythonPath);
    EXPECT_EQ(access((lldbPython + "/lldb/__init__.py").c_str(), R_OK), 0) << lldbPython;

    const std::string inMiddle = "/a:" + lldbPython + ":/b";
    // This entry contains the package path as a prefix but is a different directory. If the
    // package path were /p, "/p/lldb" must become "/p/lldb:/p"; a plain substring search would
    // wrongly take it as present.
    const std::string prefixOnly = lldbPython + "/lldb";
    const struct {
        std::string given;
        std::string expected;
    } cases[] = {
        {"", lldbPython},
        {"/home/me/py", "/home/me/py:" + lldbPython},
        {"/a:/b", "/a:/b:" + lldbPython},
        {lldbPython, lldbPython},
        {inMiddle, inMiddle},
        {prefixOnly, prefixOnly + ":" + lldbPython},
    };
    // Entries are separated by colons: an empty value gains no leading colon, and a path already
    // listed, alone or between others, is not added twice.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.given);
        pythonPath.Set(testCase.given.c_str());
        prepare_lldb_environment();
        EXPECT_EQ(pythonPath.Get(), testCase.expected);
    }
}

}  // namespace
}  // namespace vexlora
