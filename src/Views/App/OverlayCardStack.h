#pragma once

#include "App/BrowserWindowModel.h"
#include "Platform/LifetimeGuard.h"
#include "App/HeldRecord.h"
#include "Views/WebViewContainer.h"

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {
struct AIEndpoints;
class ImportPipeline;
}

namespace ombrel::BrowserDetector {
struct Home;
}

namespace ombrel::views {
class AISetupWizardView;
class MigrationWizardView;
}

namespace ombrel::app {

class PagePickerOverlay;

/// The cards laid over the window from the model's overlay stack: the prompt cards and
/// map sheets, the Organise preview, the MCP permission prompt, the publish questions,
/// the autofill popover and banners, the site permission banner, the page picker and
/// the AI set-up and import wizards. The cards are rebuilt when the stack's layers (or
/// the site's question) change, else brought up to date in place; a card taken down is
/// freed on a later turn, since it may be going from inside its own click.
class OverlayCardStack {
public:
    /// Where the window's tests point the wizards (each may be left empty).
    struct TestHooks {
        std::function<AIEndpoints()>* aiSetupEndpoints = nullptr;
        HeldRecord<BrowserDetector::Home>* importHome = nullptr;
        ImportPipeline** importPipeline = nullptr;
    };

    OverlayCardStack(BrowserWindowModel& model, Gtk::Overlay& overlay, WebViewContainer& pageViewer, TestHooks hooks);
    ~OverlayCardStack();
    OverlayCardStack(const OverlayCardStack&) = delete;
    OverlayCardStack& operator=(const OverlayCardStack&) = delete;

    /// Brings the cards up to date with the model; whether they were built afresh.
    bool render();
    /// The cards on show, topmost last.
    std::vector<OverlayLayer> shownCards() const;
    /// Holds `window` (the search window) back under the cards that cover the window:
    /// it is drawn beneath the lowest of them and takes neither clicks nor keys while
    /// one is up. Whether one is up.
    bool holdUnderCoveringCards(Gtk::Widget& window);
    views::AISetupWizardView* aiSetupWizard() const { return aiSetupWizard_; }
    views::MigrationWizardView* migrationWizard() const { return migrationWizard_; }
    PagePickerOverlay* pagePicker() const { return pagePicker_; }

private:
    struct Card {
        OverlayLayer layer;
        std::unique_ptr<Gtk::Widget> widget;
        /// Brings the card's changing parts up to date (none: it never changes).
        std::function<void()> refresh;
    };

    BrowserWindowModel& model_;
    Gtk::Overlay& overlay_;
    WebViewContainer& pageViewer_;
    TestHooks hooks_;
    views::AISetupWizardView* aiSetupWizard_ = nullptr;
    views::MigrationWizardView* migrationWizard_ = nullptr;
    PagePickerOverlay* pagePicker_ = nullptr;
    std::vector<Card> cards_;
    std::vector<std::unique_ptr<Gtk::Widget>> retiredCards_;
    /// The site permission request the banner shows (a new one rebuilds it).
    std::optional<SitePermissionRequest> shownSitePermission_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
