// The control bar's translate button in the application's window under Xvfb: a German
// page is offered translation by a button that names the page's language; a click
// (the mouse through the X server) tells the user at the top of the window why no
// translation came, a pair no model serves apart from a model service that does not
// answer, leaving the page as it is; a pair whose model must be downloaded first says
// which model and how large before its first byte, with the download's bar on the button.

#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Platform/Crypto.h"
#include "Platform/HttpClient.h"
#include "Services/Translation/BergamotTranslationService.h"
#include "Services/Translation/ModelStore.h"
#include "Support/LocalHttpServer.h"
#include "ViewModels/Translation/PageTranslationDriver.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

using namespace ombrel;
using ombrel::chrome::ControlId;

namespace {

constexpr std::size_t kModelBytes = 3 * 1048576;

class TranslateButtonTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        skipPinHints();
        model = std::string(kModelBytes, 'm');
        // The model service: its records (none, or a German → English model whose file
        // is held until released), its root, and the German page.
        service = std::make_unique<test::LocalHttpServer>([this](const test::LocalHttpServer::Request& request) {
            test::LocalHttpServer::Response response;
            if (request.target == "/records") {
                response.body = recordsBody;
            } else if (request.target == "/v1/") {
                response.body =
                    nlohmann::json{{"capabilities", {{"attachments", {{"base_url", service->url("/files/")}}}}}}.dump();
            } else if (request.target == "/files/model.deen.bin") {
                std::unique_lock lock(mutex);
                fileAsked = true;
                released.wait(lock, [this] { return fileReleased; });
                response.body = model;
            } else if (request.target.rfind("/de", 0) == 0) {
                response.body = "<!doctype html><html lang=\"de\"><title>Seite</title><p id=\"p\">Guten Morgen</p></html>";
            } else {
                response.status = 404;
            }
            return response;
        });
        openWindow();
    }
    void TearDown() override {
        release();
        RootViewGuiTest::TearDown();
        translation::BergamotTranslationService::setShared(nullptr);
        bergamot.reset();
        store.reset();
    }
    /// The translation service asks its model records at `base` ("/records", "/v1/").
    void modelServiceAt(const std::string& base) {
        translation::ModelStore::Options options;
        options.baseDirectory = dir / ("Translations-" + std::to_string(++stores));  // nothing on disk yet
        options.endpoints = {*Url::parse(base + "/records"), *Url::parse(base + "/v1/")};
        options.client = &client;
        options.addressRule.allowLoopbackHttpForTesting = true;
        store = std::make_unique<translation::ModelStore>(std::move(options));
        bergamot = std::make_unique<translation::BergamotTranslationService>(
            *store, [](const std::filesystem::path&) -> std::unique_ptr<translation::TranslatorEngine> { return nullptr; });
        translation::BergamotTranslationService::setShared(bergamot.get());
    }
    std::string germanModelRecords() const {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& [name, type] : {std::pair{"model.deen.bin", "model"}, {"lex.deen.bin", "lex"}, {"vocab.deen.spm", "vocab"}})
            rows.push_back({{"name", name}, {"fileType", type}, {"fromLang", "de"}, {"toLang", "en"}, {"version", "1.0"},
                            {"attachment", {{"location", name}, {"hash", crypto::sha256Hex(model)}, {"size", model.size()}}}});
        return nlohmann::json{{"data", rows}}.dump();
    }
    void release() {
        std::lock_guard lock(mutex);
        fileReleased = true;
        released.notify_all();
    }
    /// A German page (`path` below "/de") on show with its translate button drawn.
    Gtk::Button* germanPageOffered(const std::string& path = "/de") {
        open(*service, path);
        if (!runUntil([&] { return showing(service->url(path), "Seite"); })) return nullptr;
        Gtk::Button* translate = nullptr;
        runUntil([&] {
            translate = window->controlBar().button(ControlId::translate);
            return translate && translate->get_visible() && translate->get_mapped() && drawn(*translate);
        });
        return translate && drawn(*translate) ? translate : nullptr;
    }

    platform::HttpClient client{"OmbrelTests/1"};
    std::unique_ptr<test::LocalHttpServer> service;
    std::unique_ptr<translation::ModelStore> store;
    std::unique_ptr<translation::BergamotTranslationService> bergamot;
    std::string model;
    std::string recordsBody = R"({"data": []})";
    int stores = 0;
    std::mutex mutex;
    std::condition_variable released;
    bool fileAsked = false;
    bool fileReleased = false;
};

}  // namespace

