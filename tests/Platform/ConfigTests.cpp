/*
 * Checks the app's fixed identity, its database path and build hash, and above all where the
 * Claude API key comes from. The key is found in steps: a .env file is chosen from the resource
 * folder, the executable's folders and the current folder, its text is searched for the key line,
 * and a non-empty environment value goes before the file's. Most steps take their folders and
 * values as arguments, so the tests can build each situation in temporary folders.
 */
#include "Platform/Config.h"
#include "Platform/DataFolders.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {
using ombrel::test::write;
}  // namespace

TEST(Config, UserAgentNamesTheBuiltInSafariVersion) {
    EXPECT_EQ(Config::safariVersion(), "26.5");
    EXPECT_EQ(Config::safariUserAgent(),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/26.5 Safari/605.1.15");
    EXPECT_EQ(Config::applicationId(), "app.ombrel.Ombrel");
}

TEST(Config, DatabaseLivesDirectlyInApplicationSupport) {
    test::TempDir dir;
    // The override outlasts this test's scope, so it must be taken back at the end, or later tests
    // would be sent to this test's folder.
    platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
    EXPECT_EQ(Config::databaseFile(), dir / "support" / "ombrel.db");
    platform::DataFolders::overrideForTesting({}, {});
}

TEST(Config, GitHashIsTheTrimmedFileOrUnknown) {
    test::TempDir dir;
    EXPECT_EQ(Config::gitHashIn(std::nullopt), "unknown");
    EXPECT_EQ(Config::gitHashIn(dir.path()), "unknown");
    write(dir / ".githash", " 3f2a9c1\n\n");
    EXPECT_EQ(Config::gitHashIn(dir.path()), "3f2a9c1");
    // An empty file counts as present: its trimmed text is given as it is, and "unknown" is kept
    // for a missing folder or file.
    write(dir / ".githash", "");
    EXPECT_EQ(Config::gitHashIn(dir.path()), "");
}

TEST(Config, EnvFileIsSearchedInResourcesThenAboveTheExecutableThenTheCurrentFolder) {
    test::TempDir dir;
    // The depth fits the count: k, which holds the executable, is folder 1, j is 2, and so on up
    // to b, which is 10, and a, which is 11.
    const fs::path executable = dir / "a/b/c/d/e/f/g/h/i/j/k/ombrel";
    fs::create_directories(executable.parent_path());
    const fs::path resources = dir / "resources";
    fs::create_directories(resources);

    // Nothing anywhere: the current folder's .env, whether or not it exists.
    EXPECT_EQ(Config::envFilePathFor(resources, executable, dir / "cwd"), fs::path((dir / "cwd").string() + "/.env"));
    // The tenth folder up (the executable's own folder counts as the first) is still searched…
    write(dir / "a/b/.env", "x");
    EXPECT_EQ(Config::envFilePathFor(resources, executable, dir / "cwd"), dir / "a/b/.env");
    // …and a nearer one wins…
    write(dir / "a/b/c/d/e/f/g/h/i/j/k/.env", "x");
    EXPECT_EQ(Config::envFilePathFor(resources, executable, dir / "cwd"), dir / "a/b/c/d/e/f/g/h/i/j/k/.env");
    // …but the resource folder's comes first.
    write(resources / ".env", "x");
    EXPECT_EQ(Config::envFilePathFor(resources, executable, dir / "cwd"), resources / ".env");

    // The eleventh folder up is not searched.
    test::TempDir other;
    // A second tree is needed because the first holds nearer .env files, which would be found
    // before the search could get as far as a.
    const fs::path deep = other / "a/b/c/d/e/f/g/h/i/j/k/ombrel";
    fs::create_directories(deep.parent_path());
    write(other / "a/.env", "x");
    EXPECT_EQ(Config::envFilePathFor(std::nullopt, deep, other / "cwd"), fs::path((other / "cwd").string() + "/.env"));
}

TEST(Config, EnvFileLinesFollowTheKeyRules) {
    struct Case {
        const char* text;
        std::optional<std::string> key;
    };
    // An empty value does not end the search: once its quotes are stripped, ''" leaves nothing, so
    // the next line counts. The name must stand right before the equals sign with only blanks
    // ahead of it, which rules out the spaced and exported forms. A trailing # comment stays part
    // of the value.
    const Case cases[] = {
        {"  \tCLAUDE_API_KEY=\"sk-quoted\"  \n", "sk-quoted"},
        {"CLAUDE_API_KEY=\nCLAUDE_API_KEY=sk-second\n", "sk-second"},
        {"CLAUDE_API_KEY=''\"\nCLAUDE_API_KEY='sk-single'\n", "sk-single"},
        {"CLAUDE_API_KEY = sk-spaced\n", std::nullopt},
        {"export CLAUDE_API_KEY=sk-exported\n", std::nullopt},
        {"CLAUDE_API_KEY=sk-value # comment\n", "sk-value # comment"},
        {"OTHER=1\r\nCLAUDE_API_KEY=sk-crlf\r\n", "sk-crlf"},
        {"# nothing here\n", std::nullopt},
        {"CLAUDE_API_KEY=sk-last-line-without-newline", "sk-last-line-without-newline"},
    };
    for (const auto& c : cases) EXPECT_EQ(Config::keyFromEnvText(c.text), c.key) << c.text;
}

TEST(Config, EnvironmentValueComesFirstUnlessEmpty) {
    test::TempDir dir;
    const fs::path file = dir / ".env";
    test::LogCapture log;
    EXPECT_EQ(Config::readKey(std::nullopt, file), std::nullopt);  // no file: no value, no log
    EXPECT_TRUE(log.lines().empty());
    write(file, "CLAUDE_API_KEY=sk-file\n");
    EXPECT_EQ(Config::readKey("sk-env", file), "sk-env");
    EXPECT_EQ(Config::readKey("", file), "sk-file");
    EXPECT_EQ(Config::readKey(std::nullopt, file), "sk-file");

    // The bytes ff and fe cannot occur in UTF-8, so this text cannot be decoded: the read gives no
    // value and logs an error, which must not repeat the key.
    write(file, std::string("CLAUDE_API_KEY=sk-\xff\xfe\n"));
    EXPECT_EQ(Config::readKey(std::nullopt, file), std::nullopt);
    EXPECT_TRUE(log.contains("Error reading .env file: "));
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("sk-"), std::string::npos) << line;
}

