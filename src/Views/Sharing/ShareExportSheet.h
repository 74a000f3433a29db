#pragma once

#include "App/ShareSheetsModel.h"
#include "Platform/LifetimeGuard.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::views {

/// The card in which the user shares a topic or a map: what is shared, the choice of a
/// public link or a share file (with hero images and a size estimate), progress and
/// failures, and after a link share the link with Copy and Preview. Every state lives
/// in the sharing view model; the card shows it and starts its operations. A modal
/// window over the browser window; `onDismiss` runs when it closes.
class ShareExportSheet : public Gtk::Window {
public:
    /// Asks the user where to save: the proposed name in, the chosen file (none when
    /// cancelled) out. The default runs the desktop's save dialog.
    using FileChooser = std::function<void(const std::string& proposedName,
                                           std::function<void(std::optional<std::filesystem::path>)> chosen)>;

    ShareExportSheet(Gtk::Window& parent, app::ShareExportModel& model, std::function<void()> onDismiss);
    ~ShareExportSheet() override;

    FileChooser chooseFile;
    /// "Preview": opens the link as a page.
    std::function<void(const Url&)> onPreview;

    // What the card shows now (tests).
    Gtk::CheckButton& linkChoice() { return linkChoice_; }
    Gtk::CheckButton& fileChoice() { return fileChoice_; }
    Gtk::CheckButton& imagesToggle() { return imagesToggle_; }
    Gtk::Button& actionButton() { return action_; }
    Gtk::Button& cancelButton() { return cancel_; }
    Gtk::Button& publishLocalPagesButton() { return confirmPublish_; }
    Gtk::Button& skipLocalPagesButton() { return confirmSkip_; }
    const Gtk::Label& localPagesQuestion() const { return confirmQuestion_; }
    const Gtk::Label& localPagesList() const { return confirmList_; }
    const Gtk::Label& sharedText() const { return shared_; }
    const Gtk::Label& errorText() const { return errorMessage_; }
    bool showsError() const { return errorBanner_.get_visible(); }
    bool showsSuccess() const { return success_.get_visible(); }
    const Gtk::Label& linkText() const { return link_; }
    const Gtk::Label& serviceNote() const { return serviceNote_; }
    const Gtk::Label& subtitleText() const { return subtitle_; }
    const Gtk::Label& sizeText() const { return sizeHint_; }
    /// What the share leaves out of the subject's local documents (hidden when nothing).
    const Gtk::Label& leftOutText() const { return leftOut_; }
    void runAction();

private:
    void render();
    void dismiss();
    void defaultChooseFile(const std::string& proposedName,
                           std::function<void(std::optional<std::filesystem::path>)> chosen);

    app::ShareExportModel& model_;
    std::function<void()> onDismiss_;
    bool dismissed_ = false;
    Gtk::Box card_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Label title_, subtitle_;
    Gtk::Box form_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label modeLabel_{"Mode"};
    Gtk::CheckButton linkChoice_{"Share via link"}, fileChoice_{"Save as file"};
    Gtk::Label serviceNote_;
    Gtk::CheckButton imagesToggle_{"Include hero images"};
    Gtk::Label sizeHint_;
    Gtk::Label leftOut_;
    Gtk::Box errorBanner_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label errorIcon_{"\u26a0"}, errorTitle_{"Export failed"}, errorMessage_;
    Gtk::Button dismissError_{"Dismiss"};
    Gtk::Box confirm_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label confirmQuestion_, confirmList_;
    Gtk::Box confirmButtons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button confirmPublish_{"Publish and share"}, confirmSkip_{"Share without them"};
    Gtk::Label successNote_;
    Gtk::Box working_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner spinner_;
    Gtk::Label workingText_{"Uploading\u2026"};
    Gtk::Box success_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label shared_{"Shared!"}, link_, validity_{"Valid for 30 days. Anyone with the link can open it."};
    Gtk::Button copy_{"Copy"}, preview_{"Preview"}, done_{"Done"};
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button cancel_{"Cancel"}, action_;
    std::vector<sigc::connection> connections_;
    sigc::connection copiedReset_;
    bool copied_ = false;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::views
