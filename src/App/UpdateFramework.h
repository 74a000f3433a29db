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
/// main thread. A stage a driver does not take over gets the standard answer: no
/// automatic checks, a found update and a ready installation dismissed, every
/// acknowledgement given at once, and nothing shown.
class UserDriver {
public:
    using Reply = std::function<void(UpdateChoice)>;
    using Callback = std::function<void()>;

    virtual ~UserDriver() = default;

    virtual void showUpdatePermissionRequest(std::function<void(bool automaticChecks)> reply) {
        if (reply) reply(false);
    }
    virtual void showUserInitiatedUpdateCheck(Callback /*cancellation*/) {}
    virtual void showUpdateFound(const UpdateItem& /*item*/, const UserUpdateState& /*state*/, Reply reply) {
        if (reply) reply(UpdateChoice::dismiss);
    }
    virtual void showUpdateReleaseNotes(const std::string& /*releaseNotes*/) {}
    virtual void showUpdateReleaseNotesFailedToDownload(const UpdateError& /*error*/) {}
    virtual void showUpdateNotFound(Callback acknowledgement) { acknowledge(acknowledgement); }
    virtual void showUpdaterError(const UpdateError& /*error*/, Callback acknowledgement) {
        acknowledge(acknowledgement);
    }
    virtual void showDownloadInitiated(Callback /*cancellation*/) {}
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t /*expectedLength*/) {}
    virtual void showDownloadDidReceiveData(std::uint64_t /*length*/) {}
    virtual void showDownloadDidStartExtractingUpdate() {}
    virtual void showExtractionReceivedProgress(double /*progress*/) {}
    virtual void showReadyToInstallAndRelaunch(Reply reply) {
        if (reply) reply(UpdateChoice::dismiss);
    }
    virtual void showInstallingUpdate(bool /*applicationTerminated*/, Callback /*retryTerminatingApplication*/) {}
    virtual void showUpdateInstalledAndRelaunched(bool /*relaunched*/, Callback acknowledgement) {
        acknowledge(acknowledgement);
    }
    virtual void dismissUpdateInstallation() {}
    virtual void showUpdateInFocus() {}

private:
    static void acknowledge(const Callback& acknowledgement) {
        if (acknowledgement) acknowledgement();
    }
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
