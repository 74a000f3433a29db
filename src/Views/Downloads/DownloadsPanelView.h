#pragma once

#include "App/Downloads/DownloadsList.h"
#include "Platform/FileLauncher.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>

#include <vector>

namespace ombrel {

/// One download in the downloads popover: its icon by state, its file name, a
/// progress bar while it runs, its status line and one action (cancel while running,
/// show in the file manager once finished). A click on a finished row opens the file
/// (never running it); the context menu offers Open, Show in Folder and Remove from List.
class DownloadRow final : public Gtk::Box {
public:
    DownloadRow(DownloadsList downloads, platform::FileLauncher& launcher, const DownloadEntry& item);
    ~DownloadRow() override;

    void update(const DownloadEntry& item);
    const DownloadEntry& item() const { return item_; }

    Gtk::Button& actionButton() { return action_; }
    Gtk::Label& detailLabel() { return detail_; }
    Gtk::ProgressBar& progressBar() { return progress_; }
    /// Runs what a click on the row itself does.
    void activate();
    /// The context menu's entries for the row's state (their labels, in order).
    std::vector<std::string> menuLabels() const;
    /// Runs the context menu entry `name` ("open", "reveal" or "remove").
    void runMenuAction(const std::string& name);

private:
    void showMenu(double x, double y);

    DownloadsList downloads_;
    platform::FileLauncher& launcher_;
    DownloadEntry item_;
    Gtk::Image icon_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL, 3};
    Gtk::Label name_;
    Gtk::ProgressBar progress_;
    Gtk::Label detail_;
    Gtk::Button action_;
    Gtk::PopoverMenu menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
};

/// The list of downloads that opens from the control bar's downloads button: a header
/// with "Downloads" and "Clear" (while anything has ended), then one row per record
/// of the manager, newest first, or "No downloads". Follows the manager's list.
class DownloadsPopover final : public Gtk::Popover {
public:
    DownloadsPopover(DownloadsList downloads, platform::FileLauncher& launcher);
    ~DownloadsPopover() override;

    std::vector<DownloadRow*> rows() const { return rows_; }
    Gtk::Button& clearButton() { return clear_; }
    Gtk::Label& emptyLabel() { return empty_; }

private:
    void reload(const std::vector<DownloadEntry>& items);

    DownloadsList downloads_;
    platform::FileLauncher& launcher_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label title_;
    Gtk::Button clear_;
    Gtk::Label empty_;
    Gtk::ScrolledWindow scroll_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 0};
    std::vector<DownloadRow*> rows_;
    sigc::connection changes_;
};

}  // namespace ombrel
