// Safari's bookmarks and last session, in the binary encoding Safari writes and in the
// XML one: folder paths as the titles read, only web addresses, a refused bookmarks
// file told from an empty one.

#include "Services/Import/SafariParser.h"

#include "Support/ImportFixtures.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

std::string safariItems(const ImportReadResult& read) {
    std::string out;
    for (const auto& item : read.items) {
        out += (item.kind == ImportedItem::Kind::tab ? "tab:" : "") + item.title + "@";
        for (const auto& f : item.folderPath) out += f + "/";
        out += ";";
    }
    return out;
}

DetectedBrowser safariRecord(std::optional<std::filesystem::path> bookmarks, std::optional<std::filesystem::path> tabs) {
    DetectedBrowser record;
    record.source = BrowserSource::safari;
    record.bookmarksPath = std::move(bookmarks);
    record.tabsPath = std::move(tabs);
    return record;
}

const char* kXmlBookmarks = R"j(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>WebBookmarkType</key><string>WebBookmarkTypeList</string>
  <key>Title</key><string>Root</string>
  <key>Children</key><array>
    <dict><key>WebBookmarkType</key><string>WebBookmarkTypeList</string><key>Title</key><string>A</string>
      <key>Children</key><array>
        <dict><key>WebBookmarkType</key><string>WebBookmarkTypeList</string><key>Title</key><string>B</string>
          <key>Children</key><array>
            <dict><key>WebBookmarkType</key><string>WebBookmarkTypeLeaf</string>
              <key>URLString</key><string>https://ab.example/</string></dict>
          </array></dict>
      </array></dict>
    <dict><key>WebBookmarkType</key><string>WebBookmarkTypeList</string><key>Title</key><string>Mixed</string>
      <key>Children</key><array>
        <string>not a dictionary</string>
        <dict><key>WebBookmarkType</key><string>WebBookmarkTypeLeaf</string>
          <key>URLString</key><string>https://hidden.example/</string></dict>
      </array></dict>
  </array>
</dict></plist>)j";

}  // namespace

TEST(SafariParser, ReadsSafarisBinaryBookmarksAndSession) {
    const auto dir = test::importFixtures() / "safari";
    const auto read = SafariParser::parse(safariRecord(dir / "Bookmarks.plist", dir / "LastSession.plist"));
    EXPECT_FALSE(read.accessDenied);
    // Safari's own folders keep their titles; an untitled bookmark takes its address, an
    // empty title stays empty; the tab without a title takes its address.
    EXPECT_EQ(safariItems(read),
              "Apple@BookmarksBar/;Deep Tool@BookmarksBar/Work/Tools/;@BookmarksMenu/;"
              "https://read.example/later@com.apple.ReadingList/;"
              "tab:One@;tab:https://open.example/two@;tab:Three@;");
    // The bookmarklet, the local file and the feed.
    EXPECT_EQ(read.skipped, 3);
    for (const auto& item : read.items) EXPECT_EQ(item.browser, BrowserSource::safari);
}

TEST(SafariParser, ReadsTheXmlEncodingAndDropsAFolderWhoseChildrenAreNotAllDictionaries) {
    test::TempDir temp;
    test::write(temp / "Bookmarks.plist", kXmlBookmarks);
    const auto read = SafariParser::parse(safariRecord(temp / "Bookmarks.plist", std::nullopt));
    EXPECT_EQ(safariItems(read), "https://ab.example/@Root/A/B/;");
    EXPECT_FALSE(read.accessDenied);
}

TEST(SafariParser, AnUnreadableBookmarksFileIsRefusedAccessOnlyWhenNoTabWasFound) {
    test::TempDir temp;
    const auto dir = test::importFixtures() / "safari";
    test::write(temp / "empty-session.plist", "not a property list");
    test::write(temp / "no-links.plist",
                "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Children</key><array/></dict></plist>");
    const struct {
        const char* name;
        DetectedBrowser record;
        bool accessDenied;
        std::size_t items;
    } cases[] = {
        {"no bookmarks file named and no session", safariRecord(std::nullopt, temp / "missing.plist"), false, 0},
        {"bookmarks unreadable, a session with tabs", safariRecord(temp / "missing.plist", dir / "LastSession.plist"),
         false, 3},
        {"bookmarks unreadable, no tabs", safariRecord(temp / "missing.plist", temp / "empty-session.plist"), true, 0},
        {"bookmarks not a property list", safariRecord(temp / "empty-session.plist", std::nullopt), true, 0},
        {"readable bookmarks without links", safariRecord(temp / "no-links.plist", std::nullopt), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = SafariParser::parse(c.record);
        EXPECT_EQ(read.accessDenied, c.accessDenied);
        EXPECT_EQ(read.items.size(), c.items);
    }
}
