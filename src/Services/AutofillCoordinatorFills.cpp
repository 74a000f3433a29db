// The autofill coordinator's answers to the views: filling a chosen login, a whole
// address form or a card form into the view that asked, and storing what the save
// prompts offer.
#include "Services/AutofillCoordinator.h"

#include "Models/SettingsManager.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Platform/WebView.h"
#include "Services/AutofillFillScripts.h"
#include "Services/AutofillMatcher.h"
#include "Services/AutofillPageScripts.h"
#include "Services/AutofillService.h"
#include "Services/Webviews/PageScriptMessageRouter.h"

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logLine;

namespace {

/// Runs `script` in the program's own world of the view's main frame.
platform::Task<platform::JavaScriptResult> evaluateInProgramWorld(std::shared_ptr<platform::WebView> view,
                                                                  std::string script) {
    // The shared pointer held by this coroutine keeps the view alive until the script has
    // answered, even if its owner drops it meanwhile.
    auto evaluated = platform::awaitCallback<platform::JavaScriptResult>(
        [view, script](std::function<void(platform::JavaScriptResult)> done) {
            view->evaluateJavaScript(script, std::string(PageScriptMessageRouter::kIsolatedWorld), std::move(done));
        });
    co_return co_await evaluated;
}

// The object test has to come first: apart from `{wrongSite: true}`, the address and card scripts
// answer with a plain number, and nlohmann's `value()` throws on anything but an object.
bool answeredWrongSite(const platform::JavaScriptResult& result) {
    return result.ok() && result.value.is_object() && result.value.value("wrongSite", false);
}

}  // namespace

std::shared_ptr<platform::WebView> AutofillCoordinator::askingView() const {
    // The empty test matters because a view without a host yields an empty string too, which would
    // match an empty `targetHost_`. The answer holds only until the next wait, so a fill that
    // awaits something has to ask again.
    auto view = target_.lock();
    if (!view || targetHost_.empty() || autofillHostOf(*view) != targetHost_) return nullptr;
    return view;
}

// ---- Fills --------------------------------------------------------------------------------

platform::Task<bool> AutofillCoordinator::fillChosenLogin(PasswordCredential credential) {
    // A copy, because `targetHost_` can change while the password is being read; comparing the two
    // afterwards shows whether the same site is still asking.
    const std::string host = targetHost_;
    // Only a login of the asking site goes into the asking view, and only while logins fill.
    if (!settings().autofillPasswords.get() || !askingView() || !AutofillMatcher::domainsMatch(credential.domain, host))
        co_return false;
    auto read = service().passwordOf(credential);
    const auto password = co_await read;
    if (!password)
        logLine("⚠️ AutofillService: the secret store refused the password — filling the user name only");
    auto view = askingView();
    if (!view || targetHost_ != host) co_return false;  // the page moved on meanwhile
    auto evaluated = evaluateInProgramWorld(
        view, AutofillFillScripts::loginScript(credential.username, password.value_or(""), password.has_value(), host));
    const auto result = co_await evaluated;
    // One field is enough for success, as on a sign-in page that asks for the user name first. A
    // wrong-site answer has neither key, so both lookups fall back to false.
    const bool filled = result.ok() && result.value.is_object() &&
                        (result.value.value("username", false) || result.value.value("password", false));
    logLine(filled ? "🔑 AutofillService: Filled password"
                   : "⚠️ AutofillService: fill found no visible login fields on the page asked for");
    co_return filled;
}

// No wait lies between the view check and the building of the script, so `targetHost_` is still
// the host that was checked. True means that the script ran on that site; its count of filled
// fields is not looked at.
platform::Task<bool> AutofillCoordinator::fillEntireAddressForm(AddressCredential address) {
    auto view = askingView();
    if (!view || !settings().autofillAddresses.get()) co_return false;
    logLine("📍 Filling the address form");
    auto evaluated = evaluateInProgramWorld(view, AutofillFillScripts::addressScript(address, targetHost_));
    const auto result = co_await evaluated;
    if (!result.ok() || answeredWrongSite(result)) {
        logLine("📍 Error filling address form: " + result.error.value_or("the page moved to another site"));
        co_return false;
    }
    logLine("📍 Filled entire address form");
    co_return true;
}

