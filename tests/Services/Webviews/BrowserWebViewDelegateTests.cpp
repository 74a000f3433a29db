#include "Platform/ManualScheduler.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ombrel;
using namespace ombrel::test;

namespace {

class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        registry = WebViewRegistry::createForTesting();
        BrowserWebViewDelegate::Environment env;
        env.registry = registry.get();
        env.downloadFolder = [this] { return dir.path(); };
        env.displayedWebView = [this] { return platform::WebViewPtr(view); };
        delegate = std::make_shared<BrowserWebViewDelegate>(std::move(env));
    }
    void TearDown() override {
        delegate.reset();
        registry.reset();
        platform::Scheduler::setMain(nullptr);
    }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir dir;
    platform::ManualScheduler scheduler;
    std::unique_ptr<WebViewRegistry> registry;
    std::shared_ptr<FakeWebView> view = std::make_shared<FakeWebView>();
    std::shared_ptr<BrowserWebViewDelegate> delegate;
};

}  // namespace

TEST_F(DelegateTest, ACrashedPageIsReloadedWithBackOffAndThenLeftForTheUser) {
    delegate->webContentProcessDidTerminate(*view);
    scheduler.runUntilIdle();
    EXPECT_EQ(view->reloadCount, 1);  // the first crash reloads at once

    delegate->webContentProcessDidTerminate(*view);
    scheduler.advance(1.9);
    EXPECT_EQ(view->reloadCount, 1);
    scheduler.advance(0.2);
    EXPECT_EQ(view->reloadCount, 2);  // the second after 2 s

    delegate->webContentProcessDidTerminate(*view);
    scheduler.advance(8.1);
    EXPECT_EQ(view->reloadCount, 3);  // the third after 8 s

    LogCapture log;
    delegate->webContentProcessDidTerminate(*view);
    scheduler.advance(60);
    EXPECT_EQ(view->reloadCount, 3);  // a fourth within the minute is left alone
    EXPECT_TRUE(log.contains("not reloading"));

    // A minute later the count starts again.
    scheduler.advance(61);
    delegate->webContentProcessDidTerminate(*view);
    scheduler.runUntilIdle();
    EXPECT_EQ(view->reloadCount, 4);
}

TEST_F(DelegateTest, InPageDownloadsNeverOverwriteAndStayInTheFolder) {
    { std::ofstream(dir / "report.txt") << "mine"; }
    const auto first = delegate->saveBlobDownload({"report.txt", "text/plain", "aGVsbG8="});
    const auto second = delegate->saveBlobDownload({"../../report.txt", "text/plain", "d29ybGQ="});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filename(), "report (1).txt");
    EXPECT_EQ(second->filename(), "report (2).txt");
    EXPECT_EQ(second->parent_path(), dir.path());
    EXPECT_EQ(read(*first), "hello");
    EXPECT_EQ(read(*second), "world");
    EXPECT_EQ(read(dir / "report.txt"), "mine");
}

TEST_F(DelegateTest, ABlobDownloadNeedsAClickInItsOwnView) {
    auto other = std::make_shared<FakeWebView>();
    registry->registerWebView(view);
    registry->registerWebView(other);
    const nlohmann::json blob = {{"filename", "a.txt"}, {"mimeType", "text/plain"}, {"base64Data", "aGk="}};
    delegate->router().route("userClicked", *other, nullptr);
    scheduler.runUntilIdle();
    delegate->router().route("blobDownload", *view, blob);
    scheduler.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(dir / "a.txt"));

    delegate->router().route("userClicked", *view, nullptr);
    scheduler.runUntilIdle();
    delegate->router().route("blobDownload", *view, blob);
    scheduler.runUntilIdle();
    EXPECT_EQ(read(dir / "a.txt"), "hi");
}

TEST_F(DelegateTest, OnlyTheDisplayedViewLightsTheCookieShield) {
    auto background = std::make_shared<FakeWebView>();
    delegate->router().route("cookieConsent", *background, {{"type", "success"}, {"method", "selector"}});
    scheduler.runUntilIdle();
    EXPECT_FALSE(delegate->cookiesAutoRejected.get());
    delegate->router().route("cookieConsent", *view, {{"type", "success"}, {"method", "selector"}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(delegate->cookiesAutoRejected.get());
    delegate->router().route("cookieConsent", *view, {{"type", "notHandled"}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(delegate->cookiesAutoRejected.get());
    delegate->didStartProvisionalNavigation(*view);
    EXPECT_FALSE(delegate->cookiesAutoRejected.get());
}
