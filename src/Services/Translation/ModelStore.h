#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Services/Translation/BergamotModelRegistry.h"
#include "Services/Translation/TranslationEndpoints.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel {
namespace platform {
class HttpClient;
}

namespace translation {

/// Why the model store could not serve a request.
class ModelStoreError : public std::runtime_error {
public:
    /// `noConnection`: the service did not answer at all (offline, no route, a time-out).
    enum class Kind {
        downloadFailed,
        hashMismatch,
        registryUnavailable,
        attachmentsBaseUnavailable,
        unsafeName,
        storage,
        noConnection,
    };
    ModelStoreError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// Whether `error` says the model service could not be reached: no list of models
/// could be had, or a file's transfer never got an answer.
bool meansNoConnection(const std::exception_ptr& error);

/// The catalogue of translation models and their files on disk. The records list is
/// fetched from the model service (its addresses: `TranslationEndpoints`, fixed in the
/// program; nothing else is asked), kept in "registry.json" for 7 days and served stale
/// when the service cannot be reached or answers with something that is no records
/// list (a captive portal's page never replaces a good list). A pair's files are
/// downloaded only when it is asked for, each checked against the record's size and
/// SHA-256 before it is written into "models/<pair>/"; names and pair codes that are
/// no plain file name are refused before anything is written or deleted, and the
/// attachments base must be https.
///
/// Main thread; file reads, writes and digests run on its worker ("translations").
class ModelStore {
public:
    struct Options {
        std::filesystem::path baseDirectory;
        /// The model service's records and root (tests give their local server's).
        TranslationEndpoints endpoints = TranslationEndpoints::defaults();
        platform::HttpClient* client = nullptr;  // none: the shared client
        /// What fetched addresses must be (tests allow their local server).
        AddressRule addressRule;
        /// Seconds since 1970; none: the clock.
        std::function<double()> now;
    };

    static constexpr double kFreshSeconds = 604800;
    /// How much of each answer is read: the service root, the records.
    static constexpr std::size_t kMaxServerRootBytes = 1024 * 1024;
    static constexpr std::size_t kMaxRecordsBytes = 32 * 1024 * 1024;
    /// The largest model file accepted, whatever its record says.
    static constexpr std::int64_t kMaxModelFileBytes = 512LL * 1024 * 1024;

    explicit ModelStore(Options options);
    ~ModelStore();
    ModelStore(const ModelStore&) = delete;
    ModelStore& operator=(const ModelStore&) = delete;

    /// The program's: "Ombrel/Translations" in the data folder.
    static ModelStore& shared();

    const std::filesystem::path& baseDirectory() const { return options_.baseDirectory; }
    std::filesystem::path modelsDirectory() const { return options_.baseDirectory / "models"; }

    /// The registry: in memory once loaded; else the disk copy while fresh; else
    /// fetched (a failed fetch serves the disk copy, stale or not). Concurrent callers
    /// share one load. Throws `registryUnavailable` when there is nothing to serve.
    platform::Task<BergamotModelRegistry> registry();

    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;
    /// Makes every file lie in the pair's folder with its expected size, downloading
    /// and checking those that do not; returns the folder. `onProgress` (main thread)
    /// counts the bytes of the files this call downloads.
    platform::Task<std::filesystem::path> ensureInstalled(LangPair pair, std::vector<ModelFile> files,
                                                          Progress onProgress = {});
    /// Deletes the pair's folder (a pair whose codes are no plain names is refused).
    void invalidate(const LangPair& pair);
    /// Where one file is downloaded from.
    platform::Task<Url> attachmentURL(ModelFile file);
    /// Resumes once the file work asked for so far is done (tests).
    platform::Task<bool> settleForTesting();

private:
    struct Meta {
        double fetchedAt = 0;  // seconds since 2001-01-01
        std::optional<std::string> attachmentsBase;
    };
    platform::Task<BergamotModelRegistry> loadRegistry();
    platform::Task<BergamotModelRegistry> fetchFreshRegistry();
    platform::Task<std::optional<BergamotModelRegistry>> loadStaleRegistry();
    platform::Task<std::string> get(Url url, double timeout, std::size_t maxBytes);
    platform::Task<Url> discoverAttachmentsBase(Url serverRoot);
    platform::Task<void> download(ModelFile file, std::filesystem::path destination, std::function<void(std::int64_t)> onBytes);
    platform::Task<std::optional<std::string>> readFile(std::filesystem::path path);
    void writeFile(std::filesystem::path path, std::string body);
    std::optional<Meta> parseMeta(const std::optional<std::string>& text) const;
    void finishRegistryLoad(std::optional<BergamotModelRegistry> registry, std::exception_ptr error);
    platform::HttpClient& client() const;
    platform::SerialWorker& worker();
    double now() const;

    Options options_;
    std::optional<BergamotModelRegistry> cachedRegistry_;
    std::optional<Url> cachedAttachmentsBase_;
    bool loading_ = false;
    struct Waiter;
    std::vector<std::function<void(std::shared_ptr<Waiter>)>> waiters_;
    std::unique_ptr<platform::SerialWorker> worker_;
    platform::LifetimeGuard alive_;
};

}  // namespace translation
}  // namespace ombrel
