#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ombrel {

/// Process-wide configuration: the user agent presented by web views and by direct
/// fetches made for pages, the build's revision, the data folders and the
/// developer fallback of the Anthropic key. Values are computed once, on first use
/// (thread-safe), and kept for the run; `readFromEnvFile` reads anew at every call.
class Config {
public:
    Config() = delete;

    /// The reverse-DNS application identifier ("app.ombrel.Ombrel").
    static const std::string& applicationId();

    /// The Safari version the user agent names. No Safari bundle exists on this
    /// system, so this is always the built-in "26.5".
    static const std::string& safariVersion();

    /// "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like
    /// Gecko) Version/<safariVersion> Safari/605.1.15". Fixed text: it does not follow
    /// the running system or processor.
    static const std::string& safariUserAgent();

    /// The build's source revision: ".githash" in the resource folder, trimmed;
    /// "unknown" when there is no resource folder or the file cannot be read.
    static const std::string& gitHash();

    /// The Anthropic key of the developer environment: "CLAUDE_API_KEY" when set and
    /// not empty, else the first non-empty `CLAUDE_API_KEY=` line of the ".env" file
    /// (`envFilePath()`), else no value. Never logs the key or the file's contents.
    static std::optional<std::string> readFromEnvFile();

    /// The ".env" file to read: the resource folder's ".env" when it exists; in a
    /// development build only, else the first ".env" in the executable's folder and its
    /// nine nearest ancestors, else "<current directory>/.env" (whether or not it
    /// exists); no value otherwise. A program started from any folder, or built in a
    /// shared one, must not take a key from whatever ".env" happens to lie there.
    static std::optional<std::filesystem::path> envFilePath();

    /// A development build: built with OMBREL_DEVELOPMENT_BUILD defined, or run with
    /// the environment variable OMBREL_DEV=1.
    static bool isDevelopmentBuild();

    /// The folder of the program's read-only resources: "resources" next to the
    /// executable, else "../share/<application id>" from it; no value when neither exists.
    static std::optional<std::filesystem::path> resourceFolder();

    /// The root of every data file (`platform::DataFolders::applicationSupport()`).
    /// Not created here.
    static std::filesystem::path applicationSupport();

    /// The database file: applicationSupport() / "ombrel.db".
    static std::filesystem::path databaseFile();

    // The rules above over explicit inputs (tests and tools).

    /// `gitHash()` for a given resource folder.
    static std::string gitHashIn(const std::optional<std::filesystem::path>& resourceFolder);
    /// `envFilePath()` for a given resource folder, executable and current directory.
    static std::filesystem::path envFilePathFor(const std::optional<std::filesystem::path>& resourceFolder,
                                                const std::filesystem::path& executable,
                                                const std::filesystem::path& currentDirectory);
    /// `envFilePath()` for given inputs: `envFilePathFor` in a development build, else
    /// the resource folder's ".env" alone.
    static std::optional<std::filesystem::path> envFileFor(const std::optional<std::filesystem::path>& resourceFolder,
                                                          const std::filesystem::path& executable,
                                                          const std::filesystem::path& currentDirectory,
                                                          bool developmentBuild);
    /// `readFromEnvFile()` for a given value of "CLAUDE_API_KEY" (absent: unset) and file.
    static std::optional<std::string> readKey(const std::optional<std::string>& environmentValue,
                                              const std::optional<std::filesystem::path>& envFile);
    /// The key a ".env" text yields, or no value.
    static std::optional<std::string> keyFromEnvText(std::string_view text);
};

}  // namespace ombrel
