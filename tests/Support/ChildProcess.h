#pragma once

// A program a test starts and talks to: its standard input is a pipe the test writes,
// its standard output and error go to a file the test reads, and the test may kill it
// as a user's crash would.

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ombrel::test {

class ChildProcess {
public:
    /// Starts `arguments` (the first names the program, looked up on PATH) with the
    /// test's own environment.
    ChildProcess(std::vector<std::string> arguments, std::filesystem::path output) : output_(std::move(output)) {
        int input[2] = {-1, -1};
        if (::pipe(input) != 0) return;
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string outputPath = output_.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], STDIN_FILENO);
            const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::close(input[1]);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(input[0]);
        input_ = input[1];
    }
    ~ChildProcess() {
        kill();
        if (input_ >= 0) ::close(input_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Writes one line to its standard input.
    void sendLine(const std::string& line) {
        const std::string bytes = line + "\n";
        if (input_ >= 0) [[maybe_unused]] const auto written = ::write(input_, bytes.data(), bytes.size());
    }
    /// What it printed so far.
    std::string output() const {
        std::ifstream in(output_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    /// Kills it at once (no chance to close anything) and reaps it.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    /// Waits for it to end on its own.
    void wait() {
        if (pid_ <= 0) return;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    bool started() const { return pid_ > 0; }

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    int input_ = -1;
};

}  // namespace ombrel::test
