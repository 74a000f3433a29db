#include "Views/Autofill/AutofillOverlays.h"

#include "Views/AfterClick.h"
#include "Views/Autofill/AutofillFormBanner.h"
#include "Views/Autofill/AutofillPromptView.h"
#include "Views/Autofill/SavePromptView.h"

#include <glibmm/main.h>
#include <sigc++/adaptors/track_obj.h>

namespace ombrel::views {

namespace {

/// Runs `action` on the next turn: the widget that asked may be taken down by it.
void onNextTurn(std::function<void()> action) { afterClick(std::move(action)); }

void runTask(std::function<platform::Task<bool>()> start) {
    onNextTurn([start = std::move(start)] {
        platform::spawn([start]() -> platform::Task<void> {
            auto running = start();
            co_await running;
        });
    });
}

/// A save prompt at the top of the window, centred, at most 400 pixels wide; a refresh
/// shows the error `errorOf` gives now.
AutofillOverlay topPrompt(SavePromptView::Content content, const char* name,
                          std::function<std::optional<std::string>()> errorOf) {
    auto prompt = std::make_unique<SavePromptView>(std::move(content));
    prompt->set_name(name);
    prompt->set_halign(Gtk::Align::CENTER);
    prompt->set_valign(Gtk::Align::START);
    prompt->set_size_request(400, -1);
    auto* raw = prompt.get();
    return AutofillOverlay{std::move(prompt), [raw, errorOf = std::move(errorOf)] { raw->showError(errorOf()); }};
}

/// A form banner near the bottom of the page, centred, at most 500 pixels wide.
std::unique_ptr<Gtk::Widget> placedBanner(std::unique_ptr<AutofillFormBanner> banner, const char* name) {
    banner->set_name(name);
    banner->set_halign(Gtk::Align::CENTER);
    banner->set_valign(Gtk::Align::END);
    banner->set_margin_start(16);
    banner->set_margin_end(16);
    banner->set_margin_bottom(24);
    banner->set_size_request(460, -1);
    return banner;
}

/// A form banner of the saved records of `list`, made by `make`: a pick sends it away and
/// fills the form with the record; its close button sends it away on the next turn.
AutofillOverlay formBanner(std::unique_ptr<AutofillFormBanner> (*make)(AutofillFormBanner::Load,
                                                                      AutofillFormBanner::Select,
                                                                      std::function<void()>),
                           const AutofillPrompts& c, AutofillPromptTexts::ListKind list, std::function<void()> dismiss,
                           const char* name) {
    auto banner = make([c, list] { return c.choices(list, {}); },
                       [dismiss](const AutofillChoice& choice) {
                           dismiss();
                           runTask(choice.fill);
                       },
                       [dismiss] { onNextTurn(dismiss); });
    return AutofillOverlay{placedBanner(std::move(banner), name), nullptr};
}

AutofillOverlay popover(const AutofillPrompts& prompts, Gtk::Overlay& area, Gtk::Widget& page) {
    auto load = [prompts](AutofillPromptTexts::ListKind kind, std::string domain) {
        return prompts.choices(kind, std::move(domain));
    };
    AutofillPromptView::Callbacks callbacks;
    callbacks.onSelectCredential = [prompts](const AutofillChoice& login) {
        prompts.dismissAutofillPrompt();
        runTask(login.fill);
    };
    callbacks.onSelectAddress = [](const AutofillChoice& address) { runTask(address.fill); };
    callbacks.onSelectCard = [](const AutofillChoice& card) { runTask(card.fill); };
    callbacks.onDismiss = [prompts] { onNextTurn([prompts] { prompts.dismissAutofillPrompt(); }); };
    auto view = std::make_unique<AutofillPromptView>(std::move(load), std::move(callbacks));
    auto* raw = view.get();
    // Beside the field, below it unless only above fits. The place is worked out as the
    // overlay lays its children out, which it does when anything under it changes size or
    // place (the window, a pane dragged, the popover's list as it comes) and when the
    // field moves or another is focused (`refresh`); never frame after frame.
    area.signal_get_child_position().connect(
        sigc::track_object(
            [raw, prompts, &area, &page](Gtk::Widget* child, Gdk::Rectangle& allocation) {
                if (child != raw) return false;
                raw->notePlaced();
                double pageX = 0, pageY = 0;
                if (!page.translate_coordinates(area, 0, 0, pageX, pageY)) return false;
                int minimum = 0, natural = 0, ignored = 0;
                raw->measure(Gtk::Orientation::VERTICAL, AutofillPromptView::kWidth, minimum, natural, ignored,
                             ignored);
                const auto at = prompts.popoverPlacement(
                    {pageX, pageY}, {double(page.get_width()), double(page.get_height())}, natural,
                    {double(area.get_width()), double(area.get_height())});
                allocation = Gdk::Rectangle(static_cast<int>(at.x), static_cast<int>(at.y), AutofillPromptView::kWidth,
                                            natural);
                return true;
            },
            *raw),
        false);
    auto refresh = [raw, prompts] {
        raw->show(prompts.popoverRequest());
        raw->queue_resize();
    };
    refresh();
    return {std::move(view), refresh};
}

/// The save prompt's content from its words.
SavePromptView::Content savePromptContent(const char* icon, AutofillSavePrompt words) {
    SavePromptView::Content content;
    content.icon = icon;
    content.title = std::move(words.title);
    content.detail = std::move(words.detail);
    content.detailOneLine = words.detailOneLine;
    content.saveLabel = std::move(words.saveLabel);
    return content;
}

}  // namespace

std::optional<AutofillOverlay> makeAutofillOverlay(app::OverlayLayer layer, AutofillPrompts prompts, Gtk::Overlay& area,
                                                   Gtk::Widget& page) {
    const auto kind = autofillOverlayKind(layer);
    if (!kind) return std::nullopt;
    const auto c = prompts;
    switch (*kind) {
        case AutofillOverlayKind::popover: return popover(c, area, page);
        case AutofillOverlayKind::addressBanner:
            return formBanner(&AutofillFormBanner::addresses, c, AutofillPromptTexts::ListKind::addresses,
                              [c] { c.dismissAddressBanner(); }, "address-form-banner");
        case AutofillOverlayKind::cardBanner:
            return formBanner(&AutofillFormBanner::cards, c, AutofillPromptTexts::ListKind::cards,
                              [c] { c.dismissCardBanner(); }, "card-form-banner");
        case AutofillOverlayKind::savePassword: {
            auto content = savePromptContent("dialog-password-symbolic", c.passwordSavePrompt());
            content.onSave = [c] { runTask([c] { return c.savePendingLogin(); }); };
            content.onNeverForSite = [c] { onNextTurn([c] { c.neverSavePendingLogin(); }); };
            content.onDismiss = [c] { onNextTurn([c] { c.dismissSavePrompt(); }); };
            return topPrompt(std::move(content), "save-password-prompt", [c] { return c.passwordSaveError(); });
        }
        case AutofillOverlayKind::saveCard: {
            auto words = c.cardSavePrompt();
            if (!words) return std::nullopt;
            auto content = savePromptContent("auth-smartcard-symbolic", std::move(*words));
            content.onSave = [c] { runTask([c] { return c.savePendingCard(); }); };
            content.onNeverForSite = [c] { onNextTurn([c] { c.neverSavePendingCard(); }); };
            content.onDismiss = [c] { onNextTurn([c] { c.dismissSaveCreditCardPrompt(); }); };
            return topPrompt(std::move(content), "save-card-prompt", [c] { return c.cardSaveError(); });
        }
        case AutofillOverlayKind::saveAddress: {
            auto words = c.addressSavePrompt();
            if (!words) return std::nullopt;
            auto content = savePromptContent("mark-location-symbolic", std::move(*words));
            content.onSave = [c] { runTask([c] { return c.savePendingAddress(); }); };
            content.onDismiss = [c] { onNextTurn([c] { c.dismissSaveAddressPrompt(); }); };
            return topPrompt(std::move(content), "save-address-prompt", [c] { return c.addressSaveError(); });
        }
    }
    return std::nullopt;
}

}  // namespace ombrel::views
