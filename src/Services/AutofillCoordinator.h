#pragma once

#include "Models/AutofillCredentials.h"
#include "Models/AutofillState.h"
#include "Platform/Observable.h"
#include "Platform/Task.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

namespace platform {
class WebView;
}

class AutofillService;
class SettingsManager;

/// The browser's answer to what the autofill page scripts report. Every site is the
/// sending web view's own (its address's host: the main frame's), never what a message
/// says; a fill goes only to the view that asked, and only while it still shows that
/// host, checked again in the page right before a value is written. Main thread only;
/// the lookups run on the autofill service's worker. No log line at the default level
/// carries a name, a password, a card digit beyond the last four, or a stored domain.
class AutofillCoordinator {
public:
    struct Environment {
        /// `AutofillService::shared()` when null.
        AutofillService* service = nullptr;
        /// `SettingsManager::shared()` when null: the five autofill switches.
        SettingsManager* settings = nullptr;
        /// Whether a view is the one on screen (prompts only there); every view when empty.
        std::function<bool(platform::WebView&)> isDisplayed;
        /// The year now (for the short card years and the expiry test); the clock's when empty.
        std::function<int()> currentYear;
        std::function<int()> currentMonth;
    };

    AutofillCoordinator();
    explicit AutofillCoordinator(Environment environment);
    static AutofillCoordinator& shared();

    platform::Observable<AutofillState> state;

    // The page messages.
    void handleFieldFocused(const nlohmann::json& body, platform::WebView& sender);
    void handleFieldBlurred(platform::WebView& sender);
    void handleFormSubmitted(const nlohmann::json& body, platform::WebView& sender);
    void handlePasswordTyped(const std::string& username, const std::string& password, platform::WebView& sender);
    void handleAddressSubmitted(const nlohmann::json& body, platform::WebView& sender);
    void handleCardSubmitted(const nlohmann::json& body, platform::WebView& sender);
    /// A view leaving a site (a navigation starting, or its address changing from
    /// `leavingHost`): the password typed there and never submitted is offered for saving.
    void offerPasswordSaveOnNavigation(platform::WebView& view, const std::optional<std::string>& leavingHost);

    /// The saved cards that have not run out (this month's still count), in the service's order.
    platform::Task<std::vector<CreditCardCredential>> unexpiredCards();

    // The views' answers.
    /// Fills a login chosen in the popover into the view that asked; false when that
    /// view is gone or shows another site now.
    platform::Task<bool> fillChosenLogin(PasswordCredential credential);
    /// "Save password?": stores the pending login. On failure the prompt stays open
    /// with `saveError` set; on success it closes.
    platform::Task<bool> savePendingLogin();
    void neverSavePendingLogin();
    void dismissSavePrompt();
    /// "Save this address?": stores the pending address once (a second Save while the
    /// first runs does nothing); a failed store keeps the prompt open with its error.
    platform::Task<bool> savePendingAddress();
    void dismissSaveAddressPrompt();
    /// "Save card?": links the card to a stored address of the same street and postal
    /// code, or stores its billing address first, then stores the card; once, as above.
    platform::Task<bool> savePendingCard();
    /// Never offers to save cards on the site the card prompt was raised for.
    void neverSavePendingCard();
    void dismissSaveCreditCardPrompt();
    /// The popover's and the banners' close buttons.
    void dismissAutofillPrompt();
    void dismissAddressBanner();
    void dismissCardBanner();
    /// A navigation in the view on screen: the popover and both banners go; prompts stay.
    void hidePromptOnNavigation();
    /// Everything autofill shows goes, with the pending values of the save prompts.
    void dismissAllAutofillUI();
    /// Fills a whole address form, or a card form (its payment frames and billing
    /// address included), in the view whose field asked; false when that view is gone,
    /// shows another site now, or its switch is off.
    platform::Task<bool> fillEntireAddressForm(AddressCredential address);
    platform::Task<bool> fillEntireCreditCardForm(CreditCardCredential card);
    /// The page viewer moved to a page on `host` ("filesystem" for a file): a save
    /// prompt left over from another site closes.
    void siteShown(const std::string& host);

private:
    struct Typed {
        std::weak_ptr<platform::WebView> view;
        std::string host;
        std::string username;
        std::string password;
    };
    AutofillService& service() const;
    const SettingsManager& settings() const;
    int year() const;
    int month() const;
    void clearPendingSave(AutofillState& s);
    /// Runs the store behind a prompt's Save (`saving` is set meanwhile): a failure is
    /// logged after `failureLine` and kept in the state's `error`, the prompt staying
    /// open; a success closes it with `close`. True once stored.
    platform::Task<bool> runPromptSave(bool& saving, std::function<platform::Task<void>()> save, std::string failureLine,
                                       std::optional<std::string> AutofillState::*error,
                                       void (AutofillCoordinator::*close)());
    /// The view that asked, while it still shows the site it asked for.
    std::shared_ptr<platform::WebView> askingView() const;

    Environment environment_;
    std::weak_ptr<platform::WebView> target_;
    std::string targetHost_;
    std::map<const platform::WebView*, Typed> typed_;
    // A save under way: a second Save of the same prompt does nothing.
    bool savingLogin_ = false;
    bool savingAddress_ = false;
    bool savingCard_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

/// The host a view shows ("filesystem" for a file, empty without one).
std::string autofillHostOf(const platform::WebView& view);

}  // namespace ombrel
