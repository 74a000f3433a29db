/*
 * Fakes the windowing system, its windows and the update framework for tests of the application
 * delegate. The fakes count calls and keep arguments but hardly ever act on them, so a test reads
 * off what was asked for and supplies each change of state itself. FakePlatform shares its windows
 * with the test, and its view of which are open follows from their close counts. The recorder
 * gathers posts from the default notification centre, while the recording driver writes into a
 * list that the test owns.
 */
#pragma once

#include "App/AppPlatform.h"
#include "App/UpdateFramework.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::test {

/// A window that records what was done to it.
class FakeWindow final : public app::AppWindow {
public:
    // The default size equals the minimum that the delegate sets, so a window made without a size
    // already satisfies it.
    FakeWindow(int number, app::WindowSize size = {1200, 800}, std::string className = "OmbrelWindow")
        : number(number), currentSize(size), klass(std::move(className)) {}

    int windowNumber() const override { return number; }
    std::string className() const override { return klass; }
    std::string title() const override { return titleText; }
    bool isPanel() const override { return panel; }
    bool isVisible() const override { return visible; }
    bool isFullScreen() const override { return fullScreen; }
    app::WindowSize size() const override { return currentSize; }
    // Counts each call, even one with the size the window already has, so a count of zero means
    // that nobody tried to resize it.
    void setSize(app::WindowSize size) override {
        currentSize = size;
        ++resizes;
    }
    void setMinimumSize(app::WindowSize size) override { minimumSize = size; }
    void applyBorderlessStyle() override { ++borderlessStyled; }
    void applyContentStyle() override { ++contentStyled; }
    void prepareForFullScreen() override { ++preparedForFullScreen; }
    // Leaves fullScreen as it is. A test that wants the change to take effect sets the field and
    // then calls the delegate's enter or exit callback.
    void toggleFullScreen() override { ++fullScreenToggles; }
    void makeKeyAndOrderFront() override { ++broughtToFront; }
    // Hides the window without closing it, so it stays in the platform's list of open windows.
    void orderOut() override {
        visible = false;
        ++orderedOut;
    }
    // Only the count changes, visible does not; FakePlatform leaves the window out of windows()
    // once the count is above zero.
    void close() override { ++closed; }
    void refreshContent() override { ++contentRefreshes; }

    int number;
    app::WindowSize currentSize;
    std::string klass;
    std::string titleText = "Ombrel";
    bool panel = false;
    bool visible = true;
    bool fullScreen = false;
    app::WindowSize minimumSize;
    int resizes = 0, borderlessStyled = 0, contentStyled = 0, preparedForFullScreen = 0, fullScreenToggles = 0,
        broughtToFront = 0, orderedOut = 0, closed = 0, contentRefreshes = 0;
};

/// The windowing system of the tests: a list of fake windows.
class FakePlatform final : public app::AppPlatform {
public:
    /// The open windows (a closed window leaves the list).
    std::vector<std::shared_ptr<app::AppWindow>> windows() const override {
        // A new list for each call, so a caller may close windows while walking through it.
        std::vector<std::shared_ptr<app::AppWindow>> open;
        for (const auto& window : windowList)
            if (window->closed == 0) open.push_back(window);
        return open;
    }
    // Independent of the window list: closing or hiding a window does not clear key or main, and
    // both are null until a test sets them.
    std::shared_ptr<app::AppWindow> keyWindow() const override { return key; }
    std::shared_ptr<app::AppWindow> mainWindow() const override { return main; }
    void activateIgnoringOtherApps() override { ++activations; }
    // Returns at once and leaves the alert open. The dismissal is kept in dismissAlert until the
    // test calls it, so what happens before and after can be checked apart.
    void showCriticalAlert(const std::string& message, const std::string& informative, const std::string&,
                           std::function<void()> onDismiss) override {
        alertMessage = message;
        alertText = informative;
        dismissAlert = std::move(onDismiss);
    }
    // Records the status and returns, so the code after the call goes on running, unlike after a
    // real exit. An empty terminatedWith means that termination was never requested.
    void terminate(int status) override { terminatedWith = status; }
    void installDefaultMenuItemPruner() override { ++prunerInstalls; }
    void openInDefaultHandler(const std::string& url) override { opened.push_back(url); }

