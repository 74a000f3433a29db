#include "Views/Autofill/AutofillOverlays.h"

#include "Views/AfterClick.h"
#include "App/Autofill/AutofillPromptTexts.h"
#include "Views/Autofill/AutofillFormBanner.h"
#include "Views/Autofill/AutofillPromptView.h"
#include "Views/Autofill/SavePromptView.h"

#include <glibmm/main.h>
#include <sigc++/adaptors/track_obj.h>

namespace ombrel::views {

namespace {

namespace texts = AutofillPromptTexts;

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

/// A save prompt at the top of the window, centred, at most 400 pixels wide.
std::unique_ptr<Gtk::Widget> topPrompt(SavePromptView::Content content, const char* name) {
    auto prompt = std::make_unique<SavePromptView>(std::move(content));
    prompt->set_name(name);
    prompt->set_halign(Gtk::Align::CENTER);
    prompt->set_valign(Gtk::Align::START);
    prompt->set_size_request(400, -1);
    return prompt;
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

AutofillOverlay popover(const AutofillPrompts& prompts, Gtk::Overlay& area, Gtk::Widget& page) {
    AutofillPromptView::Loaders loaders;
    loaders.passwords = [prompts](std::string domain) { return prompts.passwords(std::move(domain)); };
    loaders.cards = [prompts] { return prompts.unexpiredCards(); };
    loaders.addresses = [prompts] { return prompts.addresses(); };
    AutofillPromptView::Callbacks callbacks;
    callbacks.onSelectCredential = [prompts](const PasswordCredential& login) {
        prompts.dismissAutofillPrompt();
        runTask([prompts, login] { return prompts.fillChosenLogin(login); });
    };
    callbacks.onSelectAddress = [prompts](const AddressCredential& address) {
        runTask([prompts, address] { return prompts.fillEntireAddressForm(address); });
    };
    callbacks.onSelectCard = [prompts](const CreditCardCredential& card) {
        runTask([prompts, card] { return prompts.fillEntireCreditCardForm(card); });
    };
    callbacks.onDismiss = [prompts] { onNextTurn([prompts] { prompts.dismissAutofillPrompt(); }); };
    auto view = std::make_unique<AutofillPromptView>(std::move(loaders), std::move(callbacks));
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
                const auto& r = prompts.state().autofillFieldRect;
                const auto at = app::autofillPromptPlacement(
                    {r.x, r.y, r.width, r.height}, {pageX, pageY, double(page.get_width()), double(page.get_height())},
                    natural, area.get_width(), area.get_height());
                allocation = Gdk::Rectangle(static_cast<int>(at.x), static_cast<int>(at.y), AutofillPromptView::kWidth,
                                            natural);
                return true;
            },
            *raw),
        false);
    auto refresh = [raw, prompts] {
        const auto& s = prompts.state();
        raw->show(s.autofillFieldType, s.autofillDomain);
        raw->queue_resize();
    };
    refresh();
    return {std::move(view), refresh};
}

}  // namespace

std::optional<AutofillOverlay> makeAutofillOverlay(app::OverlayLayer layer, AutofillPrompts prompts, Gtk::Overlay& area,
                                                   Gtk::Widget& page) {
    using app::OverlayLayer;
    const auto c = prompts;
    const auto& s = c.state();
    switch (layer) {
        case OverlayLayer::autofillPrompt: return popover(c, area, page);
        case OverlayLayer::addressFormBanner: {
            auto banner = AutofillFormBanner::addresses(
                [c] { return c.addresses(); },
                [c](const AddressCredential& address) {
                    c.dismissAddressBanner();
                    runTask([c, address] { return c.fillEntireAddressForm(address); });
                },
                [c] { onNextTurn([c] { c.dismissAddressBanner(); }); });
            return AutofillOverlay{placedBanner(std::move(banner), "address-form-banner"), nullptr};
        }
        case OverlayLayer::cardFormBanner: {
            auto banner = AutofillFormBanner::cards(
                [c] { return c.unexpiredCards(); },
                [c](const CreditCardCredential& card) {
                    c.dismissCardBanner();
                    runTask([c, card] { return c.fillEntireCreditCardForm(card); });
                },
                [c] { onNextTurn([c] { c.dismissCardBanner(); }); });
            return AutofillOverlay{placedBanner(std::move(banner), "card-form-banner"), nullptr};
        }
        case OverlayLayer::savePasswordBanner: {
            SavePromptView::Content content;
            content.icon = "dialog-password-symbolic";
            content.title = texts::loginPromptTitle(s.pendingSaveDomain, s.isUpdatingCredential, s.pendingSaveIsAdditional);
            content.detail = texts::loginPromptDetail(s.pendingSaveUsername);
            content.saveLabel = s.isUpdatingCredential ? "Update" : "Save";
            content.onSave = [c] { runTask([c] { return c.savePendingLogin(); }); };
            content.onNeverForSite = [c] { onNextTurn([c] { c.neverSavePendingLogin(); }); };
            content.onDismiss = [c] { onNextTurn([c] { c.dismissSavePrompt(); }); };
            auto widget = topPrompt(std::move(content), "save-password-prompt");
            auto* raw = static_cast<SavePromptView*>(widget.get());
            return AutofillOverlay{std::move(widget), [raw, c] { raw->showError(c.state().saveError); }};
        }
        case OverlayLayer::saveCardBanner: {
            if (!s.pendingSaveCreditCard) return std::nullopt;
            SavePromptView::Content content;
            content.icon = "auth-smartcard-symbolic";
            content.title = texts::cardPromptTitle(*s.pendingSaveCreditCard);
            content.detail = texts::cardPromptDetail(s.pendingSaveBillingAddress, s.pendingSaveCardDomain);
            content.detailOneLine = s.pendingSaveBillingAddress.has_value();
            content.onSave = [c] { runTask([c] { return c.savePendingCard(); }); };
            content.onNeverForSite = [c] { onNextTurn([c] { c.neverSavePendingCard(); }); };
            content.onDismiss = [c] { onNextTurn([c] { c.dismissSaveCreditCardPrompt(); }); };
            auto widget = topPrompt(std::move(content), "save-card-prompt");
            auto* raw = static_cast<SavePromptView*>(widget.get());
            return AutofillOverlay{std::move(widget), [raw, c] { raw->showError(c.state().cardSaveError); }};
        }
        case OverlayLayer::saveAddressBanner: {
            if (!s.pendingSaveAddress) return std::nullopt;
            SavePromptView::Content content;
            content.icon = "mark-location-symbolic";
            content.title = "Save this address?";
            content.detail = texts::addressStreetAndCity(*s.pendingSaveAddress);
            content.detailOneLine = true;
            content.onSave = [c] { runTask([c] { return c.savePendingAddress(); }); };
            content.onDismiss = [c] { onNextTurn([c] { c.dismissSaveAddressPrompt(); }); };
            auto widget = topPrompt(std::move(content), "save-address-prompt");
            auto* raw = static_cast<SavePromptView*>(widget.get());
            return AutofillOverlay{std::move(widget), [raw, c] { raw->showError(c.state().addressSaveError); }};
        }
        default: return std::nullopt;
    }
}

}  // namespace ombrel::views
