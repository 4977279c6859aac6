#include <string>

#include "DebugSession.h"
#include "LLDBResults.h"

namespace vexlora {

namespace {

// LLDB 15 keeps a platform it failed to create in its list, and the next selection of a platform
// by name then crashes; a name LLDB cannot create is therefore never handed to the selection.
lldb::SBError SelectPlatform(lldb::SBDebugger& debugger, const std::string& name) {
    if (!name.empty() && !lldb::SBPlatform(name.c_str()).IsValid()) {
        lldb::SBError notFound;
        notFound.SetErrorString("platform not found");
        return notFound;
    }
    return debugger.SetCurrentPlatform(name.c_str());
}

}  // namespace

bool DebugSession::CreateTarget(const std::string& exe_path, const std::string& arch,
                                const std::string& platform, const std::string& platform_sdk_root,
                                const std::string& remote_exe_path, std::string& error) {
    if (!platform.empty()) {
        SelectPlatform(debugger, platform);
    }
    if (!platform_sdk_root.empty()) {
        debugger.SetCurrentPlatformSDKRoot(platform_sdk_root.c_str());
    }
    lldb::SBError lldbError;
    lldb::SBTarget newTarget =
        debugger.CreateTarget(exe_path.c_str(), arch.c_str(), "", true, lldbError);
    // A failed creation leaves no usable target: later launches fail with "Invalid target".
    ReplaceTarget(newTarget);
    if (!newTarget.IsValid()) {
        error = TextOrEmpty(lldbError.GetCString());
        return false;
    }
    if (remote_exe_path.empty()) {
        return true;
    }
    lldb::SBModule executable = newTarget.GetModuleAtIndex(0);
    if (!executable.IsValid()) {
        return true;
    }
    return executable.SetPlatformFileSpec(lldb::SBFileSpec(remote_exe_path.c_str(), false));
}

bool DebugSession::ConnectPlatform(const std::string& platform, const std::string& url,
                                   std::string& error) {
    if (RefuseDescriptorUrl(url, error)) {
        return false;
    }
    if (!check_lldb_error(SelectPlatform(debugger, platform), error)) {
        return false;
    }
    lldb::SBPlatform selected = debugger.GetSelectedPlatform();
    lldb::SBPlatformConnectOptions options(url.c_str());
    return check_lldb_error(selected.ConnectRemote(options), error);
}

bool DebugSession::Detach(std::string& error) {
    lldb::SBProcess currentProcess = CurrentProcess();
    if (!currentProcess.IsValid()) {
        return true;
    }
    return check_lldb_error(currentProcess.Detach(false), error);
}

bool DebugSession::Kill(std::string& error) {
    lldb::SBProcess currentProcess;
    if (!GetExistingProcess(currentProcess, error)) {
        return false;
    }
    return check_lldb_error(currentProcess.Kill(), error);
}

bool DebugSession::LoadCore(const std::string& core_path, std::string& error) {
    if (!InitializeBroadcasting(error)) {
        return false;
    }
    lldb::SBTarget currentTarget = CurrentTarget();
    StartingProcess starting(*this, currentTarget);
    lldb::SBError lldbError;
    lldb::SBProcess loaded = currentTarget.LoadCore(core_path.c_str(), lldbError);
    ReplaceProcess(loaded);
    // A core that LLDB cannot load has no stop to report: the request fails with LLDB's text.
    if (!loaded.IsValid()) {
        error = TextOrEmpty(lldbError.GetCString());
        return false;
    }
    HandleStoppedEvent(loaded);
    return true;
}

}  // namespace vexlora
