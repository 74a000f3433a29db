/*
 * Runs the model store against a small HTTP server on the loopback address and checks what it
 * downloads, keeps, refuses and deletes. registry() takes the records from a fresh disk copy or
 * from the service, and ensureInstalled() then brings the listed files from the attachments base
 * into the pair's folder. The server answers from fixture fields that a test can change between
 * calls, and it counts requests, which is how a cached answer is told from a fetched one. Most
 * stores here read the fixture's clock, so the age of a cached list is exact. Tests let a store
 * settle before they look at work it does in the background.
 */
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

#include <atomic>
#include <filesystem>
#include <mutex>

using namespace ombrel;
using namespace ombrel::translation;
namespace fs = std::filesystem;

namespace {

// A model service on 127.0.0.1: the records, the service root naming the attachments
// base, and the files below it; every address it is asked is kept.
struct ModelStoreTest : test::MainSchedulerTest {
    test::TempDir folder;
    platform::HttpClient client{"OmbrelTests/1"};
    // The server's handler holds this while it answers. A test that reads the list of asked
    // addresses takes it too, since the handler appends to that list.
    std::mutex mutex;
    // Keyed by bare file name; the "main/" of a record's location is cut off when a request is
    // looked up. The sizes are 22, 5 and 9 bytes, which the progress test adds up.
    std::map<std::string, std::string> files = {{"model.deen.bin", "MODEL-BYTES-0123456789"},
                                                {"vocab.deen.spm", "VOCAB"},
                                                {"lex.deen.bin", "LEX-BYTES"}};
    std::string recordsBody;
    std::string attachmentsBase;  // empty: the server's own "/attachments/"
    // Atomic because tests read and reset the counts without taking the mutex.
    std::atomic<int> recordRequests{0}, fileRequests{0};
    std::vector<std::string> asked;
    std::unique_ptr<test::LocalHttpServer> server;
    // Stands still unless a test moves it. writeCache() subtracts the reference offset from it,
    // because the stored fetch time counts from the reference date.
    double clock = 1'800'000'000;

    void SetUp() override {
        MainSchedulerTest::SetUp();
        server = std::make_unique<test::LocalHttpServer>([this](const test::LocalHttpServer::Request& request) {
            std::lock_guard lock(mutex);
            test::LocalHttpServer::Response response;
            response.headers = {{"Content-Type", "application/json"}};
            const std::string& target = request.target;
            asked.push_back(target);
            if (target == "/records") {
                ++recordRequests;
                response.body = recordsBody;
            } else if (target == "/v1/") {
                // The default base is worked out per request, because it contains the server's own
                // address, which is known once the server exists.
                response.body = nlohmann::json{
                    {"capabilities",
                     {{"attachments",
                       {{"base_url", attachmentsBase.empty() ? server->url("/attachments/") : attachmentsBase}}}}}}
                                    .dump();
            } else if (target.rfind("/attachments/", 0) == 0) {
                ++fileRequests;
                // Keeps what follows the last slash: "/attachments/main/lex.deen.bin" looks up
                // "lex.deen.bin". A name that is not in the map gets a 404.
                const auto name = target.substr(target.find_last_of('/') + 1);
                if (auto it = files.find(name); it != files.end())
                    response.body = it->second;
                else
                    response.status = 404;
            } else {
                response.status = 404;
            }
            return response;
        });
        recordsBody = recordsFor({"model.deen.bin", "vocab.deen.spm", "lex.deen.bin"});
    }

    // Makes a record that agrees with the bytes served, so a test can falsify one field at a time.
    // Looking up an unknown name would add an empty file to the map, so callers pass a known name
    // and rename the record afterwards.
    ModelFile fileRecord(const std::string& name, std::optional<std::string> hash = std::nullopt) {
        const auto& bytes = files[name];
        const auto kind = name.find("vocab") != std::string::npos ? "vocab" : name.find("lex") != std::string::npos ? "lex" : "model";
        (void)kind;
        return {name, "main/" + name, hash.value_or(crypto::sha256Hex(bytes)), static_cast<std::int64_t>(bytes.size()),
                FileKind::model};
    }

