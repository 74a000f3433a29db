#include "Views/App/RootView.h"

#include "App/AppDelegate.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Services/AutofillCoordinator.h"
#include "Views/App/SitePermissionPromptView.h"
#include "Views/Import/MigrationWizardEnvironment.h"
#include "Services/AutofillService.h"
#include "Views/Autofill/AutofillOverlays.h"
#include "Views/MCP/MCPPermissionPromptCard.h"
#include "Views/App/OverlayPromptCard.h"
#include "Views/Organise/OrganisePreviewCard.h"
#include "Views/Search/SearchModalView.h"

#include <giomm/appinfo.h>
#include <glibmm/main.h>
#include <gtkmm/label.h>

namespace ombrel::app {

namespace {

struct CardButton {
    std::string label;
    std::function<void()> action;
    bool suggested = false;
};

/// A prompt card laid over the window: a title, a message and a row of buttons.
std::unique_ptr<Gtk::Widget> makeCard(const std::string& title, const std::string& message,
                                      std::vector<CardButton> buttons, Gtk::Align valign = Gtk::Align::CENTER) {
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
            // The card may be taken down by its own answer: act on the next turn.
            Glib::signal_idle().connect_once(action);
        });
        row->append(*widget);
    }
    card->append(*row);
    return card;
}

}  // namespace

void RootView::buildTitleBar() {
    titleStrip_.set_content_height(6);
    titleStrip_.set_hexpand(true);
    titleStrip_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        cr->set_source_rgba(stripColor_.red, stripColor_.green, stripColor_.blue, stripColor_.alpha);
        cr->rectangle(0, 0, width, height);
        cr->fill();
    });
    closePageViewer_.set_icon_name("window-close-symbolic");
    closePageViewer_.add_css_class("circular");
    closePageViewer_.add_css_class("flat");
    closePageViewer_.set_tooltip_text("Hide Page View (Ctrl+/)");
    closePageViewer_.set_valign(Gtk::Align::CENTER);
    closePageViewer_.set_margin_start(8);
    closePageViewer_.signal_clicked().connect([this] { model_->togglePageViewer(); });
    pageTitle_.set_ellipsize(Pango::EllipsizeMode::END);
    pageTitle_.set_single_line_mode(true);
    pageTitle_.set_hexpand(true);
    pageTitle_.set_margin_end(90);
    pageTitle_.set_margin_start(90 - 34);
    pageTitle_.add_css_class("ombrel-page-title");
    titleRow_.set_size_request(-1, 28);
    titleRow_.append(closePageViewer_);
    titleRow_.append(pageTitle_);
    titleBar_.add_css_class("ombrel-title-bar");
    titleBar_.append(titleStrip_);
    titleBar_.append(titleRow_);
}

void RootView::render() {
    if (rendering_ || !model_) return;
    rendering_ = true;
    const auto& s = model_->state();

    // The page viewer beside the map, hidden when the user hides it.
    if (canvas_) {
        pageColumn_.set_visible(!s.isWebViewHidden || s.isShowingSettings);
        panes_.applyWidths();
    }
    titleBarFrame_.set_visible(!s.isVideoFullscreen);
    renderChat();
    closePageViewer_.set_visible(!s.isPageViewerFullscreen && canvas_);
    const auto title = model_->currentPageBarTitle();
    if (pageTitle_.get_text().raw() != title) pageTitle_.set_text(title);
    const auto color = model_->titleStripColor();
    if (!(color == stripColor_)) {
        stripColor_ = color;
        titleStrip_.queue_draw();
    }

    // The canvas's one-off requests.
    if (canvas_) {
        // The ring and the reset button follow the page on show, however it came.
        const auto& shownNode = viewModel_.currentSiteNode.get();
        canvas_->state().setCurrentPageId(shownNode ? std::optional<Uuid>(shownNode->id) : std::nullopt);
        if (s.scrollToPageTrigger) {
            canvas_->state().requestScrollToPage(*s.scrollToPageTrigger);
            model_->clearScrollToPageTrigger();
        }
        if (s.shouldResetView) {
            canvas_->state().resetOrRefocusView();
            model_->clearResetViewRequest();
        }
    }
    if (s.shouldTriggerBegin) {
        model_->clearBeginTrigger();
        model_->beginFromCanvas();
    }

    // The find bar over the page.
    if (s.isShowingFindBar && !findBar_) {
        showFindBar();
    } else if (!s.isShowingFindBar && findBar_ && !findBarHide_.connected()) {
        findBarHide_ = Glib::signal_idle().connect([this] {
            hideFindBar();
            return false;
        });
    }

    // The search modal and the in-map search.
    const bool modal = model_->viewModel().showSearchModal.get();
    if (modal && !search_->searchModal()) search_->openSearchModal();
    if (!modal && search_->searchModal()) search_->closeSearchModal();
    // The search window tells why the last search failed.
    if (auto* shown = search_->searchModal();
        shown && shown->state().errorMessage() != viewModel_.newSearchProbeError.get())
        shown->state().setErrorMessage(viewModel_.newSearchProbeError.get());
    renderMapSearchLayers();

    // The settings pane, in the place of the page viewer.
    renderSettings();

    if (s.notice != shownNotice_) {
        shownNotice_ = s.notice;
        if (s.notice) showProblem(s.notice->title, s.notice->message);
    }
    if (s.aiSetupNotice != shownAINotice_) {
        shownAINotice_ = s.aiSetupNotice;
        if (s.aiSetupNotice) {
            platform::logLine("🧠 Telling the user: " + *s.aiSetupNotice);
            aiNoticeText_.set_text(*s.aiSetupNotice);
        }
        aiNoticeBar_.set_visible(s.aiSetupNotice.has_value());
    }
    renderPageViewerFrame();
    renderFollowUpViews();
    renderCards();
    renderAttention();
    renderStackBottomBar();
    rendering_ = false;
}

