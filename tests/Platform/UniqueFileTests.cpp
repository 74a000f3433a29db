/*
 * Checks how a suggested file name becomes a new file in a folder. The name is first reduced to
 * one harmless component of bounded length, then a number is added while the name is taken. The
 * tests that create files work in a temporary directory, where each created file changes what the
 * next call finds.
 */
#include "Platform/UniqueFile.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <glib.h>

using namespace ombrel;
using namespace ombrel::platform;

TEST(UniqueFile, NumberedNamesKeepTheExtension) {
    // The number goes before the last dot's extension only. A leading dot, as in ".profile", or a
    // final dot, as in "name.", starts no extension, so there the number goes at the end.
    const std::vector<std::tuple<const char*, int, const char*>> cases = {
        {"report.pdf", 1, "report (1).pdf"}, {"LICENSE", 1, "LICENSE (1)"}, {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {".profile", 1, ".profile (1)"},   {"name.", 3, "name. (3)"},
    };
    for (const auto& [name, n, expected] : cases) EXPECT_EQ(numberedFileName(name, n), expected) << name;
}

TEST(UniqueFile, SuggestedNamesCannotLeaveTheFolder) {
    EXPECT_EQ(safeFileName("../../.bashrc"), ".bashrc");
    EXPECT_EQ(safeFileName("/etc/passwd"), "passwd");
    // A backslash separates folders just as a slash does.
    EXPECT_EQ(safeFileName("a\\b.txt"), "b.txt");
    // A name with nothing usable left falls back to a fixed one.
    EXPECT_EQ(safeFileName(".."), "download");
    EXPECT_EQ(safeFileName(""), "download");
    EXPECT_EQ(safeFileName("bad\nname.txt"), "badname.txt");
}

TEST(UniqueFile, ATakenNameIsNeverOverwritten) {
    test::TempDir dir;
    { std::ofstream(dir / "report.pdf") << "mine"; }
    const auto first = createUniqueFile(dir.path(), "report.pdf");
    // The first call has already made "report (1).pdf" on disk, so the same request moves on to 2.
    const auto second = createUniqueFile(dir.path(), "report.pdf");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filename(), "report (1).pdf");
    EXPECT_EQ(second->filename(), "report (2).pdf");
    std::ifstream in(dir / "report.pdf");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "mine");
    // A folder that does not exist gives an empty result; it is not created.
    EXPECT_FALSE(createUniqueFile(dir / "missing-folder", "x.txt").has_value());
}

TEST(UniqueFile, AnOverlongSuggestedNameIsShortenedAndKeepsItsExtension) {
    const std::string longBase(300, 'a');
    // 240 bytes less the 3 of ".gz" leave 237, one byte into the first "é" after 236 letters, so a
    // plain byte cut would split it.
    const std::string accented = std::string(236, 'b') + "\xC3\xA9\xC3\xA9\xC3\xA9";  // "é" is two bytes
    struct Case {
        std::string name;
        std::string extension;
    };
    const std::vector<Case> cases = {
        {longBase + ".pdf", ".pdf"},
        {longBase, ""},
        {accented + ".tar.gz", ".gz"},
        {longBase + "." + std::string(40, 'x'), ""},  // no extension that long is kept whole
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string safe = safeFileName(c.name);
        EXPECT_LE(safe.size(), 240u) << c.name.size();
        EXPECT_TRUE(safe.ends_with(c.extension)) << safe;
        // Never half a character: every byte after a cut lead byte is there.
        EXPECT_TRUE(g_utf8_validate(safe.c_str(), static_cast<gssize>(safe.size()), nullptr)) << safe;
        // The file is made, twice: the numbered alternative fits as well.
        const auto first = createUniqueFile(dir.path(), c.name);
        const auto second = createUniqueFile(dir.path(), c.name);
        ASSERT_TRUE(first && second) << c.name.size();
        EXPECT_TRUE(second->filename().string().ends_with(" (1)" + c.extension)) << *second;
    }
    EXPECT_EQ(safeFileName("short.txt"), "short.txt");
}
