#pragma once

#include "Platform/LifetimeGuard.h"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel {

class OnDeviceModelStatus;
struct LocalModelAddress;
namespace platform {
class DefaultsStore;
class HttpClient;
}  // namespace platform

/// A new address for the model server on this machine, as the user types it in the
/// setup wizard or in Settings, checked the same way in both: the address must be one
/// (`LocalModelAddress`), then the server there is asked for its models by a look of
/// its own, so the server in use and the backend on it stay as they are. The address is
/// put in use only when the user confirms, which is offered once it answers; for
/// another machine the confirmation says that pages will be sent to it. Main thread.
class LocalModelServerChange {
public:
    enum class Stage { idle, invalid, checking, answers, notReady, noAnswer };

    struct Environment {
        platform::HttpClient* client = nullptr;       // none: the shared one
        platform::DefaultsStore* defaults = nullptr;  // none: the standard settings
        /// The address in use (none: the settings').
        std::function<std::string()> addressInUse;
        double timeoutScale = 1.0;
    };

    LocalModelServerChange();
    explicit LocalModelServerChange(Environment environment);
    ~LocalModelServerChange();
    LocalModelServerChange(const LocalModelServerChange&) = delete;
    LocalModelServerChange& operator=(const LocalModelServerChange&) = delete;

    /// The address in use now.
    std::string addressInUse() const;
    /// Whether `typed` names the address in use (nothing to propose).
    bool isInUse(const std::string& typed) const;

    /// Checks `typed` and, when it is an address, asks the server there for its models.
    void propose(const std::string& typed);
    /// Puts the proposed address in use, once it answered: it is kept in the settings
    /// (with the agreement to send pages there when it is another machine). Returns the
    /// address now in use; none when there was nothing to confirm. The caller looks at
    /// the server in use again, and the backend follows what that finds.
    std::optional<std::string> confirm();
    /// Forgets the proposal.
    void dismiss();

    Stage stage() const { return stage_; }
    /// Whether the address proposed is another machine's (pages would be sent there).
    bool proposesOtherMachine() const;
    /// The words under the address field for the stage (empty while idle).
    std::string message() const;
    /// The status line of a model server at `address` that is ready: where pages go.
    static std::string readyWords(const std::string& address);
    /// Whether the words warn: the address is no use, nothing usable answers there, or
    /// it is another machine.
    bool warns() const;
    /// The confirming button's words; none while there is nothing to confirm.
    std::optional<std::string> confirmLabel() const;
    /// Emitted after every change of the stage.
    sigc::signal<void()>& changed() { return changed_; }

private:
    void setStage(Stage stage);
    platform::DefaultsStore& defaults() const;

    Environment environment_;
    Stage stage_ = Stage::idle;
    /// Always held; the empty address while nothing is proposed.
    std::unique_ptr<LocalModelAddress> proposed_;
    std::string model_;
    std::uint64_t generation_ = 0;
    /// The look of its own; shared with a look still under way when this goes.
    std::shared_ptr<OnDeviceModelStatus> look_;
    sigc::signal<void()> changed_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