    // Digests and sizes come from the bytes the server will send, so the list and the downloads
    // agree. The type is read from the name: "vocab" or "lex" if it contains one of these, else
    // "model".
    std::string recordsFor(const std::vector<std::string>& names) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& name : names) {
            const std::string type = name.find("vocab") != std::string::npos ? "vocab"
                                     : name.find("lex") != std::string::npos ? "lex"
                                                                              : "model";
            rows.push_back({{"name", name},
                            {"fileType", type},
                            {"fromLang", "de"},
                            {"toLang", "en"},
                            {"version", "1.0"},
                            {"attachment",
                             {{"location", "main/" + name},
                              {"hash", crypto::sha256Hex(files[name])},
                              {"size", files[name].size()}}}});
        }
        return nlohmann::json{{"data", rows}}.dump();
    }

    // Reads the server's address, so it can be called once SetUp has started the server.
    TranslationEndpoints endpoints() const {
        return {*Url::parse(server->url("/records")), *Url::parse(server->url("/v1/"))};
    }

    std::unique_ptr<ModelStore> makeStore() {
        ModelStore::Options options;
        options.baseDirectory = folder / "Translations";
        options.endpoints = endpoints();
        options.client = &client;
        // The test server speaks plain HTTP, which the store accepts for loopback addresses with
        // this switch on. Other hosts still need HTTPS, as the last test shows.
        options.addressRule.allowLoopbackHttpForTesting = true;
        // Read at each call and not copied, so a change to the clock reaches a store that already
        // exists.
        options.now = [this] { return clock; };
        return std::make_unique<ModelStore>(std::move(options));
    }

    // A pair's folder is its two codes run together, "de" and "en" giving "deen". This is why an
    // unsafe code is as harmful as an unsafe file name.
    fs::path pairFolder() { return folder / "Translations" / "models" / "deen"; }

    // Writes both files a cached list consists of: the records and the facts about their fetch. A
    // negative age puts the fetch in the future. The attachments base is stored too, pointing at
    // the test server.
    void writeCache(double ageSeconds, const std::string& records) {
        fs::create_directories(folder / "Translations");
        platform::writeFileAtomically(folder / "Translations" / "registry.json", records);
        platform::writeFileAtomically(folder / "Translations" / "registry-meta.json",
                                      nlohmann::json{{"fetchedAt", clock - Date::kReferenceOffset - ageSeconds},
                                                     {"attachmentsBase", server->url("/attachments/")}}
                                          .dump());
    }
};

}  // namespace

TEST_F(ModelStoreTest, InstallsAPairsFilesCheckedAndReportsItsBytes) {
    test::LogCapture log;
    auto store = makeStore();
    auto registry = test::awaitTask(scheduler, store->registry());
    // An assertion, since the steps below read the value and would be meaningless without it.
    ASSERT_TRUE(registry.value) << registry.errorText();
    const auto listed = registry.value->files("de", "en");
    ASSERT_TRUE(listed);
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    auto installed = test::awaitTask(scheduler, store->ensureInstalled({"de", "en"}, *listed, [&](auto done, auto total) {
        progress.emplace_back(done, total);
    }));
    ASSERT_TRUE(installed.value) << installed.errorText();
    EXPECT_EQ(*installed.value, pairFolder());
    for (const auto& [name, bytes] : files) EXPECT_EQ(platform::readFile(pairFolder() / name), bytes) << name;
    ASSERT_FALSE(progress.empty());
    // The sizes of the model, the vocabulary and the shortlist, 36 bytes in all. The total is the
    // sum over the pair and stays the same in each report, while the done count reaches it at the
    // end.
    const std::int64_t total = 22 + 5 + 9;
    EXPECT_EQ(progress.back(), std::make_pair(total, total));
    for (const auto& p : progress) EXPECT_EQ(p.second, total);
    EXPECT_TRUE(fs::exists(folder / "Translations" / "registry.json"));

    // Installed files are known by their size: nothing is fetched again.
    const int fetched = fileRequests;
    progress.clear();
    auto again = test::awaitTask(scheduler, store->ensureInstalled({"de", "en"}, *listed, [&](auto d, auto t) {
        progress.emplace_back(d, t);
    }));
    ASSERT_TRUE(again.value);
    EXPECT_EQ(fileRequests, fetched);
    // With nothing to download there is no progress to report, so a caller must not wait for a
    // final report before it goes on.
    EXPECT_TRUE(progress.empty());

    // Invalidate removes the pair; the next use downloads it again.
    store->invalidate({"de", "en"});
    (void)test::awaitTask(scheduler, store->settleForTesting());
    // invalidate() gives nothing to wait for, so the folder is looked at after the store has
    // settled.
    EXPECT_FALSE(fs::exists(pairFolder()));
}

