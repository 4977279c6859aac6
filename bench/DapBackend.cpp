/*
 * Turns each benchmark operation into requests to an lldb-vscode process and blocks until the
 * replies are in. All messages are read through ReadUntil, which passes events to Note before the
 * caller's test runs; the stop and exit counters, thread id and output count kept there are what
 * ResumeAndWait and the views build on. A stop drops the cached top frame, which is fetched again
 * on demand. LaunchToStop has to precede steps and views, and SelectLocal has to precede
 * ChildrenWithValues; failures are thrown.
 */
#include "DapBackend.h"

#include <stdexcept>

namespace bench {
namespace {

using nlohmann::json;

// Being noreturn, it can end functions such as Locals and SelectLocal in place of a return value.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("lldb-vscode: " + what);
}

// The time the adapter gets to exit by itself after answering the disconnect, before it is killed.
constexpr int kAdapterGraceMs = 3000;

// Absent fields fall back to values that do not match: the client numbers its requests from 1, so
// 0 belongs to none.
bool IsResponseTo(const json& message, int sequence) {
    return message.value("type", "") == "response" && message.value("request_seq", 0) == sequence;
}

// A response without a success field counts as failed.
void Check(const json& response) {
    if (!response.value("success", false))
        Fail(response.value("command", "") + " failed: " + response.value("message", ""));
}

}  // namespace

DapBackend::DapBackend(const std::string& adapter, const std::string& python_path,
                       const std::string& python_home, const std::string& program,
                       const std::string& source)
    : adapter_(adapter), program_(program), source_(source) {
    // Without LLDB's Python package the libstdc++ formatters are missing and containers show
    // no elements; a python3 of another prefix first on PATH would be taken for the home.
    environment_.emplace_back("PYTHONPATH", python_path);
    // With an empty home, a PYTHONHOME already in the benchmark's environment is passed on
    // unchanged.
    if (!python_home.empty()) environment_.emplace_back("PYTHONHOME", python_home);
    StartAdapter();
}

DapBackend::~DapBackend() {
    try {
        EndAdapter();
    } catch (const std::exception&) {
        // The client's destructor kills the adapter.
    }
}

void DapBackend::StartAdapter() {
    client_ = std::make_unique<DapClient>(adapter_, environment_);
    Ask("initialize", {{"clientID", "palindor-bench"},
                       {"adapterID", "lldb"},
                       {"linesStartAt1", true},
                       {"columnsStartAt1", true},
                       {"pathFormat", "path"}});
}

void DapBackend::EndAdapter() {
    // Empty when an earlier end was not followed by a successful start, in which case the
    // destructor has nothing to end.
    if (!client_) return;
    Ask("disconnect", {{"terminateDebuggee", true}});
    client_->WaitForExit(kAdapterGraceMs);
    client_.reset();
    launched_ = false;
}

json DapBackend::Ask(const std::string& command, const json& arguments) {
    const int sequence = client_->Send(command, arguments);
    json body;
    ReadUntil([&](json& message) {
        if (!IsResponseTo(message, sequence)) return false;
        Check(message);
        // Indexing a response that has no body yields null instead of throwing, so such requests
        // return null.
        body = std::move(message["body"]);
        return true;
    });
    return body;
}

void DapBackend::ReadUntil(const std::function<bool(json&)>& done) {
    while (true) {
        json message = client_->Receive();
        // Noted first because `done` may test the counters this event changes, and may move the
        // message away.
        if (message.value("type", "") == "event") Note(message);
        if (done(message)) return;
    }
}

void DapBackend::Note(const json& event) {
    const std::string name = event.value("event", "");
    if (name == "stopped") {
        ++stops_;
        thread_id_ = event.at("body").value("threadId", int64_t{0});
        // Frame ids are valid only while the process stays stopped, so the cached one must not
        // outlive a stop.
        top_frame_.reset();
    } else if (name == "exited") {
        ++exits_;
    } else if (name == "output" && event.at("body").value("category", "") == "stdout") {
        // Counts bytes of the decoded text: an output of "ab\n" adds 3, although its newline is
        // escaped in the JSON.
        output_bytes_ += event.at("body").at("output").get_ref<const std::string&>().size();
    }
}

