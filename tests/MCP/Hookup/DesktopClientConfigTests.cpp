#include "MCP/Hookup/DesktopClientConfig.h"

#include "Platform/DataFolders.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

using namespace ombrel;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

/// A fake home folder whose configuration folder holds (or not) the client's file.
class DesktopClientConfigTest : public ::testing::Test {
protected:
    void put(const std::string& text) {
        fs::create_directories(file.parent_path());
        platform::writeFileAtomically(file, text);
    }
    std::string text() const { return platform::readFile(file).value_or("<missing>"); }
    json parsed() const { return json::parse(text()); }
    /// The names in the client's folder other than the file (a temporary file left over).
    std::vector<std::string> strays() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(file.parent_path()))
            if (item.path() != file && item.path().filename() != "kept-link") names.push_back(item.path().filename());
        return names;
    }

    test::TempDir home;
    fs::path file = DesktopClientConfig::pathIn(home / ".config");
};

}  // namespace

TEST_F(DesktopClientConfigTest, TheFileIsTheClientsUnderTheUsersConfigurationFolder) {
    EXPECT_EQ(file, home / ".config" / "Claude" / "claude_desktop_config.json");
    EXPECT_EQ(DesktopClientConfig::defaultPath(),
              platform::DataFolders::userConfigHome() / "Claude" / "claude_desktop_config.json");
}

