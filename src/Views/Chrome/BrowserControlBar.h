#pragma once

#include "App/BrowserControlBarState.h"
#include "Views/Chrome/SharePicker.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/spinner.h>

#include <map>
#include <memory>
#include <vector>

namespace ombrel::app {
class ControlBarModel;
}

namespace ombrel {

class DownloadsPopover;

/// The page viewer's row of controls: it draws the row `model` gives (which controls
/// show, how each looks, whether it can be used and its hover text) and redraws when
/// the model changes; a click runs the control's action. The share picker and the
/// downloads list open under their buttons. Main thread only.
class BrowserControlBar final : public Gtk::Box {
public:
    explicit BrowserControlBar(app::ControlBarModel& model);
    ~BrowserControlBar() override;

    /// Opens the share picker of `url` under the share button.
    void showSharePicker(const Url& url);
    SharePicker* sharePicker() { return sharePicker_.get(); }

    /// Draws the model's row again (the model's changes do it by themselves).
    void refresh();
    /// Emitted each time the pin button comes on screen.
    sigc::signal<void()>& pinButtonShown() { return pinButtonShown_; }

    /// Opens the downloads list under the downloads button, or closes it.
    void toggleDownloads();
    DownloadsPopover* downloadsPopover() { return downloadsPopover_.get(); }
    /// The small bar under the downloads icon while downloads run.
    Gtk::ProgressBar* downloadsBar() { return downloadsBar_; }

    /// The button of a control (none for the divider and the spacer).
    Gtk::Button* button(chrome::ControlId id);
    /// The row as last drawn.
    const std::vector<chrome::ControlSpec>& row() const { return row_; }

    /// What a tile shows: its icon, and for a tile with words (the translate button)
    /// its words, its spinner and its download bar; none where the tile has no such part.
    Gtk::Image* tileImage(chrome::ControlId id);
    Gtk::Label* tileLabel(chrome::ControlId id);
    Gtk::Spinner* tileSpinner(chrome::ControlId id);
    Gtk::ProgressBar* tileProgress(chrome::ControlId id);

private:
    /// The words, spinner and download bar of a tile that shows words for an icon.
    struct TileWords {
        Gtk::Label* label = nullptr;
        Gtk::Spinner* spinner = nullptr;
        Gtk::ProgressBar* progress = nullptr;
    };
    Gtk::Button& addTile(chrome::ControlId id);
    void addWords(chrome::ControlId id);
    void refreshWords(const chrome::ControlSpec& entry, TileWords& words);
    void refreshDownloadsBar(const chrome::ControlBarSnapshot& state);

    app::ControlBarModel& model_;
    sigc::signal<void()> pinButtonShown_;
    std::map<chrome::ControlId, Gtk::Button*> buttons_;
    std::map<chrome::ControlId, Gtk::Image*> images_;
    std::map<chrome::ControlId, TileWords> words_;
    /// The name each tile was last given for a screen reader.
    std::map<chrome::ControlId, std::string> names_;
    Gtk::Box* divider_ = nullptr;
    Gtk::Box* badge_ = nullptr;
    std::vector<chrome::ControlSpec> row_;
    std::unique_ptr<SharePicker> sharePicker_;
    std::unique_ptr<DownloadsPopover> downloadsPopover_;
    Gtk::ProgressBar* downloadsBar_ = nullptr;
    std::vector<sigc::connection> modelChanges_;
};

}  // namespace ombrel
