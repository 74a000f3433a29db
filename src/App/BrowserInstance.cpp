#include "App/BrowserInstance.h"

#include "App/AppDelegate.h"
#include "App/BrowserWindowModel.h"
#include "App/FirstPaintGate.h"
#include "App/SandboxMigration.h"
#include "Models/MindmapGraph.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/SitePermissions/SitePermissionHub.h"

#include <utility>

namespace ombrel::app {

BrowserInstance::BrowserInstance(AppDelegate& delegate, FirstPaintGate& gate, bool pageGivenAtLaunch) {
    // The window and the page come first; the map fills in when its topics are read.
    BrowserViewModel::StartupEnvironment startup;
    startup.loadMapInBackground = true;
    startup.mapReadWaitsForRelease = true;
    startup.migrateEarlierData = SandboxMigration::migrateAtStartup;
    startup.guardMainThreadDatabase = true;
    viewModel_ = std::make_unique<BrowserViewModel>(std::move(startup));
    delegate.installMCPGraph(*viewModel_);
    // The map pane shows nothing before the first page has painted: a page given at
    // launch keeps the main thread, and the map's topics are taken in after it.
    if (auto* graph = viewModel_->mindmap()) {
        // Reading a large map takes the cores the window's first frames and the web
        // process need: it starts once the first page has painted.
        gate.whenOpen([this] {
            if (auto* read = viewModel_ ? viewModel_->mindmap() : nullptr) read->releaseBackgroundRead();
        });
        if (pageGivenAtLaunch)
            graph->holdBackgroundLoad(
                [gate = &gate](std::function<void()> takeIn) { gate->whenOpen(std::move(takeIn)); });
        // The text dump of the read map (about a second of a core on a large map) is
        // for people to read: it waits for the first page in every start.
        graph->holdBackgroundDump([gate = &gate](std::function<void()> write) { gate->whenOpen(std::move(write)); });
    }
}

BrowserInstance::~BrowserInstance() = default;

void BrowserInstance::connect(const std::shared_ptr<BrowserWebViewDelegate>& webViews, FirstPaintGate& gate) {
    // Clicks, redirects and known pages the rules meet are filed by the view model.
    viewModel_->followUps().connect(*webViews);
    // Location and notification requests and the pages' sound go to the view model too.
    viewModel_->sitePermissions().connect(*webViews);
    webViews->setPagePane({
        [vm = viewModel_.get()](bool crossSiteNode) { vm->linkVeil().begin(crossSiteNode); },
        [vm = viewModel_.get()](platform::WebView& view) { vm->loader().webViewDidCommit(view); },
        [vm = viewModel_.get()](platform::WebView& view) { vm->loader().webViewDidFailLoad(view); },
        [vm = viewModel_.get()](platform::WebView& view) { vm->linkVeil().recordForwardClip(view); },
    });
    // The launch's cookie clean-up asks the network process for every cookie: after the first page.
    gate.whenOpen([this, weak = std::weak_ptr<BrowserWebViewDelegate>(webViews)] {
        if (const auto delegate = weak.lock())
            delegate->scheduleLaunchCookieCleanup([this] {
                return viewModel_ ? viewModel_->maps().dataStoresOfAllMaps() : BrowserWebViewDelegate::DataStores{};
            });
    });
}

std::unique_ptr<BrowserWindowModel> BrowserInstance::makeWindowModel(SettingsManager& settings) {
    return std::make_unique<BrowserWindowModel>(*viewModel_, settings);
}

void BrowserInstance::skipRestoringLastPage() { viewModel_->hasRestoredPageViewer = true; }

}  // namespace ombrel::app
