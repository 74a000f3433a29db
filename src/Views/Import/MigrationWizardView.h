#pragma once

#include "App/Import/MigrationWizardScreens.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::views {

/// The browser-import wizard over the window: a header, and the screen the model is on
/// (the sources with a card per browser, the progress, the review of the plan, the
/// done screen). Every widget follows `app::MigrationWizardScreens`; a screen is built anew
/// when the model moves to another one, after the click that moved it.
class MigrationWizardView final : public Gtk::Box {
public:
    explicit MigrationWizardView(std::unique_ptr<app::MigrationWizardScreens> wizard);
    ~MigrationWizardView() override;

    MigrationWizardModel& model() { return wizard_->model(); }

    /// One browser's card on the sources screen.
    struct SourceCard {
        BrowserSource source;
        Gtk::Box* box = nullptr;
        Gtk::CheckButton* enabled = nullptr;
        Gtk::CheckButton* bookmarks = nullptr;
        Gtk::CheckButton* tabs = nullptr;
        Gtk::Label* status = nullptr;
        Gtk::Image* lock = nullptr;
        Gtk::Label* problem = nullptr;
        Gtk::DropDown* profile = nullptr;
        Gtk::Box* kinds = nullptr;
        Gtk::Box* profileRow = nullptr;
    };

    // Reachable for the display tests.
    const SourceCard* card(BrowserSource source) const;
    Gtk::Button* importButton() const { return import_; }
    Gtk::Button* skipButton() const { return skip_; }
    Gtk::Label* lockBanner() const { return banner_; }
    Gtk::Label* emptyNotice() const { return empty_; }
    Gtk::Label* reviewHeader() const { return reviewHeader_; }
    Gtk::CheckButton* leaveOutUnreachableCheck() const { return leaveOut_; }
    Gtk::CheckButton* checkLinksCheck() const { return checkLinks_; }
    Gtk::Label* subtitle() const { return subtitle_; }
    /// The review's notes (links kept unchecked, the AI not reached, …).
    const std::vector<Gtk::Label*>& reviewNotes() const { return reviewNotes_; }
    /// The review's note on links whose site could not be found (none: there were none).
    Gtk::Label* unreachableNote() const { return unreachableNote_; }
    const std::vector<Gtk::Label*>& unreachableRows() const { return unreachableRows_; }
    Gtk::Label* doneText() const { return doneText_; }
    Gtk::Button* doneButton() const { return done_; }
    Gtk::Button* createMapButton() const { return createMap_; }
    Gtk::Label* stageTitle() const { return stageTitle_; }
    /// The screen whose widgets are up (the model may be on the next one already).
    app::MigrationWizardScreens::Screen shownScreen() const { return shownScreen_; }

private:
    void rebuildLater();
    void rebuild();
    void refresh();
    void buildSources(Gtk::Box& area);
    void buildCard(Gtk::Box& list, const app::MigrationWizardScreens::SourceCard& source);
    void buildProgress(Gtk::Box& area);
    void buildReview(Gtk::Box& area);
    void buildDone(Gtk::Box& area);
    void refreshSources();
    void refreshCard(SourceCard& card);
    void refreshProgress();

    std::unique_ptr<app::MigrationWizardScreens> wizard_;
    app::MigrationWizardScreens& model_;
    Gtk::Box* area_ = nullptr;
    app::MigrationWizardScreens::Screen shownScreen_ = app::MigrationWizardScreens::Screen::sources;
    std::vector<BrowserSource> shownSources_;
    bool built_ = false;
    bool rebuildQueued_ = false;
    bool refreshing_ = false;
    /// The step's default action has been given the keyboard.
    bool focusGiven_ = false;
    std::vector<SourceCard> cards_;
    Gtk::Label* banner_ = nullptr;
    Gtk::Box* bannerRow_ = nullptr;
    Gtk::Label* empty_ = nullptr;
    Gtk::Box* aiRow_ = nullptr;
    Gtk::Switch* aiSwitch_ = nullptr;
    Gtk::CheckButton* leaveOut_ = nullptr;
    Gtk::CheckButton* checkLinks_ = nullptr;
    Gtk::Label* subtitle_ = nullptr;
    std::vector<Gtk::Label*> reviewNotes_;
    Gtk::Box* targetRow_ = nullptr;
    Gtk::DropDown* target_ = nullptr;
    std::vector<std::optional<std::int64_t>> targetIds_;
    Gtk::Box* nameRow_ = nullptr;
    Gtk::Entry* name_ = nullptr;
    Gtk::Button* import_ = nullptr;
    Gtk::Button* skip_ = nullptr;
    Gtk::Label* stageTitle_ = nullptr;
    Gtk::ProgressBar* bar_ = nullptr;
    Gtk::Label* detail_ = nullptr;
    Gtk::Label* pruned_ = nullptr;
    Gtk::Button* cancel_ = nullptr;
    Gtk::Label* reviewHeader_ = nullptr;
    Gtk::Label* unreachableNote_ = nullptr;
    std::vector<Gtk::Label*> unreachableRows_;
    Gtk::Button* createMap_ = nullptr;
    Gtk::Label* doneText_ = nullptr;
    Gtk::Button* done_ = nullptr;
    sigc::connection modelChanged_;
    sigc::connection progressChanged_;
    sigc::connection activeChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::views
