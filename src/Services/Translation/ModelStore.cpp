/*
 * Serves the list of translation models and installs a pair's model files, with disk work and
 * digests queued on one worker and the caches and flags kept on the main thread. A request for the
 * list goes from memory to the disk copy to the network, and a failed fetch falls back to the disk
 * copy whatever its age. Loading the list also sets the attachments base as a side effect, and
 * file downloads build their addresses from it. An install checks names and sizes first, then
 * finds on the worker which files are missing, then downloads those one after another. Because
 * reads, writes and deletions share the worker's queue, each sees the result of those submitted
 * before it.
 */
#include "Services/Translation/ModelStore.h"

#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/Date.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"
#include "Platform/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace ombrel::translation {

namespace fs = std::filesystem;

namespace {

constexpr double kReferenceOffset = Date::kReferenceOffset;  // "fetchedAt" counts from 2001-01-01

// Gives the text after the last slash, for error messages: "/a/b.bin" gives "b.bin", "/a/" gives
// an empty string, and a path without a slash comes back whole.
std::string lastPathComponent(const Url& url) {
    const std::string path = url.decodedPath();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void requirePlainName(const std::string& name, const std::string& what) {
    if (!isPlainFileName(name))
        throw ModelStoreError(ModelStoreError::Kind::unsafeName, what + " is not a plain file name");
}

}  // namespace

// Rethrows the stored exception to learn its type; a null pointer or a foreign exception type
// gives false. `registryUnavailable` counts as well, so an HTTP 500 for the records with no disk
// copy gives true, while an HTTP 404 for a model file is `downloadFailed` and gives false.
bool meansNoConnection(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ModelStoreError& failure) {
        return failure.kind() == ModelStoreError::Kind::noConnection ||
               failure.kind() == ModelStoreError::Kind::registryUnavailable;
    } catch (...) {
        return false;
    }
}

// The outcome of one registry load, shared by all callers that waited for it. `error` is set when
// the load threw; otherwise `registry` holds a value, which is why waiters test `error` first.
struct ModelStore::Waiter {
    std::optional<BergamotModelRegistry> registry;
    std::exception_ptr error;
};

// A folder that cannot be created is not reported here: cache writes then fail quietly, and
// `ensureInstalled` meets the problem again when it creates the pair's folder and throws
// `storage`.
ModelStore::ModelStore(Options options) : options_(std::move(options)) {
    std::error_code ec;
    fs::create_directories(options_.baseDirectory, ec);
}

ModelStore::~ModelStore() {
    // The guard is reset first, so it is already released while the worker is being destroyed.
    alive_.reset();
    worker_.reset();
}

ModelStore& ModelStore::shared() {
    static ModelStore store({platform::DataFolders::applicationSupport() / "Translations"});
    return store;
}

// The client in the options is a borrowed pointer, so whoever passes one must keep it alive as
// long as the store.
platform::HttpClient& ModelStore::client() const {
    return options_.client ? *options_.client : platform::HttpClient::shared();
}

// Creates the worker on first use. There is no lock around the test, so it relies on being called
// from the main thread.
platform::SerialWorker& ModelStore::worker() {
    if (!worker_) worker_ = std::make_unique<platform::SerialWorker>("translations");
    return *worker_;
}

platform::Task<bool> ModelStore::settleForTesting() {
    // An empty job queued behind the others: once it has run, the file work submitted earlier is
    // done.
    auto settling = worker().run(std::function<bool()>([] { return true; }));
    co_return co_await settling;
}

double ModelStore::now() const { return options_.now ? options_.now() : Date::now().unixSeconds(); }

// Reads on the worker, behind writes already queued, so a file just handed to `writeFile` is read
// in its new state. No value means there is nothing to use, and callers then go on to their next
// source.
platform::Task<std::optional<std::string>> ModelStore::readFile(fs::path path) {
    auto reading = worker().run(std::function<std::optional<std::string>()>([path] { return platform::readFile(path); }));
    co_return co_await reading;
}

// Queues the write and returns at once; the path and body are moved into the job, so nothing of
// the caller's has to stay alive.
void ModelStore::writeFile(fs::path path, std::string body) {
    worker().submit([path = std::move(path), body = std::move(body)] {
        try {
            platform::writeFileAtomically(path, body);
        } catch (const std::exception&) {
            // A cache file that cannot be written is fetched again next time.
        }
    });
}

