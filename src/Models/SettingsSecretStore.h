#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

namespace platform {
class SecretStore;
}

/// Secure storage of the settings that must never sit in the defaults file: the
/// AI-service API keys. One text per account name.
class SettingsSecretStore {
public:
    virtual ~SettingsSecretStore() = default;

    /// The text kept for `account` ("" when there is none); no value when secure
    /// storage cannot be read.
    virtual std::optional<std::string> read(const std::string& account) = 0;

    /// Keeps `value` for `account` (an empty text removes it); false when secure
    /// storage refused.
    virtual bool write(const std::string& account, const std::string& value) = 0;

    /// Starts reading `accounts` ahead of the first `read`, off the calling thread;
    /// stores that answer at once need not do anything.
    virtual void readAhead(const std::vector<std::string>& accounts) { (void)accounts; }
    /// Whether a `read` of `account` now would wait for a read ahead still under way.
    virtual bool readingAhead(const std::string& account) {
        (void)account;
        return false;
    }
    /// Runs `then` once no read ahead is under way: at once on the calling thread when
    /// none is, else on the reading thread when it is done.
    virtual void whenReadAheadDone(std::function<void()> then) { then(); }

    /// The program's secure storage (`platform::SecretStore::shared()`).
    static SettingsSecretStore& standard();
};

/// The settings' accounts in a `platform::SecretStore`, under the service
/// `kService`. Failures are logged (never with a secret) and reported as above.
///
/// Reaching the desktop's secret service is a D-Bus round trip or more (choosing the
/// store probes the bus; a keyring daemon may have to be started first), so the
/// program reads its accounts ahead on a thread of its own at process start
/// (`readAhead`): the first `read` of such an account takes what that thread found,
/// waiting for it only if it is not done yet. A `write` to the account before then
/// wins: the early answer is dropped and later reads go to the store.
class PlatformSettingsSecretStore final : public SettingsSecretStore {
public:
    static constexpr const char* kService = "app.ombrel.Ombrel.settings";

    /// Over `store`; with none, over whatever `platform::SecretStore::shared()` is at each call.
    explicit PlatformSettingsSecretStore(std::shared_ptr<platform::SecretStore> store = nullptr);

    /// How long a `read` waits for a read ahead still under way before it gives up and
    /// answers as for storage that could not be read (a secret service that hangs must
    /// not hold the main thread). A later read takes the read ahead's answer once it came.
    static constexpr std::chrono::milliseconds kReadAheadWait{3000};
    /// Another wait (tests).
    void setReadAheadWait(std::chrono::milliseconds wait) { readAheadWait_ = wait; }
    /// Does not wait for a read ahead still running; its thread keeps what it uses alive.
    ~PlatformSettingsSecretStore() override;

    std::optional<std::string> read(const std::string& account) override;
    bool write(const std::string& account, const std::string& value) override;
    /// Reads `accounts` on a new thread; an account already being read ahead is skipped.
    void readAhead(const std::vector<std::string>& accounts) override;
    bool readingAhead(const std::string& account) override;
    void whenReadAheadDone(std::function<void()> then) override;

private:
    struct ReadAhead;
    std::shared_ptr<platform::SecretStore> store() const;
    std::optional<std::string> readNow(const std::string& account);
    std::shared_ptr<platform::SecretStore> store_;
    std::shared_ptr<ReadAhead> readAhead_;
    std::chrono::milliseconds readAheadWait_ = kReadAheadWait;
};

}  // namespace ombrel
