/*
 * Stands between the updater and its standard driver: found, not-found and error results become
 * app notifications, while download, extraction and install stages are passed on. A found update
 * leaves its reply and version pending until a proceed or dismiss notification answers it. A flag
 * records that updater windows are up; it is set when a check, an install or a download starts,
 * and cleared once a result arrives or the installation is dismissed.
 */
#include "App/OmbrelUserDriver.h"

#include "App/AppNotifications.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"

namespace ombrel::app {

using platform::logLine;
using platform::NotificationCenter;

namespace {
const char* flagText(bool flag) { return flag ? "true" : "false"; }
}  // namespace

OmbrelUserDriver::OmbrelUserDriver(std::unique_ptr<update::UserDriver> standardDriver, AppPlatform& platform)
    : standardDriver_(std::move(standardDriver)), platform_(platform) {
    auto& center = NotificationCenter::defaultCenter();
    // Both observers hold this token and do nothing once it has expired, so a notification
    // arriving after the driver is gone does not touch it.
    const auto alive = alive_.token();
    proceedObserver_ = center.addObserver(notifications::proceedWithUpdate, [this, alive](const auto&) {
        if (!alive.expired()) proceedWithUpdate();
    });
    dismissObserver_ = center.addObserver(notifications::dismissUpdate, [this, alive](const auto&) {
        if (!alive.expired()) dismissUpdate();
    });
}

OmbrelUserDriver::~OmbrelUserDriver() = default;

// Posts the same notice as showUpdateFound without touching the reply, so it can be repeated until
// the user answers.
void OmbrelUserDriver::reshowPendingUpdate() {
    if (!pendingUpdateVersion_) return;
    NotificationCenter::defaultCenter().post(notifications::showUpdateAvailable,
                                             {{"version", *pendingUpdateVersion_}});
}

void OmbrelUserDriver::markUpdaterUIActive() {
    // Several stages may call this in a row, for example proceeding and then the download start;
    // only the first logs and activates the app.
    if (isShowingUpdaterUI_) return;
    isShowingUpdaterUI_ = true;
    logLine("🪟 Updater windows showing: window configuration skipped");
    platform_.activateIgnoringOtherApps();
}

void OmbrelUserDriver::restoreAfterUpdaterUI() {
    // Does nothing unless markUpdaterUIActive ran before, so a result from a check that showed no
    // updater windows does not pull the app to the front.
    if (!isShowingUpdaterUI_) return;
    isShowingUpdaterUI_ = false;
    logLine("🪟 Updater windows closed: window configuration re-enabled");
    // One turn later, so that the framework's windows have closed first.
    const auto alive = alive_.token();
    // The posted task captures the platform's address instead of this, and uses it only after the
    // token shows that the driver still exists.
    AppPlatform* platform = &platform_;
    platform::Scheduler::main().post([alive, platform] {
        if (alive.expired()) return;
        for (const auto& window : platform->windows()) {
            if (window->isPanel()) continue;
            // Brings forward just the first window that is no panel and is taller than 200; small
            // windows and panels are passed over. The app is activated even when none fits.
            if (window->size().height > 200) {
                window->makeKeyAndOrderFront();
                break;
            }
        }
        platform->activateIgnoringOtherApps();
    });
}

// The flag is set before the updater gets its answer, so it already holds when the updater starts
// its next stage. Clearing the reply afterwards keeps a later notification from answering it
// again. With no reply pending, only the flag and the log are affected.
void OmbrelUserDriver::proceedWithUpdate() {
    logLine("🔄 User chose to install the update: answering the updater with install");
    markUpdaterUIActive();
    if (pendingUpdateReply_) pendingUpdateReply_(update::UpdateChoice::install);
    pendingUpdateReply_ = nullptr;
    pendingUpdateVersion_.reset();
}

// Also clears the version, so reshowPendingUpdate has nothing left to announce. The updater window
// flag stays as it is.
void OmbrelUserDriver::dismissUpdate() {
    logLine("🔄 User dismissed the update: answering the updater with dismiss");
    if (pendingUpdateReply_) pendingUpdateReply_(update::UpdateChoice::dismiss);
    pendingUpdateReply_ = nullptr;
    pendingUpdateVersion_.reset();
}

void OmbrelUserDriver::showUpdatePermissionRequest(std::function<void(bool)> reply) {
    standardDriver_->showUpdatePermissionRequest(std::move(reply));
}

// The standard driver is not told of the check. The flag set here stays on until showUpdateFound,
// showUpdateNotFound, showUpdaterError or dismissUpdateInstallation clears it.
void OmbrelUserDriver::showUserInitiatedUpdateCheck(Callback) {
    logLine("🔄 Stage: user-initiated update check started");
    markUpdaterUIActive();
}

void OmbrelUserDriver::showUpdateFound(const update::UpdateItem& item, const update::UserUpdateState&, Reply reply) {
    logLine("🔄 Stage: update found: " + item.displayVersionString + " (" + item.versionString + ")");
    restoreAfterUpdaterUI();
    // Reply and version are stored before the notice goes out, so an observer that answers at once
    // finds them in place.
    pendingUpdateReply_ = std::move(reply);
    pendingUpdateVersion_ = item.displayVersionString;
    NotificationCenter::defaultCenter().post(notifications::showUpdateAvailable,
                                             {{"version", item.displayVersionString}});
}

void OmbrelUserDriver::showUpdateReleaseNotes(const std::string& releaseNotes) {
    standardDriver_->showUpdateReleaseNotes(releaseNotes);
}

void OmbrelUserDriver::showUpdateReleaseNotesFailedToDownload(const update::UpdateError& error) {
    standardDriver_->showUpdateReleaseNotesFailedToDownload(error);
}

void OmbrelUserDriver::showUpdateNotFound(Callback acknowledgement) {
    logLine("🔄 Stage: no update found");
    restoreAfterUpdaterUI();
    NotificationCenter::defaultCenter().post(notifications::showUpToDate);
    // The acknowledgement may be empty, and calling an empty std::function would throw.
    if (acknowledgement) acknowledgement();
}

// The log gets the domain, code and extra info, while the notification carries only the localized
// description.
void OmbrelUserDriver::showUpdaterError(const update::UpdateError& error, Callback acknowledgement) {
    logLine("🔄 ⚠️ Stage: updater error: " + error.localizedDescription + " (domain " + error.domain + ", code " +
            std::to_string(error.code) + ", info " + error.userInfo.dump() + ")");
    restoreAfterUpdaterUI();
    NotificationCenter::defaultCenter().post(notifications::showUpdateError,
                                             {{"error", error.localizedDescription}});
    if (acknowledgement) acknowledgement();
}

// From here on the standard driver shows the progress, so its windows count as updater windows
// again.
void OmbrelUserDriver::showDownloadInitiated(Callback cancellation) {
    logLine("🔄 Stage: download started");
    markUpdaterUIActive();
    standardDriver_->showDownloadInitiated(std::move(cancellation));
}

void OmbrelUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedLength) {
    standardDriver_->showDownloadDidReceiveExpectedContentLength(expectedLength);
}

