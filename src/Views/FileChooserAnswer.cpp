#include "Views/FileChooserAnswer.h"

#include <glibmm/main.h>
#include <gtkmm/dialog.h>

namespace ombrel::views {

void askFileChooser(const Glib::RefPtr<Gtk::FileChooserNative>& dialog,
                    std::function<void(std::optional<std::filesystem::path>)> chosen) {
    dialog->signal_response().connect([chooser = dialog, chosen = std::move(chosen)](int response) mutable {
        std::optional<std::filesystem::path> file;
        if (response == Gtk::ResponseType::ACCEPT)
            if (const auto picked = chooser->get_file(); picked && !picked->get_path().empty()) file = picked->get_path();
        chooser->hide();
        chosen(std::move(file));
        // The chooser holds itself through this handler: let it go once it has answered.
        Glib::signal_idle().connect_once([keep = chooser] {});
        chooser.reset();
    });
    dialog->show();
}

}  // namespace ombrel::views
