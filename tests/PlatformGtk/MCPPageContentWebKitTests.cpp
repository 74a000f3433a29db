// What an agent's read_page_content gets of a page open in a real WebKitGTK view: the
// document as the program's own script world reads it (the page cannot forge it), with
// a password field's value blanked.

#include "PlatformGtk/WebViewGuiFixture.h"
#include "MCP/Tools/MCPReadTools.h"
#include "Models/Page.h"
#include "Services/Webviews/PageScriptMessageRouter.h"
#include "ViewModels/MCP/MCPGraphAdapter.h"

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

class MCPPageContentWebKit : public WebViewGuiTest {};

TEST_F(MCPPageContentWebKit, AFilledPasswordFieldNeverReachesTheAgent) {
    LocalHttpServer site([](const LocalHttpServer::Request&) {
        LocalHttpServer::Response response;
        response.body =
            "<!doctype html><title>Bank</title><body><h1>Sign in to the bank</h1>"
            "<form><input name=\"user\" value=\"alice\">"
            "<input type=\"password\" name=\"pass\" value=\"hunter2\"></form>"
            // The words the test looks for are put together, so the script's own text holds neither.
            "<script>document.querySelector('[name=pass]').value = 'typed' + '-secret';"
            // The page's own world may dress its document up; the program reads it elsewhere.
            "Object.defineProperty(Element.prototype, 'outerHTML', {get() { return '<p>for' + 'ged</p>'; }});"
            "</script></body>";
        return response;
    });
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.url("/login")));

    std::optional<platform::JavaScriptResult> answer;
    view->evaluateJavaScript(MCPGraphAdapter::liveDocumentScript(),
                             std::string(PageScriptMessageRouter::kIsolatedWorld),
                             [&](platform::JavaScriptResult result) { answer = std::move(result); });
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok()) << *answer->error;
    ASSERT_TRUE(answer->value.is_object()) << answer->value.dump();
    const MCPLiveDocument live{answer->value["html"].get<std::string>(), answer->value["cut"].get<bool>()};
    EXPECT_NE(live.html.find("hunter2"), std::string::npos) << "the engine serialises the field's value attribute";

    const Page page(*Url::parse(site.url("/login")), "Bank");
    for (const char* format : {"text", "html"}) {
        const auto content = MCPReadTools::contentAnswer(page, live, format);
        const std::string text = content["content"];
        EXPECT_NE(text.find("Sign in to the bank"), std::string::npos) << format << ": " << text;
        EXPECT_EQ(text.find("forged"), std::string::npos) << format;
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << format;
        EXPECT_EQ(text.find("typed-secret"), std::string::npos) << format;
        EXPECT_EQ(content["redactionsApplied"], true) << format;
        EXPECT_EQ(content["truncated"], false) << format;
    }
}

}  // namespace
}  // namespace ombrel::test