// The bridge is pinned and the token is only in the entry's environment: the command
// line the client starts (which any process list shows) never holds it.
TEST_F(DesktopClientConfigTest, TheEntryPinsTheBridgeAndKeepsTheTokenOffTheCommandLine) {
    struct Case {
        std::optional<fs::path> nodeDir;
        std::string command;
        std::vector<std::string> args;
        std::optional<std::string> path;
    };
    const std::string url = "http://127.0.0.1:45873/mcp";
    const std::string header = std::string("Authorization:${") + DesktopClientConfig::kAuthVariable + "}";
    const std::vector<Case> cases = {
        {std::nullopt, "npx", {"-y", DesktopClientConfig::kBridgePackage, url, "--header", header}, std::nullopt},
        {fs::path("/home/u/.nvm/versions/node/v20.11.0/bin"), "/home/u/.nvm/versions/node/v20.11.0/bin/node",
         {"/home/u/.nvm/versions/node/v20.11.0/bin/npx", "-y", DesktopClientConfig::kBridgePackage, url, "--header", header},
         "/home/u/.nvm/versions/node/v20.11.0/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
    };
    EXPECT_TRUE(std::regex_match(DesktopClientConfig::kBridgePackage, std::regex(R"(mcp-remote@\d+\.\d+\.\d+)")));
    for (const auto& c : cases) {
        const json entry = DesktopClientConfig::entry(45873, kToken, c.nodeDir);
        EXPECT_EQ(entry["command"], c.command);
        EXPECT_EQ(entry["args"].get<std::vector<std::string>>(), c.args);
        EXPECT_EQ(entry["env"][DesktopClientConfig::kAuthVariable], std::string("Bearer ") + kToken);
        if (c.path) EXPECT_EQ(entry["env"]["PATH"], *c.path);
        else EXPECT_FALSE(entry["env"].contains("PATH"));
        EXPECT_EQ(entry["command"].dump().find(kToken), std::string::npos);
        EXPECT_EQ(entry["args"].dump().find(kToken), std::string::npos);
        for (const auto& arg : entry["args"]) EXPECT_NE(arg, "mcp-remote") << "a bare package name runs whatever is newest";
    }
    const std::string snippet = DesktopClientConfig::snippet(DesktopClientConfig::entry(45873, kToken, cases[1].nodeDir));
    EXPECT_NE(snippet.find("/npx"), std::string::npos);
    EXPECT_NE(snippet.find("/mcp\""), std::string::npos);
    EXPECT_EQ(snippet.find('\\'), std::string::npos);
    EXPECT_EQ(json::parse(snippet)["mcpServers"]["ombrel"], DesktopClientConfig::entry(45873, kToken, cases[1].nodeDir));
}

// Connect into a home without the client's folder makes the folder and a file with the
// entry alone, readable by the user only; detection reads it back; Disconnect leaves
// an empty "mcpServers".
TEST_F(DesktopClientConfigTest, ConnectMakesTheFileAndDisconnectTakesTheEntryOut) {
    EXPECT_FALSE(DesktopClientConfig::isInstalled(file));
    DesktopClientConfig::uninstall(file);
    EXPECT_FALSE(fs::exists(file.parent_path())) << "disconnecting nothing writes nothing";

    DesktopClientConfig::install(file, 45871, kToken, std::nullopt);
    EXPECT_EQ(parsed(), (json{{"mcpServers", {{"ombrel", DesktopClientConfig::entry(45871, kToken, std::nullopt)}}}}));
    EXPECT_TRUE(DesktopClientConfig::isInstalled(file));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds the token";

    DesktopClientConfig::install(file, 45872, "second", std::nullopt);
    EXPECT_EQ(parsed()["mcpServers"].size(), 1u);
    EXPECT_EQ(parsed()["mcpServers"]["ombrel"], DesktopClientConfig::entry(45872, "second", std::nullopt));

    DesktopClientConfig::uninstall(file);
    EXPECT_EQ(parsed(), (json{{"mcpServers", json::object()}}));
    EXPECT_FALSE(DesktopClientConfig::isInstalled(file));
    EXPECT_TRUE(strays().empty());
}

// The user's other settings and servers stay as they were; the file is written sorted
// and pretty-printed, through a new file renamed over the old one (a link to the old
// file keeps the old text: nothing was written into it in place).
TEST_F(DesktopClientConfigTest, OtherKeysAndServersAreKeptAndTheFileIsReplacedWhole) {
    const std::string before =
        R"({"zeta": {"b": 2, "a": 1}, "mcpServers": {"weather": {"command": "uvx", "args": ["weather"]}}, "alpha": true})";
    put(before);
    fs::create_hard_link(file, file.parent_path() / "kept-link");

    DesktopClientConfig::install(file, 45871, kToken, fs::path("/usr/bin"));
    const json after = parsed();
    EXPECT_EQ(after["zeta"], (json{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(after["alpha"], true);
    EXPECT_EQ(after["mcpServers"]["weather"], (json{{"command", "uvx"}, {"args", {"weather"}}}));
    EXPECT_EQ(after["mcpServers"]["ombrel"], DesktopClientConfig::entry(45871, kToken, fs::path("/usr/bin")));
    const std::string written = text();
    EXPECT_EQ(written, after.dump(2) + "\n") << "pretty-printed";
    EXPECT_LT(written.find("\"alpha\""), written.find("\"mcpServers\""));
    EXPECT_LT(written.find("\"mcpServers\""), written.find("\"zeta\""));
    EXPECT_LT(written.find("\"ombrel\""), written.find("\"weather\""));
    EXPECT_LT(written.find("\"a\""), written.find("\"b\""));
    EXPECT_EQ(platform::readFile(file.parent_path() / "kept-link"), before);
    EXPECT_TRUE(strays().empty()) << "no temporary file is left behind";

    DesktopClientConfig::uninstall(file);
    const json removed = parsed();
    EXPECT_FALSE(removed["mcpServers"].contains("ombrel"));
    EXPECT_EQ(removed["mcpServers"]["weather"], (json{{"command", "uvx"}, {"args", {"weather"}}}));
    EXPECT_EQ(removed["zeta"], (json{{"a", 1}, {"b", 2}}));
}

// A file that is there but not a JSON object is never overwritten: Connect fails with
// the reason, detection says no entry, Disconnect leaves it. An "mcpServers" that is
// not an object is replaced by one holding the entry.
TEST_F(DesktopClientConfigTest, AnUnusableFileIsLeftAloneAndAWrongServersValueReplaced) {
    for (const std::string bad : {R"({"mcpServers": {"ombrel": )", "[1, 2]", "\"text\""}) {
        SCOPED_TRACE(bad);
        put(bad);
        EXPECT_THROW(DesktopClientConfig::install(file, 45871, kToken, std::nullopt), DesktopClientConfig::Error);
        EXPECT_EQ(text(), bad);
        EXPECT_FALSE(DesktopClientConfig::isInstalled(file));
        EXPECT_NO_THROW(DesktopClientConfig::uninstall(file));
        EXPECT_EQ(text(), bad);
        EXPECT_FALSE(DesktopClientConfig::rewriteIfInstalled(file, 45871, kToken, std::nullopt));
        EXPECT_EQ(text(), bad);
    }
    put(R"({"mcpServers": ["ombrel"], "other": 1})");
    EXPECT_FALSE(DesktopClientConfig::isInstalled(file));
    DesktopClientConfig::install(file, 45871, kToken, std::nullopt);
    EXPECT_EQ(parsed(), (json{{"mcpServers", {{"ombrel", DesktopClientConfig::entry(45871, kToken, std::nullopt)}}},
                              {"other", 1}}));
}

// A new token is written only into a file that holds the entry.
TEST_F(DesktopClientConfigTest, RewritingTouchesOnlyAnInstalledEntry) {
    EXPECT_FALSE(DesktopClientConfig::rewriteIfInstalled(file, 45871, kToken, std::nullopt));
    EXPECT_FALSE(fs::exists(file));
    put(R"({"mcpServers": {"weather": {"command": "uvx"}}})");
    EXPECT_FALSE(DesktopClientConfig::rewriteIfInstalled(file, 45871, kToken, std::nullopt));
    EXPECT_EQ(text(), R"({"mcpServers": {"weather": {"command": "uvx"}}})");
    DesktopClientConfig::install(file, 45871, "old", std::nullopt);
    EXPECT_TRUE(DesktopClientConfig::rewriteIfInstalled(file, 45874, kToken, std::nullopt));
    EXPECT_EQ(parsed()["mcpServers"]["ombrel"], DesktopClientConfig::entry(45874, kToken, std::nullopt));
    EXPECT_EQ(parsed()["mcpServers"]["weather"], (json{{"command", "uvx"}}));
}

// A configuration file linked from a dotfiles folder stays a link; its target gets the entry.
TEST_F(DesktopClientConfigTest, ALinkedFileStaysALink) {
    const auto kept = home / "dotfiles" / "claude.json";
    fs::create_directories(kept.parent_path());
    platform::writeFileAtomically(kept, R"({"other": 1})");
    fs::create_directories(file.parent_path());
    fs::create_symlink(kept, file);
    DesktopClientConfig::install(file, 45871, kToken, std::nullopt);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(DesktopClientConfig::isInstalled(file));
    EXPECT_EQ(json::parse(*platform::readFile(kept))["other"], 1);
    DesktopClientConfig::uninstall(file);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_FALSE(DesktopClientConfig::isInstalled(kept));
}
