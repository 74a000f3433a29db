/*
 * Creates a control bar bound to one view model. A snapshot function reads the state whenever the
 * bar draws, a set of commands carries clicks back to the view model's parts, and a set of
 * connections causes the redraws. The changes listened to here all run through one function, which
 * first makes sure the bar listens to the web view now on screen and then refreshes. The order
 * matters: the bar exists before its commands, because sharing needs a pointer to it, and the
 * first run of that function comes last.
 */
#include "Views/Chrome/BrowserControlBar.h"

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Translation/PageTranslationDriver.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "Views/Chrome/PagePrinting.h"

namespace ombrel {

std::unique_ptr<BrowserControlBar> BrowserControlBar::forViewModel(BrowserViewModel& viewModel, Gtk::Window& window) {
    BrowserViewModel* vm = &viewModel;  // the view model outlives the window and its bar
    // Captures only the pointer and reads every value when called, so no state is cached here.
    // There may be no web view, which is why each direct use of it below is guarded.
    auto snapshot = [vm] {
        const auto view = vm->visibleWebView();
        auto state = chrome::browser_control_bar::withWebViewState({}, view.get());
        // The arrows also lead through the map (the pin that opened a page, the site
        // node it was spawned from, the ledger), so they follow the view model.
        state.canGoBack = vm->historyNavigator().activeWebViewCanGoBack.get() || (view && view->canGoBack());
        state.canGoForward =
            vm->historyNavigator().activeWebViewCanGoForward.get() || (view && vm->linkVeil().nativeForwardAvailable(*view));
        state.isLoadingPage = vm->isLoadingPage.get() || (view && view->isLoading());
        const auto& node = vm->currentSiteNode.get();
        const auto page = node ? node->lastViewedPage() : std::nullopt;
        state.hasLastViewedPage = page.has_value();
        // Pinned: the page shown live (or the node's last viewed page) is a pin of the node.
        state.isPinned = vm->pins().isActiveLivePinned();
        state.isTLDRVisible = vm->topicUpkeep().tldr().isTLDRVisible.get();
        const auto& translation = vm->translation();
        state.translationOffered = translation.translationOffered.get();
        state.isTranslating = translation.isTranslating.get();
        state.isTranslated = translation.isTranslated.get();
        state.translationDownloadBytes = translation.pendingDownloadBytes.get();
        return state;
    };
    // Starts with empty commands, which are replaced below once the bar's address is known.
    auto bar = std::make_unique<BrowserControlBar>(snapshot, chrome::BrowserControlBarCommands{});
    BrowserControlBar* raw = bar.get();  // the bar owns the commands: they never outlive it

    chrome::BrowserControlBarCommands commands;
    commands.goBack = [vm] { vm->historyNavigator().activeWebViewGoBack(); };
    commands.goForward = [vm] { vm->historyNavigator().activeWebViewGoForward(); };
    commands.reload = [vm] { vm->loader().reloadCurrentPage(); };
    commands.stop = [vm] { vm->loader().stopLoading(); };
    commands.toggleSummary = [vm] { vm->topicUpkeep().tldr().toggleTLDR(); };
    commands.toggleTranslation = [vm] { vm->translation().toggleTranslation(); };
    // Holds the window by reference, so the window must live as long as this command. The view is
    // looked up on each click, and without one nothing happens.
    commands.print = [vm, &window] {
        if (auto view = vm->visibleWebView()) page_printing::printPage(view, window);
    };
    commands.share = [vm, raw] {
        if (auto view = vm->visibleWebView())
            if (const auto url = view->url()) raw->showSharePicker(*url);
    };
    bar->commands_ = std::move(commands);

    // Follows the web view on screen: when it changes, the bar listens to the new one.
    auto follow = [vm, raw] {
        const auto view = vm->visibleWebView();
        // The bar holds the view weakly and does not keep it alive; a view that is gone compares
        // as null. The old connection is dropped first, so a view no longer on screen causes no
        // redraws.
        if (raw->followedWebView_.lock() != view) {
            raw->webViewChanges_.disconnect();
            raw->followedWebView_ = view;
            if (view)
                raw->webViewChanges_ = view->propertyChanged().connect([raw](platform::WebViewProperty) { raw->refresh(); });
        }
        // Outside the condition, because most calls come from state changes with the same web view
        // still on screen.
        raw->refresh();
    };
    // The property signals pass a value, which is ignored: the snapshot reads everything afresh.
    auto onChange = [follow](const auto&) { follow(); };
    auto& changes = bar->viewModelChanges_;
    changes.push_back(vm->isLoadingPage.changed().connect(onChange));
    changes.push_back(vm->historyNavigator().activeWebViewCanGoBack.changed().connect(onChange));
    changes.push_back(vm->historyNavigator().activeWebViewCanGoForward.changed().connect(onChange));
    changes.push_back(vm->currentSiteNode.changed().connect(onChange));
    changes.push_back(vm->probeWebView.changed().connect(onChange));
    changes.push_back(vm->topicUpkeep().tldr().isTLDRVisible.changed().connect(onChange));
    changes.push_back(vm->activeLiveURL.changed().connect(onChange));
    changes.push_back(vm->translation().translationOffered.changed().connect(onChange));
    changes.push_back(vm->translation().isTranslating.changed().connect(onChange));
    changes.push_back(vm->translation().isTranslated.changed().connect(onChange));
    changes.push_back(vm->translation().pendingDownloadBytes.changed().connect(onChange));
    changes.push_back(vm->objectWillChange().connect(follow));
    // Attaches to the web view already on screen and draws the row with the real commands in
    // place, without waiting for a first change.
    follow();
    return bar;
}

}  // namespace ombrel