// A failure in the main frame or in the handover to the payment frames gives false. After those
// two steps the card has been delivered, so trouble with the billing address leaves the result
// true.
platform::Task<bool> AutofillCoordinator::fillEntireCreditCardForm(CreditCardCredential card) {
    auto view = askingView();
    if (!view || !settings().autofillCreditCards.get()) co_return false;
    // Fixed once for the whole fill. Without the comparisons against it below, a second site that
    // starts asking during a wait would receive the rest of this card fill.
    const std::string host = targetHost_;
    logLine(std::string("💳 Filling card - ") +
            CreditCardCredential::displayName(CreditCardCredential::detect(card.cardNumber)) + " ending in " +
            card.lastFour());
    // The main frame's own card fields first.
    auto main = evaluateInProgramWorld(view, AutofillFillScripts::cardScript(card, host));
    const auto filled = co_await main;
    if (!filled.ok() || answeredWrongSite(filled)) {
        logLine("💳 Error filling credit card form: " + filled.error.value_or("the page moved to another site"));
        co_return false;
    }
    // Then the payment frames of the page, each at its own origin.
    view = askingView();
    if (!view || targetHost_ != host) co_return false;
    auto frames = evaluateInProgramWorld(
        view, AutofillFillScripts::cardFramesScript(card, AutofillPageScripts::fillToken(), host));
    const auto handed = co_await frames;
    if (!handed.ok() || answeredWrongSite(handed)) {
        logLine("💳 Error filling credit card form: " + handed.error.value_or("the page moved to another site"));
        co_return false;
    }
    // The number says how many frames the message was posted to, not how many fields were filled.
    if (handed.value.is_number_integer() && handed.value.get<int>() > 0)
        logLine("💳 Broadcast card data to " + std::to_string(handed.value.get<int>()) + " iframes");
    // Then its billing address.
    if (!card.billingAddressId) co_return true;
    std::vector<AddressCredential> addresses;
    try {
        auto load = service().getAddresses();
        addresses = co_await load;
    } catch (const std::exception& error) {
        logLine(std::string("💳 Error loading billing address: ") + error.what());
        co_return true;
    }
    // `billing` points into `addresses`, so the vector has to stay until the script is built. An
    // id that matches no stored address ends the fill as a success.
    const auto billing = std::find_if(addresses.begin(), addresses.end(),
                                      [&](const AddressCredential& a) { return a.id == *card.billingAddressId; });
    if (billing == addresses.end()) co_return true;
    view = askingView();
    if (!view || targetHost_ != host) co_return true;
    auto address = evaluateInProgramWorld(view, AutofillFillScripts::addressScript(*billing, host));
    const auto billed = co_await address;
    logLine(billed.ok() && !answeredWrongSite(billed) ? "💳 Filled billing address"
                                                      : "💳 Error filling billing address");
    co_return true;
}

// ---- Saves --------------------------------------------------------------------------------

platform::Task<bool> AutofillCoordinator::runPromptSave(bool& saving, std::function<platform::Task<void>()> save,
                                                        std::string failureLine,
                                                        std::optional<std::string> AutofillState::*error,
                                                        void (AutofillCoordinator::*close)()) {
    // Set before anything is awaited here, so a second Save that arrives during the store finds it
    // true and returns false.
    saving = true;
    std::weak_ptr<int> alive = alive_;
    std::optional<std::string> failure;
    try {
        // `save` is a by-value parameter, so its closure lives in this coroutine until the store
        // ends. That is needed because a lambda coroutine reads its captures from the closure
        // object.
        auto storing = save();
        co_await storing;
    } catch (const std::exception& caught) {
        failure = caught.what();
        logLine(failureLine + *failure);
    }
    // With the coordinator gone, `saving` is a dangling reference, and `state` and `close` are out
    // of reach too. That is why the failure waits in a local until here. The result is false even
    // if the store went through.
    if (alive.expired()) co_return false;
    saving = false;
    // The flag is down again and the pending value is still in the state, so Save can be pressed
    // again after a failure.
    if (failure) {
        state.modify([&](AutofillState& s) { s.*error = failure; });  // the prompt stays open
        co_return false;
    }
    (this->*close)();
    co_return true;
}

