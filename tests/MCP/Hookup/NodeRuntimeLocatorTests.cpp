#include "MCP/Hookup/NodeRuntimeLocator.h"

#include "Platform/DataFolders.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

using Version = NodeRuntimeLocator::Version;

/// Folders of fake `node` and `npx` programs (shell scripts) in a fake home.
class NodeRuntimeLocatorTest : public ::testing::Test {
protected:
    static void script(const fs::path& file, const std::string& body) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
    }
    /// A folder whose `node` prints `version` (and notes that it ran); with `npx` unless told.
    fs::path runtime(const fs::path& dir, const std::string& version, bool withNpx = true) {
        script(dir / "node", "echo ran >> '" + (dir / "ran").string() + "'\necho '" + version + "'");
        if (withNpx) script(dir / "npx", "exit 0");
        return dir;
    }
    fs::path nvm(const std::string& name) { return home / ".nvm" / "versions" / "node" / name / "bin"; }
    static bool ran(const fs::path& dir) { return fs::exists(dir / "ran"); }

    /// A locator over `fixed` and the fake home that records the folders it probes.
    NodeRuntimeLocator locator(std::vector<fs::path> fixed) {
        return NodeRuntimeLocator({.fixedDirs = std::move(fixed), .home = home.path(), .probe = [this](const fs::path& dir) {
                                       {
                                           std::lock_guard guard(lock);
                                           probed.push_back(dir);
                                       }
                                       return NodeRuntimeLocator::probeNodeMajor(dir);
                                   }});
    }

    test::TempDir home;
    test::TempDir system;
    std::mutex lock;
    std::vector<fs::path> probed;
};

}  // namespace

TEST_F(NodeRuntimeLocatorTest, VersionTextsReadAsNodePrintsThem) {
    const std::vector<std::pair<std::string, std::optional<Version>>> cases = {
        {"v20.11.0\n", Version{20, 11, 0}}, {"18.19.1-rc.1", Version{18, 19, 1}}, {"  v22.3.10 ", Version{22, 3, 10}},
        {"1.2.3.4", Version{1, 2, 3}},      {"v18.0", std::nullopt},             {"V20.1.0", std::nullopt},
        {"20..1", std::nullopt},            {"20.1.x", std::nullopt},            {"", std::nullopt},
        {"vv20.1.0", std::nullopt},         {"system", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(NodeRuntimeLocator::semver(text), expected) << text;
}

// The program's own folders come first, in their order; then the nvm versions, newest
// first, and folders whose names read as no version last.
TEST_F(NodeRuntimeLocatorTest, CandidatesAreTheSystemFoldersThenNvmNewestFirst) {
    EXPECT_EQ(NodeRuntimeLocator::Options{}.fixedDirs, (std::vector<fs::path>{"/usr/bin", "/usr/local/bin"}));
    for (const auto* name : {"v9.0.0", "system", "v20.11.0", "v20.9.1", "alpha"}) fs::create_directories(nvm(name));
    const auto found = NodeRuntimeLocator::discoverNvmBinDirs(home.path());
    EXPECT_EQ(found.size(), 5u);
    const std::vector<fs::path> fixed = {"/usr/bin", "/usr/local/bin"};
    EXPECT_EQ(NodeRuntimeLocator::orderedCandidateDirs(fixed, found),
              (std::vector<fs::path>{"/usr/bin", "/usr/local/bin", nvm("v20.11.0"), nvm("v20.9.1"), nvm("v9.0.0"),
                                     nvm("alpha"), nvm("system")}));
    test::TempDir empty;
    EXPECT_TRUE(NodeRuntimeLocator::discoverNvmBinDirs(empty.path()).empty());
}

// A too old node in /usr/bin is refused, a folder without npx is passed over without
// running its node, a node that never answers is ended, and the newest nvm version
// that answers is taken; the search is made once.
TEST_F(NodeRuntimeLocatorTest, TheFirstFolderWithBothProgramsAndNode18OrLaterIsChosenOnce) {
    const auto usrBin = runtime(system / "usr-bin", "v16.20.2");
    const auto usrLocal = runtime(system / "usr-local-bin", "v21.0.0", /*withNpx=*/false);
    script(nvm("v22.1.0") / "node", "exec sleep 600");
    script(nvm("v22.1.0") / "npx", "exit 0");
    const auto v20 = runtime(nvm("v20.11.0"), "v20.11.0");
    runtime(nvm("v18.0.0"), "v18.0.0");

    auto finder = locator({usrBin, usrLocal});
    EXPECT_EQ(finder.resolve(), v20);
    EXPECT_EQ(probed, (std::vector<fs::path>{usrBin, usrLocal, nvm("v22.1.0"), v20}));
    EXPECT_TRUE(ran(usrBin));
    EXPECT_FALSE(ran(usrLocal)) << "a folder without npx is not run";

    EXPECT_EQ(finder.resolve(), v20);
    EXPECT_EQ(probed.size(), 4u) << "the answer is kept";
}

// A system node 18 is taken before a newer nvm one; with nothing usable the answer is
// none, kept as well.
TEST_F(NodeRuntimeLocatorTest, ASystemNode18WinsAndNoneIsAnAnswerToo) {
    const auto usrBin = runtime(system / "usr-bin", "v18.0.0");
    runtime(nvm("v22.1.0"), "v22.1.0");
    EXPECT_EQ(locator({usrBin}).resolve(), usrBin);

    probed.clear();
    auto nothing = locator({system / "missing"});
    fs::remove_all(home / ".nvm");
    runtime(nvm("v17.9.1"), "v17.9.1");
    runtime(nvm("v20.0.0"), "not a version");
    EXPECT_EQ(nothing.resolve(), std::nullopt);
    const auto searched = probed.size();
    EXPECT_EQ(searched, 3u);
    EXPECT_EQ(nothing.resolve(), std::nullopt);
    EXPECT_EQ(probed.size(), searched);
}
