#include "Services/Translation/BergamotTranslationService.h"
#include "Services/Translation/ModelStore.h"

#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/Date.h"
#include "Platform/HttpClient.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::translation;
namespace fs = std::filesystem;

namespace {

// An engine that upper-cases, records each batch, and can fail or hold batches.
struct StandInEngine final : TranslatorEngine {
    // Held by shared pointer outside the engine, so the counts add up across engines when the
    // service throws one away and makes another.
    struct Log {
        std::vector<std::size_t> batches;
        int prepares = 0, loads = 0, teardowns = 0;
        // How many of the coming translate calls throw. One is absorbed by the retry; two use up
        // both the first try and the retry.
        int failuresLeft = 0;
        int loadFailuresLeft = 0;
        bool hold = false;
        // Empty until a held batch is waiting, so a test can also use it as the sign that the
        // engine has been reached.
        std::function<void()> release;
    };
    explicit StandInEngine(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    platform::Task<bool> prepare() override {
        ++log_->prepares;
        co_return true;
    }
    platform::Task<bool> loadModels(std::vector<ModelLoad>) override {
        ++log_->loads;
        if (log_->loadFailuresLeft > 0) {
            --log_->loadFailuresLeft;
            throw TranslatorError(TranslatorError::Kind::engine, "stand-in load failure");
        }
        co_return true;
    }
    platform::Task<std::vector<std::string>> translate(std::vector<std::string> texts, platform::CancellationToken token) override {
        // Recorded before the failure check, so a failed attempt counts as a batch too. The retry
        // test relies on this to count attempts.
        log_->batches.push_back(texts.size());
        if (log_->failuresLeft > 0) {
            --log_->failuresLeft;
            throw TranslatorError(TranslatorError::Kind::engine, "stand-in failure");
        }
        if (log_->hold) {
            // Release and cancellation end the same wait with different values: true lets the
            // batch go on to be upper-cased, false turns into a cancelled error below.
            auto held = platform::awaitCallback<bool>([this, token](std::function<void(bool)> done) {
                log_->release = [done] { done(true); };
                token.onCancel([done] { done(false); });
            });
            const bool released = co_await held;
            if (!released) throw TranslatorError(TranslatorError::Kind::cancelled, "cancelled");
        }
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes outside ASCII can be where char is signed.
        for (auto& t : texts)
            for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        co_return texts;
    }
    void teardown() override { ++log_->teardowns; }
    std::shared_ptr<Log> log_;
};

struct BergamotServiceTest : test::MainSchedulerTest {
    test::TempDir dir;
    platform::HttpClient client{"OmbrelTests/1"};
    std::unique_ptr<ModelStore> store;
    std::shared_ptr<StandInEngine::Log> log = std::make_shared<StandInEngine::Log>();
    std::unique_ptr<BergamotTranslationService> service;