// Whoever answers the records chooses the files the engine runs (their sizes and
// digests come with them): the store asks the model service and nothing else.
TEST_F(ModelStoreTest, OnlyTheModelServiceIsAskedForTheModelsAndTheirDigests) {
    auto store = makeStore();
    auto registry = test::awaitTask(scheduler, store->registry());
    ASSERT_TRUE(registry.value) << registry.errorText();
    const auto listed = registry.value->files("de", "en");
    ASSERT_TRUE(listed);
    ASSERT_TRUE(test::awaitTask(scheduler, store->ensureInstalled({"de", "en"}, *listed)).value);
    // The handler writes this list under the same mutex, so it is held while the list is read.
    std::lock_guard lock(mutex);
    // Stops the test here if the list is short, as the next lines index its first two entries.
    ASSERT_GE(asked.size(), 2u);
    // The order is fixed: first the records, then the service root, which names the attachments
    // base, then the files below that base. From the third entry on, each address must be a file
    // location from the records.
    EXPECT_EQ(asked[0], "/records") << "the records are the first and only list asked for";
    EXPECT_EQ(asked[1], "/v1/");
    for (std::size_t i = 2; i < asked.size(); ++i)
        EXPECT_EQ(asked[i].rfind("/attachments/main/", 0), 0u) << asked[i] << ": a file the records named";
    EXPECT_FALSE(fs::exists(folder / "Translations" / "endpoints.json"));
    EXPECT_EQ(ModelStore::Options{}.endpoints, TranslationEndpoints::defaults());
}

TEST_F(ModelStoreTest, ChecksSizesAndDigests) {
    auto store = makeStore();
    ASSERT_TRUE(test::awaitTask(scheduler, store->registry()).value);
    // Each record has one thing wrong, so the failure points at its own check. The false digest
    // keeps the true size of 5 bytes and so gets as far as the hash comparison, while a wrong size
    // is reported as a failed download and not as a mismatch.
    struct Case {
        const char* name;
        ModelFile file;
        ModelStoreError::Kind kind;
        const char* text;
    } cases[] = {
        {"a digest that differs", fileRecord("vocab.deen.spm", std::string(64, 'F')), ModelStoreError::Kind::hashMismatch,
         "vocab.deen.spm: got "},
        {"a body longer than the record", [&] {
             // The body has 22 bytes against a record of 4, so it is refused for being larger than
             // announced.
             auto f = fileRecord("model.deen.bin");
             f.size = 4;
             return f;
         }(),
         ModelStoreError::Kind::downloadFailed, "model.deen.bin: larger than its record says"},
        {"a body shorter than the record", [&] {
             // The body ends after 9 bytes of an expected 100; both numbers appear in the message.
             auto f = fileRecord("lex.deen.bin");
             f.size = 100;
             return f;
         }(),
         ModelStoreError::Kind::downloadFailed, "lex.deen.bin: 9 bytes, expected 100"},
        {"a file the service lacks", [&] {
             // The name is changed along with the location, because the message and the check for
             // a leftover file both go by the name.
             auto f = fileRecord("lex.deen.bin");
             f.name = "gone.bin", f.location = "main/gone.bin";
             return f;
         }(),
         ModelStoreError::Kind::downloadFailed, "gone.bin: HTTP 404"},
    };
    for (const auto& c : cases) {
        auto outcome = test::awaitTask(scheduler, store->ensureInstalled({"de", "en"}, {c.file}));
        ASSERT_TRUE(outcome.threw<ModelStoreError>()) << c.name;
        // The outcome holds the error as an exception pointer, so it is thrown again to get at its
        // kind and text.
        try {
            std::rethrow_exception(outcome.error);
        } catch (const ModelStoreError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << c.name << ": " << error.what();
        }
        // A failed check must leave no file under the final name. A leftover with the right size
        // would be taken as installed by the next call.
        EXPECT_FALSE(fs::exists(pairFolder() / c.file.name)) << c.name << ": nothing unchecked is installed";
    }
    // A file of the wrong size on disk is replaced.
    fs::create_directories(pairFolder());
    // 19 bytes where the record says 5. Installed files are recognised by size, so this difference
    // is what triggers the new download.
    platform::writeFileAtomically(pairFolder() / "vocab.deen.spm", "truncated-and-wrong");
    auto mended = test::awaitTask(scheduler, store->ensureInstalled({"de", "en"}, {fileRecord("vocab.deen.spm")}));
    ASSERT_TRUE(mended.value) << mended.errorText();
    EXPECT_EQ(platform::readFile(pairFolder() / "vocab.deen.spm"), "VOCAB");
}

