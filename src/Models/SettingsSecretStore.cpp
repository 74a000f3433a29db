/*
 * Keeps the settings' secrets in a platform secret store and can fetch chosen accounts on a
 * detached thread before they are asked for. Both sides share one map of entries: `readAhead` adds
 * a pending entry for an account, the thread fills it, `read` takes it out and `write` drops it.
 * With no entry, `read` asks the store itself. The mutex guards what `readAhead_` points to, not
 * the pointer, so the first `readAhead` must not overlap other calls on the same object.
 */
#include "Models/SettingsSecretStore.h"

#include "Platform/Log.h"
#include "Platform/NamedThread.h"
#include "Platform/SecretStore.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace ombrel {

/// The accounts read ahead: an account's entry stays until the first `read` takes it
/// or a `write` drops it; `ready` once the thread has its answer.
struct PlatformSettingsSecretStore::ReadAhead {
    struct Entry {
        bool ready = false;
        std::optional<std::string> value;
        std::optional<std::string> failure;
    };
    // Guards all the fields below. It is not held while secure storage is asked or a job runs, so
    // a slow store does not block the other methods on it.
    std::mutex mutex;
    std::condition_variable answered;
    std::map<std::string, Entry> entries;
    // Counts batches, one per `readAhead` call that found something to read, not accounts.
    int threadsRunning = 0;
    std::vector<std::function<void()>> whenDone;
};

SettingsSecretStore& SettingsSecretStore::standard() {
    static PlatformSettingsSecretStore store;
    return store;
}

PlatformSettingsSecretStore::PlatformSettingsSecretStore(std::shared_ptr<platform::SecretStore> store)
    : store_(std::move(store)) {}

PlatformSettingsSecretStore::~PlatformSettingsSecretStore() = default;

void PlatformSettingsSecretStore::readAhead(const std::vector<std::string>& accounts) {
    if (!readAhead_) readAhead_ = std::make_shared<ReadAhead>();
    std::vector<std::string> toRead;
    {
        std::lock_guard lock(readAhead_->mutex);
        // `emplace` inserts only where no entry exists, so an account still pending, or answered
        // but not taken, is not read twice: with an entry for a, the accounts a, b, b leave only b
        // to read.
        for (const auto& account : accounts)
            if (readAhead_->entries.emplace(account, ReadAhead::Entry{}).second) toRead.push_back(account);
        if (toRead.empty()) return;
        // Counted before the thread starts, so a `whenReadAheadDone` right after this call already
        // sees the batch as running.
        ++readAhead_->threadsRunning;
    }
    // Detached: a secret service that hangs must not hold up the program's exit. The
    // thread owns the state and the store it reads.
    platform::startThread("api-key-read", [state = readAhead_, chosen = store_, toRead = std::move(toRead)] {
        // Resolved on this thread because choosing the shared store can itself be slow.
        const auto store = chosen ? chosen : platform::SecretStore::shared();
        for (const auto& account : toRead) {
            {
                std::lock_guard lock(state->mutex);
                if (!state->entries.contains(account)) continue;  // written meanwhile
            }
            ReadAhead::Entry answer;
            answer.ready = true;
            try {
                // An absent secret becomes an empty text, so `value` is set whenever the store
                // answered; no value is left to mean failure.
                answer.value = store->get(kService, account).value_or(std::string());
            } catch (const std::exception& e) {
                answer.failure = e.what();
            }
            {
                std::lock_guard lock(state->mutex);
                // Looked up again because a `write` during the `get` may have erased the entry;
                // putting the answer back would hand later reads the old text.
                if (const auto it = state->entries.find(account); it != state->entries.end())
                    it->second = std::move(answer);
            }
            // Readers of different accounts wait on this one condition, so all must wake and check
            // their own entry.
            state->answered.notify_all();
        }
        std::vector<std::function<void()>> then;
        {
            std::lock_guard lock(state->mutex);
            // Only the last batch to finish takes the jobs: with two running, the first goes from
            // 2 to 1 and leaves them. They are swapped out so that they run unlocked and may call
            // this store again.
            if (--state->threadsRunning == 0) then.swap(state->whenDone);
        }
        for (auto& job : then) job();
    }).detach();
}

bool PlatformSettingsSecretStore::readingAhead(const std::string& account) {
    if (!readAhead_) return false;
    std::lock_guard lock(readAhead_->mutex);
    const auto it = readAhead_->entries.find(account);
    return it != readAhead_->entries.end() && !it->second.ready;
}

void PlatformSettingsSecretStore::whenReadAheadDone(std::function<void()> then) {
    if (readAhead_) {
        // The check and the push share the lock with the thread's final decrement, so a job is
        // either queued in time or run below, never lost.
        std::lock_guard lock(readAhead_->mutex);
        if (readAhead_->threadsRunning > 0) {
            readAhead_->whenDone.push_back(std::move(then));
            return;
        }
    }
    then();
}

std::shared_ptr<platform::SecretStore> PlatformSettingsSecretStore::store() const {
    return store_ ? store_ : platform::SecretStore::shared();
}

std::optional<std::string> PlatformSettingsSecretStore::read(const std::string& account) {
    if (readAhead_) {
        std::unique_lock lock(readAhead_->mutex);
        auto& entries = readAhead_->entries;
        if (entries.contains(account)) {
            // The wait releases the lock, so the entry may be erased meanwhile; the condition
            // therefore searches afresh instead of keeping an iterator. An entry that is already
            // ready returns at once.
            const bool answered = readAhead_->answered.wait_for(lock, readAheadWait_, [&] {
                const auto it = entries.find(account);
                return it == entries.end() || it->second.ready;
            });
            if (!answered) {
                // The entry stays: a later read takes the answer once the thread has it.
                lock.unlock();
                platform::logLine("🔑 Settings: secure storage did not answer for '" + account + "' in time");
                return std::nullopt;
            }
            // No entry here means it was dropped or taken during the wait; the code then falls
            // through to ask the store.
            if (const auto it = entries.find(account); it != entries.end()) {
                auto answer = std::move(it->second);
                entries.erase(it);
                lock.unlock();
                if (!answer.failure) return answer.value;
                platform::logLine("🔑 Settings: secure storage could not be read for '" + account +
                                  "': " + *answer.failure);
                return std::nullopt;
            }
        }
    }
    return readNow(account);
}

std::optional<std::string> PlatformSettingsSecretStore::readNow(const std::string& account) {
    try {
        return store()->get(kService, account).value_or(std::string());
    } catch (const std::exception& e) {
        platform::logLine("🔑 Settings: secure storage could not be read for '" + account + "': " + e.what());
        return std::nullopt;
    }
}

bool PlatformSettingsSecretStore::write(const std::string& account, const std::string& value) {
    if (readAhead_) {
        // What was read ahead is no longer what the store holds.
        std::lock_guard lock(readAhead_->mutex);
        readAhead_->entries.erase(account);
    }
    try {
        if (value.empty())
            store()->remove(kService, account);
        else
            store()->set(kService, account, value);
        return true;
    } catch (const std::exception& e) {
        platform::logLine("🔑 Settings: secure storage refused '" + account + "': " + e.what());
        return false;
    }
}

}  // namespace ombrel
