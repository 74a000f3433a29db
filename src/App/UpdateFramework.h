#pragma once

// The seam between the application and an application-update framework: the
// framework (an `Updater`) drives an update through fixed stages and reports each
// stage to a `UserDriver` supplied by the application.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel::update {

/// A found update.
struct UpdateItem {
    std::string displayVersionString;
    std::string versionString;
};

/// What the framework knows of the user's relation to a found update.
struct UserUpdateState {
    bool userInitiated = false;
};

/// An error of the framework.
struct UpdateError {
    std::string localizedDescription;
    std::string domain;
    std::int64_t code = 0;
    nlohmann::json userInfo = nlohmann::json::object();
};

/// The user's answer to a found update or to a ready installation.
enum class UpdateChoice { install, dismiss, skip };

/// Thrown by `Updater::start` when the framework cannot start.
class UpdaterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The stages of an update, as the framework reports them. Every call comes on the
/// main thread.
class UserDriver {
public:
    using Reply = std::function<void(UpdateChoice)>;
    using Callback = std::function<void()>;

    virtual ~UserDriver() = default;

    virtual void showUpdatePermissionRequest(std::function<void(bool automaticChecks)> reply) = 0;
    virtual void showUserInitiatedUpdateCheck(Callback cancellation) = 0;
    virtual void showUpdateFound(const UpdateItem& item, const UserUpdateState& state, Reply reply) = 0;
    virtual void showUpdateReleaseNotes(const std::string& releaseNotes) = 0;
    virtual void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) = 0;
    virtual void showUpdateNotFound(Callback acknowledgement) = 0;
    virtual void showUpdaterError(const UpdateError& error, Callback acknowledgement) = 0;
    virtual void showDownloadInitiated(Callback cancellation) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t expectedLength) = 0;
    virtual void showDownloadDidReceiveData(std::uint64_t length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double progress) = 0;
    virtual void showReadyToInstallAndRelaunch(Reply reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated, Callback retryTerminatingApplication) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, Callback acknowledgement) = 0;
    virtual void dismissUpdateInstallation() = 0;
    virtual void showUpdateInFocus() = 0;
};

/// The framework's updater, built with a user driver.
class Updater {
public:
    virtual ~Updater() = default;

    /// Starts the updater; throws `UpdaterError` when it cannot.
    virtual void start() = 0;
    /// A check the user asked for: every outcome is reported to the driver.
    virtual void checkForUpdates() = 0;
    /// A check on the updater's own behalf.
    virtual void checkForUpdatesInBackground() = 0;
};

}  // namespace ombrel::update
