// The share sheet: shown over the window while the view model asks for it.

#include "Views/App/RootView.h"

#include <gdkmm/clipboard.h>
#include <glibmm/main.h>

namespace ombrel::app {

void RootView::installShareSheet() {
    auto& sharing = viewModel_.sharingViewModel();
    sharing.copyToClipboard = [this](const std::string& text) { get_clipboard()->set_text(text); };
    connections_.emplace_back(viewModel_.showShareSheet.changed().connect([this](bool shown) {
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
        shareSheet_ = std::make_unique<views::ShareExportSheet>(*this, viewModel_.sharingViewModel(),
                                                                alive_.guard([this] { viewModel_.showShareSheet = false; }));
        // A link previewed from the sheet opens in the topic on show, else as a new search.
        shareSheet_->onPreview = [this](const Url& url) {
            if (const auto branch = viewModel_.currentBranchForSharing())
                viewModel_.loadURLInBranch(url.absoluteString(), branch->id, std::nullopt);
            else
                viewModel_.loadURL(url.absoluteString(), true);
        };
        shareSheet_->present();
    }));
}

}  // namespace ombrel::app