std::optional<ModelStore::Meta> ModelStore::parseMeta(const std::optional<std::string>& text) const {
    if (!text) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value instead of throwing, so a
    // damaged meta file is treated like a missing one and leads to a fresh fetch.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("fetchedAt") || !json["fetchedAt"].is_number())
        return std::nullopt;
    Meta meta;
    meta.fetchedAt = json["fetchedAt"].get<double>();
    // The base is optional: without it, or with a value that is no string, the fetch time still
    // counts.
    if (json.contains("attachmentsBase") && json["attachmentsBase"].is_string())
        meta.attachmentsBase = json["attachmentsBase"].get<std::string>();
    return meta;
}

// ---- The registry ------------------------------------------------------------------------

platform::Task<BergamotModelRegistry> ModelStore::registry() {
    OMBREL_ASSERT_MAIN_THREAD();
    if (cachedRegistry_) co_return *cachedRegistry_;
    // A load is already running, so this caller queues a callback and gets the same outcome, error
    // included, instead of starting a second fetch.
    if (loading_) {
        auto waiting = platform::awaitCallback<std::shared_ptr<Waiter>>(
            [this](std::function<void(std::shared_ptr<Waiter>)> done) { waiters_.push_back(std::move(done)); });
        const auto outcome = co_await waiting;
        if (outcome->error) std::rethrow_exception(outcome->error);
        co_return *outcome->registry;
    }
    loading_ = true;
    std::optional<BergamotModelRegistry> loaded;
    std::exception_ptr error;
    // The exception is kept rather than let through, because `finishRegistryLoad` must run on
    // failure too; otherwise `loading_` would stay set and later callers would wait for a load
    // that no longer exists.
    try {
        auto loading = loadRegistry();
        loaded = co_await loading;
    } catch (...) {
        error = std::current_exception();
    }
    finishRegistryLoad(loaded, error);
    if (error) std::rethrow_exception(error);
    co_return *loaded;
}

void ModelStore::finishRegistryLoad(std::optional<BergamotModelRegistry> registry, std::exception_ptr error) {
    loading_ = false;
    auto outcome = std::make_shared<Waiter>(Waiter{std::move(registry), error});
    // The list is taken out and the flag cleared before anyone is resumed, so a waiter that calls
    // `registry()` again during its callback starts cleanly and does not change the vector being
    // walked.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) waiter(outcome);
}

platform::Task<BergamotModelRegistry> ModelStore::loadRegistry() {
    auto readingMeta = readFile(options_.baseDirectory / "registry-meta.json");
    const auto meta = parseMeta(co_await readingMeta);
    if (meta) {
        // Both times are brought to seconds since 2001 before subtracting. With a limit of 604800,
        // a list fetched 604799 seconds ago is used from disk and one fetched exactly 604800
        // seconds ago is fetched again.
        const double age = now() - kReferenceOffset - meta->fetchedAt;
        if (age < kFreshSeconds) {
            auto readingRecords = readFile(options_.baseDirectory / "registry.json");
            const auto records = co_await readingRecords;
            // Fresh meta without a readable records file is not enough; control then falls through
            // to the fetch.
            if (records) {
                BergamotModelRegistry registry(*records);
                cachedRegistry_ = registry;
                cachedAttachmentsBase_.reset();
                if (meta->attachmentsBase)
                    if (auto base = Url::parse(*meta->attachmentsBase)) cachedAttachmentsBase_ = *base;
                co_return registry;
            }
        }
    }
    auto fetching = fetchFreshRegistry();
    co_return co_await fetching;
}

// Fetches a small document whole and turns each way of failing into a `ModelStoreError`. Only a
// transport error becomes `noConnection`; a wrong status or an oversized answer means the service
// did respond and becomes `downloadFailed`.
platform::Task<std::string> ModelStore::get(Url url, double timeout, std::size_t maxBytes) {
    auto request = platform::HttpRequest::get(url);
    request.timeout = timeout;
    auto fetching = client().performBounded(std::move(request), maxBytes);
    auto fetched = co_await fetching;
    if (fetched.response.error) throw ModelStoreError(ModelStoreError::Kind::noConnection, fetched.response.error->message);
    if (fetched.response.status != 200)
        throw ModelStoreError(ModelStoreError::Kind::downloadFailed,
                              lastPathComponent(url) + ": HTTP " + std::to_string(fetched.response.status));
    if (fetched.tooLarge)
        throw ModelStoreError(ModelStoreError::Kind::downloadFailed, lastPathComponent(url) + ": too large");
    // The move is needed because a member of a local is not moved implicitly on return; without it
    // the records text would be copied.
    co_return std::move(fetched.body);
}