TEST(Config, ReadFromEnvFileUsesTheProcessEnvironment) {
    ::setenv("CLAUDE_API_KEY", "sk-from-environment", 1);
    EXPECT_EQ(Config::readFromEnvFile(), "sk-from-environment");
    ::unsetenv("CLAUDE_API_KEY");
}

// Outside a development build the key is never taken from a ".env" in whatever
// folder the program was started from, nor from one beside or above the executable
// (a planted file); only the resource folder's counts.
TEST(Config, OnlyTheResourceFoldersEnvFileIsReadOutsideDevelopmentBuilds) {
    test::TempDir dir;
    const fs::path executable = dir / "bin/ombrel";
    fs::create_directories(executable.parent_path());
    write(dir / "cwd/.env", "CLAUDE_API_KEY=sk-from-cwd\n");
    const fs::path cwdEnv((dir / "cwd").string() + "/.env");

    // The last argument says whether this is a development build. When it is false, the .env in
    // the current folder gives no path at all, and readKey is left without a file.
    EXPECT_EQ(Config::envFileFor(std::nullopt, executable, dir / "cwd", false), std::nullopt);
    EXPECT_EQ(Config::readKey(std::nullopt, Config::envFileFor(std::nullopt, executable, dir / "cwd", false)),
              std::nullopt);
    EXPECT_EQ(Config::envFileFor(std::nullopt, executable, dir / "cwd", true), cwdEnv);
    EXPECT_EQ(Config::readKey(std::nullopt, Config::envFileFor(std::nullopt, executable, dir / "cwd", true)),
              "sk-from-cwd");

    write(dir / "bin/.env", "CLAUDE_API_KEY=sk-beside\n");
    write(dir / ".env", "CLAUDE_API_KEY=sk-planted\n");
    // Two more files exist now, yet the answer outside a development build is unchanged. Inside
    // one, bin/.env wins as the nearest to the executable, ahead of the folder above and the
    // current folder.
    EXPECT_EQ(Config::envFileFor(std::nullopt, executable, dir / "cwd", false), std::nullopt);
    EXPECT_EQ(Config::envFileFor(std::nullopt, executable, dir / "cwd", true), dir / "bin/.env");
    const fs::path resources = dir / "resources";
    write(resources / ".env", "CLAUDE_API_KEY=sk-installed\n");
    EXPECT_EQ(Config::envFileFor(resources, executable, dir / "cwd", false), resources / ".env");
}
