/*
 * Works out the program's fixed identity texts, its resource and data paths, and the developer's
 * API key. The key takes the longest path: readFromEnvFile gathers the environment value and the
 * ".env" path, readKey chooses between them, and keyFromEnvText parses the file. Functions that
 * look at the process or its surroundings pass what they find to variants that take explicit
 * inputs, so the rules can be run without touching the real environment.
 */
#include "Platform/Config.h"

#include "Platform/AppIdentity.h"
#include "Platform/DataFolders.h"
#include "Platform/UnicodeText.h"
#include "Platform/Log.h"


#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace ombrel {

namespace {

constexpr std::string_view kKeyPrefix = "CLAUDE_API_KEY=";

// The error code form does not throw: a path that cannot be examined, for instance for lack of
// permission, counts as absent.
bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The kernel's link names the running binary whatever the working directory or the command line
// was. An empty path means that it could not be read.
fs::path executablePath() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

fs::path currentDirectory() {
    std::error_code ec;
    auto path = fs::current_path(ec);
    return ec ? fs::path() : path;
}

// Returns a view into the given text, so the result must not outlive it. Text made of blanks alone
// gives an empty view.
std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(blanks);
    return text.substr(start, end - start + 1);
}

}  // namespace

const std::string& Config::applicationId() {
    static const std::string id = platform::kApplicationId;
    return id;
}

const std::string& Config::safariVersion() {
    static const std::string version = "26.5";
    return version;
}

const std::string& Config::safariUserAgent() {
    static const std::string agent =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/" +
        safariVersion() + " Safari/605.1.15";
    return agent;
}

const std::string& Config::gitHash() {
    static const std::string hash = gitHashIn(resourceFolder());
    return hash;
}

// A file that holds only blanks gives an empty string, not "unknown".
std::string Config::gitHashIn(const std::optional<fs::path>& folder) {
    if (!folder) return "unknown";
    const auto text = platform::readFile(*folder / ".githash");
    if (!text) return "unknown";
    return std::string(trimmed(*text, " \t\r\n\v\f"));
}

// For /opt/x/bin/prog the candidates are /opt/x/bin/resources and then /opt/x/share/ followed by
// the application id.
std::optional<fs::path> Config::resourceFolder() {
    const fs::path executable = executablePath();
    if (executable.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path beside = executable.parent_path() / "resources";
    if (fs::is_directory(beside, ec)) return beside;
    const fs::path shared = executable.parent_path().parent_path() / "share" / platform::kApplicationId;
    if (fs::is_directory(shared, ec)) return shared;
    return std::nullopt;
}

bool Config::isDevelopmentBuild() {
#ifdef OMBREL_DEVELOPMENT_BUILD
    return true;
#else
    const char* flag = std::getenv("OMBREL_DEV");
    // Only the exact text "1" counts; "true" or "yes" leaves the program in its normal mode.
    return flag && std::string_view(flag) == "1";
#endif
}

std::optional<fs::path> Config::envFilePath() {
    return envFileFor(resourceFolder(), executablePath(), currentDirectory(), isDevelopmentBuild());
}

std::optional<fs::path> Config::envFileFor(const std::optional<fs::path>& folder, const fs::path& executable,
                                           const fs::path& current, bool developmentBuild) {
    // Outside a development build only the resource folder's ".env", which is installed
    // with the program, counts: any folder above the executable (a shared build folder,
    // /tmp) could hold a ".env" someone else put there to supply a key of theirs.
    if (!developmentBuild) {
        if (folder && fileExists(*folder / ".env")) return *folder / ".env";
        return std::nullopt;
    }
    return envFilePathFor(folder, executable, current);
}

fs::path Config::envFilePathFor(const std::optional<fs::path>& folder, const fs::path& executable,
                                const fs::path& current) {
    if (folder && fileExists(*folder / ".env")) return *folder / ".env";
    if (!executable.empty()) {
        fs::path dir = executable;
        // The first round looks in the executable's own folder and the other nine climb. The root
        // is tested before the loop stops there: /a/b/prog leads to /a/b, /a and /, then ends
        // after three rounds.
        for (int i = 0; i < 10; ++i) {
            dir = dir.parent_path();
            if (fileExists(dir / ".env")) return dir / ".env";
            if (dir == dir.root_path() || dir.empty()) break;
        }
    }
    // This last candidate is returned unchecked; readKey tests whether it exists before reading.
    return fs::path(current.string() + "/.env");
}

std::optional<std::string> Config::readFromEnvFile() {
    const char* value = std::getenv("CLAUDE_API_KEY");
    return readKey(value ? std::optional<std::string>(value) : std::nullopt, envFilePath());
}

std::optional<std::string> Config::readKey(const std::optional<std::string>& environmentValue,
                                           const std::optional<fs::path>& envFile) {
    // An empty variable counts as unset, so it does not hide a key in the file.
    if (environmentValue && !environmentValue->empty()) return environmentValue;
    if (!envFile || !fileExists(*envFile)) return std::nullopt;
    const auto text = platform::readFile(*envFile);
    if (!text) {
        platform::logLine("Error reading .env file: The file couldn't be opened.");
        return std::nullopt;
    }
    if (!unicode::isValidUtf8(*text)) {
        platform::logLine("Error reading .env file: The file isn't in the correct format (not UTF-8 text).");
        return std::nullopt;
    }
    return keyFromEnvText(*text);
}

std::optional<std::string> Config::keyFromEnvText(std::string_view text) {
    std::size_t start = 0;
    // The bound includes the size itself: after a final newline start equals the size, substr
    // still accepts that, and the empty last line ends the loop.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        auto raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A file saved with CRLF line ends must not leave a carriage return in the key.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const auto line = trimmed(raw, " \t");
        if (line.substr(0, kKeyPrefix.size()) == kKeyPrefix) {
            // Quotes are stripped from both ends without being matched, so CLAUDE_API_KEY="abc"
            // and CLAUDE_API_KEY='abc' both give abc. A value with nothing left is passed over,
            // and a later line may still supply the key.
            const auto value = trimmed(line.substr(kKeyPrefix.size()), "\"'");
            if (!value.empty()) return std::string(value);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

fs::path Config::applicationSupport() { return platform::DataFolders::applicationSupport(); }

fs::path Config::databaseFile() { return applicationSupport() / "ombrel.db"; }

}  // namespace ombrel
