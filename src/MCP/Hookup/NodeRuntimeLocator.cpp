/*
 * Builds an ordered list of candidate folders, fixed ones first and then those found under the
 * user's nvm folder, and probes them in turn until one has a recent enough Node. The same version
 * parser serves twice: on nvm folder names to sort them, and on the output of node to judge it.
 * The result of the search is cached under a lock.
 */
#include "MCP/Hookup/NodeRuntimeLocator.h"

#include "Platform/DataFolders.h"
#include "Platform/ProcessRunner.h"

#include <algorithm>
#include <charconv>

namespace fs = std::filesystem;

namespace ombrel {

namespace {

std::optional<int> wholeNumber(std::string_view text) {
    // The digit test turns away a minus sign, which from_chars would accept. A number too large
    // for int fails below and also gives none.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<NodeRuntimeLocator::Version> versionOfFolder(const fs::path& binDir) {
    // For ".../node/v20.11.0/bin" the parent's name is "v20.11.0", which reads as {20, 11, 0}.
    return NodeRuntimeLocator::semver(binDir.parent_path().filename().string());
}

}  // namespace

NodeRuntimeLocator::NodeRuntimeLocator(Options options) : options_(std::move(options)) {
    if (!options_.probe) options_.probe = &NodeRuntimeLocator::probeNodeMajor;
}

NodeRuntimeLocator& NodeRuntimeLocator::shared() {
    static NodeRuntimeLocator locator(Options{.home = platform::DataFolders::home()});
    return locator;
}

std::optional<fs::path> NodeRuntimeLocator::resolve() {
    // Held during the whole search, so a second caller waits for the first one's answer instead of
    // starting its own probes.
    std::lock_guard guard(lock_);
    // A separate flag is needed because an empty cached_ is a valid answer: the search ran and
    // found nothing.
    if (didResolve_) return cached_;
    for (const auto& dir : orderedCandidateDirs(options_.fixedDirs, discoverNvmBinDirs(options_.home))) {
        const auto major = options_.probe(dir);
        // The first match wins, not the newest: version 18 in a fixed folder is taken before
        // version 22 under nvm.
        if (major && *major >= kMinimumMajor) {
            cached_ = dir;
            break;
        }
    }
    didResolve_ = true;
    return cached_;
}

std::optional<NodeRuntimeLocator::Version> NodeRuntimeLocator::semver(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    const auto firstDot = text.find('.');
    if (firstDot == std::string_view::npos) return std::nullopt;
    const auto secondDot = text.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos) return std::nullopt;
    const auto major = wholeNumber(text.substr(0, firstDot));
    // In "18.19.1-rc.1" the dots used are at 2 and 5, so the length is 5 - 2 - 1 = 2 and the text
    // is "19". The patch is then the leading digits of "1-rc.1".
    const auto minor = wholeNumber(text.substr(firstDot + 1, secondDot - firstDot - 1));
    std::string_view rest = text.substr(secondDot + 1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    const auto patch = wholeNumber(rest.substr(0, digits));
    if (!major || !minor || !patch) return std::nullopt;
    return Version{*major, *minor, *patch};
}

std::vector<fs::path> NodeRuntimeLocator::orderedCandidateDirs(const std::vector<fs::path>& fixedDirs,
                                                               std::vector<fs::path> nvmBinDirs) {
    std::stable_sort(nvmBinDirs.begin(), nvmBinDirs.end(), [](const fs::path& a, const fs::path& b) {
        const auto va = versionOfFolder(a), vb = versionOfFolder(b);
        // Compares numbers, not text, so v20.0.0 comes before v9.11.2.
        if (va && vb) return *va > *vb;
        if (va || vb) return va.has_value();
        return a.string() < b.string();
    });
    std::vector<fs::path> ordered = fixedDirs;
    ordered.insert(ordered.end(), nvmBinDirs.begin(), nvmBinDirs.end());
    return ordered;
}

std::vector<fs::path> NodeRuntimeLocator::discoverNvmBinDirs(const fs::path& home) {
    std::vector<fs::path> dirs;
    // An empty home would make the path below relative to the working directory.
    if (home.empty()) return dirs;
    std::error_code ec;
    fs::directory_iterator it(home / ".nvm" / "versions" / "node", ec), end;
    // A missing folder sets ec and gives an empty list; an error midway keeps the folders found so
    // far.
    for (; !ec && it != end; it.increment(ec)) dirs.push_back(it->path() / "bin");
    return dirs;
}

std::optional<int> NodeRuntimeLocator::probeNodeMajor(const fs::path& dir) {
    if (!platform::ProcessRunner::isExecutableFile(dir / "node") || !platform::ProcessRunner::isExecutableFile(dir / "npx"))
        return std::nullopt;
    const auto output = platform::ProcessRunner::runCapturing(dir / "node", {"--version"}, kProbeTimeout);
    if (!output) return std::nullopt;
    const auto version = semver(*output);
    if (!version) return std::nullopt;
    return std::get<0>(*version);
}

}  // namespace ombrel
