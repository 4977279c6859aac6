/*
 * Puts a Google Mock object in the place of a debug session, so that code written against
 * DebugSessionInterface can run with no debugger behind it. A call that matches no expectation
 * falls back to the default action: it gives zero, false or null and leaves the reference
 * parameters as the caller passed them. The frames fuzzer relies on this, wrapping one instance in
 * NiceMock for all its runs so that unexpected calls also print no warnings. Tests that need
 * answers must set them through ON_CALL or EXPECT_CALL before the code under test starts calling.
 */
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "DebugSessionInterface.h"

namespace vexlora {

// The override in every declaration makes a signature that differs from the interface's a compile
// error rather than a new, never called method. MOCK_METHOD splits its arguments at commas, so a
// parameter type that contains one, such as std::map<int, int>, needs its own parentheses.
class MockDebugSession : public DebugSessionInterface {
public:
    // The default answer is a null pointer, not an empty string, so code that builds a std::string
    // from it needs an action that returns text.
    MOCK_METHOD(const char*, GetDebuggerVersionString, (), (override));
    // The default of 0 is also what the lifecycle tests expect from a real session that starts
    // well. The delegate gets no call unless an action makes one, for which SaveArg<0> can keep
    // the pointer.
    MOCK_METHOD(int, Initialize, (DebugSessionDelegate * delegate), (override));
    MOCK_METHOD(void, Terminate, (), (override));
    MOCK_METHOD(void, SetValuesFilteringEnabled, (bool enabled), (override));
    MOCK_METHOD(bool, CreateTarget,
                (const std::string& exe_path, const std::string& arch, const std::string& platform,
                 const std::string& platform_sdk_root, const std::string& remote_exe_path,
                 std::string& error),
                (override));
    MOCK_METHOD(bool, ConnectPlatform,
                (const std::string& platform, const std::string& url, std::string& error),
                (override));
    MOCK_METHOD(bool, ConnectProcess,
                (const std::string& url, const std::string& plugin, std::string& error),
                (override));
    // argv and envp are plain pointers, so an equality matcher compares addresses and not the
    // strings behind them; checking the arguments takes a custom matcher or an action. Results are
    // set by position counted from 0: error is SetArgReferee<4> and pid SetArgReferee<5>.
    MOCK_METHOD(bool, Launch,
                (const char** argv, const char** envp, const char* working_dir,
                 bool use_external_console, std::string& error, unsigned long long& pid,
                 const char* stdin_path, const char* stdout_path, const char* stderr_path),
                (override));
    MOCK_METHOD(bool, RemoteLaunch,
                (const char** argv, const char** envp, const char* working_dir,
                 const std::string& fd_passing_socket, std::string& error, unsigned long long& pid),
                (override));
    MOCK_METHOD(bool, Attach, (unsigned long long pid, std::string& error), (override));
    MOCK_METHOD(bool, RemoteAttach,
                (unsigned long long pid, const std::string& fd_passing_socket, std::string& error),
                (override));
    MOCK_METHOD(bool, AttachByName,
                (const std::string& name, bool wait_for_launch, std::string& error), (override));
    MOCK_METHOD(bool, Detach, (std::string & error), (override));
    MOCK_METHOD(bool, Kill, (std::string & error), (override));
    MOCK_METHOD(bool, DispatchInput,
                (const std::string& input, DispatchTarget target, std::string& error), (override));
    MOCK_METHOD(bool, Continue, (std::string & error), (override));
    MOCK_METHOD(bool, Suspend, (std::string & error), (override));
    // In the stepping and jumping methods error comes first, so an action sets it with
    // SetArgReferee<0>; in Attach or RemoveBreakpoint, where it comes last, the index is 1.
    MOCK_METHOD(bool, StepInto, (std::string & error, unsigned int thread_id), (override));
    MOCK_METHOD(bool, StepOver, (std::string & error, unsigned int thread_id), (override));
    MOCK_METHOD(bool, StepOut, (std::string & error, unsigned int thread_id), (override));
    MOCK_METHOD(bool, StepScripted,
                (std::string & error, unsigned int thread_id, const std::string& step_class_name),
                (override));
    MOCK_METHOD(bool, JumpToLine,
                (std::string & error, unsigned int thread_id, const std::string& file, int line,
                 bool can_leave_function, LLDBFrame& frame),
                (override));
    MOCK_METHOD(bool, JumpToAddress,
                (std::string & error, unsigned int thread_id, unsigned long long address,
                 bool can_leave_function, LLDBFrame& frame),
                (override));
    MOCK_METHOD(bool, GetThreads, (std::vector<LLDBThread> & threads, std::string& error),
                (override));
    // There are three results besides the returned bool: has_more at index 4, frames at 5 and
    // error at 6. An action that returns true but sets only the frames leaves has_more at the
    // caller's earlier value.
    MOCK_METHOD(bool, GetFrames,
                (unsigned int thread_id, unsigned int from_index, unsigned int count,
                 bool until_valid_line_entry, bool& has_more, std::vector<LLDBFrame>& frames,
                 std::string& error),
                (override));
    // The overload for an address is the only one with six parameters, so six wildcards are enough
    // to select it. The bare form EXPECT_CALL(session, AddBreakpoint) cannot be used, since the
    // name is overloaded.
    MOCK_METHOD(bool, AddBreakpoint,
                (LLDBBreakpoint & breakpoint, std::vector<LLDBBreakpointLocation>& locations,
                 unsigned long long address, const std::string& condition, unsigned int thread_id,
                 std::string& error),
                (override));
    // This overload and the next both take eight parameters and differ in type only at the fourth
    // and fifth: int and bool here, bool and const char* there. Eight wildcards are therefore
    // ambiguous; a typed matcher such as An<const char*>() in fifth place selects the symbol
    // overload.
    MOCK_METHOD(bool, AddBreakpoint,
                (LLDBBreakpoint & breakpoint, std::vector<LLDBBreakpointLocation>& locations,
                 const std::string& file, int line, bool ignore_source_hash,
                 const std::string& condition, unsigned int thread_id, std::string& error),
                (override));
    MOCK_METHOD(bool, AddBreakpoint,
                (LLDBBreakpoint & breakpoint, std::vector<LLDBBreakpointLocation>& locations,
                 const std::string& symbol_pattern, bool regexp, const char* module_name,
                 const std::string& condition, unsigned int thread_id, std::string& error),
                (override));
    MOCK_METHOD(bool, RemoveBreakpoint, (int id, std::string& error), (override));
    // The returned bool and has_value are separate answers, so an action that returns true should
    // also set has_value, at index 4, and the value at index 5 if there is one.
    MOCK_METHOD(bool, EvaluateExpression,
                (const std::string& expression, unsigned int thread_id, unsigned int frame_index,
                 Language language, bool& has_value, LLDBValue& value, std::string& error),
                (override));
    MOCK_METHOD(unsigned long long, GetValueAddress, (int value_id, std::string& error),
                (override));
    MOCK_METHOD(bool, GetValueData,
                (int value_id, int max_description_length, LLDBValueData& data, std::string& error),
                (override));
    // The description is handed out as a pointer, so the text an action assigns to it must outlive
    // the call: a string literal does, a local std::string does not.
    MOCK_METHOD(bool, GetValueDescription,
                (int value_id, int max_length, const char*& description, std::string& error),
                (override));
    // With no error parameter, the default of 0 cannot be told apart from a value that has no
    // children.
    MOCK_METHOD(size_t, GetChildrenCount, (int value_id), (override));
    MOCK_METHOD(bool, GetValueChildren,
                (int value_id, int offset, int count, std::vector<LLDBValue>& values,
                 std::string& error),
                (override));
    MOCK_METHOD(bool, GetArraySlice,
                (int value_id, int offset, int count, std::vector<LLDBValue>& values,
                 std::string& error),
                (override));
    MOCK_METHOD(int, AddWatchpoint,
                (int value_id, bool resolve_location, bool read, bool write,
                 const std::string& condition, std::string& error),
                (override));
    MOCK_METHOD(bool, RemoveWatchpoint, (int id, std::string& error), (override));
    MOCK_METHOD(bool, GetVars,
                (std::vector<LLDBValue> & values, std::string& error, unsigned int thread_id,
                 unsigned int frame_index, bool statics, bool globals),
                (override));
    // error_text stands before output_text and both are strings, so swapping indexes 3 and 4 in an
    // action compiles and goes unnoticed.
    MOCK_METHOD(bool, HandleConsoleCommand,
                (unsigned int thread_id, unsigned int frame_index, const std::string& command,
                 std::string& error_text, std::string& output_text),
                (override));
    // cursor_pos is signed, so an action that indexes command with it must first deal with
    // negative values.
    MOCK_METHOD(bool, HandleCompletion,
                (const std::string& command, int cursor_pos, std::vector<std::string>& completions),
                (override));
    MOCK_METHOD(bool, HandleSignal,
                (const std::string& signal, bool stop, bool pass, bool notify, std::string& error),
                (override));
    MOCK_METHOD(bool, ExecuteShellCommand,
                (const std::string& command, const std::string& working_dir, int timeout_secs,
                 std::string& output, int& status, int& signal, std::string& error),
                (override));
    MOCK_METHOD(bool, Disassemble,
                (unsigned long long start, unsigned long long end, std::string& error,
                 std::vector<LLDBInstruction>& instructions),
                (override));
    MOCK_METHOD(bool, DisassembleUntilPivot,
                (unsigned long long start, unsigned long long pivot_address,
                 unsigned int pivot_instruction_size, std::string& error,
                 std::vector<LLDBInstruction>& instructions),
                (override));
    MOCK_METHOD(bool, GetModules, (std::vector<LLDBModule> & modules), (override));
    MOCK_METHOD(bool, DumpMemory,
                (unsigned long long start, unsigned long long end, std::vector<unsigned char>& data,
                 std::string& error),
                (override));
    MOCK_METHOD(bool, GetSymbolContext, (unsigned long long address, LLDBContextInfo& info),
                (override));
    MOCK_METHOD(bool, LoadCore, (const std::string& core_path, std::string& error), (override));
    MOCK_METHOD(bool, CancelSymbolsDownload, (const std::string& details, std::string& error),
                (override));
    MOCK_METHOD(void, InterruptOperation, (), (override));
    MOCK_METHOD(void, ReleasePrograms, (), (override));
};

}  // namespace vexlora
