/*
 * Declares the GTK side of the `WebViewPrompts` interface: questions take a callback and return at
 * once with no value, so an answer can only come back through that callback, while opening files,
 * folders and outside addresses reports nothing to the caller. Message dialogs are owned by this
 * object in a list, and the file chooser is held apart from them by reference count.
 */
#pragma once

#include "Platform/WebViewPrompts.h"

#include <gtkmm/filechoosernative.h>

#include <memory>
#include <vector>

namespace Gtk {
// Only declared here, so code that destroys a `unique_ptr<MessageDialog>` needs the full type from
// gtkmm; the constructor and destructor are therefore not defined in this header.
class Window;
class MessageDialog;
}  // namespace Gtk

namespace ombrel::platform::gtk {

/// The web views' questions as the window's modal dialogs, and the desktop's handlers
/// for files and outside schemes. Main thread only.
class GtkWebViewPrompts final : public WebViewPrompts {
public:
    GtkWebViewPrompts();
    ~GtkWebViewPrompts() override;

    void confirmOpenExternal(const Url& url, std::function<void(bool)> decide) override;
    void openExternal(const Url& url) override;
    void runJavaScriptDialog(const JavaScriptDialog& dialog, const std::string& host,
                             std::function<void(JavaScriptDialogAnswer)> answer) override;
    void askMediaCapture(const MediaCaptureRequest& request, const std::string& host,
                         std::function<void(bool)> decide) override;
    void chooseFiles(const OpenPanelRequest& request,
                     std::function<void(std::optional<std::vector<std::filesystem::path>>)> choose) override;
    void openFile(const std::filesystem::path& file) override;
    void revealFile(const std::filesystem::path& file) override;
    void openFolder(const std::filesystem::path& folder) override;

    /// The dialog on screen, if any (for tests).
    Gtk::MessageDialog* currentDialog() const;

private:
    Gtk::MessageDialog& makeDialog(const std::string& message, const std::string& detail, bool withCancel,
                                   const std::string& okLabel);
    void finish(Gtk::MessageDialog* dialog);

    // Owns the dialogs; each lives at its own address, so a reference from `makeDialog` stays good
    // when the vector grows.
    std::vector<std::unique_ptr<Gtk::MessageDialog>> dialogs_;
    Glib::RefPtr<Gtk::FileChooserNative> fileChooser_;
    // The number means nothing; ownership is what counts. Declared last, it is destroyed first, so
    // a `weak_ptr` to it, with no other owner, expires before the chooser and the dialogs go.
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ombrel::platform::gtk
