#pragma once

// For tests that start the real program as a child process.

#include <glib.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ombrel::test {

/// The program the test binary was built with: the test binaries sit in <build>/tests/,
/// the program in <build>/.
inline std::filesystem::path programPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "ombrel";
}

/// How long a test waits for the program it started to get somewhere (start, open a
/// page, quit): long enough that a loaded machine never decides the result.
inline constexpr double kProgramWaitSeconds = 120.0;

/// Polls `done` until it holds or `seconds` pass; true when it held.
inline bool waitFor(const std::function<bool()>& done, double seconds, int pollMilliseconds = 50) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        g_usleep(static_cast<gulong>(pollMilliseconds) * 1000);
    }
    return true;
}

/// Starts the program with `args` as a child process whose home, data, settings and
/// cache folders are under `home`, its standard output and error going to the file
/// `log`; the child's process id.
inline pid_t startProgram(const std::filesystem::path& home, const std::vector<std::string>& args,
                          const std::filesystem::path& log, const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
            entry.starts_with("XDG_CACHE_HOME="))
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    const std::string logPath = log.string();

    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    const std::string program = programPath().string();
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::dup2(fd, STDOUT_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

/// What the program has written to its log so far (empty when there is no log yet).
inline std::string readProgramLog(const std::filesystem::path& log) {
    std::ifstream in(log, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ombrel::test
