#pragma once

#include "App/AppPlatform.h"
#include "App/UpdateFramework.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"

#include <memory>
#include <optional>
#include <string>

namespace ombrel::app {

/// The application's own user driver of the update framework. A found update, the
/// finding that the application is up to date and errors become notifications
/// ("ShowUpdateAvailable", "ShowUpToDate", "ShowUpdateError") for the root view's
/// prompts; the user's answer comes back as "ProceedWithUpdate" or "DismissUpdate"
/// and is relayed to the framework. Every other stage goes to the framework's
/// standard driver. Main thread only.
class OmbrelUserDriver final : public update::UserDriver {
public:
    OmbrelUserDriver(std::unique_ptr<update::UserDriver> standardDriver, AppPlatform& platform);
    ~OmbrelUserDriver() override;

    /// True while the framework's own windows are expected on screen; the
    /// application delegate leaves windows alone meanwhile.
    bool isShowingUpdaterUI() const { return isShowingUpdaterUI_; }
    /// A found update still awaits the user's answer.
    bool hasPendingUpdateReply() const { return static_cast<bool>(pendingUpdateReply_); }
    const std::optional<std::string>& pendingUpdateVersion() const { return pendingUpdateVersion_; }

    /// Re-posts "ShowUpdateAvailable" for the pending update, if any.
    void reshowPendingUpdate();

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

private:
    void markUpdaterUIActive();
    void restoreAfterUpdaterUI();
    void proceedWithUpdate();
    void dismissUpdate();

    std::unique_ptr<update::UserDriver> standardDriver_;
    Reply pendingUpdateReply_;
    std::optional<std::string> pendingUpdateVersion_;
    bool isShowingUpdaterUI_ = false;

    AppPlatform& platform_;
    platform::LifetimeGuard alive_;
    platform::ObserverToken proceedObserver_;
    platform::ObserverToken dismissObserver_;
};

}  // namespace ombrel::app
