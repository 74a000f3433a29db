#include "Platform/UniqueFile.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ombrel;
using namespace ombrel::platform;

TEST(UniqueFile, NumberedNamesKeepTheExtension) {
    const std::vector<std::tuple<const char*, int, const char*>> cases = {
        {"report.pdf", 1, "report (1).pdf"}, {"LICENSE", 1, "LICENSE (1)"}, {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {".profile", 1, ".profile (1)"},   {"name.", 3, "name. (3)"},
    };
    for (const auto& [name, n, expected] : cases) EXPECT_EQ(numberedFileName(name, n), expected) << name;
}

TEST(UniqueFile, SuggestedNamesCannotLeaveTheFolder) {
    EXPECT_EQ(safeFileName("../../.bashrc"), ".bashrc");
    EXPECT_EQ(safeFileName("/etc/passwd"), "passwd");
    EXPECT_EQ(safeFileName("a\\b.txt"), "b.txt");
    EXPECT_EQ(safeFileName(".."), "download");
    EXPECT_EQ(safeFileName(""), "download");
    EXPECT_EQ(safeFileName("bad\nname.txt"), "badname.txt");
}

TEST(UniqueFile, ATakenNameIsNeverOverwritten) {
    test::TempDir dir;
    { std::ofstream(dir / "report.pdf") << "mine"; }
    const auto first = createUniqueFile(dir.path(), "report.pdf");
    const auto second = createUniqueFile(dir.path(), "report.pdf");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filename(), "report (1).pdf");
    EXPECT_EQ(second->filename(), "report (2).pdf");
    std::ifstream in(dir / "report.pdf");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "mine");
    EXPECT_FALSE(createUniqueFile(dir / "missing-folder", "x.txt").has_value());
}
