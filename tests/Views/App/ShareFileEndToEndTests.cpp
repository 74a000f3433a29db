// A share file handed to the real program on its command line: the import sheet asks
// where it goes, "Import" (Return) files the shared topic into the map on show, and its
// rows are in the program's database.

#include "Sharing/ShareBundleBuilder.h"
#include "Sharing/ShareBundleWriter.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ombrel::test::waitFor;

class ShareFileEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
        ASSERT_FALSE(ombrel::test::commandOutput("command -v xdotool").empty()) << "xdotool is needed to type";
        ombrel::test::writeProgramDefaults(home.path(), R"({"SuppressDefaultBrowserPrompt": true})");
    }
    void TearDown() override { ombrel::test::killProgram(pid); }

    std::string log() const { return ombrel::test::readProgramLog(home / "ombrel.log"); }
    std::vector<std::string> column(const std::string& sql) {
        const auto file = ombrel::test::databaseFileUnder(home.path());
        if (file.empty()) return {};
        return ombrel::test::firstColumn(file, sql);
    }

    /// A share file of one topic, "Field Notes", with two pages of one site.
    std::filesystem::path writeShareFile() {
        using namespace ombrel;
        Branch branch("Field Notes", 1, 0, 0);
        SiteNode node(std::vector<Page>{Page(*Url::parse("https://notes.example/one"), "One"),
                                        Page(*Url::parse("https://notes.example/two"), "Two")});
        branch.siteNodes.push_back(node);
        const auto bundle = sharing::ShareBundleBuilder::buildTopic(
            branch, {branch}, false, "test", Date::now(), sharing::ShareBundleBuilder::ImageLoader{},
            [](const Url& url) { return std::optional<Url>(url); });
        const auto file = shares / "Field Notes.ombrelshare";
        std::filesystem::create_directories(shares.path());
        std::ofstream(file, std::ios::binary) << sharing::ShareBundleWriter::write(bundle);
        return file;
    }

    ombrel::test::TempDir home;
    ombrel::test::TempDir shares;
    pid_t pid = -1;
};

}  // namespace

TEST_F(ShareFileEndToEnd, AShareFileOnTheCommandLineIsImportedIntoTheMapAndStored) {
    const auto file = writeShareFile();
    pid = ombrel::test::startProgram(home.path(), {file.string()}, home / "ombrel.log");
    // The import sheet comes up over the window; Return presses its "Import".
    std::string sheet;
    ASSERT_TRUE(waitFor(
        [&] {
            sheet = ombrel::test::commandOutput("xdotool search --onlyvisible --name '^Import Share$' 2>/dev/null");
            return !sheet.empty();
        },
        120))
        << ombrel::test::screenPicture("share-import-sheet") << log();
    sheet = sheet.substr(0, sheet.find('\n'));
    ASSERT_TRUE(waitFor(
        [&] {
            // Real key and pointer events (XTEST): the toolkit ignores events sent to a
            // window. Return on the focused sheet, else a click on "Import" (bottom right).
            ombrel::test::commandOutput("xdotool windowfocus --sync " + sheet + " 2>/dev/null; xdotool key Return");
            const auto [width, height] = ombrel::test::windowSize(sheet);
            if (width > 100 && height > 60 &&
                waitFor([&] { return log().find("📥 ShareImport: imported") != std::string::npos; }, 2))
                return true;
            if (width > 100 && height > 60)
                ombrel::test::commandOutput("xdotool mousemove --window " + sheet + " " + std::to_string(width - 60) +
                                            " " + std::to_string(height - 40) + " click 1");
            return waitFor([&] { return log().find("📥 ShareImport: imported 1 topic(s)") != std::string::npos; }, 5);
        },
        120))
        << ombrel::test::screenPicture("share-import") << log();

    // The topic, its site node and its pages are written by the map's store, under ids
    // of their own, in the map on show.
    ASSERT_TRUE(waitFor([&] { return column("SELECT map_id FROM branches WHERE name = 'Field Notes'").size() == 1; },
                        60))
        << log();
    EXPECT_EQ(column("SELECT map_id FROM branches WHERE name = 'Field Notes'"), std::vector<std::string>{"1"});
    ASSERT_TRUE(waitFor(
        [&] {
            return column("SELECT p.title FROM pages p JOIN site_nodes s ON p.site_node_id = s.id JOIN branches b ON "
                          "s.branch_id = b.id WHERE b.name = 'Field Notes' ORDER BY p.title")
                       .size() == 2;
        },
        60))
        << log();
    EXPECT_EQ(ombrel::test::commandOutput("xdotool search --onlyvisible --name '^Import Share$' 2>/dev/null"), "");
}
