#pragma once

#include <vector>

#include "model.pb.h"

// The argument and environment arrays of a launch, built from a CommandLine for the duration of
// one call. The arguments point into the message, so the proxy must not outlive it; the
// environment entries ("name=value") belong to the proxy. Both arrays end with a null pointer.
class CommandLineProxy {
public:
    explicit CommandLineProxy(const CommandLine& commandLine);
    ~CommandLineProxy();

    CommandLineProxy(const CommandLineProxy&) = delete;
    CommandLineProxy& operator=(const CommandLineProxy&) = delete;

    const char** arguments() { return argv.data(); }
    const char** environment() { return const_cast<const char**>(envp.data()); }

private:
    void createArgv(const CommandLine& commandLine);
    void createEnvp(const CommandLine& commandLine);

    std::vector<const char*> argv;
    std::vector<char*> envp;
};
