/*
 * Answers the stages of an update without showing anything. A request for permission gets false,
 * an update found or ready to install is dismissed, and a notice that wants an acknowledgement
 * gets it at once. The answers run inside the call itself, so the caller must be ready for its
 * callback before the method returns.
 */
#include "App/StandardUserDriver.h"

namespace ombrel::app {

// An empty std::function throws when called, hence the test here.
void StandardUserDriver::showUpdatePermissionRequest(std::function<void(bool)> reply) {
    if (reply) reply(false);
}
void StandardUserDriver::showUserInitiatedUpdateCheck(Callback) {}
void StandardUserDriver::showUpdateFound(const update::UpdateItem&, const update::UserUpdateState&, Reply reply) {
    if (reply) reply(update::UpdateChoice::dismiss);
}
void StandardUserDriver::showUpdateReleaseNotes(const std::string&) {}
void StandardUserDriver::showUpdateReleaseNotesFailedToDownload(const update::UpdateError&) {}
void StandardUserDriver::showUpdateNotFound(Callback acknowledgement) {
    if (acknowledgement) acknowledgement();
}
void StandardUserDriver::showUpdaterError(const update::UpdateError&, Callback acknowledgement) {
    if (acknowledgement) acknowledgement();
}
// The callback is dropped uncalled, as in `showUserInitiatedUpdateCheck` and
// `showInstallingUpdate`.
void StandardUserDriver::showDownloadInitiated(Callback) {}
void StandardUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t) {}
void StandardUserDriver::showDownloadDidReceiveData(std::uint64_t) {}
void StandardUserDriver::showDownloadDidStartExtractingUpdate() {}
void StandardUserDriver::showExtractionReceivedProgress(double) {}
void StandardUserDriver::showReadyToInstallAndRelaunch(Reply reply) {
    if (reply) reply(update::UpdateChoice::dismiss);
}
void StandardUserDriver::showInstallingUpdate(bool, Callback) {}
void StandardUserDriver::showUpdateInstalledAndRelaunched(bool, Callback acknowledgement) {
    if (acknowledgement) acknowledgement();
}
void StandardUserDriver::dismissUpdateInstallation() {}
void StandardUserDriver::showUpdateInFocus() {}

}  // namespace ombrel::app
