// The share sheets: the export sheet and the import sheet, each shown over the window
// while the view model asks for it, and the open dialog for share files.

#include "Views/App/RootView.h"

#include "ViewModels/Loading/PageLoader.h"
#include "Views/Sharing/ShareFileChooser.h"

#include <gdkmm/clipboard.h>
#include <glibmm/main.h>

namespace ombrel::app {

void RootView::installShareSheet() {
    auto& sharing = viewModel_.sharing().sharingViewModel();
    sharing.copyToClipboard = [this](const std::string& text) { get_clipboard()->set_text(text); };
    connections_.emplace_back(viewModel_.sharing().showShareSheet.changed().connect([this](bool shown) {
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
        shareSheet_ = std::make_unique<views::ShareExportSheet>(*this, viewModel_.sharing().sharingViewModel(),
                                                                alive_.guard([this] { viewModel_.sharing().showShareSheet = false; }));
        // A link previewed from the sheet opens in the topic on show, else as a new search.
        shareSheet_->onPreview = [this](const Url& url) {
            if (const auto branch = viewModel_.sharing().currentBranchForSharing())
                viewModel_.loader().loadURLInBranch(url.absoluteString(), branch->id, std::nullopt);
            else
                viewModel_.loader().loadURL(url.absoluteString(), true);
        };
        shareSheet_->present();
    }));

    connections_.emplace_back(viewModel_.sharing().pendingImportBundle.changed().connect(
        [this](const std::shared_ptr<const sharing::ShareBundle>& bundle) {
            if (importSheet_ && (!bundle || importSheet_->bundle() != bundle)) {
                importSheet_->set_visible(false);
                Glib::signal_idle().connect_once([retired = std::shared_ptr<views::ShareImportSheet>(
                                                      std::move(importSheet_))] {});
            }
            if (!bundle || importSheet_) return;
            importSheet_ = std::make_unique<views::ShareImportSheet>(
                *this, viewModel_.sharing().importCoordinator(), bundle, viewModel_.sharing().currentMapName(),
                alive_.guard([this] { viewModel_.sharing().dismissImport(); }));
            importSheet_->present();
        }));
    connections_.emplace_back(viewModel_.sharing().showOpenShareFilePanel.changed().connect([this](bool shown) {
        if (!shown) return;
        viewModel_.sharing().showOpenShareFilePanel = false;
        views::chooseShareFile(
            *this, std::nullopt, alive_.guard([this](std::optional<std::filesystem::path> file) {
                if (file) platform::spawn(viewModel_.sharing().importCoordinator().openBundle(*file));
            }));
    }));
}

}  // namespace ombrel::app
