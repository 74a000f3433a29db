/*
 * Restarts a program by leaving behind a shell that polls until a given process is gone and then
 * replaces itself with the program. The caller must still end that process, as the shell waits
 * without a time limit.
 */
#include "Platform/Relaunch.h"

#include "Platform/Log.h"

#include <glib.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace ombrel::platform {

bool relaunchAfterExit() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        logLine("⚠️ Could not find this program to restart it: " + ec.message());
        return false;
    }
    return relaunchAfterExit(executable, static_cast<int>(::getpid()));
}

bool relaunchAfterExit(const std::filesystem::path& program, int pid) {
    const std::string path = program.string();
    const std::string process = std::to_string(pid);
    // "$1" is the program, "$2" the process to wait for.
    const char* script = "while kill -0 \"$2\" 2>/dev/null; do sleep 0.2; done; exec \"$1\"";
    // The word after the script becomes "$0", so the path lands in "$1" and the process id in
    // "$2".
    const char* argv[] = {"/bin/sh", "-c", script, "ombrel-relaunch", path.c_str(), process.c_str(), nullptr};
    GError* error = nullptr;
    // True means that the shell started; whether the program itself runs is decided later.
    const bool started = g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                       nullptr, &error);
    if (!started) {
        logLine(std::string("⚠️ Could not restart: ") + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
    }
    return started;
}

}  // namespace ombrel::platform