platform::Task<bool> AutofillCoordinator::savePendingAddress() {
    const AutofillState pending = state.get();
    if (!pending.showSaveAddressPrompt || !pending.pendingSaveAddress || savingAddress_) co_return false;
    const AddressCredential address = *pending.pendingSaveAddress;
    // The address is captured by value: dismissing the prompt during the store resets
    // `pendingSaveAddress` but not the copy being stored.
    auto saving = runPromptSave(
        savingAddress_, [this, address]() -> platform::Task<void> {
            auto save = service().saveAddress(address);
            co_await save;
        }, "📍 ERROR saving address: ",
        &AutofillState::addressSaveError, &AutofillCoordinator::dismissSaveAddressPrompt);
    co_return co_await saving;
}

void AutofillCoordinator::dismissSaveAddressPrompt() {
    state.modify([](AutofillState& s) {
        s.showSaveAddressPrompt = false;
        s.pendingSaveAddress.reset();
        s.addressSaveError.reset();
    });
}

platform::Task<bool> AutofillCoordinator::savePendingCard() {
    const AutofillState pending = state.get();
    if (!pending.showSaveCreditCardPrompt || !pending.pendingSaveCreditCard || savingCard_) co_return false;
    // The address comes before the card, which refers to it by id. The lambda is mutable because
    // it writes that id into its own copy of the card; the pending card in the state stays
    // unchanged for a retry.
    const auto store = [this, card = *pending.pendingSaveCreditCard,
                        billing = pending.pendingSaveBillingAddress]() mutable -> platform::Task<void> {
        if (billing) {
            // A stored address of the same street (any letter case) and postal code is reused.
            auto load = service().getAddresses();
            const auto stored = co_await load;
            // "12 Main St" matches a stored "12 MAIN ST", but the postal codes must be equal
            // character by character. Name and city are not compared.
            const auto street = unicode::lowercased(billing->streetAddress);
            const auto known = std::find_if(stored.begin(), stored.end(), [&](const AddressCredential& a) {
                return unicode::lowercased(a.streetAddress) == street && a.postalCode == billing->postalCode;
            });
            if (known != stored.end()) {
                card.billingAddressId = known->id;
            } else {
                // An exception here leaves the card unstored and ends up in `cardSaveError`. If
                // the address is stored and the card then fails, the next try finds that address
                // above instead of storing it twice.
                auto save = service().saveAddress(*billing);
                co_await save;
                card.billingAddressId = billing->id;
            }
        }
        card.nickname.reset();
        auto save = service().saveCreditCard(card);
        co_await save;
    };
    auto saving = runPromptSave(savingCard_, store, "💳 ERROR saving card: ", &AutofillState::cardSaveError,
                                &AutofillCoordinator::dismissSaveCreditCardPrompt);
    co_return co_await saving;
}

void AutofillCoordinator::neverSavePendingCard() {
    // The site the prompt was raised for, whatever has been focused since.
    const std::string site = state.get().pendingSaveCardDomain;
    // Without a site nothing is excluded, but the prompt still closes. The site was copied
    // beforehand because the dismissal clears it.
    if (!site.empty()) service().excludeDomain(site, false, true);
    dismissSaveCreditCardPrompt();
}

void AutofillCoordinator::dismissSaveCreditCardPrompt() {
    state.modify([](AutofillState& s) {
        s.showSaveCreditCardPrompt = false;
        s.pendingSaveCreditCard.reset();
        s.pendingSaveBillingAddress.reset();
        s.pendingSaveCardDomain.clear();
        s.cardSaveError.reset();
    });
}

}  // namespace ombrel
