// The download page's icon in a real view: the theme's images, found through the
// program's icon table, load and draw in each state of the download.

#include "PlatformGtk/ThemeIconImage.h"
#include "Services/Webviews/NavigationResponsePolicy.h"
#include "App/Chrome/SymbolIcons.h"
#include "WebViewGuiFixture.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

class DownloadPageIcon : public WebViewGuiTest {};

}  // namespace

TEST_F(DownloadPageIcon, EachStateDrawsAThemeImage) {
    NavigationResponsePolicy::PlaceholderIcons icons;
    struct Symbol {
        const char* name;
        // Points into `icons`, so the loop both looks an icon up and fills the field the page is
        // built from.
        std::string* slot;
    };
    for (const auto& [symbol, slot] : {Symbol{"arrow.down.circle", &icons.downloading},
                                        Symbol{"checkmark.circle", &icons.complete},
                                        Symbol{"exclamationmark.triangle", &icons.failed}}) {
        // Two lookups in a row: the symbol gives the theme's icon name, and that name gives a data
        // address. A missing icon ends the test here, before an empty address could reach the
        // page.
        const auto address = platform::gtk::themeIconDataAddress(chrome::iconNameForSymbol(symbol));
        ASSERT_TRUE(address) << symbol << ": the theme lacks " << chrome::iconNameForSymbol(symbol);
        *slot = *address;
    }
    auto view = makeView();
    view->loadHtml(NavigationResponsePolicy::downloadPlaceholderHTML("report.pdf", icons),
                  Url::parse("https://files.example/report.pdf"));
    ASSERT_TRUE(runUntil([&] { return !view->isLoading() && view->title() == "Downloading"; }));

    // `complete` is also true for an image that failed to load, but its `naturalWidth` is 0. The
    // script therefore answers with the address once the image has decoded, and with an empty
    // string until then.
    const std::string drawn =
        "(function(){var i=document.getElementById('icon');"
        "return i.complete && i.naturalWidth > 0 ? i.getAttribute('src') : '';})()";
    struct State {
        const char* update;
        const std::string* expected;
    };
    // The states run in order on one page: the empty update checks the page as loaded, and the
    // next two change it.
    for (const auto& [update, expected] : {State{"", &icons.downloading},
                                            State{"updateDownload('complete', 'report.pdf')", &icons.complete},
                                            State{"updateDownload('failed', 'no space')", &icons.failed}}) {
        // The trailing `true` gives the script a plain result, whatever `updateDownload` returns.
        if (*update) evaluate(*view, std::string(update) + "; true");
        EXPECT_TRUE(runUntil([&, wanted = expected] {
            const auto answer = evaluate(*view, drawn);
            return answer.is_string() && answer.get<std::string>() == *wanted;
        })) << (*update ? update : "downloading");
    }
}
