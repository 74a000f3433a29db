#include "Views/Sharing/ShareFileChooser.h"

#include <glibmm/main.h>
#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>

namespace ombrel::views {

void chooseShareFile(Gtk::Window& parent, std::optional<std::string> proposedName,
                     std::function<void(std::optional<std::filesystem::path>)> chosen) {
    const bool save = proposedName.has_value();
    auto chooser = Gtk::FileChooserNative::create(save ? "Save Share File" : "Open Share File", parent,
                                                  save ? Gtk::FileChooser::Action::SAVE : Gtk::FileChooser::Action::OPEN,
                                                  save ? "Save" : "Open", "Cancel");
    if (save) chooser->set_current_name(*proposedName);
    auto filter = Gtk::FileFilter::create();
    filter->set_name("Ombrel share (.ombrelshare)");
    filter->add_pattern("*.ombrelshare");
    chooser->add_filter(filter);
    chooser->signal_response().connect([chooser, chosen = std::move(chosen)](int response) mutable {
        std::optional<std::filesystem::path> file;
        if (response == Gtk::ResponseType::ACCEPT)
            if (const auto picked = chooser->get_file(); picked && !picked->get_path().empty()) file = picked->get_path();
        chooser->hide();
        chosen(std::move(file));
        // The chooser holds itself through this handler: let it go once it has answered.
        Glib::signal_idle().connect_once([keep = chooser] {});
        chooser.reset();
    });
    chooser->show();
}

}  // namespace ombrel::views
