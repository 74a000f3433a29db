#pragma once

#include <sigc++/connection.h>

#include <functional>
#include <string>
#include <vector>

namespace ombrel {

class SettingsManager;

/// The cards of the settings pane, their rows, and what each ordinary row reads and
/// writes in the settings store. The pane builds its widgets from this table, and the
/// tests walk the same table, so a row cannot be shown without the setting it names.
namespace settings_catalog {

enum class RowKind {
    toggle,     ///< a switch over a boolean setting
    menu,       ///< a drop-down over the options
    segmented,  ///< a row of toggle buttons over the options
    stepper,    ///< a number within `minimum`...`maximum`
    divider,
    caption,    ///< a line of explanatory text (`title`)
    special,    ///< a row the pane builds itself (`special`)
};

/// The rows whose look and behaviour are their own.
enum class SpecialRow {
    semanticSearchModel,
    downloadFolder,
    notificationSites,
    locationSites,
    neverSaveSites,
    aiBackend,
    modelNotice,
    apiKey,
    localModelServer,
    aiSetupWizard,
    connectedAgents,
    keptSubmitAnswers,
    layoutTiles,
    defaultBrowser,
    importWizard,
    shareAddresses,
    about,
};

struct Row {
    RowKind kind = RowKind::toggle;
    std::string title;
    std::string description;
    /// The defaults key the row's setting is stored under ("" for none).
    std::string key;
    /// Menu and segmented rows: the text of each option, in order.
    std::vector<std::string> options;
    /// Segmented rows: the control's width in pixels.
    int controlWidth = 0;
    int minimum = 0;
    int maximum = 0;
    SpecialRow special = SpecialRow::about;
    /// The setting as the control shows it: 0 or 1 for a toggle, the option's index,
    /// the stepper's number.
    std::function<int(const SettingsManager&)> read;
    std::function<void(SettingsManager&, int)> write;
    /// Calls `then` each time the setting changes; the connection ends it.
    std::function<sigc::connection(SettingsManager&, std::function<void()> then)> follow;
    /// Whether the control can be used now (empty: always); followed through `enabledFollows`.
    std::function<bool(const SettingsManager&)> enabled;
    std::function<sigc::connection(SettingsManager&, std::function<void()> then)> enabledFollows;
};

struct Card {
    std::string title;
    /// The icon's name in the desktop's icon theme.
    std::string icon;
    /// "agentsSection", "agentChatSection", "aboutSection", or "" for a card no opener asks for.
    std::string sectionId;
    std::vector<Row> rows;
};

/// Every card, in the order the pane shows them.
const std::vector<Card>& cards();

/// The card with `sectionId`, or nullptr.
const Card* cardForSection(const std::string& sectionId);

}  // namespace settings_catalog

}  // namespace ombrel
