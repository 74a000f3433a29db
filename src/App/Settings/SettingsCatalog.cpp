/*
 * Builds the table of settings cards on first use and hands out references into it. The helpers
 * for ordinary rows turn a pointer to a `SettingsManager` member into closures that read, write
 * and follow that member, so building needs no settings object and the caller passes one with each
 * call. Controls exchange plain ints with these closures: a flag, an option's index or a number.
 * Divider, caption and special rows get no closures, so code that walks the rows must look at the
 * kind before calling one.
 */
#include "App/Settings/SettingsCatalog.h"

#include "Models/SettingsManager.h"
#include "Services/Agent/SubmitAnswerStore.h"

#include <utility>

namespace ombrel::settings_catalog {

namespace {

// Points to an observable member of the class, not of one object; `s.*member` picks the setting
// out of whichever store is passed in.
template <typename T>
using Member = platform::Observable<T> SettingsManager::*;

// Makes the function a row keeps in `follow` or `enabledFollows`. The type of the setting is lost
// here, which lets rows over booleans, enums and numbers share one signature.
template <typename T>
std::function<sigc::connection(SettingsManager&, std::function<void()>)> follows(Member<T> member) {
    return [member](SettingsManager& settings, std::function<void()> then) {
        // The new value is dropped on purpose: `then` takes no argument, and the listener calls
        // the row's `read` to get the value in the form its control uses.
        return (settings.*member).changed().connect([then = std::move(then)](const T&) { then(); });
    };
}

// Any nonzero number written counts as on, so writing 2 stores true and a later read gives 1.
Row toggle(std::string title, std::string description, std::string key, Member<bool> member) {
    Row row;
    row.kind = RowKind::toggle;
    row.title = std::move(title);
    row.description = std::move(description);
    row.key = std::move(key);
    row.read = [member](const SettingsManager& s) { return (s.*member).get() ? 1 : 0; };
    row.write = [member](SettingsManager& s, int value) { (s.*member) = value != 0; };
    row.follow = follows(member);
    return row;
}

/// A menu or segmented row over `values`, shown as `names`.
template <typename T>
Row choice(RowKind kind, std::string title, std::string description, std::string key, Member<T> member,
           std::vector<std::pair<T, std::string>> values) {
    Row row;
    row.kind = kind;
    row.title = std::move(title);
    row.description = std::move(description);
    row.key = std::move(key);
    // The names go to the control and the values stay in the closures below; both keep the order
    // of the list, so one index means the same option on each side.
    for (const auto& [value, name] : values) row.options.push_back(name);
    // Finds the option by comparing values, and each closure owns a copy of the list because the
    // parameter is gone once the row is returned. With thin, medium and fat, a stored medium reads
    // as 1.
    row.read = [member, values](const SettingsManager& s) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i].first == (s.*member).get()) return static_cast<int>(i);
        // A stored value that is not among the options shows as the first one; reading does not
        // change what is stored.
        return 0;
    };
    row.write = [member, values](SettingsManager& s, int index) {
        // An index outside the list leaves the setting alone: with three options, 2 stores the
        // third, while -1 and 3 do nothing.
        if (index >= 0 && static_cast<std::size_t>(index) < values.size()) (s.*member) = values[index].first;
    };
    row.follow = follows(member);
    return row;
}

// Sets `which`, the field that tells the pane what to build. In rows of other kinds that field
// keeps its default, `about`, and means nothing.
Row special(SpecialRow which, std::string key = {}) {
    Row row;
    row.kind = RowKind::special;
    row.special = which;
    row.key = std::move(key);
    return row;
}

Row divider() {
    Row row;
    row.kind = RowKind::divider;
    return row;
}

// The text travels in `title`; `description` stays empty.
Row caption(std::string text) {
    Row row;
    row.kind = RowKind::caption;
    row.title = std::move(text);
    return row;
}

