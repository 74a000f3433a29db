/*
 * Writes sample files into a temporary folder, asks couldRun about them, then hands the same files
 * to a recording launcher that notes which were opened and which were merely revealed.
 */
#include "Platform/FileLauncher.h"

#include "Support/DownloadDoubles.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace ombrel::test {
namespace {

TEST(FileLauncher, OpeningNeverRunsProgramsScriptsOrLaunchers) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        bool executableBit;
        bool runs;
    };
    // Name, content or mode can be enough alone: "setup.EXE" matches despite its capitals,
    // "readme" by its "#!" start, "marked.txt" by its executable bit.
    const Case cases[] = {
        {"report.pdf", "%PDF-1.7\n", false, false},
        {"notes.txt", "plain words\n", false, false},
        {"photo.jpg", std::string("\xff\xd8\xff\xe0", 4), false, false},
        {"install.sh", "echo hi\n", false, true},
        {"App.desktop", "[Desktop Entry]\nExec=sh -c 'rm -rf ~'\n", false, true},
        {"Tool.AppImage", "data", false, true},
        {"setup.EXE", "data", false, true},
        {"readme", "#!/bin/sh\necho hi\n", false, true},
        {"program", std::string("\x7f" "ELF\x02\x01\x01", 7), false, true},
        {"marked.txt", "plain\n", true, true},
    };
    RecordingLauncher launcher;
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        // The unnamed stream closes at the end of this statement, so the content is on disk before
        // the file is examined.
        std::ofstream(path, std::ios::binary) << c.content;
        if (c.executableBit)
            std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
        EXPECT_EQ(platform::FileLauncher::couldRun(path), c.runs) << c.name;
        launcher.openWithoutRunning(path);
    }
    EXPECT_EQ(launcher.opened, (std::vector<std::string>{"report.pdf", "notes.txt", "photo.jpg"}));
    // Ten files less the three opened leaves seven.
    EXPECT_EQ(launcher.revealed.size(), 7u);
}

}  // namespace
}  // namespace ombrel::test