    void SetUp() override {
        MainSchedulerTest::SetUp();
        // A fresh records list on disk and the pair's files installed: nothing is fetched.
        const fs::path base = dir / "Translations";
        nlohmann::json rows = nlohmann::json::array();
        // Each file's content is its own name, so the digest and size in its record can be worked
        // out from the name: "m.bin" is 5 bytes long. The files on disk therefore match their
        // records and count as installed.
        for (const auto& [name, type] : {std::pair{"m.bin", "model"}, {"l.bin", "lex"}, {"v.spm", "vocab"}}) {
            platform::writeFileAtomically(base / "models" / "deen" / name, name);
            rows.push_back({{"name", name}, {"fileType", type}, {"fromLang", "de"}, {"toLang", "en"}, {"version", "1"},
                            {"attachment", {{"location", name}, {"hash", crypto::sha256Hex(name)}, {"size", std::string(name).size()}}}});
        }
        platform::writeFileAtomically(base / "registry.json", nlohmann::json{{"data", rows}}.dump());
        // The fetch time is now, in seconds from the reference date, which makes the list fresh
        // and keeps the store from asking for a new one.
        platform::writeFileAtomically(base / "registry-meta.json",
                                      nlohmann::json{{"fetchedAt", Date::now().referenceSeconds()}}.dump());
        ModelStore::Options options;
        options.baseDirectory = base;
        // Port 1 on the loopback address stands where the model service would be, so a stray
        // request fails here and does not reach a real service.
        options.endpoints = {*Url::parse("https://127.0.0.1:1/records"), *Url::parse("https://127.0.0.1:1/v1/")};
        options.client = &client;
        store = std::make_unique<ModelStore>(std::move(options));
        // The factory reads the log member when an engine is made, so later engines get the same
        // log as the first.
        service = std::make_unique<BergamotTranslationService>(
            *store, [this](const fs::path&) { return std::make_unique<StandInEngine>(log); });
    }
    void TearDown() override {
        // The service was built on a reference to the store, so it has to go first.
        service.reset();
        store.reset();
        MainSchedulerTest::TearDown();
    }
    std::vector<std::string> texts(std::size_t count) { return std::vector<std::string>(count, "wort"); }
};

}  // namespace

TEST_F(BergamotServiceTest, SendsChunksOf40Then40Then120AndReportsEach) {
    test::LogCapture quiet;
    struct Case {
        // The third chunk is larger than the first two, and what is left follows as its own chunk:
        // 201 texts go out as 40, 40, 120 and 1. The counts sit on both sides of each border.
        std::size_t count;
        std::vector<std::size_t> batches;
    } cases[] = {{40, {40}}, {41, {40, 1}}, {80, {40, 40}}, {81, {40, 40, 1}}, {200, {40, 40, 120}}, {201, {40, 40, 120, 1}}};
    for (const auto& c : cases) {
        log->batches.clear();
        std::vector<int> reported;
        // The callback runs once per chunk. The first key of each chunk is collected, but the test
        // compares just the number of reports with the number of batches.
        auto outcome = test::awaitTask(scheduler, service->translate(texts(c.count), "de", "en", [&](const auto& chunk) {
            reported.push_back(chunk.begin()->first);
        }));
        ASSERT_TRUE(outcome.value) << outcome.errorText();
        EXPECT_EQ(log->batches, c.batches) << c.count;
        EXPECT_EQ(outcome.value->size(), c.count);
        EXPECT_EQ(outcome.value->back(), "WORT");
        EXPECT_EQ(reported.size(), c.batches.size());
    }
    EXPECT_EQ(log->prepares, 1) << "the engine is kept between calls";
}

TEST_F(BergamotServiceTest, RetriesAFailedChunkOnceWithAFreshEngine) {
    test::LogCapture log_;
    // One failure: the first engine is torn down and a second is prepared for the retry, hence one
    // teardown and two prepares, while the caller sees a normal result.
    log->failuresLeft = 1;
    auto outcome = test::awaitTask(scheduler, service->translate(texts(3), "de", "en", {}));
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    EXPECT_EQ(log->teardowns, 1);
    EXPECT_EQ(log->prepares, 2);
    // Two failures outlast the retry, so the error reaches the caller. The service must also be
    // idle afterwards, or the calls below would be refused as busy.
    log->failuresLeft = 2;
    const std::size_t attemptsBefore = log->batches.size();
    auto failed = test::awaitTask(scheduler, service->translate(texts(3), "de", "en", {}));
    EXPECT_TRUE(failed.threw<BergamotError>());
    EXPECT_EQ(log->batches.size(), attemptsBefore + 2) << "tried once more, and only once";
    EXPECT_FALSE(service->isTranslating());
    auto unsupported = test::awaitTask(scheduler, service->translate(texts(1), "fr", "en", {}));
    EXPECT_TRUE(unsupported.threw<BergamotError>());
    // French to English has no model and throws for one text, yet an empty list succeeds: with
    // nothing to translate, the pair does not matter.
    auto empty = test::awaitTask(scheduler, service->translate({}, "fr", "en", {}));
    ASSERT_TRUE(empty.value);
    EXPECT_TRUE(empty.value->empty());
}

TEST_F(BergamotServiceTest, AFailedEngineLoadIsTriedOnceMoreWithAFreshEngine) {
    test::LogCapture quiet;
    // A load that fails once costs one teardown and a second load. When the second load fails too,
    // the call ends with an error after two loads, and no batch has reached an engine.
    struct Case {
        int loadFailures;
        bool translated;
        int loads;
        int teardowns;
    } cases[] = {{0, true, 1, 0}, {1, true, 2, 1}, {2, false, 2, 1}};
    for (const auto& c : cases) {
        service.reset();  // the last case's engine goes with it
        *log = StandInEngine::Log{};
        log->loadFailuresLeft = c.loadFailures;
        service = std::make_unique<BergamotTranslationService>(
            *store, [this](const fs::path&) { return std::make_unique<StandInEngine>(log); });
        auto outcome = test::awaitTask(scheduler, service->translate(texts(2), "de", "en", {}));
        EXPECT_EQ(outcome.value.has_value(), c.translated) << c.loadFailures;
        EXPECT_EQ(outcome.threw<BergamotError>(), !c.translated) << c.loadFailures;
        EXPECT_EQ(log->loads, c.loads) << c.loadFailures;
        EXPECT_EQ(log->teardowns, c.teardowns) << c.loadFailures;
        EXPECT_EQ(log->batches.size(), c.translated ? 1u : 0u) << c.loadFailures;
        EXPECT_FALSE(service->isTranslating());
    }
}

TEST_F(BergamotServiceTest, ARunningCallIsBusyUnlessItsCallerGaveUp) {
    test::LogCapture quiet;
    log->hold = true;
    platform::CancellationSource leaving;
    auto first = std::make_shared<test::TaskOutcome<std::vector<std::string>>>();
    bool firstDone = false;
    // Spawned, not awaited, because this call stays held in the engine until the test lets it go.
    // The error is caught into the outcome so that it can be checked at the end.
    platform::spawn([&]() -> platform::Task<void> {
        try {
            auto running = service->translate(texts(2), "de", "en", {}, leaving.token());
            first->value = co_await running;
        } catch (...) {
            first->error = std::current_exception();
        }
        firstDone = true;
    });
    // Once release is set, the first call is waiting inside the engine, so the next call is sure
    // to overlap it.
    test::runMainUntil(scheduler, [&] { return static_cast<bool>(log->release); });
    auto refused = test::awaitTask(scheduler, service->translate(texts(1), "de", "en", {}));
    EXPECT_TRUE(refused.threw<BergamotError>()) << "busy while the first still counts";

    // The page is left: the held call ends and the next one is served.
    log->hold = false;
    // Cancelling ends the held wait with false, and the engine throws. The hold is lifted
    // beforehand because the next call's batch would otherwise wait with nothing to release it.
    leaving.cancel();
    auto next = test::awaitTask(scheduler, service->translate(texts(1), "de", "en", {}));
    ASSERT_TRUE(next.value) << next.errorText();
    EXPECT_EQ(next.value->front(), "WORT");
    // The spawned task writes to locals of this test by reference, so it has to finish before the
    // test returns.
    test::runMainUntil(scheduler, [&] { return firstDone; });
    EXPECT_TRUE(first->error) << "the given-up call ends with its cancellation";
}

// Whether a pair can be translated tells a list without the pair's model from a model
// service that does not answer (nothing listens on its port).
TEST_F(BergamotServiceTest, APairWithoutAModelIsToldApartFromAServiceThatDoesNotAnswer) {
    EXPECT_EQ(test::awaitTask(scheduler, service->canTranslate("de", "en")).value, PairSupport::supported);
    EXPECT_EQ(test::awaitTask(scheduler, service->canTranslate("fr", "en")).value, PairSupport::noModel);

    // An empty folder leaves no older list to fall back on. With one on disk, the store could
    // answer from it and the silent service would go unnoticed.
    test::TempDir offline;
    const std::string silent = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());
    ModelStore::Options options;
    options.baseDirectory = offline / "Translations";
    options.endpoints = {*Url::parse(silent + "/records"), *Url::parse(silent + "/v1/")};
    options.client = &client;
    // The address is plain HTTP on the loopback, which needs this permission to be tried at all;
    // the failure must come from the closed port.
    options.addressRule.allowLoopbackHttpForTesting = true;
    ModelStore unreachableStore(std::move(options));
    BergamotTranslationService unreachable(unreachableStore, [this](const fs::path&) {
        return std::make_unique<StandInEngine>(log);
    });
    EXPECT_EQ(test::awaitTask(scheduler, unreachable.canTranslate("de", "en")).value, PairSupport::unreachable);
    (void)test::awaitTask(scheduler, unreachableStore.settleForTesting());
}