std::vector<Card> build() {
    std::vector<Card> all;

    // The menu is filled from the provider list itself, so a provider added there appears here
    // with its display name and in the same order.
    std::vector<std::pair<SearchProvider, std::string>> providers;
    for (const auto provider : kSearchProviders.all())
        providers.emplace_back(provider, std::string(searchProviderDisplayName(provider)));
    all.push_back({"Search", "system-search-symbolic", "",
                   {choice(RowKind::menu, "Default Search Engine", "Used when you type a search query instead of a URL",
                           "settings.search.defaultProvider", &SettingsManager::defaultSearchProvider, providers),
                    toggle("Search Closed Pages", "Include closed pages in mindmap search results",
                           "settings.search.searchDeletedPages", &SettingsManager::searchDeletedPages),
                    special(SpecialRow::semanticSearchModel)}});

    all.push_back({"Downloads", "folder-download-symbolic", "",
                   {special(SpecialRow::downloadFolder, "settings.downloads.location")}});

    // Built apart from its card because `toggle` has no parameter for a row that depends on
    // another setting; the two fields that express this are set afterwards.
    Row advanced = toggle("Advanced Cookie Rejection",
                          "Also detect and reject non-standard cookie dialogs using content analysis and AI. May "
                          "interfere with some sites.",
                          "settings.privacy.advancedCookieRejection", &SettingsManager::advancedCookieRejection);
    // Usable only while the automatic rejection is on. This governs the control alone: the row's
    // own stored value stays as it was when the other setting is turned off.
    advanced.enabled = [](const SettingsManager& s) { return s.autoCookieRejection.get(); };
    // `follow` watches this row's own setting, so a change of the one it depends on needs a second
    // subscription. Without it the control would keep its old state when the row above is
    // switched.
    advanced.enabledFollows = follows(&SettingsManager::autoCookieRejection);
    // The notification and location rows share one key, so a key does not identify a row; the
    // `SpecialRow` value tells these two apart.
    all.push_back(
        {"Privacy & Security", "security-high-symbolic", "",
         {toggle("Auto-reject Cookie Dialogs",
                 "Reject tracking cookies on well-known consent platforms (OneTrust, CookieBot, etc.)",
                 "settings.privacy.autoCookieRejection", &SettingsManager::autoCookieRejection),
          advanced,
          toggle("Block Facebook Tracking",
                 "Block Meta/Facebook trackers, pixels, and fbclid parameters on third-party sites",
                 "settings.privacy.blockFacebookTracking", &SettingsManager::blockFacebookTracking),
          toggle("Remove Banners", "Hide advertising banners from Google AdSense and other major ad networks",
                 "settings.privacy.removeBanners", &SettingsManager::removeBanners),
          toggle("Limit AI Topic Analysis Data",
                 "Send only page title and description to the AI for topic naming (more private, less accurate)",
                 "settings.privacy.limitAIPageData", &SettingsManager::limitAIPageData),
          divider(), special(SpecialRow::notificationSites, "sitePermissions.v1"), divider(),
          special(SpecialRow::locationSites, "sitePermissions.v1")}});

    all.push_back(
        {"Autofill", "dialog-password-symbolic", "",
         {toggle("Autofill Passwords", "Offer to fill saved passwords on login forms", "settings.autofill.passwords",
                 &SettingsManager::autofillPasswords),
          toggle("Autofill Credit Cards", "Offer to fill saved credit cards on payment forms",
                 "settings.autofill.creditCards", &SettingsManager::autofillCreditCards),
          toggle("Autofill Addresses", "Offer to fill saved addresses on forms", "settings.autofill.addresses",
                 &SettingsManager::autofillAddresses),
          divider(),
          toggle("Offer to Save Passwords", "Prompt to save new passwords after login",
                 "settings.autofill.offerToSavePasswords", &SettingsManager::offerToSavePasswords),
          toggle("Offer to Save Credit Cards", "Prompt to save new credit cards after purchase",
                 "settings.autofill.offerToSaveCreditCards", &SettingsManager::offerToSaveCreditCards),
          special(SpecialRow::neverSaveSites, "autofill.excludedDomains")}});

    all.push_back({"AI Features", "applications-science-symbolic", "",
                   {special(SpecialRow::aiBackend, "settings.ai.backend"), special(SpecialRow::modelNotice),
                    special(SpecialRow::apiKey), special(SpecialRow::localModelServer), divider(),
                    special(SpecialRow::aiSetupWizard, "settings.ai.completedSetup")}});

    all.push_back({"Agents", "network-wireless-symbolic", "agentsSection", {special(SpecialRow::connectedAgents)}});

    // Takes the key from the store's own constant, so the row keeps naming the right entry if that
    // constant changes.
    all.push_back({"Agent Chat", "dialog-question-symbolic", "agentChatSection",
                   {special(SpecialRow::keptSubmitAnswers, SubmitAnswerStore::kDefaultsKey)}});

    all.push_back({"Ombrel Organize", "starred-symbolic", "",
                   {toggle("Pack Up After Reorganization",
                           "Automatically collapse newly-made topics after Assist completes",
                           "settings.assist.packUpAfterReorg", &SettingsManager::assistPackUpAfterReorg)}});

    // The only stepper, filled in by hand since no helper covers numbers. Its limits come from the
    // settings class, so a change of the allowed range there reaches the control.
    Row cap;
    cap.kind = RowKind::stepper;
    cap.title = "Open topics before auto-close";
    cap.description =
        "When a new topic needs room, the oldest unpinned topic is closed (recoverable from the timeline).";
    cap.key = "settings.mindmap.unpinnedTopicCap";
    cap.minimum = static_cast<int>(SettingsManager::kMinUnpinnedTopicCap);
    cap.maximum = static_cast<int>(SettingsManager::kMaxUnpinnedTopicCap);
    // The setting is a 64-bit number while rows exchange ints, hence the casts here and in
    // `write`.
    cap.read = [](const SettingsManager& s) { return static_cast<int>(s.unpinnedTopicCap.get()); };
    cap.write = [](SettingsManager& s, int value) { s.unpinnedTopicCap = static_cast<std::int64_t>(value); };
    cap.follow = follows(&SettingsManager::unpinnedTopicCap);
    Row branch = choice(RowKind::segmented, "Branch Width", "How thick topic branches are drawn",
                        "settings.mindmap.branchWidth", &SettingsManager::branchWidth,
                        std::vector<std::pair<BranchWidthOption, std::string>>{
                            {BranchWidthOption::thin, "Thin"},
                            {BranchWidthOption::medium, "Medium"},
                            {BranchWidthOption::fat, "Fat"}});
    // `choice` leaves the width at 0, so each segmented row gets its own after it is made: 180
    // pixels for three options here, 140 for the two below.
    branch.controlWidth = 180;
    Row box = choice(RowKind::segmented, "Website Box Size", "Small shows ~2× more of your map on screen",
                     "settings.mindmap.websiteBoxSize", &SettingsManager::websiteBoxSize,
                     std::vector<std::pair<WebsiteBoxSizeOption, std::string>>{
                         {WebsiteBoxSizeOption::small, "Small"}, {WebsiteBoxSizeOption::large, "Large"}});
    box.controlWidth = 140;
    all.push_back({"Mindmap", "view-grid-symbolic", "",
                   {special(SpecialRow::layoutTiles, "settings.mindmap.layoutType"), branch, box,
                    toggle("Shrink topics as they age",
                           "Unpinned topics shrink as newer topics take their place, freeing up space on the wheel.",
                           "settings.mindmap.topicAgingEnabled", &SettingsManager::topicAgingEnabled),
                    cap}});

    all.push_back(
        {"Default Browser", "web-browser-symbolic", "",
         {special(SpecialRow::defaultBrowser),
          choice(RowKind::menu, "Add to Map", "Where a link opened from another app is added",
                 "settings.browser.externalLinkDestination", &SettingsManager::externalLinkDestination,
                 std::vector<std::pair<ExternalLinkMapDestination, std::string>>{
                     {ExternalLinkMapDestination::currentMap, "Current Map"},
                     {ExternalLinkMapDestination::defaultMap, "Default Map"}}),
          divider(),
          caption("Bring your bookmarks and open tabs from Safari, Chrome, Brave, or Firefox into a new mindmap."),
          special(SpecialRow::importWizard)}});

    all.push_back({"Sharing", "emblem-shared-symbolic", "", {special(SpecialRow::shareAddresses)}});

    all.push_back({"About", "help-about-symbolic", "aboutSection", {special(SpecialRow::about)}});
    return all;
}

}  // namespace

// The static is initialised once, at the first call, and is never changed after that, so
// references and pointers to its cards and rows stay good until the program's statics are
// destroyed.
const std::vector<Card>& cards() {
    static const std::vector<Card> all = build();
    return all;
}

const Card* cardForSection(const std::string& sectionId) {
    // Most cards have an empty section id, so without this check an empty request would match the
    // first of them, the Search card.
    if (sectionId.empty()) return nullptr;
    // Goes by reference, because the address returned must be that of the card in the table and
    // not of a copy. The first match wins, so a section id should be given to one card only.
    for (const auto& card : cards())
        if (card.sectionId == sectionId) return &card;
    return nullptr;
}

}  // namespace ombrel::settings_catalog
