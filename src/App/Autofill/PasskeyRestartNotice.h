#pragma once

#include <sigc++/connection.h>

#include <functional>

namespace ombrel {
class SettingsManager;
}

namespace ombrel::app {

/// Whether the window shows the notice that passkey requests may not be responding (the
/// settings raise it when a passkey request was refused almost at once, at most once a
/// day), and the notice's one answer. A small handle over the settings store, which
/// outlives it. Main thread only.
class PasskeyRestartNotice {
public:
    explicit PasskeyRestartNotice(SettingsManager& settings);

    bool shown() const;
    /// Takes the notice down until the settings raise it again.
    void dismiss() const;
    /// Calls `changed` with the new answer each time it is set, until the connection is cut.
    sigc::connection observe(std::function<void(bool shown)> changed) const;

private:
    SettingsManager* settings_;
};

}  // namespace ombrel::app
