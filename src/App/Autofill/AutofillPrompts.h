#pragma once

#include "App/Autofill/AutofillPromptTexts.h"
#include "Platform/Point.h"
#include "Platform/Size.h"
#include "Platform/Task.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class AutofillCoordinator;
class AutofillService;
struct AutofillState;
namespace app {
enum class OverlayLayer;
}

/// The autofill widgets of the window's overlay stack.
enum class AutofillOverlayKind { popover, addressBanner, cardBanner, savePassword, saveCard, saveAddress };
/// The autofill widget of an overlay layer; none for a layer autofill does not draw.
std::optional<AutofillOverlayKind> autofillOverlayKind(app::OverlayLayer layer);

/// What the popover lists: the kind of saved records for the focused field, that
/// field's own kind (its raw text) and the site it asked for. A change of any of them
/// makes a fresh list.
struct AutofillListRequest {
    AutofillPromptTexts::ListKind kind = AutofillPromptTexts::ListKind::passwords;
    std::string field;
    std::string domain;
    bool operator==(const AutofillListRequest&) const = default;
};

/// One saved record as the popover's row and the form banner's entry show it, and the
/// fill a pick of it starts.
struct AutofillChoice {
    /// A login's user name (or site and day), a card's nickname or brand, an address's
    /// nickname or full name.
    std::string title;
    /// A login's site, a card's "Exp: MM/YY", an address's "street, city".
    std::string detail;
    /// The letter in a login's circle.
    std::string initial;
    /// A card's number, all but its last four digits hidden.
    std::string maskedNumber;
    /// The form banner's line for an address or a card.
    std::string entry;
    /// Fills the page with the record: the chosen login, or the whole address or card form.
    std::function<platform::Task<bool>()> fill;
};

/// The words of a save prompt.
struct AutofillSavePrompt {
    std::string title;
    std::optional<std::string> detail;
    /// The detail stays on one line.
    bool detailOneLine = false;
    std::string saveLabel = "Save";
    bool operator==(const AutofillSavePrompt&) const = default;
};

/// What the autofill popover, form banners and save prompts show and answer: the
/// coordinator's state, the saved records they list, and the coordinator's actions for
/// each of their buttons. A small handle over the coordinator and the autofill service,
/// which outlive it; copies act on the same ones. Main thread only (the lookups run on
/// the service's worker).
class AutofillPrompts {
public:
    AutofillPrompts(AutofillCoordinator& coordinator, AutofillService& service);
    /// Over the program's coordinator and autofill service.
    static AutofillPrompts shared();

    const AutofillState& state() const;

    // The popover.
    /// What the popover lists for the field focused now.
    AutofillListRequest popoverRequest() const;
    /// Where the popover goes, from the window area's top-left corner: beside the focused
    /// field of the page at `pageOrigin` (`pageSize`), below it unless only above fits in
    /// `area`, for a popover `promptHeight` high.
    Point popoverPlacement(Point pageOrigin, Size pageSize, double promptHeight, Size area) const;
    /// The saved records of `kind` (the logins of `domain`; the cards that have not run out).
    platform::Task<std::vector<AutofillChoice>> choices(AutofillPromptTexts::ListKind kind, std::string domain) const;

    // The popover and the banners.
    void dismissAutofillPrompt() const;
    void dismissAddressBanner() const;
    void dismissCardBanner() const;

    // The save prompts: their words (none while nothing waits to be saved), their errors.
    AutofillSavePrompt passwordSavePrompt() const;
    std::optional<AutofillSavePrompt> cardSavePrompt() const;
    std::optional<AutofillSavePrompt> addressSavePrompt() const;
    /// The text of the last failed store of each prompt.
    std::optional<std::string> passwordSaveError() const;
    std::optional<std::string> cardSaveError() const;
    std::optional<std::string> addressSaveError() const;

    platform::Task<bool> savePendingLogin() const;
    void neverSavePendingLogin() const;
    void dismissSavePrompt() const;
    platform::Task<bool> savePendingCard() const;
    void neverSavePendingCard() const;
    void dismissSaveCreditCardPrompt() const;
    platform::Task<bool> savePendingAddress() const;
    void dismissSaveAddressPrompt() const;

private:
    AutofillCoordinator* coordinator_;
    AutofillService* service_;
};

}  // namespace ombrel
