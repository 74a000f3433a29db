#include "App/Program.h"

#include "App/AppDelegate.h"
#include "App/BrowserInstance.h"
#include "App/BrowserWindowModel.h"
#include "App/FirstPaintGate.h"
#include "App/WindowWebViews.h"
#include "Models/SettingsManager.h"
#include "Platform/DataFolders.h"
#include "Platform/HttpClient.h"
#include "Platform/Task.h"
#include "Models/AIEndpoints.h"
#include "Services/AI/OnDeviceModelBackend.h"
#include "Services/AutofillService.h"
#include "Services/CMCacheMigrationWorker.h"
#include "Services/CacheService.h"
#include "Services/Downloads/DownloadsManager.h"
#include "Services/Embeddings/EmbeddingService.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewFactory.h"

#include <utility>

namespace ombrel::app {

void Program::readApiKeysAhead() { SettingsManager::readApiKeysAhead(); }

Program::Program(platform::Scheduler& scheduler) : startupGate_(std::make_unique<FirstPaintGate>(scheduler)) {}

Program::~Program() = default;

void Program::startServices(std::shared_ptr<platform::WebViewPlatform> webEngine) {
    startupGate_->whenOpen([] {
        platform::spawn([]() -> platform::Task<void> {
            auto preloading = AutofillService::shared().preloadCredentials();
            co_await preloading;
        });
    });
    startupGate_->whenOpen([] {
        platform::spawn([]() -> platform::Task<void> {
            auto migrating = CMCacheMigrationWorker::shared().runMigrationIfNeeded();
            co_await std::move(migrating);
        });
    });
    WebViewFactory::shared().setPlatform(std::move(webEngine));
    // Files an earlier version left readable by others become the user's only, once.
    startupGate_->whenOpen([] { platform::DataFolders::tightenEarlierFilesOnce(); });
    // Keeps the page cache within its size and age.
    startupGate_->whenOpen([] { CacheService::shared().pruneInBackground(); });
    // The downloads list of earlier runs, for the control bar's downloads button.
    startupGate_->whenOpen([] { DownloadsManager::shared().openSharedStore(); });
    // The network library (and the TLS stack it brings) is opened on the HTTP client's
    // thread, not by the dynamic linker at start, once the first page is on screen;
    // transfers asked for before (the address bar's favicon) wait for it.
    platform::HttpClient::shared().holdLibraryUntilPrepared();
    startupGate_->whenOpen([] { platform::HttpClient::shared().prepare(); });
    // The sentence model (when the user fetched it) is read, pages still without a
    // vector are embedded and the page-vector matrix is built, on the embedding worker.
    startupGate_->whenOpen([] { EmbeddingService::shared().queueStartupBackfill(); });
}

BrowserWindowModel& Program::openBrowser(AppDelegate& delegate, bool pageGivenAtLaunch,
                                         std::shared_ptr<platform::WebViewPrompts> prompts) {
    if (windowModel_) return *windowModel_;
    // The on-device model server on this machine is looked at once the first page has
    // painted; what it offers then rebuilds the backend when it is the one chosen.
    startupGate_->whenOpen([] {
        platform::spawn([]() -> platform::Task<void> {
            auto looking = OnDeviceModelStatus::shared().refresh(AIEndpoints::current().localModelBase,
                                                                 platform::HttpClient::shared());
            co_await looking;
        });
    });
    browser_ = std::make_unique<BrowserInstance>(delegate, *startupGate_, pageGivenAtLaunch);
    // Every web view made from here on is decided, followed and scripted by the delegate.
    BrowserWebViewDelegate::Environment webViews;
    webViews.prompts = std::move(prompts);
    webViewDelegate_ = std::make_shared<BrowserWebViewDelegate>(std::move(webViews));
    webViewDelegate_->install(WebViewFactory::shared());
    browser_->connect(webViewDelegate_, *startupGate_);
    windowWebViews_ = std::make_unique<WindowWebViews>(webViewDelegate_);
    windowModel_ = browser_->makeWindowModel(SettingsManager::shared());
    return *windowModel_;
}

void Program::skipRestoringLastPage() {
    if (browser_) browser_->skipRestoringLastPage();
}

void Program::beginEnding() {
    // The threads waited for below do not wait for another program's lock meanwhile.
    AppDelegate::stopWaitingForTheMapFile();
    DownloadsManager::shared().waitForStore();
}

}  // namespace ombrel::app