// The button names the page's language in words; no icon stands for it (an empty
// symbol drew the theme's "missing image" picture).
TEST_F(TranslateButtonTest, TheButtonNamesThePagesLanguage) {
    modelServiceAt(service->url(""));
    auto* translate = germanPageOffered();
    ASSERT_TRUE(translate) << "a page in another language than the user's is offered translation";
    auto& bar = window->controlBar();
    EXPECT_EQ(translate->get_tooltip_text(), "Translate page");
    ASSERT_TRUE(bar.tileLabel(ControlId::translate));
    EXPECT_TRUE(bar.tileLabel(ControlId::translate)->get_mapped());
    EXPECT_EQ(bar.tileLabel(ControlId::translate)->get_text(), "DE");
    EXPECT_FALSE(bar.tileImage(ControlId::translate)->get_mapped()) << "no icon beside the words";
    EXPECT_NE(bar.tileImage(ControlId::translate)->get_icon_name(), "image-missing-symbolic");
    screenshot("translate-button");
}

// A click tells why nothing was translated: no model for the pair, or no answer from
// the model service (nothing listens at its address).
TEST_F(TranslateButtonTest, APairWithoutAModelIsToldApartFromAServiceThatCannotBeReached) {
    struct Case {
        const char* what;
        const char* page;
        bool serviceAnswers;
        std::string notice;
    } cases[] = {
        {"the records name no model", "/de/1", true, "Translation for German → English isn't available"},
        {"nothing answers", "/de/2", false,
         "Can't reach the translation model service: translating German → English needs an internet connection the "
         "first time"},
    };
    for (const auto& c : cases) {
        modelServiceAt(c.serviceAnswers ? service->url("")
                                         : "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort()));
        auto* translate = germanPageOffered(c.page);
        ASSERT_TRUE(translate) << c.what;
        ASSERT_NO_FATAL_FAILURE(clickOn(*translate));
        ASSERT_TRUE(runUntil([&] { return window->isShowingTranslateNotice(); })) << c.what;
        EXPECT_EQ(window->model().state().translateNoticeText, c.notice) << c.what;
        EXPECT_FALSE(viewModel->translation().isTranslated.get()) << c.what;
        ASSERT_TRUE(runUntil([&] { return !window->isShowingTranslateNotice(); })) << c.what;
        EXPECT_EQ(translate->get_tooltip_text(), "Translate page") << c.what << ": not shown as translated";
    }
}

// The first translation of a pair downloads its model: the window says which and how
// large before the first byte comes, and the button carries the download's bar.
TEST_F(TranslateButtonTest, TheModelToDownloadIsNamedWithItsSizeBeforeItsFirstByte) {
    recordsBody = germanModelRecords();
    modelServiceAt(service->url(""));
    auto* translate = germanPageOffered();
    ASSERT_TRUE(translate);
    ASSERT_NO_FATAL_FAILURE(clickOn(*translate));
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(mutex);
        return fileAsked;
    }));
    ASSERT_TRUE(runUntil([&] { return window->isShowingTranslateNotice(); }));
    EXPECT_EQ(window->model().state().translateDownloadText,
              "Downloading the German → English translation model (9 MB)…");
    auto* bar = window->controlBar().tileProgress(ControlId::translate);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(runUntil([&] { return bar->get_mapped(); })) << "the download's bar on the button";
    EXPECT_EQ(translate->get_tooltip_text(), "Downloading the German → English translation model (9 MB)…");
    screenshot("translate-model-download");
    release();
    // The download ends (this engine-less service then fails): the download's words go.
    ASSERT_TRUE(runUntil([&] { return !window->model().state().translateDownloadText; }));
    EXPECT_FALSE(bar->get_visible());
}
