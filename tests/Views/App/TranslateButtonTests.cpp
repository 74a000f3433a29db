// The control bar's translate button in the application's window under Xvfb: a German
// page is offered translation, and a click (the mouse through the X server) on a pair
// no model serves tells the user so at the top of the window, leaving the page as it is.

#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Platform/HttpClient.h"
#include "Services/Translation/BergamotTranslationService.h"
#include "Services/Translation/ModelStore.h"
#include "Support/LocalHttpServer.h"
#include "ViewModels/Translation/PageTranslationDriver.h"

#include <gtest/gtest.h>

using namespace ombrel;
using ombrel::chrome::ControlId;

namespace {

class TranslateButtonTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        skipPinHints();
        // A model service that lists no model at all.
        service = std::make_unique<test::LocalHttpServer>([this](const test::LocalHttpServer::Request& request) {
            test::LocalHttpServer::Response response;
            if (request.target == "/records")
                response.body = R"({"data": []})";
            else if (request.target == "/endpoints.json")
                response.body = "{\"recordsURL\": \"" + service->url("/records") + "\", \"serverRootURL\": \"" +
                                service->url("/v1/") + "\"}";
            else if (request.target == "/de")
                response.body = "<!doctype html><html lang=\"de\"><title>Seite</title><p id=\"p\">Guten Morgen</p></html>";
            else
                response.status = 404;
            return response;
        });
        translation::ModelStore::Options options;
        options.baseDirectory = dir / "Translations";
        options.endpointsOverrideURL = *Url::parse(service->url("/endpoints.json"));
        options.client = &client;
        options.addressRule.allowLoopbackHttpForTesting = true;
        store = std::make_unique<translation::ModelStore>(std::move(options));
        bergamot = std::make_unique<translation::BergamotTranslationService>(
            *store, [](const std::filesystem::path&) -> std::unique_ptr<translation::TranslatorEngine> { return nullptr; });
        translation::BergamotTranslationService::setShared(bergamot.get());
        openWindow();
    }
    void TearDown() override {
        RootViewGuiTest::TearDown();
        translation::BergamotTranslationService::setShared(nullptr);
        bergamot.reset();
        store.reset();
    }
    platform::HttpClient client{"OmbrelTests/1"};
    std::unique_ptr<test::LocalHttpServer> service;
    std::unique_ptr<translation::ModelStore> store;
    std::unique_ptr<translation::BergamotTranslationService> bergamot;
};

}  // namespace

TEST_F(TranslateButtonTest, AGermanPageIsOfferedAndAPairWithoutAModelIsTold) {
    open(*service, "/de");
    ASSERT_TRUE(runUntil([&] { return showing(service->url("/de"), "Seite"); }));
    auto* translate = window->controlBar().button(ControlId::translate);
    ASSERT_TRUE(runUntil([&] {
        translate = window->controlBar().button(ControlId::translate);
        return translate && translate->get_visible() && translate->get_mapped() && drawn(*translate);
    })) << "a page in another language than the user's is offered translation";
    EXPECT_EQ(translate->get_tooltip_text(), "Translate page");
    ASSERT_NO_FATAL_FAILURE(clickOn(*translate));
    ASSERT_TRUE(runUntil([&] { return window->isShowingTranslateNotice(); }));
    EXPECT_EQ(window->model().state().translateNoticeText, "Translation for German → English isn't available");
    EXPECT_FALSE(viewModel->translation().isTranslated.get());
    ASSERT_TRUE(runUntil([&] { return translate->get_tooltip_text() == "Translate page"; })) << "not shown as translated";
}
