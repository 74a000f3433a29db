// The share sheets: the export sheet and the import sheet, each shown over the window
// while the view model asks for it, and the open dialog for share files.

#include "Views/App/ShareSheets.h"

#include "Platform/Task.h"
#include "Views/Sharing/ShareFileChooser.h"

#include <gdkmm/clipboard.h>
#include <glibmm/main.h>

namespace ombrel::app {

ShareSheets::ShareSheets(Gtk::Window& window, ShareSheetsModel& sharing, std::function<void(const Url&)> openPreview)
    : window_(window), sharing_(sharing), openPreview_(std::move(openPreview)) {
    sharing_.exportModel().copyToClipboard = [this](const std::string& text) {
        window_.get_clipboard()->set_text(text);
    };
    connections_.push_back(sharing_.onExportSheetAsked([this](bool shown) {
        if (!shown) {
            if (shareSheet_) {
                // Let the sheet finish the handler that closed it before it goes.
                shareSheet_->set_visible(false);
                Glib::signal_idle().connect_once([retired = std::shared_ptr<views::ShareExportSheet>(
                                                      std::move(shareSheet_))] {});
            }
            return;
        }
        if (shareSheet_) {
            shareSheet_->present();
            return;
        }
        shareSheet_ = std::make_unique<views::ShareExportSheet>(window_, sharing_.exportModel(),
                                                                alive_.guard([this] { sharing_.exportSheetClosed(); }));
        // A link previewed from the sheet opens in the topic on show, else as a new search.
        shareSheet_->onPreview = [this](const Url& url) { openPreview_(url); };
        shareSheet_->present();
    }));

    connections_.push_back(sharing_.onPendingImport(
        [this](const std::shared_ptr<const sharing::ShareBundle>& bundle) {
            if (importSheet_ && (!bundle || importSheet_->bundle() != bundle)) {
                importSheet_->set_visible(false);
                Glib::signal_idle().connect_once([retired = std::shared_ptr<views::ShareImportSheet>(
                                                      std::move(importSheet_))] {});
            }
            if (!bundle || importSheet_) return;
            importSheet_ = std::make_unique<views::ShareImportSheet>(
                window_, sharing_, bundle, alive_.guard([this] { sharing_.dismissImport(); }));
            importSheet_->present();
        }));
    connections_.push_back(sharing_.onOpenShareFileAsked([this] {
        views::chooseShareFile(
            window_, std::nullopt, alive_.guard([this](std::optional<std::filesystem::path> file) {
                if (file) platform::spawn(sharing_.openShareFile(*file));
            }));
    }));
}


ShareSheets::~ShareSheets() {
    sharing_.exportModel().copyToClipboard = nullptr;
    alive_.reset();
    for (auto& connection : connections_) connection.disconnect();
}

}  // namespace ombrel::app