void DapBackend::LaunchToStop(const std::string& scene, int line) {
    // A second launch without a Kill in between needs a new adapter; after a Kill the flag is
    // false and the adapter already started is used.
    if (launched_) {
        EndAdapter();
        StartAdapter();
    }
    launched_ = true;
    const int launch =
        client_->Send("launch", {{"program", program_},
                                 {"args", {scene}},
                                 {"cwd", program_.substr(0, program_.find_last_of('/'))}});
    // The launch response and the initialized event may come in either order, so both are tracked
    // and the wait ends with the later one.
    bool answered = false;
    bool initialized = false;
    ReadUntil([&](json& message) {
        if (IsResponseTo(message, launch)) {
            Check(message);
            answered = true;
        }
        initialized = initialized || message.value("event", "") == "initialized";
        return answered && initialized;
    });
    Ask("setBreakpoints", {{"source", {{"path", source_}}}, {"breakpoints", {{{"line", line}}}}});
    ResumeAndWait("configurationDone", false);
}

void DapBackend::Kill() {
    EndAdapter();
    // The next session's adapter is ready before its launch is timed, as palindor is.
    StartAdapter();
}

void DapBackend::ResumeAndWait(const std::string& command, bool to_exit) {
    // Taken before the request is sent, so a stopped event that overtakes the response still
    // counts. With 3 stops so far, the event makes it 4, and the response then ends the wait.
    const uint64_t stops = stops_;
    const uint64_t exits = exits_;
    const int sequence =
        client_->Send(command, command == "configurationDone" ? json(nullptr) : Thread());
    bool answered = false;
    ReadUntil([&](json& message) {
        if (IsResponseTo(message, sequence)) {
            Check(message);
            answered = true;
        }
        // Fails at once, as no stop can follow an exit. In the other direction a stop does not end
        // a wait for the exit, so no breakpoint may lie ahead then.
        if (exits_ != exits && !to_exit) Fail("the process exited");
        return answered && (to_exit ? exits_ != exits : stops_ != stops);
    });
}

void DapBackend::StepOver() { ResumeAndWait("next", false); }

void DapBackend::StepInto() { ResumeAndWait("stepIn", false); }

void DapBackend::StepOut() { ResumeAndWait("stepOut", false); }

void DapBackend::ContinueToStop() { ResumeAndWait("continue", false); }

uint64_t DapBackend::ContinueToExitCountingOutput() {
    // Output noted during earlier steps must not be part of the count.
    output_bytes_ = 0;
    ResumeAndWait("continue", true);
    return output_bytes_;
}

int64_t DapBackend::TopFrameId() {
    if (!top_frame_) Frames(1);
    // Frames either sets the id or throws, so it is present here.
    return *top_frame_;
}

int DapBackend::StopLine() {
    TopFrameId();
    return top_line_;
}

int DapBackend::Frames(int count) {
    const json body =
        Ask("stackTrace", {{"threadId", thread_id_}, {"startFrame", 0}, {"levels", count}});
    const json& frames = body.at("stackFrames");
    if (frames.empty()) Fail("no frames");
    // Any listing refreshes the cached frame and line, so a following StopLine or Locals sends no
    // stackTrace of its own.
    top_frame_ = frames[0].at("id").get<int64_t>();
    top_line_ = frames[0].value("line", 0);
    return static_cast<int>(frames.size());
}

json DapBackend::Locals() {
    const json scopes = Ask("scopes", {{"frameId", TopFrameId()}});
    for (const json& scope : scopes.at("scopes")) {
        if (scope.value("name", "") != "Locals") continue;
        json body = Ask("variables", {{"variablesReference", scope.at("variablesReference")}});
        return std::move(body.at("variables"));
    }
    Fail("no scope of locals");
}

void DapBackend::Refresh() {
    Ask("threads");
    // Goes before the locals, which then find the top frame's id cached.
    Frames(20);
    LocalsWithValues();
}

int DapBackend::LocalsWithValues() { return static_cast<int>(Locals().size()); }

int64_t DapBackend::SelectLocal(const std::string& name) {
    for (const json& local : Locals()) {
        if (local.value("name", "") != name) continue;
        selected_ = local.at("variablesReference").get<int64_t>();
        // Without indexedVariables the local counts as a structure: the result is -1, and
        // ChildrenWithValues sends no range.
        selected_indexed_ = local.contains("indexedVariables");
        return local.value("indexedVariables", int64_t{-1});
    }
    Fail("no local " + name);
}

// For an indexed local, offset 20000 and count 10000 ask for the elements 20000 to 29999. For
// other locals both are ignored and the whole list is counted.
int DapBackend::ChildrenWithValues(int offset, int count) {
    json arguments = {{"variablesReference", selected_}};
    // An IDE pages through the elements of an array or container; it asks for the named children
    // of a structure at once.
    if (selected_indexed_) {
        arguments["filter"] = "indexed";
        arguments["start"] = offset;
        arguments["count"] = count;
    }
    return static_cast<int>(Ask("variables", arguments).at("variables").size());
}

}  // namespace bench
