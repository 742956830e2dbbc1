// Child roles for tests that need a second process. The test binary re-runs
// itself as "--child NAME ARGS..."; roles are registered by the tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace test_support {

// The test binary's own path (argv[0]), set by main.
std::string& selfPath();

using ChildRole = std::function<int(const std::vector<std::string>& args)>;

// Registers a role at static-initialisation time; returns true.
bool registerChildRole(const std::string& name, ChildRole role);

// Runs the role named by argv[0] with the remaining arguments; 99 when unknown.
int runChild(int argc, char** argv);

// Runs this test binary as the child `name` and waits for it. Returns its exit code,
// or -1 when it could not be run.
int runChildProcess(const std::string& name, const std::vector<std::string>& args);

}  // namespace test_support