// Reads the disk copy without looking at its age. It does not fill `cachedRegistry_`, so the next
// `registry()` call tries the service again, but it does restore the attachments base when none is
// in memory, so that downloads can still be addressed.
platform::Task<std::optional<BergamotModelRegistry>> ModelStore::loadStaleRegistry() {
    auto readingRecords = readFile(options_.baseDirectory / "registry.json");
    const auto records = co_await readingRecords;
    if (!records) co_return std::nullopt;
    if (!cachedAttachmentsBase_) {
        auto readingMeta = readFile(options_.baseDirectory / "registry-meta.json");
        if (const auto meta = parseMeta(co_await readingMeta); meta && meta->attachmentsBase)
            if (auto base = Url::parse(*meta->attachmentsBase)) cachedAttachmentsBase_ = *base;
    }
    co_return BergamotModelRegistry(*records);
}

platform::Task<BergamotModelRegistry> ModelStore::fetchFreshRegistry() {
    const auto& endpoints = options_.endpoints;

    std::optional<std::string> records;
    // The reason is carried out of the handler in a string because `co_await`, needed for reading
    // the stale copy, is not allowed inside a catch block.
    std::string failure;
    try {
        auto fetchingRecords = get(endpoints.recordsURL, 30, kMaxRecordsBytes);
        records = co_await fetchingRecords;
        if (!BergamotModelRegistry::isRecordsDocument(*records)) {
            records.reset();
            failure = "the answer is not a records list";
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!records) {
        auto readingStale = loadStaleRegistry();
        if (auto stale = co_await readingStale) {
            platform::logLine("🌐 ModelStore: records fetch failed (" + failure + ") — serving stale registry");
            co_return *stale;
        }
        platform::logLine("❌ ModelStore: records fetch failed and no stale cache: " + failure);
        throw ModelStoreError(ModelStoreError::Kind::registryUnavailable, "The translation models cannot be listed");
    }

    // The base is chosen in rising order of preference: the one in memory, else the one in the old
    // meta file, then replaced by a newly discovered one. If discovery throws, the assignment does
    // not happen and the earlier choice stands, so the list is still served.
    std::optional<Url> base = cachedAttachmentsBase_;
    if (!base) {
        auto readingMeta = readFile(options_.baseDirectory / "registry-meta.json");
        if (const auto meta = parseMeta(co_await readingMeta); meta && meta->attachmentsBase)
            if (auto known = Url::parse(*meta->attachmentsBase)) base = *known;
    }
    try {
        auto discovering = discoverAttachmentsBase(endpoints.serverRootURL);
        base = co_await discovering;
    } catch (const std::exception&) {
        // The base known before stays in use.
    }
    // A discovered base has already passed this rule; the test here is for one taken from memory
    // or disk.
    if (base && !options_.addressRule.accepts(*base)) base.reset();
    writeFile(options_.baseDirectory / "registry.json", *records);
    nlohmann::json meta = {{"fetchedAt", now() - kReferenceOffset}};
    if (base) meta["attachmentsBase"] = base->absoluteString();
    writeFile(options_.baseDirectory / "registry-meta.json", meta.dump());
    BergamotModelRegistry registry(*records);
    cachedRegistry_ = registry;
    cachedAttachmentsBase_ = base;
    co_return registry;
}

// Walks the service root's JSON down through capabilities, attachments and base_url. The pointer
// steps into the parsed document without copying, and becomes null at the first missing key.
// Unparsable text is not an object, so it fails at the first step as well.
platform::Task<Url> ModelStore::discoverAttachmentsBase(Url serverRoot) {
    auto fetching = get(serverRoot, 30, kMaxServerRootBytes);
    const std::string body = co_await fetching;
    const auto json = nlohmann::json::parse(body, nullptr, false);
    const nlohmann::json* value = &json;
    for (const char* key : {"capabilities", "attachments", "base_url"}) {
        if (!value->is_object() || !value->contains(key)) {
            value = nullptr;
            break;
        }
        value = &(*value)[key];
    }
    if (!value || !value->is_string())
        throw ModelStoreError(ModelStoreError::Kind::attachmentsBaseUnavailable, "no attachments base");
    auto url = Url::parse(value->get<std::string>());
    // Model files come from the network into the engine: only over https.
    if (!url || !options_.addressRule.accepts(*url))
        throw ModelStoreError(ModelStoreError::Kind::attachmentsBaseUnavailable, "the attachments base is not https");
    co_return *url;
}

// ---- Model files -------------------------------------------------------------------------

platform::Task<Url> ModelStore::attachmentURL(ModelFile file) {
    // Loading the registry is done for its side effect on `cachedAttachmentsBase_`, hence the
    // discarded result and the second test below.
    if (!cachedAttachmentsBase_) {
        auto loading = registry();
        (void)co_await loading;
    }
    if (!cachedAttachmentsBase_)
        throw ModelStoreError(ModelStoreError::Kind::attachmentsBaseUnavailable, "no attachments base is known");
    std::string base = cachedAttachmentsBase_->absoluteString();
    std::string location = file.location;
    // Joins the two parts with a single slash: "b/" and "/f.bin" lose one, "b" and "f.bin" gain
    // one, and the other combinations already fit. The rule is then applied to the joined address,
    // which also covers a base read from disk.
    if (!base.empty() && base.back() == '/' && !location.empty() && location.front() == '/') location.erase(0, 1);
    if (!base.empty() && base.back() != '/' && !location.empty() && location.front() != '/') base += '/';
    auto url = Url::parse(base + location);
    if (!url || !options_.addressRule.accepts(*url))
        throw ModelStoreError(ModelStoreError::Kind::attachmentsBaseUnavailable, file.name + ": no download address");
    co_return *url;
}

platform::Task<fs::path> ModelStore::ensureInstalled(LangPair pair, std::vector<ModelFile> files, Progress onProgress) {
    OMBREL_ASSERT_MAIN_THREAD();
    // Every name comes from the network: all are checked before anything is touched.
    requirePlainName(pair.from, "The language code");
    requirePlainName(pair.to, "The language code");
    requirePlainName(pair.key(), "The pair");
    for (const auto& file : files) {
        requirePlainName(file.name, "A model file's name");
        // `download` converts the size to an unsigned limit, where a negative number would become
        // enormous, and keeps the whole file in memory, so both ends of the range matter.
        if (file.size < 0 || file.size > kMaxModelFileBytes)
            throw ModelStoreError(ModelStoreError::Kind::downloadFailed, file.name + ": unexpected size");
    }
    const fs::path folder = modelsDirectory() / pair.key();
    // What the worker reports back: indices into `files` of those to download, or the text of a
    // folder error, which is thrown after the job returns.
    struct Check {
        std::vector<std::size_t> missing;
        std::string error;
    };
    auto checking = worker().run(std::function<Check()>([folder, files] {
        Check check;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            check.error = ec.message();
            return check;
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            const fs::path destination = folder / files[i].name;
            // Looks at the entry itself without following links, so a dangling link counts as
            // present and is removed below before the download.
            if (!fs::exists(fs::symlink_status(destination, ec))) {
                check.missing.push_back(i);
                continue;
            }
            // Anything but a regular file counts as size 0, and a size that cannot be read sets
            // `ec`; either way the entry normally fails the comparison and is replaced. Contents
            // are not hashed here, since `download` checks the digest before writing.
            const auto size = fs::is_regular_file(destination, ec) ? fs::file_size(destination, ec) : std::uintmax_t(0);
            if (!ec && static_cast<std::int64_t>(size) == files[i].size) continue;
            platform::logLine("🌐 ModelStore: " + files[i].name + " size " + (ec ? std::string("nil") : std::to_string(size)) +
                              " ≠ expected " + std::to_string(files[i].size) + " — re-downloading");
            fs::remove_all(destination, ec);
            check.missing.push_back(i);
        }
        return check;
    }));
    const Check check = co_await checking;
    if (!check.error.empty()) throw ModelStoreError(ModelStoreError::Kind::storage, check.error);
    std::int64_t total = 0;
    for (const auto i : check.missing) total += files[i].size;
    std::int64_t done = 0;
    // Downloads run in sequence, and a failure ends the loop. Files finished before it stay on
    // disk, so the next call finds them by size and fetches just the rest.
    for (const auto i : check.missing) {
        std::function<void(std::int64_t)> onBytes;
        // `done` is captured by value as this file's starting offset. With missing files of 20 and
        // 30 bytes, 5 bytes into the second reports 25 of 50.
        if (onProgress) onBytes = [onProgress, done, total](std::int64_t bytes) { onProgress(done + bytes, total); };
        auto downloading = download(files[i], folder / files[i].name, onBytes);
        co_await downloading;
        done += files[i].size;
    }
    co_return folder;
}

