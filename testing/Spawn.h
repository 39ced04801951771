// Child programs for tests: started with an argument vector (never a shell) and waited
// for with a time limit, so a stuck program fails its test instead of hanging the run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ztq::test {

// Starts `args[0]` with `args` as its arguments. Standard output and error go to the
// given descriptors when they are 0 or more; -1 keeps the test's own. 127 is the exit
// status of a program that could not be started.
pid_t spawnProgram(const std::vector<std::string>& args, int outFd = -1, int errFd = -1);

// The exit status, or -1 when the process did not exit normally or had to be killed
// after `limit`.
int waitForExit(pid_t pid, std::chrono::milliseconds limit);

}  // namespace ztq::test
