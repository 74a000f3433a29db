/*
 * Turns what pages report about form fields and submissions into the prompts and banners of
 * AutofillState, and stores a login when the user agrees. A report is first checked against the
 * sending view's host and the settings; then a spawned task reads the stored credentials, and the
 * state changes only after that. The tasks can outlast the call, so they carry copies and a weak
 * token that expires with the coordinator. A submission fills the pending fields together with the
 * prompt's flag, and savePendingLogin later works from those fields alone.
 */
#include "Services/AutofillCoordinator.h"

#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Platform/WebView.h"
#include "Services/AutofillMatcher.h"
#include "Services/AutofillService.h"
#include "Services/KeychainPasswordService.h"

#include <algorithm>
#include <ctime>

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logLine;

namespace {

// A body that is no object, a missing key and a value of another type all read as none, so a
// malformed page message does not throw. An empty string still counts as a value.
std::optional<std::string> textOf(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The caller has already made sure that `object` is an object; a missing or non-numeric entry
// counts as 0.
double numberOf(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

/// The street's second line, city, state, postal code and country of an address a form sent.
void readAddressPlace(const nlohmann::json& body, AddressCredential& address) {
    address.streetAddress2 = textOf(body, "streetAddress2");
    address.city = textOf(body, "city").value_or("");
    address.state = textOf(body, "state").value_or("");
    address.postalCode = textOf(body, "postalCode").value_or("");
    address.country = textOf(body, "country").value_or("");
}

/// Reads the stored credentials with `load` and calls `offer` unless one of them is the
/// same as what the form sent (`same`); a failed read is logged after `failure` and
/// offers nothing.
template <typename Credential, typename Load, typename Same, typename Offer>
void offerToSaveUnlessStored(std::weak_ptr<int> alive, Load load, std::string failure, Same same, Offer offer) {
    platform::spawn([alive, load, failure, same, offer]() -> platform::Task<void> {
        std::vector<Credential> stored;
        try {
            auto reading = load();
            stored = co_await reading;
        } catch (const std::exception& error) {
            logLine(failure + error.what());
            co_return;
        }
        // The callbacks capture the coordinator, which may have gone during the read; an expired
        // token means `offer` must not run.
        if (alive.expired()) co_return;
        if (std::any_of(stored.begin(), stored.end(), same)) co_return;
        offer();
    });
}

std::tm localNow() {
    const std::time_t now = static_cast<std::time_t>(Date::now().unixSeconds());
    std::tm parts{};
    localtime_r(&now, &parts);
    return parts;
}

}  // namespace

std::string autofillHostOf(const platform::WebView& view) {
    const auto url = view.url();
    if (!url) return {};
    if (url->isFileUrl()) return "filesystem";
    return unicode::lowercased(url->host().value_or(""));
}

AutofillCoordinator::AutofillCoordinator() : AutofillCoordinator(Environment{}) {}

AutofillCoordinator::AutofillCoordinator(Environment environment) : environment_(std::move(environment)) {}

AutofillCoordinator& AutofillCoordinator::shared() {
    static AutofillCoordinator coordinator;
    return coordinator;
}

AutofillService& AutofillCoordinator::service() const {
    return environment_.service ? *environment_.service : AutofillService::shared();
}

const SettingsManager& AutofillCoordinator::settings() const {
    return environment_.settings ? *environment_.settings : SettingsManager::shared();
}

int AutofillCoordinator::year() const {
    // tm_year counts from 1900, so 125 gives 2025.
    return environment_.currentYear ? environment_.currentYear() : localNow().tm_year + 1900;
}

int AutofillCoordinator::month() const {
    // tm_mon runs from 0 to 11, so December's 11 becomes 12.
    return environment_.currentMonth ? environment_.currentMonth() : localNow().tm_mon + 1;
}

// Resets the login's fields only; a pending address or card stays. It works on the state it is
// handed, so the caller can lower the prompt's flag in the same modify.
void AutofillCoordinator::clearPendingSave(AutofillState& s) {
    s.pendingSaveUsername.clear();
    s.pendingSavePassword.clear();
    s.pendingSaveDomain.clear();
    s.pendingUpdateCredentialId.reset();
    s.isUpdatingCredential = false;
    s.pendingSaveIsAdditional = false;
    s.saveError.reset();
}

platform::Task<std::vector<CreditCardCredential>> AutofillCoordinator::unexpiredCards() {
    auto load = service().getCreditCards();
    auto cards = co_await load;
    const int y = year(), m = month();
    // A card that runs out this month is still good.
    std::erase_if(cards, [&](const CreditCardCredential& card) {
        // In June 2025 a card for 6/2025 stays and one for 5/2025 goes, while 1/2026 stays because
        // a later year skips the month test.
        return !(card.expirationYear > y || (card.expirationYear == y && card.expirationMonth >= m));
    });
    co_return cards;
}

// ---- A field focused ---------------------------------------------------------------------

void AutofillCoordinator::handleFieldFocused(const nlohmann::json& body, platform::WebView& sender) {
    const auto fieldText = textOf(body, "fieldType");
    const auto formText = textOf(body, "formType");
    if (!fieldText || !formText || !body.contains("rect") || !body["rect"].is_object()) return;
    // The site is the sending view's, whatever the page names.
    const std::string host = autofillHostOf(sender);
    if (host.empty() || host == "filesystem") return;
    // Without an isDisplayed hook every view passes.
    if (environment_.isDisplayed && !environment_.isDisplayed(sender)) return;
    const auto field = autofillFieldTypeFrom(*fieldText);
    const auto form = autofillFormTypeFrom(*formText);
    if (isAddressField(field) && !settings().autofillAddresses.get()) return;
    if (isCardField(field) && !settings().autofillCreditCards.get()) return;
    // Only the password fields stop here. A user name or email field goes on, because it may sit
    // in an address form, and meets the same switch in the login branch below.
    if ((field == AutofillFieldType::password || field == AutofillFieldType::passwordNew ||
         field == AutofillFieldType::passwordConfirm) &&
        !settings().autofillPasswords.get())
        return;
    logLine(std::string("🔑 Autofill field focused: ") + rawValue(field) + " (" + rawValue(form) + ")");
    const auto& r = body["rect"];
    const AutofillState::Rect rect{numberOf(r, "x"), numberOf(r, "y"), numberOf(r, "width"), numberOf(r, "height")};
    // The task may outlast both the view and the coordinator, so it holds weak references to them
    // and its own copy of the host, not `sender`.
    std::weak_ptr<platform::WebView> weakView = sender.weak_from_this();
    std::weak_ptr<int> alive = alive_;
    platform::spawn([this, alive, weakView, host, field, form, rect]() -> platform::Task<void> {
        auto preload = service().preloadCredentials();
        co_await preload;
        if (alive.expired()) co_return;
        // The page may have moved on while the lookups ran.
        auto asked = [&] {
            // Fails when the view is gone or now shows another host, so an offer looked up for one
            // site does not appear over another. A new page on the same host still passes.
            const auto view = weakView.lock();
            return view && autofillHostOf(*view) == host;
        };
        // A form's banner, for the view that asked.
        const auto showBanner = [&](bool AutofillState::*banner) {
            // `banner` selects the flag to raise, so address and card forms share this path. The
            // target view and host are recorded along with the domain shown.
            target_ = weakView;
            targetHost_ = host;
            state.modify([&](AutofillState& s) {
                s.autofillDomain = host;
                s.autofillFormType = form;
                s.*banner = true;
            });
        };
        // The form's type is tested before the field's: an email field in a contact form offers
        // addresses, while the same field in a login form falls through to the logins.
        if (form == AutofillFormType::address || form == AutofillFormType::contact) {
            auto load = service().getAddresses();
            auto addresses = co_await load;
            if (addresses.empty() || state.get().showAddressFormBanner || !asked()) co_return;
            showBanner(&AutofillState::showAddressFormBanner);
        } else if (form == AutofillFormType::payment || isCardField(field)) {
            // A card field leads here even when its form is not reported as a payment form.
            // Expired cards are already filtered out, so having only those shows no banner.
            auto load = unexpiredCards();
            const auto cards = co_await load;
            if (cards.empty() || state.get().showCreditCardFormBanner || !asked()) co_return;
            showBanner(&AutofillState::showCreditCardFormBanner);
        } else if (field == AutofillFieldType::username || field == AutofillFieldType::email ||
                   field == AutofillFieldType::password) {
            // A user name belongs to a login: the password switch governs it too.
            if (!settings().autofillPasswords.get()) co_return;
            // Stored logins are looked up by the host taken when the field was focused, and
            // asked() is tested only after this wait, when the page may have changed.
            auto lookUp = service().getPasswordCredentials(host);
            auto logins = co_await lookUp;
            if (logins.empty()) {
                logLine("🔑 No saved passwords for this site - not showing prompt");
                co_return;
            }
            if (!asked()) co_return;
            target_ = weakView;
            targetHost_ = host;
            state.modify([&](AutofillState& s) {
                // Unlike the banners, the login prompt also records the field's type and
                // rectangle.
                s.autofillFieldType = field;
                s.autofillFormType = form;
                s.autofillDomain = host;
                s.autofillFieldRect = rect;
                s.showAutofillPrompt = true;
            });
            logLine("🔑 Showing password autofill prompt (" + std::to_string(logins.size()) + " credentials)");
        }
    });
}

void AutofillCoordinator::handleFieldBlurred(platform::WebView& sender) {
    // Only the view that the prompt was raised for may hide it; a late blur from another view is
    // ignored. A target that is gone locks to null and equals no sender.
    if (!state.get().showAutofillPrompt || target_.lock().get() != &sender) return;
    state.modify([](AutofillState& s) { s.showAutofillPrompt = false; });
}

// Hides the offers to fill, which belong to the page being left. The save prompts stay, since
// submitting a form commonly navigates; siteShown decides when a login's prompt has become stale.
void AutofillCoordinator::hidePromptOnNavigation() {
    const auto& now = state.get();
    if (!now.showAutofillPrompt && !now.showAddressFormBanner && !now.showCreditCardFormBanner) return;
    state.modify([](AutofillState& s) {
        s.showAutofillPrompt = false;
        s.showAddressFormBanner = false;
        s.showCreditCardFormBanner = false;
    });
}

// Goes further than hidePromptOnNavigation: the save prompts go too, and with them the password,
// address and card they were holding.
void AutofillCoordinator::dismissAllAutofillUI() {
    state.modify([](AutofillState& s) {
        s.showAutofillPrompt = false;
        s.showAddressFormBanner = false;
        s.showCreditCardFormBanner = false;
        s.showSaveCredentialPrompt = false;
        s.showSaveAddressPrompt = false;
        s.showSaveCreditCardPrompt = false;
        s.pendingSaveUsername.clear();
        s.pendingSavePassword.clear();
        s.pendingSaveDomain.clear();
        s.pendingSaveAddress.reset();
        s.pendingSaveCreditCard.reset();
        s.pendingSaveBillingAddress.reset();
        s.pendingSaveCardDomain.clear();
        s.saveError.reset();
        s.addressSaveError.reset();
        s.cardSaveError.reset();
    });
}

void AutofillCoordinator::dismissAutofillPrompt() {
    if (state.get().showAutofillPrompt) state.modify([](AutofillState& s) { s.showAutofillPrompt = false; });
}

void AutofillCoordinator::dismissAddressBanner() {
    if (state.get().showAddressFormBanner) state.modify([](AutofillState& s) { s.showAddressFormBanner = false; });
}

void AutofillCoordinator::dismissCardBanner() {
    if (state.get().showCreditCardFormBanner)
        state.modify([](AutofillState& s) { s.showCreditCardFormBanner = false; });
}

void AutofillCoordinator::siteShown(const std::string& host) {
    const auto& s = state.get();
    // A page without a host (a blank page on its way) moves to no other site.
    if (!s.showSaveCredentialPrompt || s.pendingSaveDomain.empty() || host.empty()) return;
    // A move that domainsMatch accepts keeps the prompt, so a redirect within the site after a
    // login does not take it away before the user answers.
    if (AutofillMatcher::domainsMatch(host, s.pendingSaveDomain)) return;
    logLine("🔑 Dismissing stale save-credential prompt — the page moved to another site");
    KeychainPasswordService::klog("STALE_PROMPT: moved from " + s.pendingSaveDomain + " to " + host);
    dismissSavePrompt();
}

// ---- A login submitted -------------------------------------------------------------------

void AutofillCoordinator::handleFormSubmitted(const nlohmann::json& body, platform::WebView& sender) {
    const auto username = textOf(body, "username");
    const auto password = textOf(body, "password");
    // Both keys must be present as text, but an empty user name is let through: a login may be
    // saved without one.
    if (!username || !password) {
        KeychainPasswordService::klog("FORM_SUBMITTED: missing username/password in body");
        return;
    }
    // The site that gets the prompt is the sending view's: a page cannot name another.
    const std::string host = autofillHostOf(sender);
    if (host.empty() || host == "filesystem") return;
    KeychainPasswordService::klog("FORM_SUBMITTED: domain=" + host);
    if (!settings().offerToSavePasswords.get()) return;
    // A site the user excluded ends here, before any stored login is read.
    if (service().isExcluded(host, AutofillCredentialType::password)) return;
    // Only the user name is trimmed; spaces in a password may be part of it.
    const std::string user = unicode::trimWhitespaceAndNewlines(*username);
    const std::string pass = *password;
    std::weak_ptr<int> alive = alive_;
    platform::spawn([this, alive, host, user, pass]() -> platform::Task<void> {
        std::vector<AutofillCandidate> candidates;
        try {
            auto lookUp = service().passwordCandidates(host);
            candidates = co_await lookUp;
        } catch (const std::exception& error) {
            logLine(std::string("🔑 multi-login decide error: ") + error.what());
            co_return;
        }
        if (alive.expired()) co_return;
        // Weighs the submitted login against those stored for the host. Of the outcomes, noop ends
        // the task, upgrade writes without asking, and the others raise the prompt.
        const auto decision = AutofillMatcher::decide(user, pass, candidates);
        logLine(std::string("🔑 DECISION ") + decision.name() + " (existing=" + std::to_string(candidates.size()) + ")");
        using Kind = AutofillDecision::Kind;
        if (decision.kind == Kind::noop) co_return;
        // An upgrade gives the stored login `decision.id` a user name. The task ends here whether
        // or not the write succeeds, so no prompt follows.
        if (decision.kind == Kind::upgrade) {
            try {
                auto upgrade = service().setUsername(decision.id, host, decision.username);
                co_await upgrade;
            } catch (const std::exception&) {
            }
            co_return;
        }
        state.modify([&](AutofillState& s) {
            s.showAutofillPrompt = false;
            s.pendingSavePassword = pass;
            s.pendingSaveDomain = host;
            s.saveError.reset();
            if (decision.kind == Kind::update) {
                // An update shows the stored login's user name, not the one from the form, so the
                // user sees which entry will change. The name stays empty if the id is not among
                // the candidates.
                const auto it = std::find_if(candidates.begin(), candidates.end(),
                                             [&](const auto& c) { return c.id == decision.id; });
                s.pendingSaveUsername = it != candidates.end() ? it->username : "";
                s.pendingUpdateCredentialId = decision.id;
                s.isUpdatingCredential = true;
                s.pendingSaveIsAdditional = false;
            } else {
                // An empty name is meaningful: savePendingLogin takes it as the sign to store the
                // password without a user name.
                s.pendingSaveUsername = decision.kind == Kind::saveNamed ? decision.username : "";
                // An earlier prompt may have left an id and the update flag behind; kept, they
                // would make savePendingLogin overwrite that old entry instead of adding a new
                // one.
                s.pendingUpdateCredentialId.reset();
                s.isUpdatingCredential = false;
                // True when the host already has a login: with one candidate this is a further
                // login, with none it is the first.
                s.pendingSaveIsAdditional = !candidates.empty();
            }
            s.showSaveCredentialPrompt = true;
        });
    });
}

// Remembers the latest login typed in each view, for offerPasswordSaveOnNavigation to pick up. An
// empty password is ignored and leaves an earlier entry as it was.
void AutofillCoordinator::handlePasswordTyped(const std::string& username, const std::string& password,
                                              platform::WebView& sender) {
    if (password.empty()) return;
    // Views gone since leave nothing behind.
    std::erase_if(typed_, [](const auto& entry) { return entry.second.view.expired(); });
    // The key is only the view's address, which a later view could reuse, so the weak pointer
    // beside it tells whether the view is still there. The host is taken now because the view may
    // show another by the time the entry is used.
    typed_[&sender] = {sender.weak_from_this(), autofillHostOf(sender), username, password};
}

// Makes the offer from typed text when a view navigates, without needing a submit report from the
// page.
void AutofillCoordinator::offerPasswordSaveOnNavigation(platform::WebView& view,
                                                        const std::optional<std::string>& leavingHost) {
    const auto it = typed_.find(&view);
    if (it == typed_.end() || it->second.password.empty() || it->second.view.expired()) return;
    if (!settings().offerToSavePasswords.get()) return;
    // Copied first, because the erase destroys the entry `it` points to. With the entry taken out,
    // one typed password leads to one offer at most, even if the view navigates again.
    const Typed typed = it->second;
    typed_.erase(it);
    // Only the site the password was typed on gets the offer.
    if (typed.host.empty() || typed.host == "filesystem") return;
    // An absent or empty leaving host skips this test, and the host recorded while typing decides
    // alone.
    if (leavingHost && !leavingHost->empty() && !AutofillMatcher::domainsMatch(typed.host, *leavingHost)) return;
    // The prompt names the host the password was typed on, which the view may have left.
    const std::string host = typed.host;
    const std::string user = unicode::trimWhitespaceAndNewlines(typed.username);
    if (service().isExcluded(host, AutofillCredentialType::password)) return;
    std::weak_ptr<int> alive = alive_;
    platform::spawn([this, alive, host, user, pass = typed.password]() -> platform::Task<void> {
        auto lookUp = service().passwordCandidates(host);
        auto candidates = co_await lookUp;
        if (alive.expired()) co_return;
        const auto decision = AutofillMatcher::decide(user, pass, candidates);
        using Kind = AutofillDecision::Kind;
        // Only new logins are offered here. An update or upgrade would change a stored entry on
        // the strength of typing alone, with no report that the form was sent.
        if (decision.kind != Kind::saveNamed && decision.kind != Kind::saveAnonymous) co_return;
        state.modify([&](AutofillState& s) {
            s.showAutofillPrompt = false;
            s.pendingSaveUsername = decision.username;
            s.pendingSavePassword = pass;
            s.pendingSaveDomain = host;
            s.pendingUpdateCredentialId.reset();
            s.isUpdatingCredential = false;
            s.pendingSaveIsAdditional = !candidates.empty();
            s.saveError.reset();
            s.showSaveCredentialPrompt = true;
        });
    });
}

// ---- Addresses and cards -----------------------------------------------------------------

void AutofillCoordinator::handleAddressSubmitted(const nlohmann::json& body, platform::WebView& sender) {
    const auto street = textOf(body, "streetAddress");
    // The street is the one part that must be present; the other parts may be missing and are
    // stored as empty or none.
    if (!street) return;
    if (!settings().autofillAddresses.get()) return;
    if (autofillHostOf(sender).empty()) return;
    AddressCredential address;
    address.firstName = textOf(body, "firstName").value_or("");
    address.middleName = textOf(body, "middleName");
    address.lastName = textOf(body, "lastName").value_or("");
    address.streetAddress = *street;
    readAddressPlace(body, address);
    address.phone = textOf(body, "phone");
    address.email = textOf(body, "email");
    logLine("📍 Address submitted");
    offerToSaveUnlessStored<AddressCredential>(
        alive_, [this] { return service().getAddresses(); }, "📍 Error checking existing addresses: ",
        [address](const AddressCredential& known) {
            // Street and city decide, without regard to case. "1 Main St" in "Oslo" is not offered
            // again when "1 MAIN ST" in "oslo" is stored, even if the name or phone differs.
            return unicode::lowercased(known.streetAddress) == unicode::lowercased(address.streetAddress) &&
                   unicode::lowercased(known.city) == unicode::lowercased(address.city);
        },
        [this, address] {
            state.modify([&](AutofillState& s) {
                s.showAutofillPrompt = false;
                s.pendingSaveAddress = address;
                s.addressSaveError.reset();
                s.showSaveAddressPrompt = true;
            });
        });
}

void AutofillCoordinator::handleCardSubmitted(const nlohmann::json& body, platform::WebView& sender) {
    const auto number = textOf(body, "cardNumber");
    const auto monthText = textOf(body, "expirationMonth");
    const auto yearText = textOf(body, "expirationYear");
    if (!number || !monthText || !yearText) return;
    if (!settings().offerToSaveCreditCards.get()) return;
    const std::string host = autofillHostOf(sender);
    if (host.empty()) return;
    if (service().isExcluded(host, AutofillCredentialType::creditCard)) {
        logLine("💳 This site is on the never-save list — skipping card prompt");
        return;
    }
    const auto expMonth = cardExpirationMonth(*monthText);
    const auto expYear = cardExpirationYear(*yearText, year());
    // Both parts must be readable before anything is looked up; unexpiredCards and the duplicate
    // test below rely on a numeric month and year.
    if (!expMonth || !expYear) {
        logLine("💳 Invalid expiration format");
        return;
    }
    CreditCardCredential card;
    card.cardholderName = textOf(body, "cardholderName").value_or("");
    card.cardNumber = *number;
    card.expirationMonth = *expMonth;
    card.expirationYear = *expYear;
    card.cvv = textOf(body, "cvv");
    // An empty code becomes none, so the two ways a form can leave it out are stored alike.
    if (card.cvv && card.cvv->empty()) card.cvv.reset();
    std::optional<AddressCredential> billing;
    if (body.contains("billingAddress") && body["billingAddress"].is_object()) {
        const auto& b = body["billingAddress"];
        // A billing address counts only with a street that is not empty; otherwise the card is
        // offered alone.
        if (auto street = textOf(b, "streetAddress"); street && !street->empty()) {
            AddressCredential address;
            const auto words = unicode::splitAtSpaceSeparators(card.cardholderName);
            std::vector<std::string> names;
            // Repeated spaces give empty words, which would otherwise end up as a first name or as
            // extra gaps in the last name.
            for (const auto& w : words)
                if (!w.empty()) names.emplace_back(w);
            if (!names.empty()) address.firstName = names.front();
            // The first word is the first name and the rest the last name: "Anna Maria Berg" gives
            // "Anna" and "Maria Berg", and a single word leaves the last name empty.
            for (std::size_t i = 1; i < names.size(); ++i) address.lastName += (i > 1 ? " " : "") + names[i];
            address.streetAddress = *street;
            readAddressPlace(b, address);
            billing = address;
        }
    }
    logLine("💳 Card submitted: ending in " + card.lastFour());
    offerToSaveUnlessStored<CreditCardCredential>(
        alive_, [this] { return service().getCreditCards(); }, "💳 Error checking existing cards: ",
        [card](const CreditCardCredential& known) {
            // The last four digits and the expiry date identify a card here, so a renewed card
            // with the same digits but a later date is offered again.
            return known.lastFour() == card.lastFour() && known.expirationMonth == card.expirationMonth &&
                   known.expirationYear == card.expirationYear;
        },
        [this, card, billing, host] {
            // The card and its billing address are set together, so a card without one also clears
            // an address left from an earlier offer.
            state.modify([&](AutofillState& s) {
                s.showCreditCardFormBanner = false;
                s.pendingSaveCreditCard = card;
                s.pendingSaveBillingAddress = billing;
                s.autofillDomain = host;
                s.pendingSaveCardDomain = host;
                s.cardSaveError.reset();
                s.showSaveCreditCardPrompt = true;
            });
        });
}

// ---- The views' answers ------------------------------------------------------------------

platform::Task<bool> AutofillCoordinator::savePendingLogin() {
    // Works on a copy, so a form submitted while the save is running cannot change what is being
    // stored.
    const AutofillState pending = state.get();
    // Refuses when no prompt is up, when there is no site to save for, or when a save is already
    // running, so a second press does not store the login twice.
    if (pending.pendingSaveDomain.empty() || !pending.showSaveCredentialPrompt || savingLogin_) co_return false;
    // The closure is a local of this coroutine, so its captures last until the co_await at the end
    // has finished.
    const auto store = [this, pending]() -> platform::Task<void> {
        // The update needs both the flag and an id; without either, the login is stored as new,
        // with or without a user name.
        if (pending.isUpdatingCredential && pending.pendingUpdateCredentialId) {
            auto save = service().updatePassword(*pending.pendingUpdateCredentialId, pending.pendingSaveDomain,
                                                 pending.pendingSavePassword);
            co_await save;
        } else if (pending.pendingSaveUsername.empty()) {
            auto save = service().saveAnonymousCredential(pending.pendingSaveDomain, pending.pendingSavePassword);
            co_await save;
        } else {
            auto save = service().savePasswordCredential(pending.pendingSaveDomain, pending.pendingSaveUsername,
                                                         pending.pendingSavePassword);
            co_await save;
        }
    };
    // Gets the same savingLogin_ flag that is tested above, along with the state field for an
    // error and the step that closes the prompt.
    auto saving = runPromptSave(savingLogin_, store, "🔑 SAVE_BUTTON ERROR: ", &AutofillState::saveError,
                                &AutofillCoordinator::dismissSavePrompt);
    co_return co_await saving;
}

void AutofillCoordinator::neverSavePendingLogin() {
    // The domain must be read before dismissSavePrompt, which clears it.
    service().excludeDomain(state.get().pendingSaveDomain, true, false);
    dismissSavePrompt();
}

// The flag and the pending fields change in one modify, so the prompt is not seen open with its
// fields already empty, and the password does not stay in the state after it closes.
void AutofillCoordinator::dismissSavePrompt() {
    state.modify([&](AutofillState& s) {
        s.showSaveCredentialPrompt = false;
        clearPendingSave(s);
    });
}

}  // namespace ombrel