platform::Task<void> ModelStore::download(ModelFile file, fs::path destination, std::function<void(std::int64_t)> onBytes) {
    auto addressing = attachmentURL(file);
    const Url url = co_await addressing;
    const double started = now();
    auto request = platform::HttpRequest::get(url);
    request.timeout = 60;
    // Buffer and flag are shared with the chunk handler, so they stay valid for as long as either
    // side holds them.
    auto body = std::make_shared<std::string>();
    auto tooLarge = std::make_shared<bool>(false);
    const auto limit = static_cast<std::size_t>(file.size);
    platform::CancellationSource stop;
    auto fetching = client().performStreaming(
        std::move(request),
        [body, tooLarge, limit, onBytes, stop](std::string chunk) mutable {
            if (*tooLarge) return;
            // Tested before appending, so the buffer cannot outgrow the recorded size: with a
            // limit of 100 and 90 bytes held, a chunk of 20 is dropped and the transfer stopped.
            // Chunks that still arrive afterwards are ignored.
            if (body->size() + chunk.size() > limit) {
                *tooLarge = true;
                stop.cancel();
                return;
            }
            body->append(chunk);
            if (onBytes) onBytes(static_cast<std::int64_t>(body->size()));
        },
        stop.token());
    platform::HttpResponse response;
    bool cancelled = false;
    try {
        response = co_await fetching;
    } catch (const platform::CancelledError&) {
        cancelled = true;
    }
    // The token belongs to this function and is cancelled just by the chunk handler, so a
    // cancellation means too many bytes. This comes before the transport error test so that a stop
    // of our own is not reported as `noConnection`.
    if (cancelled || *tooLarge)
        throw ModelStoreError(ModelStoreError::Kind::downloadFailed, file.name + ": larger than its record says");
    if (response.error)
        throw ModelStoreError(ModelStoreError::Kind::noConnection, file.name + ": " + response.error->message);
    if (response.status != 200)
        throw ModelStoreError(ModelStoreError::Kind::downloadFailed, file.name + ": HTTP " + std::to_string(response.status));
    if (body->empty()) throw ModelStoreError(ModelStoreError::Kind::downloadFailed, file.name + ": empty body");
    // Overruns are dealt with above, so this catches a transfer that ended early.
    if (static_cast<std::int64_t>(body->size()) != file.size)
        throw ModelStoreError(ModelStoreError::Kind::downloadFailed,
                              file.name + ": " + std::to_string(body->size()) + " bytes, expected " +
                                  std::to_string(file.size));
    // Hashing and writing run on the worker. An empty result means installed, other text describes
    // the mismatch. The digest is compared before the old entry is removed, so a wrong body leaves
    // the destination untouched.
    auto installing = worker().run(std::function<std::string()>([body, destination, expected = file.sha256, name = file.name] {
        const std::string digest = crypto::sha256Hex(*body);
        if (digest != unicode::lowercased(expected)) return name + ": got " + digest + ", expected " + expected;
        std::error_code ec;
        fs::remove_all(destination, ec);
        platform::writeFileAtomically(destination, *body);
        return std::string();
    }));
    const std::string mismatch = co_await installing;
    if (!mismatch.empty()) throw ModelStoreError(ModelStoreError::Kind::hashMismatch, mismatch);
    char megabytes[32];
    std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(file.size) / 1048576.0);
    platform::logLine("🌐 ModelStore: downloaded " + file.name + " (" + megabytes + " MB) in " +
                      std::to_string(static_cast<long long>((now() - started) * 1000)) + "ms");
}

// Deletes in the background without waiting. An `ensureInstalled` called afterwards queues its
// check behind the deletion and so finds the files missing. The cached registry is kept.
void ModelStore::invalidate(const LangPair& pair) {
    OMBREL_ASSERT_MAIN_THREAD();
    // The codes become part of a path handed to `remove_all`, so they are tested before that path
    // is built; a refusal is logged, not thrown.
    if (!isPlainFileName(pair.from) || !isPlainFileName(pair.to)) {
        platform::logLine("❌ ModelStore: refused to invalidate a pair whose codes are not plain names");
        return;
    }
    const fs::path folder = modelsDirectory() / pair.key();
    worker().submit([folder] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    platform::logLine("🌐 ModelStore: invalidated pair " + pair.key());
}

}  // namespace ombrel::translation
