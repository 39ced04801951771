/*
 * Starts a program with optional redirected output and waits for it with a time limit, so that a
 * hanging child cannot block the tests.
 */
#include "Spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace ztq::test {

pid_t spawnProgram(const std::vector<std::string>& args, int outFd, int errFd) {
    // The pointers refer into args; execv() wants the list closed by a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // Only the child runs this block. It leaves through _exit() with 127 when there is nothing to
    // run or execv() fails.
    if (pid == 0) {
        if (outFd >= 0) {
            ::dup2(outFd, STDOUT_FILENO);
        }
        if (errFd >= 0) {
            ::dup2(errFd, STDERR_FILENO);
        }
        if (!args.empty()) {
            ::execv(argv[0], argv.data());
        }
        ::_exit(127);
    }
    return pid;
}

// Returns the exit code, or -1 for a failed fork, a timeout or a death by signal.
int waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    if (pid <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    // A result of 0 means still running. After the limit the child is killed and waited for, so no
    // zombie remains.
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace ztq::test