TEST_F(ModelStoreTest, RefusesNamesThatLeaveTheirFolder) {
    auto store = makeStore();
    ASSERT_TRUE(test::awaitTask(scheduler, store->registry()).value);
    // A bystander next to the pair folders; it must survive the refused installs and the deletions
    // below.
    fs::create_directories(folder / "Translations" / "models" / "keep");
    platform::writeFileAtomically(folder / "Translations" / "models" / "keep" / "file", "x");
    // The file name and both codes of a pair become parts of a path, so each is checked. The third
    // case needs no slash to go up, and the last hides its steps up behind a valid code.
    struct Case {
        const char* name;
        LangPair pair;
        std::string fileName;
    } cases[] = {
        {"a file name going up", {"de", "en"}, "../escape.bin"},
        {"a file name with a folder", {"de", "en"}, "sub/escape.bin"},
        {"a dot-dot file name", {"de", "en"}, ".."},
        {"a pair code going up", {"..", "en"}, "model.deen.bin"},
        {"a pair code with a slash", {"de/../..", "en"}, "model.deen.bin"},
    };
    const int fetchedBefore = fileRequests;
    for (const auto& c : cases) {
        auto file = fileRecord("model.deen.bin");
        // The location still points at a file the server has. A store that checked the name after
        // downloading would thus succeed in fetching it and show up in the request count.
        file.name = c.fileName;
        auto outcome = test::awaitTask(scheduler, store->ensureInstalled(c.pair, {file}));
        ASSERT_TRUE(outcome.threw<ModelStoreError>()) << c.name;
        try {
            std::rethrow_exception(outcome.error);
        } catch (const ModelStoreError& error) {
            EXPECT_EQ(error.kind(), ModelStoreError::Kind::unsafeName) << c.name;
        }
    }
    // The names are refused before any request, so a bad record costs no download and leaves no
    // partial file.
    EXPECT_EQ(fileRequests, fetchedBefore) << "nothing was downloaded";
    EXPECT_FALSE(fs::exists(folder / "Translations" / "models" / "escape.bin"));
    EXPECT_FALSE(fs::exists(folder / "Translations" / "escape.bin"));
    // Deletion takes the same care as installation. Joined plainly, the second pair below would
    // give models/de/../../models, which is the models folder itself with every installed pair in
    // it.
    store->invalidate({"..", "keep"});
    store->invalidate({"de/../../models", ""});
    (void)test::awaitTask(scheduler, store->settleForTesting());
    EXPECT_TRUE(fs::exists(folder / "Translations" / "models" / "keep" / "file")) << "nothing outside a pair is deleted";
    EXPECT_TRUE(fs::exists(folder / "Translations" / "models"));
}

TEST_F(ModelStoreTest, ABodyThatIsNoRecordsListNeverReplacesTheGoodOne) {
    const std::string good = recordsBody;
    // Ten seconds past the limit, so the disk copy is too old to be served directly but is still
    // there to fall back on.
    writeCache(ModelStore::kFreshSeconds + 10, good);  // stale: the service is asked
    // The server sends this with status 200 and a JSON content type, so the body itself is what
    // has to give it away.
    recordsBody = "<html><body>Sign in to the hotel Wi-Fi</body></html>";
    test::LogCapture log;
    auto store = makeStore();
    auto registry = test::awaitTask(scheduler, store->registry());
    ASSERT_TRUE(registry.value) << registry.errorText();
    // One request shows that the service was asked and its answer turned down, not that the old
    // list was served unasked.
    EXPECT_EQ(recordRequests, 1);
    EXPECT_EQ(registry.value->plan("de", "en").kind, TranslationPlan::Kind::direct) << "the good list is served";
    (void)test::awaitTask(scheduler, store->settleForTesting());
    // Compared byte for byte, after settling, so a late write of the bad body would be noticed.
    EXPECT_EQ(platform::readFile(folder / "Translations" / "registry.json"), good);
    EXPECT_TRUE(log.contains("serving stale registry"));
    // Not kept: the next call asks the service again, and takes a good answer.
    recordsBody = good;
    // The same store is asked again. Had it kept the stale list in memory as a good one, no second
    // request would be made and the count would stay at 1.
    auto next = test::awaitTask(scheduler, store->registry());
    ASSERT_TRUE(next.value);
    EXPECT_EQ(recordRequests, 2);
}

