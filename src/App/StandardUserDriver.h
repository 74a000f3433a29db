#pragma once

#include "App/UpdateFramework.h"

namespace ombrel::app {

/// The update framework's standard user driver on this platform. The system's
/// package manager installs updates, so there are no windows of its own to show:
/// it declines automatic checks and installation, and acknowledges everything else.
class StandardUserDriver final : public update::UserDriver {
public:
    void showUpdatePermissionRequest(std::function<void(bool)> reply) override;
    void showUserInitiatedUpdateCheck(Callback cancellation) override;
    void showUpdateFound(const update::UpdateItem& item, const update::UserUpdateState& state, Reply reply) override;
    void showUpdateReleaseNotes(const std::string& releaseNotes) override;
    void showUpdateReleaseNotesFailedToDownload(const update::UpdateError& error) override;
    void showUpdateNotFound(Callback acknowledgement) override;
    void showUpdaterError(const update::UpdateError& error, Callback acknowledgement) override;
    void showDownloadInitiated(Callback cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedLength) override;
    void showDownloadDidReceiveData(std::uint64_t length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showReadyToInstallAndRelaunch(Reply reply) override;
    void showInstallingUpdate(bool applicationTerminated, Callback retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, Callback acknowledgement) override;
    void dismissUpdateInstallation() override;
    void showUpdateInFocus() override;
};

}  // namespace ombrel::app
