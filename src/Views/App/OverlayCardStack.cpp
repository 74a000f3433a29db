// The cards laid over the window, rebuilt whenever the model's overlay stack changes.

#include "Views/App/OverlayCardStack.h"

#include "Views/AfterClick.h"
#include "App/AppDelegate.h"
#include "App/Import/MigrationWizardScreens.h"
#include "App/SettingsStore.h"
#include "Views/App/OverlayPromptCard.h"
#include "Views/App/PagePickerOverlay.h"
#include "Views/App/SitePermissionPromptView.h"
#include "Views/Import/MigrationWizardView.h"
#include "Views/Setup/AISetupWizardView.h"
#include "Views/Autofill/AutofillOverlays.h"
#include "Views/MCP/MCPPermissionPromptCard.h"
#include "Views/Organise/OrganisePreviewCard.h"

#include <giomm/appinfo.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <algorithm>

namespace ombrel::app {

namespace {

// One button of a `makeCard` card. `suggested` comes last with a default, so a brace list of just
// a label and an action, as the Cancel buttons use, gives a plain button.
struct CardButton {
    std::string label;
    std::function<void()> action;
    bool suggested = false;
};

/// A prompt card laid over the window: a title, a message and a row of buttons.
std::unique_ptr<Gtk::Widget> makeCard(const std::string& title, const std::string& message,
                                      std::vector<CardButton> buttons, Gtk::Align valign = Gtk::Align::CENTER) {
    // The caller owns the card alone: the labels, the row and the buttons are managed children, so
    // they go when this box is destroyed.
    auto card = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    card->add_css_class("ombrel-card");
    card->set_halign(Gtk::Align::CENTER);
    card->set_valign(valign);
    card->set_size_request(360, -1);
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->add_css_class("heading");
    heading->set_xalign(0);
    heading->set_wrap(true);
    card->append(*heading);
    // An empty message adds no label at all, since even a blank one would take a line and another
    // 10 pixels of the box's spacing.
    if (!message.empty()) {
        auto* text = Gtk::make_managed<Gtk::Label>(message);
        text->set_xalign(0);
        text->set_wrap(true);
        text->set_max_width_chars(48);
        card->append(*text);
    }
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_halign(Gtk::Align::END);
    for (auto& button : buttons) {
        auto* widget = Gtk::make_managed<Gtk::Button>(button.label);
        if (button.suggested) widget->add_css_class("suggested-action");
        widget->signal_clicked().connect([action = std::move(button.action)] {
            views::afterClick(action);  // the card may be taken down by its own answer
        });
        row->append(*widget);
    }
    card->append(*row);
    return card;
}

/// The banners at the page's edge and the page picker: cards that leave the rest of the
/// window usable (the others cover it).
bool leavesTheWindowUsable(OverlayLayer layer) {
    // A layer not listed here counts as covering the window, so a new kind of banner has to be
    // added or it will make the widget given to `holdUnderCoveringCards` insensitive.
    switch (layer) {
        case OverlayLayer::pagePicker:
        case OverlayLayer::autofillPrompt:
        case OverlayLayer::savePasswordBanner:
        case OverlayLayer::addressFormBanner:
        case OverlayLayer::cardFormBanner:
        case OverlayLayer::saveAddressBanner:
        case OverlayLayer::saveCardBanner:
        case OverlayLayer::publishFailedBanner:
        case OverlayLayer::sitePermissionBanner: return true;
        default: return false;
    }
}

}  // namespace

// The model, the overlay and the page viewer are kept by reference and must outlive this object;
// the cards' buttons also call the model directly.
OverlayCardStack::OverlayCardStack(BrowserWindowModel& model, Gtk::Overlay& overlay, WebViewContainer& pageViewer,
                                   TestHooks hooks)
    : model_(model), overlay_(overlay), pageViewer_(pageViewer), hooks_(hooks) {}

// The token goes first, so idle calls and deferred clicks that are still queued find it expired
// and leave this object alone while its cards are destroyed.
OverlayCardStack::~OverlayCardStack() {
    alive_.reset();
    cards_.clear();
}

// Lists the layers from the bottom card to the top one, in the order they were added to the
// overlay. `render` compares this list with the wanted one to decide whether to rebuild.
std::vector<OverlayLayer> OverlayCardStack::shownCards() const {
    std::vector<OverlayLayer> layers;
    for (const auto& card : cards_) layers.push_back(card.layer);
    return layers;
}

// Keeps `window` beneath the covering cards and insensitive while there is one, and makes it
// sensitive again once there is none. Returns whether it is covered. Since `cards_` runs from
// bottom to top, the first covering card found is the lowest.
bool OverlayCardStack::holdUnderCoveringCards(Gtk::Widget& window) {
    const auto lowest = std::find_if(cards_.begin(), cards_.end(),
                                     [](const Card& card) { return !leavesTheWindowUsable(card.layer); });
    const bool covered = lowest != cards_.end();
    if (covered && window.get_parent() == &overlay_) {
        // A search window opened while the card was up would be drawn over it.
        bool below = false;
        // Later siblings are drawn over earlier ones, so the window is already below if the card
        // turns up among the siblings after it.
        for (auto* sibling = window.get_next_sibling(); sibling && !below; sibling = sibling->get_next_sibling())
            below = sibling == lowest->widget.get();
        // The window goes directly before the lowest covering card, so banners further down stay
        // under it. For example, the children page, banner, wizard, window become page, banner,
        // window, wizard.
        if (!below) window.insert_before(overlay_, *lowest->widget);
    }
    // The two values are equal just when the state is wrong: sensitive though covered, or
    // insensitive though uncovered. Otherwise nothing is set.
    if (window.get_sensitive() == covered) window.set_sensitive(!covered);
    return covered;
}

// Brings the cards in line with the model's overlay stack. Returns true when they were built anew,
// and false when the same cards stayed and were at most refreshed, so widget pointers taken before
// a true result are out of date.
bool OverlayCardStack::render() {
    // The layers this window draws as cards; the others show in their own widgets
    // (search modal, page viewer prompts) or belong to subsystems not built yet.
    std::vector<OverlayLayer> wanted;
    // The model's order is kept, because it becomes the drawing order of the cards.
    for (const auto& entry : model_.overlayStack()) {
        if (leavesTheWindowUsable(entry.layer)) {
            wanted.push_back(entry.layer);
            continue;
        }
        switch (entry.layer) {
            case OverlayLayer::historicalPrompt:
            case OverlayLayer::organisePreview:
            case OverlayLayer::mcpPermissionPrompt:
            case OverlayLayer::summaryPublishConfirm:
            case OverlayLayer::agentPagePublishConfirm:
            case OverlayLayer::migrationWizard:
            case OverlayLayer::aiSetupWizard: wanted.push_back(entry.layer); break;
            default:
                if (OverlayPromptCard::isPromptLayer(entry.layer)) wanted.push_back(entry.layer);
                break;
        }
    }
    // The permission card takes its domain and capability when it is built and has no refresh. If
    // a second site's question directly follows the first, the wanted layers are the same both
    // times, so the request itself has to be compared to get a new card.
    const bool newQuestion = model_.pendingPrompts.pendingSitePermissionRequest != shownSitePermission_;
    shownSitePermission_ = model_.pendingPrompts.pendingSitePermissionRequest;
    // The comparison includes the order: the same two layers swapped also lead to a rebuild, which
    // puts them on screen in the new order.
    if (wanted == shownCards() && !newQuestion) {
        for (auto& card : cards_)
            if (card.refresh) card.refresh();
        return false;
    }
    // A card's own handler may have led to this call, so its widget leaves the overlay now but
    // stays alive in `retiredCards_` until the main loop is idle.
    for (auto& card : cards_) {
        overlay_.remove_overlay(*card.widget);
        retiredCards_.push_back(std::move(card.widget));
    }
    // This also drops the refresh functions, one of which holds a raw pointer to the page picker,
    // before the retired widgets are destroyed.
    cards_.clear();
    // These three pointers own nothing; they point into the cards just retired and are set again
    // below if their layer is still wanted.
    aiSetupWizard_ = nullptr;
    migrationWizard_ = nullptr;
    pagePicker_ = nullptr;
    // The token is tested before any member is touched, as this object may be gone by the idle
    // turn. If several rebuilds come before it, the first idle call frees the cards retired by all
    // of them.
    Glib::signal_idle().connect_once([weak = alive_.token(), this] {
        if (!weak.expired()) retiredCards_.clear();
    });
    auto& c = model_;
    // A layer's widget can come from the prompt cards, the autofill overlays or the switch below.
    // They are tried in that order, and a later one replaces what an earlier one made.
    for (const auto layer : wanted) {
        std::unique_ptr<Gtk::Widget> widget;
        std::function<void()> refresh;
        if (OverlayPromptCard::isPromptLayer(layer)) {
            auto prompt = OverlayPromptCard::make(c, layer);
            widget = std::move(prompt.widget);
            refresh = std::move(prompt.refresh);
        }
        // The autofill popover, form banners and save prompts.
        if (auto autofill = views::makeAutofillOverlay(layer, AutofillPrompts::shared(), overlay_, pageViewer_)) {
            widget = std::move(autofill->widget);
            refresh = std::move(autofill->refresh);
        }
        switch (layer) {
            case OverlayLayer::organisePreview:
                widget = views::OrganisePreviewCard::over(c);
                break;
            case OverlayLayer::mcpPermissionPrompt: widget = views::MCPPermissionPromptCard::over(c, refresh); break;
            case OverlayLayer::summaryPublishConfirm:
                // The pending publish must be set while its layer is on the stack, as it is read
                // here unchecked. Its texts are taken once, because this card has no refresh.
                widget = makeCard(c.pendingPrompts.pendingSummaryPublish->question,
                                  c.pendingPrompts.pendingSummaryPublish->topicName,
                                  {{"Cancel", [&c] { c.cancelSummaryPublishAction(); }},
                                   {c.pendingPrompts.pendingSummaryPublish->confirm, [&c] { c.publishSummaryAction(); },
                                    true}});
                break;
            case OverlayLayer::agentPagePublishConfirm:
                widget = makeCard(c.pendingPrompts.pendingAgentPagePublish->question,
                                  c.pendingPrompts.pendingAgentPagePublish->title,
                                  {{"Cancel", [&c] { c.cancelAgentPagePublishAction(); }},
                                   {c.pendingPrompts.pendingAgentPagePublish->confirm,
                                    [&c] { c.publishAgentPageAction(); }, true}});
                break;
            case OverlayLayer::aiSetupWizard: {
                AISetupWizardState::Environment environment;
                // Without a test hook the wizard gets a null endpoints pointer.
                environment.endpoints = hooks_.aiSetupEndpoints ? *hooks_.aiSetupEndpoints : nullptr;
                environment.openURL = [](const std::string& address) {
                    try {
                        Gio::AppInfo::launch_default_for_uri(address);
                    } catch (const Glib::Error&) {
                        // No handler for web addresses: the user can copy the address from Settings.
                    }
                };
                environment.startMCPServer = [] {
                    if (auto* delegate = AppDelegate::shared()) delegate->startMCPServerIfEnabled();
                };
                auto wizard = std::make_unique<views::AISetupWizardView>(
                    app::settingsStore(),
                    [weak = alive_.token(), this] {
                        // Leave the wizard's own handler before the card goes.
                        views::afterClick([weak, this] {
                            // The token is tested when the deferred call runs, not when it is
                            // queued, because this object can be destroyed in between.
                            if (!weak.expired()) model_.completeAISetupWizard();
                        });
                    },
                    std::move(environment));
                // Moving the `unique_ptr` does not move the wizard, so this pointer stays valid
                // until the next rebuild resets it.
                aiSetupWizard_ = wizard.get();
                widget = std::move(wizard);
                break;
            }
            case OverlayLayer::migrationWizard: {
                auto wizard = std::make_unique<views::MigrationWizardView>(app::MigrationWizardScreens::forWindow(
                    c, app::settingsStore(),
                    [weak = alive_.token(), this] {
                        // Leave the wizard's own handler first.
                        views::afterClick([weak, this] {
                            if (!weak.expired()) model_.completeMigrationWizard();
                        });
                    },
                    hooks_.importHome ? *hooks_.importHome : HeldRecord<BrowserDetector::Home>(),
                    hooks_.importPipeline ? *hooks_.importPipeline : nullptr));
                migrationWizard_ = wizard.get();
                widget = std::move(wizard);
                break;
            }
            case OverlayLayer::pagePicker: {
                auto picker = std::make_unique<PagePickerOverlay>();
                auto* raw = picker.get();
                // Each answer runs after the click that gave it: the grid it came from
                // may be rebuilt or closed by it.
                const auto later = [weak = alive_.token()](std::function<void()> job) {
                    views::afterClick([weak, job = std::move(job)] {
                        if (!weak.expired()) job();
                    });
                };
                // The four answers capture the model by reference; `later` drops them once this
                // object, which needs the model alive too, is gone.
                picker->onDismiss = [later, &c] { later([&c] { c.dismissPagePickerAction(); }); };
                picker->onSelectURL = [later, &c](const Url& url) {
                    later([&c, url] {
                        // The selected node is read when the job runs. If the selection was
                        // cleared after the click, the pick is dropped. The address is captured by
                        // value because the parameter is a reference that may have ended by then.
                        if (const auto node = c.state().selectedSiteNode) c.pickPageAction(url, *node);
                    });
                };
                picker->onRemovePage = [later, &c](const Uuid& pageId) {
                    later([&c, pageId] {
                        if (const auto node = c.state().selectedSiteNode) c.closePageButtonAction(pageId, *node);
                    });
                };
                picker->onNewTopicFromPage = [later, &c](const Url& url) {
                    later([&c, url] { c.newTopicFromPickedPageAction(url); });
                };
                // The layer may be on the stack only while a site node is selected: this first
                // call reads it unchecked, whereas the refresh below skips an empty selection.
                raw->show(*c.state().selectedSiteNode);
                // Selecting another site node leaves the layers the same, so no rebuild follows;
                // this refresh shows the new node in the existing picker.
                refresh = [raw, &c] {
                    if (const auto& node = c.state().selectedSiteNode) raw->show(*node);
                };
                pagePicker_ = raw;
                widget = std::move(picker);
                break;
            }
            case OverlayLayer::sitePermissionBanner: {
                const auto& request = *c.pendingPrompts.pendingSitePermissionRequest;
                widget = std::make_unique<views::SitePermissionPromptView>(
                    request.domain, request.capability,
                    [weak = alive_.token(), this](std::optional<SitePermissionAnswer> decision) {
                        // This answer is not deferred as the others are. If it leads to `render`
                        // at once, the view that is still calling stays alive among the retired
                        // cards.
                        if (!weak.expired()) model_.resolveSitePermissionAction(decision);
                    });
                break;
            }
            case OverlayLayer::publishFailedBanner:
                widget = makeCard("Publish failed", *c.pendingPrompts.topicSummaryError,
                                  {{"Close", [&c] { c.clearTopicSummaryErrorAction(); }}}, Gtk::Align::END);
                break;
            default: break;
        }
        // A layer that produced no widget gets no entry in `cards_`, so `shownCards` does not
        // report it.
        if (!widget) continue;
        // Adding to the overlay and to `cards_` in the same order is what lets
        // `holdUnderCoveringCards` take the first covering entry as the lowest on screen.
        overlay_.add_overlay(*widget);
        cards_.push_back({layer, std::move(widget), std::move(refresh)});
    }
    return true;
}

}  // namespace ombrel::app
