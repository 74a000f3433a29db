#pragma once

#include "App/HeldRecord.h"

#include <sigc++/connection.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class ImportPipeline;
class MigrationWizardModel;
class SettingsManager;
enum class BrowserSource;
namespace BrowserDetector {
struct Home;
}
}  // namespace ombrel

namespace ombrel::app {

class BrowserWindowModel;

/// The browser-import wizard as its view shows it: the screen it is on, each source's
/// card and what it shows now, the rows under the cards, the progress, the review and
/// the done screen, all as texts, flags and ids; and the user's changes, handed to the
/// wizard's model (`MigrationWizardModel`), which it owns. Main thread only.
class MigrationWizardScreens {
public:
    enum class Screen { sources, progress, review, done };

    /// A source's card as it is built: its browser, name and profiles.
    struct SourceCard {
        BrowserSource source;
        std::string name;
        /// Whether the source keeps open tabs the import can read (not the Chromium family).
        bool readsTabs = true;
        /// The profiles' names and folders, when there are two or more to choose from (else empty).
        std::vector<std::string> profileNames;
        std::vector<std::string> profileDirectories;
    };

    /// What a source's card shows now.
    struct SourceCardState {
        bool enabled = false;
        bool enabledSensitive = false;
        std::string bookmarksLabel;
        bool bookmarks = false;
        bool bookmarksSensitive = false;
        std::string tabsLabel;
        bool tabs = false;
        bool tabsSensitive = false;
        bool locked = false;
        /// "Can't be read", "counting…", "3 skipped" or empty, with its tooltip.
        std::string status;
        std::string statusTooltip;
        /// A damaged file's message, from the last count.
        std::optional<std::string> problem;
        /// The profile chosen, by its place in `SourceCard::profileNames`.
        std::optional<std::size_t> profileIndex;
    };

    /// An entry of the "Into" picker: "New Map" (no id), then each map.
    struct TargetEntry {
        std::optional<std::int64_t> mapId;
        std::string name;
    };

    struct ProgressShown {
        std::string title;
        double fraction = 0;
        std::string detail;
        /// "2 dead links removed", or empty.
        std::string pruned;
        bool showsCancel = false;
    };

    struct ReviewTopic {
        std::string name;
        /// The topic goes into one the map has already.
        bool intoExistingTopic = false;
        /// "1 page", "12 pages".
        std::string pages;
    };

    explicit MigrationWizardScreens(std::unique_ptr<MigrationWizardModel> model);
    ~MigrationWizardScreens();
    MigrationWizardScreens(const MigrationWizardScreens&) = delete;
    MigrationWizardScreens& operator=(const MigrationWizardScreens&) = delete;

    /// The wizard over `window` (`home`: the folder it looks in, none: the user's; `pipeline`:
    /// what builds the map, none: the window's own). `onComplete` runs when it is done.
    static std::unique_ptr<MigrationWizardScreens> forWindow(BrowserWindowModel& window, SettingsManager& settings,
                                                             std::function<void()> onComplete,
                                                             const HeldRecord<BrowserDetector::Home>& home,
                                                             ImportPipeline* pipeline);

    MigrationWizardModel& model() { return *model_; }

    /// Runs `then` after every change of what the wizard shows; and, apart, after every
    /// step of the preparation's progress.
    sigc::connection onChange(std::function<void()> then);
    sigc::connection onProgress(std::function<void()> then);

    // ---- the screens ------------------------------------------------------------------
    Screen screen() const;
    static const char* subtitle();

    std::vector<BrowserSource> sources() const;
    std::vector<SourceCard> sourceCards() const;
    SourceCardState cardState(BrowserSource source) const;
    bool showsLockBanner() const;
    bool noBrowserFound() const;
    bool showsOrganizeWithAI() const;
    bool useAI() const;
    bool checkLinks() const;
    bool leaveOutUnreachable() const;
    bool showsTargetRow() const;
    std::vector<TargetEntry> targetEntries() const;
    std::optional<std::int64_t> targetMapId() const;
    bool showsNameRow() const;
    std::string defaultMapName() const;
    std::string newMapName() const;
    bool importEnabled() const;

    ProgressShown progress() const;

    std::string reviewHeaderText() const;
    std::vector<ReviewTopic> reviewTopics() const;
    std::vector<std::string> reviewNotes() const;
    std::string unreachableText() const;
    std::vector<std::string> unreachableEntries() const;

    /// The done screen: whether it warns (the map could not be built yet), and its text.
    bool doneWarns() const;
    std::string doneText() const;

    // ---- the user's changes -----------------------------------------------------------
    void setEnabled(BrowserSource source, bool on);
    void setIncludeBookmarks(BrowserSource source, bool on);
    /// Nothing for a source whose tabs cannot be read.
    void setIncludeTabs(BrowserSource source, bool on);
    /// Recounts the source for the profile in `directory`.
    void setProfileDirectory(BrowserSource source, const std::string& directory);
    void setUseAI(bool on);
    void setCheckLinks(bool on);
    void setLeaveOutUnreachable(bool on);
    void setTargetMapId(std::optional<std::int64_t> id);
    void setNewMapName(std::string name);

    void load();
    void applicationActivated();
    void skip();
    void start();
    void cancelPrep();
    void back();
    void build();
    void finish();
    void disappear();

private:
    std::unique_ptr<MigrationWizardModel> model_;
};

/// Counts the other browsers in `home` (none: the user's home) off the main thread and
/// hands the count to `done` on it (the import wizard's launch offer).
void countBrowsersForImportOffer(const HeldRecord<BrowserDetector::Home>& home, std::function<void(std::size_t)> done);

}  // namespace ombrel::app
