#pragma once

// What the application delegate needs of the windowing system, so that its
// decisions (which window to keep, when to restyle, what to bring forward) run
// and are tested without a display. The GTK layer implements both interfaces.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::app {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

/// One top-level window of the application.
class AppWindow {
public:
    virtual ~AppWindow() = default;

    /// A number unique to the window for the run (1 upwards).
    virtual int windowNumber() const = 0;
    /// The window's runtime class name.
    virtual std::string className() const = 0;
    virtual std::string title() const = 0;
    /// Dialogs, pickers and other auxiliary windows.
    virtual bool isPanel() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual WindowSize size() const = 0;

    virtual void setSize(WindowSize size) = 0;
    virtual void setMinimumSize(WindowSize size) = 0;
    /// No system title bar; rounded corners (10 px), a transparent background and a
    /// shadow. The root view draws the window's own controls.
    virtual void applyBorderlessStyle() = 0;
    /// Transparent background and a shadow (also for a window that keeps its title bar).
    virtual void applyContentStyle() = 0;
    /// Square corners for the move into full screen.
    virtual void prepareForFullScreen() = 0;
    virtual void toggleFullScreen() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;
    virtual void close() = 0;
    /// Drops the content and puts it straight back, forcing a fresh layout.
    virtual void refreshContent() = 0;
};

/// The application as the windowing system sees it.
class AppPlatform {
public:
    virtual ~AppPlatform() = default;

    /// The application's windows in the platform's order.
    virtual std::vector<std::shared_ptr<AppWindow>> windows() const = 0;
    virtual std::shared_ptr<AppWindow> keyWindow() const = 0;
    virtual std::shared_ptr<AppWindow> mainWindow() const = 0;

    /// Brings the application to the front, whatever else is active.
    virtual void activateIgnoringOtherApps() = 0;
    /// Shows a modal critical alert with one button; `onDismiss` runs when it closes.
    virtual void showCriticalAlert(const std::string& message, const std::string& informative,
                                   const std::string& button, std::function<void()> onDismiss) = 0;
    /// Ends the process with `status`.
    virtual void terminate(int status) = 0;
    /// Hides the platform's own close and full-screen menu items, now and whenever
    /// the menus change.
    virtual void installDefaultMenuItemPruner() = 0;
    /// Opens an address in the system's default handler for it.
    virtual void openInDefaultHandler(const std::string& url) = 0;
};

}  // namespace ombrel::app
