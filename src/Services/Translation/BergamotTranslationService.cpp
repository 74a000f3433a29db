/*
 * Translates lists of strings with locally installed models, one call at a time, on an engine it
 * creates when needed and drops after a spell without work. A call fetches the model records,
 * installs the files its plan needs, loads them into the engine and then sends the strings in
 * chunks, reporting each chunk as it arrives. A failed engine is replaced once per step before the
 * error reaches the caller. The running flag, the engine and the idle timer are shared by all
 * calls, so every call that sets the flag must end through finishCall.
 */
#include "Services/Translation/BergamotTranslationService.h"

#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"
#include "Services/Translation/ModelStore.h"
#include "Services/Translation/TranslatorHost.h"
#include "Services/Webviews/WebViewFactory.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace ombrel::translation {

namespace {

// Not owned. While set, it takes the place of the program's own service in shared().
BergamotTranslationService* sharedService = nullptr;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Names the loaded pairs for logs and errors: "deen" for a direct plan, "deen+enfr" for a pivot
// from German to French.
std::string BergamotTranslationService::Prepared::pairToken() const {
    std::string token;
    for (const auto& load : loads) token += (token.empty() ? "" : "+") + load.pair;
    return token;
}

BergamotTranslationService::BergamotTranslationService(ModelStore& store, EngineFactory makeEngine)
    : store_(store), makeEngine_(std::move(makeEngine)) {}

BergamotTranslationService::~BergamotTranslationService() {
    // Goes first, so that install callbacks and the idle task still under way find the token
    // expired and leave the members alone.
    alive_.reset();
    if (idleTimer_) idleTimer_->cancel();
    // At the end of the process the web engine may be gone before this: its view is
    // then left to the process's end.
    if (platform::Scheduler::mainIfAny())
        dropEngine();
    else
        (void)engine_.release();
    if (sharedService == this) sharedService = nullptr;
}

BergamotTranslationService* BergamotTranslationService::shared() {
    if (sharedService) return sharedService;
    // The program's: the shared model store and the hidden web view's engine, made
    // when a page first needs it; kept for the run.
    static std::unique_ptr<BergamotTranslationService> program = std::make_unique<BergamotTranslationService>(
        ModelStore::shared(),
        [session = std::shared_ptr<platform::WebsiteDataStore>()](
            const std::filesystem::path& modelsDirectory) mutable -> std::unique_ptr<TranslatorEngine> {
            // One session for every engine of the run: a web view made after an earlier
            // session went can wait on the engine forever.
            if (!session)
                if (auto* engine = WebViewFactory::shared().platform()) session = engine->ephemeralDataStore();
            TranslatorHost::Options options;
            options.modelsDirectory = modelsDirectory;
            // Still null if the web view platform had no engine to ask; the next translator engine
            // made then tries again.
            options.dataStore = session;
            return std::make_unique<TranslatorHost>(std::move(options));
        });
    return program.get();
}
// Passing null brings back the program's own service.
void BergamotTranslationService::setShared(BergamotTranslationService* service) { sharedService = service; }

// Answers instead of throwing when the records can't be loaded: a failure that means no connection
// gives unreachable, any other gives noModel.
platform::Task<PairSupport> BergamotTranslationService::canTranslate(std::string from, std::string to) {
    if (from.empty() || to.empty()) co_return PairSupport::noModel;
    std::optional<BergamotModelRegistry> registry;
    std::exception_ptr failure;
    try {
        auto loading = store_.registry();
        registry = co_await loading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!registry) co_return meansNoConnection(failure) ? PairSupport::unreachable : PairSupport::noModel;
    co_return registry->plan(from, to).kind != TranslationPlan::Kind::unsupported ? PairSupport::supported
                                                                                  : PairSupport::noModel;
}

// Adds up the sizes of the plan's files that are not yet on disk. An unsupported plan has no pairs
// and also gives 0, so 0 alone doesn't mean the pair can be translated. A failure to load the
// records is thrown to the caller.
platform::Task<std::int64_t> BergamotTranslationService::downloadSize(std::string from, std::string to) {
    auto loading = store_.registry();
    const auto registry = co_await loading;
    std::int64_t bytes = 0;
    const auto plan = registry.plan(from, to);
    for (const auto& pair : plan.pairs)
        if (const auto files = registry.files(pair.from, pair.to))
            for (const auto& file : *files) {
                std::error_code ec;
                const auto path = store_.modelsDirectory() / pair.key() / file.name;
                const auto size = std::filesystem::file_size(path, ec);
                // A missing file sets the error code. A partial one counts in full: 40 bytes on
                // disk of a 100 byte file add 100, not 60. Only sizes are compared here, not
                // hashes.
                if (ec || static_cast<std::int64_t>(size) != file.size) bytes += file.size;
            }
    co_return bytes;
}

// Takes the codes by reference across its suspensions, so the caller must keep them alive until it
// ends; translate does so with its own parameters.
platform::Task<BergamotTranslationService::Prepared> BergamotTranslationService::prepareModels(const std::string& from,
                                                                                              const std::string& to) {
    auto loading = store_.registry();
    const auto registry = co_await loading;
    Prepared prepared;
    prepared.plan = registry.plan(from, to);
    if (prepared.plan.kind == TranslationPlan::Kind::unsupported)
        throw BergamotError(BergamotError::Kind::unavailable, "no model for " + from + "→" + to);
    for (const auto& pair : prepared.plan.pairs) {
        const auto files = registry.files(pair.from, pair.to);
        if (!files) throw BergamotError(BergamotError::Kind::unavailable, "no model for " + pair.from + "→" + pair.to);
        auto installing = store_.ensureInstalled(pair, *files, [this, alive = alive_.token()](std::int64_t done, std::int64_t total) {
            // The token is tested before the member is touched, as a report may arrive after the
            // service is gone. A total below 1 is skipped to avoid dividing by zero; 30 of 120
            // bytes gives 0.25.
            if (!alive.expired() && total >= 1) downloadProgress = static_cast<double>(done) / static_cast<double>(total);
        });
        (void)co_await installing;
        // Loads follow the order of the plan, so a pivot lists the model into English before the
        // one out of it.
        ModelLoad load{pair.key(), {}};
        for (const auto& file : *files) load.files.push_back(file.name);
        prepared.loads.push_back(std::move(load));
    }
    prepared.description = prepared.plan.kind == TranslationPlan::Kind::direct ? "direct " + from + "→" + to
                                                                                : "pivot " + from + "→en→" + to;
    co_return prepared;
}

platform::Task<std::vector<std::string>> BergamotTranslationService::translate(std::vector<std::string> texts,
                                                                               std::string from, std::string to,
                                                                               Progress onProgress,
                                                                               platform::CancellationToken token) {
    OMBREL_ASSERT_MAIN_THREAD();
    // A running call blocks a new one only while its token is uncancelled. A cancelled call may
    // still be unwinding, so the new one queues a callback that finishCall runs.
    if (isTranslating_) {
        // A call whose caller gave up (the page was left) is waited out, not refused.
        if (!runningToken_.isCancelled()) throw BergamotError(BergamotError::Kind::busy, "another translation is running");
        auto ending = platform::awaitCallback<bool>(
            [this](std::function<void(bool)> done) { waitingForEnd_.push_back(std::move(done)); });
        (void)co_await ending;
        // Checked again because finishCall wakes all waiters: the first to go on may already have
        // started its own translation.
        if (isTranslating_) throw BergamotError(BergamotError::Kind::busy, "another translation is running");
    }
    if (texts.empty()) co_return std::vector<std::string>{};
    if (from.empty() || to.empty()) throw BergamotError(BergamotError::Kind::unavailable, "no language code");
    // Stops the idle countdown, so the engine isn't torn down under this call.
    if (idleTimer_) idleTimer_->cancel();
    idleTimer_.reset();
    // Set with no suspension since the check above, so two calls can't both pass it. The early
    // exits come before it because they don't run finishCall.
    isTranslating_ = true;
    runningToken_ = token;

    std::vector<std::string> result(texts.size());
    // Kept and thrown again only after finishCall, so a failed or cancelled call also clears the
    // flag and wakes the waiters.
    std::exception_ptr failure;
    try {
        std::exception_ptr preparing;
        Prepared prepared;
        try {
            auto preparation = prepareModels(from, to);
            prepared = co_await preparation;
        } catch (...) {
            preparing = std::current_exception();
        }
        // Cleared after success and failure alike, so no download progress outlasts the
        // preparation.
        downloadProgress = std::nullopt;
        if (preparing) std::rethrow_exception(preparing);
        token.throwIfCancelled();
        const std::size_t words = wordCount(texts);
        platform::logLine("🌐 Bergamot: " + prepared.description + " (" + std::to_string(words) + " word(s) across " +
                          std::to_string(texts.size()) + " string(s))");
        auto loading = ensureEngineLoaded(prepared);
        (void)co_await loading;
        const auto started = std::chrono::steady_clock::now();
        std::size_t start = 0, sent = 0;
        while (start < texts.size()) {
            token.throwIfCancelled();
            // The first kHeadChunkCount chunks take kHeadChunkSize strings, the later ones
            // kTailChunkSize; the last chunk may be shorter.
            const std::size_t size = sent < kHeadChunkCount ? kHeadChunkSize : kTailChunkSize;
            const std::size_t end = std::min(texts.size(), start + size);
            std::vector<std::string> chunk(texts.begin() + static_cast<std::ptrdiff_t>(start),
                                           texts.begin() + static_cast<std::ptrdiff_t>(end));
            auto translating = translateChunk(std::move(chunk), start, prepared, token);
            const auto translated = co_await translating;
            // The token may be cancelled while the chunk is in the engine; its result is then
            // dropped and not reported.
            token.throwIfCancelled();
            std::map<int, std::string> progress;
            // Both bounds matter: surplus strings from the engine are ignored, and missing ones
            // stay empty in the result. Progress is keyed by position in the whole input, so the
            // third string of a chunk starting at 8 is reported under 10.
            for (std::size_t i = 0; i < translated.size() && start + i < texts.size(); ++i) {
                result[start + i] = translated[i];
                progress[static_cast<int>(start + i)] = translated[i];
            }
            if (onProgress) onProgress(progress);
            ++sent;
            start += size;
        }
        const double elapsed = millisecondsSince(started);
        char line[160];
        // Milliseconds become seconds for the rate: 300 words in 1500 ms print as 200 words/sec.
        // An elapsed time of zero prints 0.
        std::snprintf(line, sizeof line, "🌐 Bergamot: translated %zu string(s) in %.0fms (%.0f words/sec)", texts.size(),
                      elapsed, elapsed > 0 ? static_cast<double>(words) / (elapsed / 1000) : 0.0);
        platform::logLine(line);
    } catch (...) {
        failure = std::current_exception();
    }
    finishCall();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

// The flag and token are reset before the waiters run, since each checks the flag when it goes on.
// The timer is armed first too, so a waiter that starts a translation cancels it.
void BergamotTranslationService::finishCall() {
    isTranslating_ = false;
    runningToken_ = {};
    armIdleTeardown();
    // The list is emptied before any callback runs, so a call that starts waiting meanwhile lands
    // in the fresh list and isn't woken by this loop.
    auto waiting = std::move(waitingForEnd_);
    waitingForEnd_.clear();
    for (auto& done : waiting) done(true);
}

// Creates and prepares an engine only if none exists, but loads the models every time, as an
// engine kept from an earlier call may hold another pair. If loading fails the engine stays in
// place, and the callers drop it before they try again.
platform::Task<bool> BergamotTranslationService::buildAndLoad(const Prepared& prepared) {
    if (!engine_) {
        engine_ = makeEngine_(store_.modelsDirectory());
        if (!engine_) throw BergamotError(BergamotError::Kind::engine, "[" + prepared.pairToken() + "] no engine");
        std::exception_ptr failed;
        try {
            auto preparing = engine_->prepare();
            (void)co_await preparing;
        } catch (...) {
            failed = std::current_exception();
        }
        if (failed) {
            // An engine that failed to prepare must not stay, or the next attempt would skip
            // preparation and load into it.
            dropEngine();
            std::rethrow_exception(failed);
        }
        // The engine may have been dropped while preparation was suspended.
        if (!engine_) co_return false;
    }
    auto loading = engine_->loadModels(prepared.loads);
    co_return co_await loading;
}

platform::Task<bool> BergamotTranslationService::ensureEngineLoaded(const Prepared& prepared) {
    // Two attempts: a failed first one recreates the engine before the second.
    for (bool retried = false;; retried = true) {
        std::exception_ptr failed;
        try {
            auto loading = buildAndLoad(prepared);
            co_return co_await loading;
        } catch (...) {
            failed = std::current_exception();
        }
        if (retried) {
            // For a pivot both pairs are invalidated, since the error doesn't tell which one's
            // files are at fault.
            invalidateAll(prepared);
            throw BergamotError(BergamotError::Kind::engine,
                                "[" + prepared.pairToken() + "] " + platform::errorDescription(failed));
        }
        if (isTranslationCancelled(failed)) std::rethrow_exception(failed);
        platform::logLine("🌐 Bergamot: host load failed (" + platform::errorDescription(failed) +
                          ") — recreating once");
        dropEngine();
    }
}

platform::Task<std::vector<std::string>> BergamotTranslationService::translateChunk(std::vector<std::string> chunk,
                                                                                    std::size_t start,
                                                                                    const Prepared& prepared,
                                                                                    platform::CancellationToken token) {
    // Two attempts: a failed first one recreates the engine before the second.
    for (bool retried = false;; retried = true) {
        if (!engine_) throw BergamotError(BergamotError::Kind::engine, "[" + prepared.pairToken() + "] host missing");
        std::exception_ptr failed;
        try {
            // The chunk is passed without moving it, because a second attempt needs the same
            // strings.
            auto translating = engine_->translate(chunk, token);
            co_return co_await translating;
        } catch (...) {
            // Only stored here: C++ allows no co_await inside a catch handler, and the recovery
            // below has to await the rebuilt engine.
            failed = std::current_exception();
        }
        // Comes before the retry, so a cancelled call neither rebuilds the engine nor has its
        // error wrapped as an engine failure.
        if (isTranslationCancelled(failed)) std::rethrow_exception(failed);
        // A second failed translation leaves the models valid, as they did load; only a failed
        // rebuild below invalidates them.
        if (retried)
            throw BergamotError(BergamotError::Kind::engine,
                                "[" + prepared.pairToken() + "] " + platform::errorDescription(failed));
        platform::logLine("🌐 Bergamot: chunk at " + std::to_string(start) + " (" + std::to_string(chunk.size()) + " strings, " +
                          prepared.pairToken() + ") failed (" + platform::errorDescription(failed) + ") — recreating engine and retrying once");
        dropEngine();
        std::exception_ptr rebuilding;
        try {
            // Calls buildAndLoad directly, not ensureEngineLoaded, so a retry makes one attempt at
            // rebuilding and not two.
            auto loading = buildAndLoad(prepared);
            (void)co_await loading;
        } catch (...) {
            rebuilding = std::current_exception();
        }
        if (rebuilding) {
            invalidateAll(prepared);
            throw BergamotError(BergamotError::Kind::engine, "[" + prepared.pairToken() + "] " + platform::errorDescription(rebuilding));
        }
    }
}

void BergamotTranslationService::invalidateAll(const Prepared& prepared) {
    for (const auto& pair : prepared.plan.pairs) store_.invalidate(pair);
}

void BergamotTranslationService::dropEngine() {
    if (!engine_) return;
    // The member is emptied before teardown runs, so code reached from teardown already finds no
    // engine.
    auto engine = std::move(engine_);
    engine->teardown();
}

void BergamotTranslationService::armIdleTeardown() {
    if (idleTimer_) idleTimer_->cancel();
    // Each countdown has its own source, so cancelling an older one can't stop the new one.
    idleTimer_ = std::make_unique<platform::CancellationSource>();
    platform::spawn([this, alive = alive_.token(), token = idleTimer_->token()]() -> platform::Task<void> {
        auto sleeping = platform::sleepFor(kIdleSeconds, token);
        co_await sleeping;
        // The alive token must come first: once it has expired, the members may no longer be read.
        // The other two tests cover a countdown that was replaced and a translation that began
        // during the sleep.
        if (alive.expired() || token.isCancelled() || isTranslating_) co_return;
        if (engine_) {
            platform::logLine("🌐 Bergamot: idle — tearing down translator host");
            dropEngine();
        }
    });
}

}  // namespace ombrel::translation
