#pragma once

// The page capture on its own, against a small fake host (no browser view model): a
// real graph on a migrated database in a temporary folder, a private web view pool
// with a fake web view on show bound to the page of a site node, a picture store in
// the folder, and the manual clock.

#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Capture/PageCaptureHost.h"

#include "Models/MindmapGraphFixture.h"
#include "Services/ThumbnailService.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

/// What the capture reaches of the browser, recorded.
class FakeCaptureHost : public PageCaptureHost {
public:
    MindmapGraph* mindmap() const override { return graph; }
    WebViewRegistry& webViewRegistry() const override { return *registry; }
    platform::WebViewPtr visibleWebView() const override { return onScreen; }
    std::optional<SiteNode> currentSiteNode() const override { return shown; }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { shown = std::move(node); }
    platform::Task<void> pauseWhileOpen(double seconds) override {
        try {
            auto sleeping = platform::sleepFor(seconds, closing.token());
            co_await sleeping;
        } catch (const platform::CancelledError&) {
        }
    }
    void queuePageEmbedding(const Page& page, const SiteNode& siteNode) override {
        embedded.push_back(page.id);
        if (onEmbedding) onEmbedding(page, siteNode);
    }
    void queueEmbeddingsAfterMapSave() override { ++embeddingCatchUps; }

    MindmapGraph* graph = nullptr;
    std::unique_ptr<WebViewRegistry> registry = WebViewRegistry::createForTesting();
    platform::WebViewPtr onScreen;
    std::optional<SiteNode> shown;
    /// Cancelled: every pause ends at once, as when the browser closes.
    platform::CancellationSource closing;
    /// The pages handed on for their vectors, in order.
    std::vector<Uuid> embedded;
    /// Set: also sees each page handed on, with its site node.
    std::function<void(const Page&, const SiteNode&)> onEmbedding;
    int embeddingCatchUps = 0;
};

class PageCaptureTest : public GraphTest {
protected:
    static constexpr const char* kAddress = "https://news.example.com/a";

    void SetUp() override {
        GraphTest::SetUp();
        host.graph = &makeGraph();
        thumbnails = std::make_unique<ThumbnailService>(dir / "images");
        ThumbnailService::setSharedForTesting(thumbnails.get());
        N = node(kAddress, std::string("Title of ") + kAddress);
        topic = addBranch(graph(), "Reading", {N});
        view = makeView(kAddress);
        graph().bindWebView(*registry().getWebViewId(*view), N.pages[0].id, N.id);
        registry().associateWebViewWithSiteNode(*view, N.id, url(kAddress));
        registry().setSourceSiteNode(*view, N.id);
        registry().setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
        host.onScreen = view;
        view->scriptResult = "<html><title>A</title></html>";
        view->nextSnapshot = std::make_shared<FakeWebViewImage>("screenshot of a");
        capture = std::make_unique<PageCapture>(host);
    }
    void TearDown() override {
        capture.reset();
        host.closing.cancel();
        scheduler.runUntilIdle();
        thumbnails->waitForBackgroundWork();
        ThumbnailService::setSharedForTesting(nullptr);
        thumbnails.reset();
        GraphTest::TearDown();
    }

    MindmapGraph& graph() { return *host.graph; }
    WebViewRegistry& registry() { return *host.registry; }
    static Url url(const std::string& text) { return *Url::parse(text); }

    std::shared_ptr<FakeWebView> makeView(const std::string& address) {
        auto made = std::make_shared<FakeWebView>();
        made->setUrl(url(address));
        registry().registerWebView(made);
        return made;
    }
    /// The page of N as the graph holds it now.
    const Page& page() { return graph().branches()[graph().branchIndex(topic).value()].siteNodes[0].pages[0]; }
    std::optional<std::string> thumbnail(const std::string& address) {
        return thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, url(address));
    }
    std::optional<std::string> hero(const Url& key) {
        return thumbnails->cachedImage(ThumbnailService::ImageType::hero, key);
    }
    /// Runs the graph's debounced save to its end.
    void saveGraph() {
        graph().save();
        runSave(graph());
    }
    /// A column of the database once the map's store has run what it was handed (the
    /// clock is not advanced: a debounced save stays pending).
    std::optional<std::string> column(const std::string& sql, const Uuid& id) {
        graph().waitForSaveWorker();
        auto statement = db.prepare(sql);
        statement.bind(id);
        if (!statement.step().isRow()) return std::nullopt;
        return statement.string(0);
    }
    FakeCaptureHost host;
    std::unique_ptr<ThumbnailService> thumbnails;
    std::unique_ptr<PageCapture> capture;
    SiteNode N;
    Uuid topic;
    std::shared_ptr<FakeWebView> view;
};

}  // namespace ombrel::test
