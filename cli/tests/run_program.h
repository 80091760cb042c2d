// Runs a program line through the shell for the command-line tests: exit status and everything
// it wrote to stdout and stderr.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tlxtest {

struct ProgramOutcome {
    int status = -1;
    std::string out;
};

inline ProgramOutcome RunProgram(const std::string& commandLine) {
    ProgramOutcome r;
    FILE* p = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
    int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace tlxtest
