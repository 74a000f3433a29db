/*
 * Starts a child process with its standard output on a pipe, then sits in one poll loop that
 * collects the output and watches for the child's end until both have happened or the deadline
 * passes. A child that is still running after the loop is killed together with its process group.
 * What was read is returned only after the size and UTF-8 checks, with outer white space removed.
 */
#include "Platform/ProcessRunner.h"

#include <glib.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ombrel::platform {

namespace {

/// Closes a descriptor when it goes.
struct Fd {
    // -1 means nothing is held, so closing early with reset() makes the destructor do nothing. A
    // copy would close the same descriptor twice.
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Looks at ASCII bytes only, which never occur inside a multi-byte UTF-8 character, so no
// character is cut. Text of nothing but blanks becomes empty.
std::string trimmed(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Answers 0 once less than a millisecond is left, which the caller takes as the end of its time.
// The cap of 60,000 keeps the cast within int; a longer wait just takes more turns of the loop.
int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
}

}  // namespace

// The error_code overload turns a missing path into false instead of an exception. Directories can
// pass the X_OK test too, hence the check for a regular file.
bool ProcessRunner::isExecutableFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> ProcessRunner::runCapturing(const std::filesystem::path& executable,
                                                       const std::vector<std::string>& args,
                                                       std::chrono::milliseconds timeout, std::size_t maxOutputBytes) {
    int pipeFds[2];
    // With O_CLOEXEC the child keeps just the copy that dup2 makes for its standard output, so the
    // pipe's own descriptors are not passed on.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Its own process group, so a timeout also ends what it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> argvStrings{executable.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into argvStrings, so that vector must be complete before they are taken
    // and must outlive the spawn call.
    for (auto& arg : argvStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The pipe reports its end only when no write end is open; keeping this one would hold the
    // loop until the deadline.
    writeEnd.reset();
    if (spawned != 0) return std::nullopt;

    // The process's end is watched through a pidfd, so the wait needs no polling.
    Fd exitFd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string output;
    bool tooLong = false, exited = false, outputClosed = false;
    while (!(exited && outputClosed)) {
        const int wait = millisecondsLeft(deadline);
        if (wait == 0) break;
        pollfd fds[2] = {{readEnd.fd, POLLIN, 0}, {exitFd.fd, POLLIN, 0}};
        const nfds_t count = exitFd.fd >= 0 ? 2 : 1;
        // poll skips negative descriptors. A finished one left in the list would report ready at
        // once on each turn and make the loop spin.
        if (outputClosed) fds[0].fd = -1;
        if (exited) fds[1].fd = -1;
        const int ready = ::poll(fds, count, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) {
            char buffer[4096];
            const ssize_t got = ::read(readEnd.fd, buffer, sizeof buffer);
            if (got > 0) {
                // Reading goes on after the limit is passed, so the child does not block on a full
                // pipe. Output of exactly maxOutputBytes is still accepted.
                if (output.size() + static_cast<std::size_t>(got) > maxOutputBytes) tooLong = true;
                else output.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                outputClosed = true;
            }
        }
        if (count == 2 && fds[1].revents != 0) exited = true;
        if (count == 1 && outputClosed) exited = ::waitpid(pid, nullptr, WNOHANG) == pid || exited;
        if (count == 1 && outputClosed && !exited) break;  // no pidfd: a program that closed its output is done enough
    }
    int status = 0;
    // 0 means the child is still running. The negative pid addresses its whole group, and the
    // blocking wait afterwards reaps it so that no zombie stays behind.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
    }
    // The explicit length makes a zero byte inside the output count as invalid. Empty output is
    // valid and gives an empty string, not nullopt.
    if (tooLong || !g_utf8_validate(output.data(), static_cast<gssize>(output.size()), nullptr)) return std::nullopt;
    return trimmed(output);
}

}  // namespace ombrel::platform