void OmbrelUserDriver::showDownloadDidReceiveData(std::uint64_t length) {
    standardDriver_->showDownloadDidReceiveData(length);
}

void OmbrelUserDriver::showDownloadDidStartExtractingUpdate() {
    logLine("🔄 Stage: extracting the update");
    standardDriver_->showDownloadDidStartExtractingUpdate();
}

void OmbrelUserDriver::showExtractionReceivedProgress(double progress) {
    standardDriver_->showExtractionReceivedProgress(progress);
}

// This reply goes to the standard driver and is not kept as pending, so the proceed and dismiss
// notifications do not answer it.
void OmbrelUserDriver::showReadyToInstallAndRelaunch(Reply reply) {
    logLine("🔄 Stage: ready to install and relaunch");
    standardDriver_->showReadyToInstallAndRelaunch(std::move(reply));
}

void OmbrelUserDriver::showInstallingUpdate(bool applicationTerminated, Callback retryTerminatingApplication) {
    logLine(std::string("🔄 Stage: installing the update (application terminated: ") +
            flagText(applicationTerminated) + ")");
    standardDriver_->showInstallingUpdate(applicationTerminated, std::move(retryTerminatingApplication));
}

void OmbrelUserDriver::showUpdateInstalledAndRelaunched(bool relaunched, Callback acknowledgement) {
    logLine(std::string("🔄 Stage: update installed (relaunched: ") + flagText(relaunched) + ")");
    standardDriver_->showUpdateInstalledAndRelaunched(relaunched, std::move(acknowledgement));
}

// The standard driver is dismissed before the restore, whose window work then waits one more turn
// of the scheduler.
void OmbrelUserDriver::dismissUpdateInstallation() {
    logLine("🔄 Stage: dismiss the update installation");
    standardDriver_->dismissUpdateInstallation();
    restoreAfterUpdaterUI();
}

void OmbrelUserDriver::showUpdateInFocus() { standardDriver_->showUpdateInFocus(); }

}  // namespace ombrel::app
