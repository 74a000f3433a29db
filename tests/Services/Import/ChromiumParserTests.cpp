// Bookmarks of a Chromium-family profile: the roots in order, folder paths, titles,
// only web addresses, a damaged file told apart; and the file Chromium itself wrote.

#include "Services/Import/ChromiumParser.h"

#include "Platform/FileAccess.h"
#include "Support/ImportFixtures.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Flattens the items to "title@folder/folder/;" in reading order. A bookmark directly in a root
// has nothing after the @, as in "A@;".
std::string chromiumPaths(const ImportReadResult& read) {
    std::string out;
    for (const auto& item : read.items) {
        out += item.title + "@";
        for (const auto& f : item.folderPath) out += f + "/";
        out += ";";
    }
    return out;
}

struct ChromiumCase {
    const char* name;
    const char* json;
    const char* paths;  // title@folder/folder/; per bookmark
    // Counts bookmarks refused for their address. Ignored roots and stray values that are not
    // objects do not add to it.
    int skipped;
    // Says only whether a problem is reported; its wording is not compared here.
    bool problem;
};

// Of the four addresses in the skipping case three are refused and one kept, so it expects 3; the
// scheme is compared without regard to case. The roots case lists synced first in the JSON but
// expects it last, since the reading order is fixed. Text that cannot be parsed, an empty file and
// a top-level array all set the problem and yield no items.
const ChromiumCase kChromiumCases[] = {
    {"bar bookmark has no path, a folder in the bar is its path",
     R"j({"roots":{"bookmark_bar":{"children":[{"type":"url","name":"A","url":"https://a.example/"},
       {"type":"folder","name":"News","children":[{"type":"url","name":"B","url":"https://b.example/"}]}]}}})j",
     "A@;B@News/;", 0, false},
    {"roots read bookmark_bar, other, synced in order; others ignored",
     R"j({"roots":{"synced":{"children":[{"type":"url","name":"S","url":"https://s.example/"}]},
       "workspace":{"children":[{"type":"url","name":"W","url":"https://w.example/"}]},
       "other":{"children":[{"type":"folder","name":"A","children":[{"type":"folder","name":"B",
         "children":[{"type":"url","name":"O","url":"https://o.example/"}]}]}]},
       "bookmark_bar":{"children":[{"type":"url","name":"Bar","url":"https://bar.example/"}]}}})j",
     "Bar@;O@A/B/;S@;", 0, false},
    {"an unnamed folder is Folder; an unnamed bookmark takes its address",
     R"j({"roots":{"other":{"children":[{"type":"folder","children":[{"type":"url","url":"https://x.example/p"}]}]}}})j",
     "https://x.example/p@Folder/;", 0, false},
    {"bookmarklets, chrome: and file: are skipped; HTTPS in capitals is kept",
     R"j({"roots":{"bookmark_bar":{"children":[{"type":"url","name":"J","url":"javascript:alert(1)"},
       {"type":"url","name":"C","url":"chrome://settings/"},{"type":"url","name":"F","url":"file:///etc/hosts"},
       {"type":"url","name":"Up","url":"HTTPS://UP.example/"}]}}})j",
     "Up@;", 3, false},
    {"loopback and private addresses are kept",
     R"j({"roots":{"bookmark_bar":{"children":[{"type":"url","name":"L","url":"http://127.0.0.1:8080/"},
       {"type":"url","name":"P","url":"http://192.168.1.1/"},{"type":"url","name":"H","url":"http://localhost/"}]}}})j",
     "L@;P@;H@;", 0, false},
    {"a string among children does not hide the objects",
     R"j({"roots":{"other":{"children":["junk",{"type":"url","name":"K","url":"https://k.example/"}]}}})j", "K@;", 0,
     false},
    {"text that is no JSON is a damaged file", "{\"roots\": {\"bookmark_bar\": {\"children\": [", "", 0, true},
    {"an empty file is a damaged file", "", "", 0, true},
    {"a JSON array is not a bookmarks file", "[1,2]", "", 0, true},
};

}  // namespace

TEST(ChromiumParser, ReadsBookmarksByTheFileFormatsRules) {
    for (const auto& c : kChromiumCases) {
        SCOPED_TRACE(c.name);
        // The JSON does not say which browser wrote it, so the items must carry the source passed
        // in here.
        const auto read = ChromiumParser::parseBookmarks(c.json, BrowserSource::brave);
        EXPECT_EQ(chromiumPaths(read), c.paths);
        EXPECT_EQ(read.skipped, c.skipped);
        EXPECT_EQ(read.problem.has_value(), c.problem);
        for (const auto& item : read.items) EXPECT_EQ(item.browser, BrowserSource::brave);
    }
}

// A branch that goes too deep is dropped without losing the rest of the file. Items and a problem
// can therefore come back together, and a caller must not take a problem to mean an empty result.
TEST(ChromiumParser, FoldersNestedPastTheBoundAreLeftOutAndSaid) {
    std::string json = R"j({"roots":{"other":{"children":[)j";
    // Taken from the parser's own constant, so the test stays past the bound if that changes.
    const int depth = ChromiumParser::kMaxFolderDepth + 10;
    // Each round opens one folder object and its children array; the loop after the bookmark
    // closes them with as many "]}" pairs. The two counts must match, or the text would test
    // damaged JSON instead of depth.
    for (int i = 0; i < depth; ++i) json += R"j({"type":"folder","name":"f","children":[)j";
    json += R"j({"type":"url","name":"deep","url":"https://deep.example/"})j";
    for (int i = 0; i < depth; ++i) json += "]}";
    // A sibling placed after the deep branch, to show that reading goes on once the branch has
    // been given up.
    json += R"j(,{"type":"url","name":"top","url":"https://top.example/"}]}}})j";
    const auto read = ChromiumParser::parseBookmarks(json, BrowserSource::chrome);
    EXPECT_EQ(chromiumPaths(read), "top@;");
    // The cut is counted as well as reported, so the total does not hide that something was left
    // out.
    EXPECT_EQ(read.skipped, 1);
    ASSERT_TRUE(read.problem.has_value());
    EXPECT_NE(read.problem->find("nested too deeply"), std::string::npos);
}

// Complements the handwritten cases with a file from a real profile, where the root names, folder
// nesting and extra fields are Chromium's own.
TEST(ChromiumParser, ReadsTheBookmarksChromiumWrote) {
    const auto file = platform::FileAccess::readWhole(test::importFixtures() / "chromium/.config/chromium/Default/Bookmarks");
    // Stops here if the fixture could not be read, because the next line dereferences the
    // optional.
    ASSERT_TRUE(file.bytes.has_value());
    const auto read = ChromiumParser::parseBookmarks(*file.bytes, BrowserSource::chromium);
    EXPECT_FALSE(read.problem.has_value());
    // The bookmarks file of the first run: the bar's own links and nested folders (this
    // machine's and the local network's addresses among them; a folder without a name
    // named for the import), the rest in Chromium's "Imported" folder of "other"; the
    // bookmarklet left out.
    EXPECT_EQ(chromiumPaths(read),
              "Bar Link@;News Site@News/;Deep Article@News/Deep/;Router Admin@Home Network/;Build Box@Home Network/;"
              "Local Metrics@Home Network/;Notebook@Home Network/;In A Nameless Folder@Imported Bookmarks/;"
              "Other Link@Imported/;");
    // Being left out of the items is not enough: the bookmarklet must also appear in the count.
    EXPECT_EQ(read.skipped, 1);
}
