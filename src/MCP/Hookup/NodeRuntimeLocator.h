#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace ombrel {

/// Finds a folder holding both `node` and `npx` whose `node` is version 18 or later, for
/// the desktop client's entry, which then names both by their full paths. Looks in
/// /usr/bin, then /usr/local/bin, then the user's nvm versions (~/.nvm/versions/node/*/bin,
/// newest first). One search per locator; its answer (a folder or none) is kept until
/// the program quits.
///
/// Thread-safe. A search runs `node --version` in each candidate that holds both
/// programs, up to two seconds each: call `resolve` off the main thread.
class NodeRuntimeLocator {
public:
    using Version = std::tuple<int, int, int>;
    static constexpr int kMinimumMajor = 18;
    static constexpr std::chrono::milliseconds kProbeTimeout{2000};

    struct Options {
        std::vector<std::filesystem::path> fixedDirs = {"/usr/bin", "/usr/local/bin"};
        std::filesystem::path home;
        /// The major version of the `node` in a folder; defaults to `probeNodeMajor`.
        std::function<std::optional<int>(const std::filesystem::path&)> probe;
    };

    explicit NodeRuntimeLocator(Options options);

    /// The program's locator: the fixed folders and the user's home.
    static NodeRuntimeLocator& shared();

    /// The chosen folder, or none; searches on the first call only.
    std::optional<std::filesystem::path> resolve();

    /// "v20.11.0" (and "18.19.1-rc.1") to a version; none for anything else.
    static std::optional<Version> semver(std::string_view text);
    /// The fixed folders in their order, then the nvm folders newest version first
    /// (folders whose version does not read come last, by path).
    static std::vector<std::filesystem::path> orderedCandidateDirs(const std::vector<std::filesystem::path>& fixedDirs,
                                                                   std::vector<std::filesystem::path> nvmBinDirs);
    /// The "bin" folder of every entry of `home`/.nvm/versions/node (existing or not).
    static std::vector<std::filesystem::path> discoverNvmBinDirs(const std::filesystem::path& home);
    /// The major version of the `node` in `dir`: none unless both `node` and `npx` there
    /// can be run and `node --version` answers a version in time.
    static std::optional<int> probeNodeMajor(const std::filesystem::path& dir);

private:
    Options options_;
    std::mutex lock_;
    bool didResolve_ = false;
    std::optional<std::filesystem::path> cached_;
};

}  // namespace ombrel
