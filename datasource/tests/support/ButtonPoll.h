// GetZTButtonStatus called as the resident helper calls it: in a process of its own
// (ztq_ds_button_poller loading the bundle by path), its answer read back.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace ztq::ds::test {

struct Poll {
    int32_t result = 99;
    int32_t status = 0;
    uint32_t location = 0;
    bool operator==(const Poll&) const = default;
};

inline void PrintTo(const Poll& p, std::ostream* os) {
    *os << "{result " << p.result << ", status 0x" << std::hex << p.status << ", location 0x" << p.location
        << std::dec << "}";
}

// One call of the export in a poller process (`poller` on `bundle`), `status` starting
// at `start`.
inline Poll pollInAnotherProcess(const char* poller, const char* bundle, int32_t start) {
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    const std::string first = std::to_string(start);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execl(poller, poller, bundle, first.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[128];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    Poll poll;
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 ||
        std::sscanf(text.c_str(), "%d %d %u", &poll.result, &poll.status, &poll.location) != 3) {
        ADD_FAILURE() << "the poller failed: " << text;
        return {};
    }
    return poll;
}

}  // namespace ztq::ds::test
