#pragma once

#include "App/ShareSheetsModel.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Url.h"
#include "Views/Sharing/ShareExportSheet.h"
#include "Views/Sharing/ShareImportSheet.h"

#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <vector>

namespace ombrel::app {

/// The share sheets over the window: the export sheet while sharing asks for it, the
/// import sheet while a bundle waits, and the open dialog for share files.
/// A sheet taken down finishes the handler that closed it before it goes.
class ShareSheets {
public:
    /// `openPreview`: where a link previewed from the export sheet opens.
    ShareSheets(Gtk::Window& window, ShareSheetsModel& sharing, std::function<void(const Url&)> openPreview);
    ~ShareSheets();
    ShareSheets(const ShareSheets&) = delete;
    ShareSheets& operator=(const ShareSheets&) = delete;

    views::ShareExportSheet* exportSheet() const { return shareSheet_.get(); }
    views::ShareImportSheet* importSheet() const { return importSheet_.get(); }

private:
    Gtk::Window& window_;
    ShareSheetsModel& sharing_;
    std::function<void(const Url&)> openPreview_;
    std::unique_ptr<views::ShareExportSheet> shareSheet_;
    std::unique_ptr<views::ShareImportSheet> importSheet_;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
