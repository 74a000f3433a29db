/*
 * Builds the desktop's native dialog for share files, to save or to open depending on whether a
 * name was proposed, and leaves the asking and the answer to askFileChooser().
 */
#include "Views/Sharing/ShareFileChooser.h"

#include "Views/FileChooserAnswer.h"

#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>

namespace ombrel::views {

void chooseShareFile(Gtk::Window& parent, std::optional<std::string> proposedName,
                     std::function<void(std::optional<std::filesystem::path>)> chosen) {
    // An empty proposed name still means saving; only an absent one turns this into an open
    // dialog.
    const bool save = proposedName.has_value();
    auto chooser = Gtk::FileChooserNative::create(save ? "Save Share File" : "Open Share File", parent,
                                                  save ? Gtk::FileChooser::Action::SAVE : Gtk::FileChooser::Action::OPEN,
                                                  save ? "Save" : "Open", "Cancel");
    if (save) chooser->set_current_name(*proposedName);
    auto filter = Gtk::FileFilter::create();
    filter->set_name("Ombrel share (.ombrelshare)");
    filter->add_pattern("*.ombrelshare");
    chooser->add_filter(filter);
    askFileChooser(chooser, std::move(chosen));
}

}  // namespace ombrel::views
