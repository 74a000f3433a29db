/*
 * Walks one proposed server address through its stages: propose() checks the text and asks the
 * server there, and confirm() saves it only from the answers stage. generation_ ties a running
 * look to its proposal: each propose() or dismiss() raises it, and a result with an older number
 * is dropped. The message, warning and button label are derived from stage_ and proposed_, so both
 * are set before changed() is emitted.
 */
#include "App/Setup/LocalModelServerChange.h"

#include "Models/AIEndpoints.h"
#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/Task.h"
#include "Services/AI/OnDeviceModelBackend.h"

namespace ombrel {

LocalModelServerChange::LocalModelServerChange() : LocalModelServerChange(Environment{}) {}

LocalModelServerChange::LocalModelServerChange(Environment environment)
    : environment_(environment),
      proposed_(std::make_unique<LocalModelAddress>()),
      look_(std::make_shared<OnDeviceModelStatus>()) {}

// Expires the token before any member is destroyed, so a look that returns later leaves without
// touching this object.
LocalModelServerChange::~LocalModelServerChange() { alive_.reset(); }

platform::DefaultsStore& LocalModelServerChange::defaults() const {
    return environment_.defaults ? *environment_.defaults : platform::DefaultsStore::standard();
}

std::string LocalModelServerChange::addressInUse() const {
    return environment_.addressInUse ? environment_.addressInUse() : AIEndpoints::fromSettings(defaults()).localModelBase;
}

// Unusable text never counts as in use, even if the address in use would fail the check too.
bool LocalModelServerChange::isInUse(const std::string& typed) const {
    const auto checked = LocalModelAddress::check(typed);
    return checked.isUsable() && checked.address == LocalModelAddress::check(addressInUse()).address;
}

bool LocalModelServerChange::proposesOtherMachine() const {
    return proposed_->kind == LocalModelAddress::Kind::otherMachine;
}

void LocalModelServerChange::setStage(Stage stage) {
    stage_ = stage;
    changed_.emit();
}

void LocalModelServerChange::propose(const std::string& typed) {
    // If the first proposal is number 1 and a second, number 2, is typed while it runs, the first
    // result finds 1 != 2 and is dropped. The number is raised before the text is checked, so an
    // old result cannot replace the invalid stage either.
    const std::uint64_t generation = ++generation_;
    *proposed_ = LocalModelAddress::check(typed);
    model_.clear();
    if (!proposed_->isUsable()) return setStage(Stage::invalid);
    setStage(Stage::checking);
    auto& client = environment_.client ? *environment_.client : platform::HttpClient::shared();
    // The coroutine gets copies of the address and of the pointer in look_, so a new proposal or
    // the end of this object does not pull them away during the wait.
    platform::spawn([this, alive = alive_.token(), generation, base = proposed_->address, &client, look = look_,
                     scale = environment_.timeoutScale]() -> platform::Task<void> {
        auto looking = look->refresh(base, client, scale);
        const auto found = co_await looking;
        // A later proposal, or a dismissed one, has the last word.
        if (alive.expired() || generation != generation_) co_return;
        model_ = look->model();
        switch (found) {
            case OnDeviceModelStatus::State::available: setStage(Stage::answers); break;
            case OnDeviceModelStatus::State::notReady: setStage(Stage::notReady); break;
            default: setStage(Stage::noAnswer); break;
        }
    });
}

std::optional<std::string> LocalModelServerChange::confirm() {
    if (stage_ != Stage::answers) return std::nullopt;
    AIEndpoints::keepLocalModelAddress(defaults(), *proposed_);
    platform::logLine(proposed_->kind == LocalModelAddress::Kind::otherMachine
                          ? "🧠 On-device model server moved to another machine, as the user agreed"
                          : "🧠 On-device model server moved to another address on this computer");
    // Copied first because dismiss() empties proposed_.
    const std::string address = proposed_->address;
    dismiss();
    return address;
}

void LocalModelServerChange::dismiss() {
    ++generation_;
    *proposed_ = {};
    model_.clear();
    setStage(Stage::idle);
}

// The sentence about the address in use is added only when the look found no usable server. The
// other-machine warning appears from the checking stage on, before the user can confirm.
std::string LocalModelServerChange::message() const {
    const std::string stays = " The address in use stays " + addressInUse() + ".";
    const std::string otherMachine =
        proposed_->kind == LocalModelAddress::Kind::otherMachine
            ? " " + proposed_->host +
                  " is another machine, not this computer: the pages Ombrel names topics from would be sent to it."
            : std::string();
    switch (stage_) {
        case Stage::idle: return {};
        case Stage::invalid:
            return "Enter the model server's address, such as http://127.0.0.1:8080: http or https, with no name or "
                   "password in it.";
        case Stage::checking: return "Checking " + proposed_->address + "…" + otherMachine;
        case Stage::answers:
            // The model name is optional: without one the sentence ends right after the address,
            // with no empty brackets.
            return "A model server answers at " + proposed_->address +
                   (model_.empty() ? std::string(".") : " (" + model_ + ").") + otherMachine;
        case Stage::notReady:
            return "The server at " + proposed_->address + " answers but lists no model yet." + otherMachine + stays;
        case Stage::noAnswer: return "Nothing answers at " + proposed_->address + "." + otherMachine + stays;
    }
    return {};
}

std::string LocalModelServerChange::readyWords(const std::string& address) {
    const auto server = LocalModelAddress::check(address);
    return server.kind == LocalModelAddress::Kind::otherMachine
               ? "✓ The model server at " + server.host + " is ready; pages are sent to it."
               : "✓ The on-device model is ready on this computer.";
}

// Another machine warns even while its server is being checked or answers well, because pages
// would leave this computer.
bool LocalModelServerChange::warns() const {
    return proposed_->kind == LocalModelAddress::Kind::otherMachine || stage_ == Stage::invalid ||
           stage_ == Stage::noAnswer || stage_ == Stage::notReady;
}

std::optional<std::string> LocalModelServerChange::confirmLabel() const {
    if (stage_ != Stage::answers) return std::nullopt;
    if (proposed_->kind == LocalModelAddress::Kind::otherMachine) return "Send Pages to " + proposed_->host;
    return std::string("Use This Server");
}

}  // namespace ombrel