    // Puts the window on the platform's list only; the test still has to adopt it and, where it
    // matters, make it key or main.
    std::shared_ptr<FakeWindow> addWindow(int number, app::WindowSize size = {1200, 800}) {
        auto window = std::make_shared<FakeWindow>(number, size);
        windowList.push_back(window);
        return window;
    }

    std::vector<std::shared_ptr<FakeWindow>> windowList;
    std::shared_ptr<FakeWindow> key;
    std::shared_ptr<FakeWindow> main;
    int activations = 0;
    int prunerInstalls = 0;
    std::string alertMessage, alertText;
    std::function<void()> dismissAlert;
    std::optional<int> terminatedWith;
    std::vector<std::string> opened;
};

/// Every post of the named notifications while it lives.
class NotificationRecorder {
public:
    // Each handler captures this, so the recorder must stay where it was built: a copy or a move
    // would leave the handlers writing to the first object.
    explicit NotificationRecorder(std::vector<std::string> names) {
        for (auto& name : names)
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& n) { posts.push_back(n); }));
    }
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise; start, stop, start gives 2 for the
        // start's name.
        for (const auto& post : posts) n += post.name == name;
        return n;
    }
    // Copies in the order of arrival across all the names, which is why tests can index them.
    std::vector<platform::Notification> posts;

private:
    // Declared after posts and therefore destroyed before it, so the list still exists while the
    // observers are given up.
    std::vector<platform::ObserverToken> tokens_;
};

/// An update framework driven by hand: each check runs the stages it is given.
class FakeUpdater final : public update::Updater {
public:
    // Keeps only a reference, so the driver must outlive the updater.
    explicit FakeUpdater(update::UserDriver& driver) : driver(driver) {}
    void start() override {
        // The flag has to be set before start is called; the fixture copies it in as soon as the
        // updater is made.
        if (failStart) throw update::UpdaterError("no feed");
    }
    // Counts the request and calls nothing on the driver; a test that wants stages to follow calls
    // the driver itself.
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }

    update::UserDriver& driver;
    bool failStart = false;
    int userChecks = 0;
    int backgroundChecks = 0;
};

/// A standard driver that records the stages handed to it.
class RecordingStandardDriver final : public update::UserDriver {
public:
    // The list is borrowed and must outlive the driver. The fixture passes its standardStages,
    // which is declared before the delegate and so destroyed after it.
    explicit RecordingStandardDriver(std::vector<std::string>* log) : log(log) {}
    // Here and in the methods below, callbacks and replies are dropped without being called, so a
    // caller that waits for an answer gets none.
    void showUpdatePermissionRequest(std::function<void(bool)>) override { log->push_back("permission"); }
    void showUserInitiatedUpdateCheck(Callback) override { log->push_back("userCheck"); }
    void showUpdateFound(const update::UpdateItem&, const update::UserUpdateState&, Reply) override {
        log->push_back("found");
    }
    void showUpdateReleaseNotes(const std::string&) override { log->push_back("releaseNotes"); }
    void showUpdateReleaseNotesFailedToDownload(const update::UpdateError&) override { log->push_back("notesFailed"); }
    void showUpdateNotFound(Callback) override { log->push_back("notFound"); }
    void showUpdaterError(const update::UpdateError&, Callback) override { log->push_back("error"); }
    void showDownloadInitiated(Callback) override { log->push_back("download"); }
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t) override { log->push_back("length"); }
    // Byte counts are dropped and each call adds its own entry, so three chunks leave "data" three
    // times.
    void showDownloadDidReceiveData(std::uint64_t) override { log->push_back("data"); }
    void showDownloadDidStartExtractingUpdate() override { log->push_back("extract"); }
    void showExtractionReceivedProgress(double) override { log->push_back("progress"); }
    void showReadyToInstallAndRelaunch(Reply) override { log->push_back("ready"); }
    void showInstallingUpdate(bool, Callback) override { log->push_back("installing"); }
    void showUpdateInstalledAndRelaunched(bool, Callback) override { log->push_back("installed"); }
    void dismissUpdateInstallation() override { log->push_back("dismiss"); }
    void showUpdateInFocus() override { log->push_back("focus"); }

    std::vector<std::string>* log;
};

}  // namespace ombrel::test
