#include "LLDBEnvironment.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace vexlora {

namespace {

bool IsUnset(const char* value) { return value == nullptr || *value == '\0'; }

bool HasPathEntry(const std::string& pathList, const std::string& entry) {
    size_t start = 0;
    while (start <= pathList.size()) {
        size_t end = pathList.find(':', start);
        if (end == std::string::npos) {
            end = pathList.size();
        }
        if (pathList.compare(start, end - start, entry) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Python's own functions, from the Python library LLDB brought into the process; null when
// there is none.
struct ScriptRuntime {
    ScriptRuntime()
        : isInitialized(reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "Py_IsInitialized"))),
          ensureState(reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "PyGILState_Ensure"))),
          releaseLock(reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "PyEval_SaveThread"))) {}

    bool IsUp() const {
        return isInitialized != nullptr && ensureState != nullptr && releaseLock != nullptr &&
               isInitialized() != 0;
    }

    int (*const isInitialized)();
    int (*const ensureState)();
    void* (*const releaseLock)();
};

}  // namespace

void keep_script_thread_state() {
    thread_local bool kept = false;
    if (kept) {
        return;
    }
    static const ScriptRuntime runtime;
    if (!runtime.IsUp()) {
        return;
    }
    // The state made here is never released, so Python keeps it; the lock it comes with is let
    // go at once, and each of LLDB's later calls on this thread takes it and lets it go again.
    runtime.ensureState();
    runtime.releaseLock();
    kept = true;
}

void prepare_lldb_environment() {
    // LLDB itself treats an empty LLDB_DEBUGSERVER_PATH as not given.
    if (IsUnset(std::getenv("LLDB_DEBUGSERVER_PATH"))) {
        setenv("LLDB_DEBUGSERVER_PATH", PALINDOR_LLDB_SERVER_PATH, 1);
    }
    // The user's own entries stay first, so a Python path set for other reasons, or one that
    // names another LLDB package on purpose, still wins; LLDB's package is only the fallback.
    const char* pythonPath = std::getenv("PYTHONPATH");
    if (IsUnset(pythonPath)) {
        setenv("PYTHONPATH", PALINDOR_LLDB_PYTHON_PATH, 1);
    } else if (!HasPathEntry(pythonPath, PALINDOR_LLDB_PYTHON_PATH)) {
        const std::string extended = std::string(pythonPath) + ":" + PALINDOR_LLDB_PYTHON_PATH;
        setenv("PYTHONPATH", extended.c_str(), 1);
    }
}

}  // namespace vexlora