TEST_F(ModelStoreTest, WithoutAnyListTheRegistryIsUnavailable) {
    recordsBody = "<html>portal</html>";
    auto store = makeStore();
    auto registry = test::awaitTask(scheduler, store->registry());
    // With no disk copy and a useless answer the call throws. It does not return an empty
    // registry, which would look like a service that has no models.
    ASSERT_TRUE(registry.threw<ModelStoreError>());
    // The bad body must not be written either, or the next start would find it as a cached list.
    EXPECT_FALSE(fs::exists(folder / "Translations" / "registry.json"));
}

TEST_F(ModelStoreTest, TheDiskCopyServesForSevenDays) {
    struct Case {
        double age;
        int requests;
    } cases[] = {{ModelStore::kFreshSeconds - 1, 0}, {ModelStore::kFreshSeconds, 1}, {-3600, 0}};
    for (const auto& c : cases) {
        recordRequests = 0;
        writeCache(c.age, recordsBody);
        // A new store for each case, so the answer comes from the files just written and not from
        // a list that an earlier store holds in memory.
        auto store = makeStore();
        auto registry = test::awaitTask(scheduler, store->registry());
        ASSERT_TRUE(registry.value);
        EXPECT_EQ(recordRequests, c.requests) << "age " << c.age;
        (void)test::awaitTask(scheduler, store->settleForTesting());
    }
}

TEST_F(ModelStoreTest, OverlappingCallsShareOneLoad) {
    auto store = makeStore();
    auto first = std::make_shared<test::TaskOutcome<BergamotModelRegistry>>();
    bool firstDone = false;
    // The first call is spawned so that the second can be made before the first is known to be
    // done.
    platform::spawn([&]() -> platform::Task<void> {
        auto loading = store->registry();
        first->value = co_await loading;
        firstDone = true;
    });
    auto second = test::awaitTask(scheduler, store->registry());
    // The spawned task writes to locals of this test, so the test waits for it before going on.
    test::runMainUntil(scheduler, [&] { return firstDone; });
    ASSERT_TRUE(second.value);
    // Two callers, one request: the second joins the load under way or takes its result.
    EXPECT_EQ(recordRequests, 1);
}

TEST_F(ModelStoreTest, TheAttachmentsBaseMustBeHttps) {
    // Neither base is on the loopback address, so the testing switch below does not help the plain
    // HTTP one, and FTP is refused for its scheme.
    for (const std::string base : {"http://models.example/attachments/", "ftp://models.example/"}) {
        attachmentsBase = base;
        // A new folder for each base, so a list or base stored in one round cannot answer for the
        // next.
        test::TempDir fresh;
        ModelStore::Options options;
        options.baseDirectory = fresh / "Translations";
        options.endpoints = endpoints();
        options.client = &client;
        options.addressRule.allowLoopbackHttpForTesting = true;
        ModelStore store(std::move(options));
        auto registry = test::awaitTask(scheduler, store.registry());
        // A bad base does not spoil the list: languages can still be planned, and the error comes
        // when files are wanted.
        ASSERT_TRUE(registry.value) << "the list itself is served";
        auto outcome = test::awaitTask(scheduler, store.ensureInstalled({"de", "en"}, {fileRecord("vocab.deen.spm")}));
        ASSERT_TRUE(outcome.threw<ModelStoreError>()) << base;
        try {
            std::rethrow_exception(outcome.error);
        } catch (const ModelStoreError& error) {
            EXPECT_EQ(error.kind(), ModelStoreError::Kind::attachmentsBaseUnavailable) << base;
        }
        // The base is refused before it is used, so no file is asked for, not even from the test
        // server as a fallback.
        EXPECT_EQ(fileRequests, 0);
        (void)test::awaitTask(scheduler, store.settleForTesting());
    }
}
