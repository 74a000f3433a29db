/*
 * Covers what happens once a response has arrived: whether it is shown or downloaded, whether the
 * file is then offered for opening, and what the placeholder page for a download contains. That
 * page is built as one HTML string from a file name and optional icon addresses, so its tests
 * search the string for what must and must not appear.
 */
#include "Services/Webviews/NavigationResponsePolicy.h"

#include <gtest/gtest.h>

using namespace ombrel;
using platform::NavigationResponse;
using platform::ResponsePolicy;
namespace rp = NavigationResponsePolicy;

namespace {

NavigationResponse response(const char* url, const char* mime, bool canShow = true, bool mainFrame = true,
                            std::optional<std::string> disposition = std::nullopt) {
    NavigationResponse r;
    r.url = *Url::parse(url);
    r.mimeType = mime;
    r.canShowMimeType = canShow;
    r.isMainFrame = mainFrame;
    // Derived from the address, so a file: response does not count as remote and its PDF is shown
    // in the view.
    r.isHttp = r.url.isHttpOrHttps();
    r.contentDisposition = std::move(disposition);
    return r;
}

}  // namespace

TEST(NavigationResponsePolicy, DecidesWhatIsShownAndWhatIsDownloaded) {
    struct Case {
        const char* name;
        NavigationResponse response;
        ResponsePolicy policy;
        rp::Reason reason;
        bool offerToOpen;
    };
    // The remote PDF rule comes before the attachment rule, which is why a PDF sent as an
    // attachment is still offered for opening. The suffix is tested at the end of the whole
    // address: Report.PdF matches, while a.pdf?x=1 ends in x=1 and does not. A sub-frame escapes
    // the PDF rule but not the one for types that cannot be shown.
    const std::vector<Case> cases = {
        {"remote PDF in the main frame", response("https://x.org/a", "application/pdf"), ResponsePolicy::download,
         rp::Reason::remotePDF, true},
        {"remote PDF marked as attachment is still a PDF",
         response("https://x.org/a.pdf", "application/pdf", true, true, "attachment; filename=a.pdf"),
         ResponsePolicy::download, rp::Reason::remotePDF, true},
        {"the same PDF from a file is shown", response("file:///home/me/a.pdf", "application/pdf"), ResponsePolicy::allow,
         rp::Reason::shown, false},
        {".PDF in any case served as HTML", response("https://x.org/Report.PdF", "text/html"), ResponsePolicy::download,
         rp::Reason::remotePDF, true},
        {".pdf followed by a query is only a PDF by type", response("https://x.org/a.pdf?x=1", "text/html"),
         ResponsePolicy::allow, rp::Reason::shown, false},
        {"remote PDF in a sub-frame follows the other rules",
         response("https://x.org/a.pdf", "application/pdf", true, false), ResponsePolicy::allow, rp::Reason::shown, false},
        {"a type the view cannot show", response("https://x.org/a.bin", "application/octet-stream", false),
         ResponsePolicy::download, rp::Reason::cannotShow, true},
        {"a type an embedded frame cannot show", response("https://x.org/a.bin", "application/zip", false, false),
         ResponsePolicy::download, rp::Reason::cannotShow, true},
        {"an attachment in any case", response("https://x.org/a.txt", "text/plain", true, true, "ATTACHMENT"),
         ResponsePolicy::download, rp::Reason::attachment, false},
        {"inline is shown", response("https://x.org/a.txt", "text/plain", true, true, "inline; filename=a.txt"),
         ResponsePolicy::allow, rp::Reason::shown, false},
        {"an ordinary page", response("https://x.org/", "text/html"), ResponsePolicy::allow, rp::Reason::shown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = rp::decide(c.response);
        EXPECT_EQ(d.policy, c.policy);
        EXPECT_EQ(d.reason, c.reason);
        EXPECT_EQ(d.offerToOpen, c.offerToOpen);
    }
}

TEST(NavigationResponsePolicy, ThePlaceholderShowsTheFileNameLiterally) {
    // An ampersand is escaped even where it already starts an entity, so a name containing &lt; is
    // displayed as exactly those characters. The entities made for < and > must not be escaped a
    // second time.
    EXPECT_EQ(rp::escapeHTML("a&lt;b> \"c\" & <d>"), "a&amp;lt;b&gt; &quot;c&quot; &amp; &lt;d&gt;");
    const auto page = rp::downloadPlaceholderHTML("<script>alert(1)</script>.zip");
    EXPECT_EQ(page.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;.zip"), std::string::npos);
    EXPECT_NE(page.find("Starting download…"), std::string::npos);
    // Its buttons name their actions; the page's own script posts none of them.
    EXPECT_NE(page.find("data-action=\"openFile\""), std::string::npos);
    EXPECT_EQ(page.find("messageHandlers"), std::string::npos);
    EXPECT_NE(page.find("function updateDownload"), std::string::npos);
}

TEST(NavigationResponsePolicy, ThePlaceholderDrawsImagesNotGlyphsAndTakesOnlySafeImageAddresses) {
    const std::string themed = "data:image/svg+xml;base64,PHN2Zy8+";
    struct Case {
        const char* name;
        rp::PlaceholderIcons icons;
        bool themedUsed;
    };
    // The third set starts like image data but holds a quote that would close the attribute and
    // let a script in, so a check of the prefix alone would not do. Refused icons, like missing
    // ones, still leave an img element in the page.
    const std::vector<Case> cases = {
        {"no theme", {}, false},
        {"theme icons", {themed, themed, themed}, true},
        {"an address that closes the attribute", {"data:image/png;base64,AA\"><script>x()</script>", "", ""}, false},
        {"not an image", {"https://tracker.example/i.png", "", ""}, false},
    };
    for (const auto& c : cases) {
        const auto page = rp::downloadPlaceholderHTML("report.pdf", c.icons);
        for (const char* glyph : {"⬇️", "✅", "⚠️", "❌"}) EXPECT_EQ(page.find(glyph), std::string::npos) << c.name;
        EXPECT_NE(page.find("<img id=\"icon\""), std::string::npos) << c.name;
        // Compares two booleans, so the themed address must be present in the second case and
        // absent in the others.
        EXPECT_EQ(page.find(themed) != std::string::npos, c.themedUsed) << c.name;
        EXPECT_EQ(page.find("<script>x()"), std::string::npos) << c.name;
        EXPECT_EQ(page.find("tracker.example"), std::string::npos) << c.name;
    }
}
