/*
 * Turns the parameters and variables of a launch message into the null-terminated pointer arrays
 * that exec-style calls expect, borrowing the former and allocating the latter.
 */
#include "CommandLineProxy.h"

#include <cstdio>

CommandLineProxy::CommandLineProxy(const CommandLine& commandLine) {
    createArgv(commandLine);
    createEnvp(commandLine);
}

CommandLineProxy::~CommandLineProxy() {
    for (char* entry : envp) delete[] entry;
}

void CommandLineProxy::createArgv(const CommandLine& commandLine) {
    argv.reserve(commandLine.param_size() + 1);
    for (const std::string& param : commandLine.param()) argv.push_back(param.c_str());
    argv.push_back(nullptr);
}

void CommandLineProxy::createEnvp(const CommandLine& commandLine) {
    envp.reserve(commandLine.env_size() + 1);
    for (const EnvParam& variable : commandLine.env()) {
        // The 2 covers the '=' and the terminating null: name A with value bc needs 1 + 2 + 2 = 5
        // bytes.
        const size_t size = variable.name().size() + variable.value().size() + 2;
        char* entry = new char[size];
        std::snprintf(entry, size, "%s=%s", variable.name().c_str(), variable.value().c_str());
        envp.push_back(entry);
    }
    envp.push_back(nullptr);
}