std::vector<OverlayLayer> RootView::shownCards() const {
    std::vector<OverlayLayer> layers;
    for (const auto& card : cards_) layers.push_back(card.layer);
    return layers;
}

void RootView::renderCards() {
    // The layers this window draws as cards; the others show in their own widgets
    // (search modal, page viewer prompts) or belong to subsystems not built yet.
    std::vector<OverlayLayer> wanted;
    for (const auto& entry : model_->overlayStack()) {
        switch (entry.layer) {
            case OverlayLayer::historicalPrompt:
            case OverlayLayer::organisePreview:
            case OverlayLayer::mcpPermissionPrompt:
            case OverlayLayer::summaryPublishConfirm:
            case OverlayLayer::agentPagePublishConfirm:
            case OverlayLayer::autofillPrompt:
            case OverlayLayer::savePasswordBanner:
            case OverlayLayer::addressFormBanner:
            case OverlayLayer::cardFormBanner:
            case OverlayLayer::saveAddressBanner:
            case OverlayLayer::saveCardBanner:
            case OverlayLayer::publishFailedBanner:
            case OverlayLayer::sitePermissionBanner:
            case OverlayLayer::pagePicker:
            case OverlayLayer::migrationWizard:
            case OverlayLayer::aiSetupWizard: wanted.push_back(entry.layer); break;
            default:
                if (OverlayPromptCard::isPromptLayer(entry.layer)) wanted.push_back(entry.layer);
                break;
        }
    }
    const bool newQuestion = model_->pendingPrompts.pendingSitePermissionRequest != shownSitePermission_;
    shownSitePermission_ = model_->pendingPrompts.pendingSitePermissionRequest;
    if (wanted == shownCards() && !newQuestion) {
        for (auto& card : cards_)
            if (card.refresh) card.refresh();
        return;
    }
    for (auto& card : cards_) {
        overlay_.remove_overlay(*card.widget);
        retiredCards_.push_back(std::move(card.widget));
    }
    cards_.clear();
    aiSetupWizard_ = nullptr;
    migrationWizard_ = nullptr;
    pagePicker_ = nullptr;
    Glib::signal_idle().connect_once([weak = alive_.token(), this] {
        if (!weak.expired()) retiredCards_.clear();
    });
    auto& c = *model_;
    for (const auto layer : wanted) {
        std::unique_ptr<Gtk::Widget> widget;
        std::function<void()> refresh;
        if (OverlayPromptCard::isPromptLayer(layer)) {
            auto prompt = OverlayPromptCard::make(c, layer);
            widget = std::move(prompt.widget);
            refresh = std::move(prompt.refresh);
        }
        // The autofill popover, form banners and save prompts.
        if (auto autofill = views::makeAutofillOverlay(layer, AutofillCoordinator::shared(), AutofillService::shared(),
                                                       overlay_, *container_)) {
            widget = std::move(autofill->widget);
            refresh = std::move(autofill->refresh);
        }
        switch (layer) {
            case OverlayLayer::organisePreview:
                widget = views::OrganisePreviewCard::over(c);
                break;
            case OverlayLayer::mcpPermissionPrompt: widget = views::MCPPermissionPromptCard::over(c, refresh); break;
            case OverlayLayer::summaryPublishConfirm:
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
                environment.endpoints = aiSetupEndpointsForTesting;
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
                    SettingsManager::shared(),
                    [weak = alive_.token(), this] {
                        // Leave the wizard's own handler before the card goes.
                        Glib::signal_idle().connect_once([weak, this] {
                            if (!weak.expired()) model_->completeAISetupWizard();
                        });
                    },
                    std::move(environment));
                aiSetupWizard_ = wizard.get();
                widget = std::move(wizard);
                break;
            }
            case OverlayLayer::migrationWizard: {
                auto wizard = std::make_unique<views::MigrationWizardView>(
                    SettingsManager::shared(),
                    [weak = alive_.token(), this] {
                        Glib::signal_idle().connect_once([weak, this] {
                            if (!weak.expired()) model_->completeMigrationWizard();
                        });
                    },
                    views::migrationWizardEnvironment(c.viewModel(), importHomeForTesting, importPipelineForTesting));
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
                    Glib::signal_idle().connect_once([weak, job = std::move(job)] {
                        if (!weak.expired()) job();
                    });
                };
                picker->onDismiss = [later, &c] { later([&c] { c.dismissPagePickerAction(); }); };
                picker->onSelectURL = [later, &c](const Url& url) {
                    later([&c, url] {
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
                raw->show(*c.state().selectedSiteNode);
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
                    [weak = alive_.token(), this](std::optional<SitePermissionDecision> decision) {
                        if (!weak.expired()) model_->resolveSitePermissionAction(decision);
                    });
                break;
            }
            case OverlayLayer::publishFailedBanner:
                widget = makeCard("Publish failed", *c.pendingPrompts.topicSummaryError,
                                  {{"Close", [&c] { c.clearTopicSummaryErrorAction(); }}}, Gtk::Align::END);
                break;
            default: break;
        }
        if (!widget) continue;
        overlay_.add_overlay(*widget);
        cards_.push_back({layer, std::move(widget), std::move(refresh)});
    }
    // A card that closed over the search window took the keyboard with it.
    if (cards_.empty() && search_ && search_->searchModal()) search_->searchModal()->focusField();
}

}  // namespace ombrel::app
