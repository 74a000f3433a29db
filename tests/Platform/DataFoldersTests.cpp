#include "Platform/DataFolders.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

using ombrel::platform::DataFolders;
namespace fs = std::filesystem;

namespace {

using ombrel::test::modeOf;

}  // namespace

// The data and configuration folders are owner-only whether they are new, were
// left looser by an older run, or sit under folders that do not exist yet.
TEST(DataFolders, PreparedFoldersAreOwnerOnly) {
    struct Case {
        const char* name;
        int existingMode;  // -1: absent
    };
    const Case cases[] = {{"absent", -1}, {"world readable", 0755}, {"group writable", 0770}, {"already tight", 0700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ombrel::test::TempDir dir;
        const fs::path support = dir / "share/deeper/app";
        const fs::path config = dir / "config/app";
        if (c.existingMode >= 0) {
            for (const auto& folder : {support, config}) {
                fs::create_directories(folder);
                fs::permissions(folder, fs::perms(c.existingMode), fs::perm_options::replace);
            }
        }
        DataFolders::overrideForTesting(support, config);
        EXPECT_TRUE(DataFolders::prepareOwnerOnly());
        DataFolders::overrideForTesting({}, {});
        EXPECT_EQ(modeOf(support), 0700u);
        EXPECT_EQ(modeOf(config), 0700u);
    }
}

namespace {

/// The names in `folder` but `keep`.
std::vector<std::string> namesBeside(const fs::path& folder, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
    return names;
}

/// Writes a megabyte to `file` in a process that may write files of 64 KiB only: the
/// kernel ends it part-way through.
void writeUnderASizeLimit(const fs::path& file) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ombrel::platform::writeFileAtomically(file, std::string(1 << 20, 'z'), ombrel::platform::FileReaders::usersDefault);
    std::_Exit(0);
}

}  // namespace

// What the program writes in its own folders is the user's alone; a file written into
// a folder of the user's (a share file) reads as the user's mask says.
TEST(DataFolders, WrittenFilesAreOwnerOnlyUnlessWrittenForTheUser) {
    ombrel::test::TempDir dir;
    const mode_t before = ::umask(022);
    ombrel::platform::writeFileAtomically(dir / "own/settings.json", "{}");
    ombrel::platform::writeFileAtomically(dir / "own/settings.json", "{\"again\":1}");
    ombrel::platform::writeFileAtomically(dir / "mine/map.ombrelshare", "zip",
                                          ombrel::platform::FileReaders::usersDefault);
    ::umask(before);
    EXPECT_EQ(modeOf(dir / "own/settings.json"), 0600u);
    EXPECT_EQ(modeOf(dir / "mine/map.ombrelshare"), unsigned(ombrel::platform::usersFileMode()));
    EXPECT_EQ(*ombrel::platform::readFile(dir / "own/settings.json"), "{\"again\":1}");
    EXPECT_TRUE(namesBeside(dir / "own", "settings.json").empty());
}

// A process that ends in the middle of a write (here the file-size limit ends it, as a
// crash or a kill would) leaves the old file whole and nothing beside it; a hidden
// temporary file an earlier version's ended write left in a folder of the user's goes
// at the next write of that file there, and nothing else of the folder does.
TEST(DataFolders, AnEndedWriteLeavesNothingBehind) {
    ombrel::test::TempDir dir;
    const fs::path share = dir / "Documents/map.ombrelshare";
    ombrel::platform::writeFileAtomically(share, "the old share", ombrel::platform::FileReaders::usersDefault);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(writeUnderASizeLimit(share), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(*ombrel::platform::readFile(share), "the old share");
    EXPECT_TRUE(namesBeside(share.parent_path(), "map.ombrelshare").empty());

    // What an earlier version left, a minute old or more, beside files of the user's own.
    const fs::path left = share.parent_path() / ".map.ombrelshare.0123456789ab.tmp";
    const fs::path fresh = share.parent_path() / ".map.ombrelshare.ba9876543210.tmp";
    const fs::path others[] = {share.parent_path() / ".other.ombrelshare.0123456789ab.tmp",
                               share.parent_path() / ".map.ombrelshare.notahexname.tmp",
                               share.parent_path() / "notes.txt"};
    for (const auto& file : {left, fresh}) ombrel::test::write(file, std::string(4096, 'x'));
    for (const auto& file : others) ombrel::test::write(file, "keep");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(left, old);
    for (const auto& file : others) fs::last_write_time(file, old);
    ombrel::platform::writeFileAtomically(share, "the new share", ombrel::platform::FileReaders::usersDefault);
    EXPECT_EQ(*ombrel::platform::readFile(share), "the new share");
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(fresh)) << "a write under way elsewhere keeps its file";
    for (const auto& file : others) EXPECT_TRUE(fs::exists(file)) << file;
}

// Files and folders an earlier version left readable by others become the user's
// only; links are not followed, and the owner's own bits stay.
TEST(DataFolders, TighteningMakesWhatWasLeftOwnerOnly) {
    ombrel::test::TempDir dir;
    const fs::path profile = dir / "profile";
    ombrel::test::write(profile / "WebsiteData/Data/cookies.sqlite", "c");
    ombrel::test::write(profile / "tool.sh", "#!/bin/sh");
    ombrel::test::write(dir / "outside.txt", "o");
    fs::create_symlink(dir / "outside.txt", profile / "link");
    fs::permissions(profile / "WebsiteData/Data/cookies.sqlite", fs::perms(0644), fs::perm_options::replace);
    fs::permissions(profile / "tool.sh", fs::perms(0755), fs::perm_options::replace);
    fs::permissions(profile / "WebsiteData", fs::perms(0755), fs::perm_options::replace);
    fs::permissions(dir / "outside.txt", fs::perms(0644), fs::perm_options::replace);
    EXPECT_GT(ombrel::platform::tightenToOwnerOnly(profile), 0u);
    EXPECT_EQ(modeOf(profile / "WebsiteData/Data/cookies.sqlite"), 0600u);
    EXPECT_EQ(modeOf(profile / "tool.sh"), 0700u);
    EXPECT_EQ(modeOf(profile / "WebsiteData"), 0700u);
    EXPECT_EQ(modeOf(profile / "WebsiteData/Data"), 0700u);
    EXPECT_EQ(modeOf(dir / "outside.txt"), 0644u);
    EXPECT_EQ(ombrel::platform::tightenToOwnerOnly(profile), 0u);
}
