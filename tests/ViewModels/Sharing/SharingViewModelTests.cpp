// Sharing a topic: the share file written where the user chose, and the public link
// through the share service (a real HTTP server on 127.0.0.1).

#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Services/ThumbnailService.h"
#include "Models/OmbrelDocURL.h"
#include "Sharing/ShareBundleReader.h"
#include "Sharing/ShareUploader.h"
#include "Support/AwaitTask.h"
#include "Support/FakeShareService.h"
#include "Support/LocalHttpServer.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"
#include "ViewModels/Sharing/SharingViewModel.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sstream>

namespace ombrel::test {
namespace {

// Opened in binary because the result is fed to ShareBundleReader or compared byte for byte. A
// file that cannot be opened gives an empty string rather than an error, so a missing share shows
// up in the checks that follow.
std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A task without a value, as one `awaitTask` can run.
platform::Task<bool> finishing(platform::Task<void> task) {
    // The task is a by-value parameter, so it lives in this coroutine's frame until the awaited
    // work is over. The `true` handed back says only that the work ended; whether the share
    // succeeded is read from the model's `state`.
    co_await task;
    co_return true;
}

// The model reaches the topics, settings, HTTP client and local pages through pointers into this
// fixture, so a test can change them after the model is made and the next call sees the change.
// For the same reason a model must not outlive the fixture; the tests keep theirs in a local
// variable.
class SharingViewModelTest : public MainSchedulerTest {
protected:
    SharingViewModelTest() {
        // The topic belongs to map 1, which is why a test that shares map 1 finds it there beside
        // the topics it adds itself.
        Branch branch("Reading List", 1, 0, 0);
        branch.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://example.com/a"), "A page")}));
        branches.push_back(branch);
    }

    // A caller's environment keeps fields such as `revision`, `copySlicePages` and
    // `pollTimeoutSeconds`, while the branches, settings, client, version and poll interval are
    // overwritten here. `branches` must not be empty, since the model begins on its first topic.
    std::unique_ptr<SharingViewModel> makeViewModel(std::optional<std::string> serviceAddress,
                                                    SharingViewModel::Environment environment = {}) {
        // Stored before the model begins, because the choice it opens on depends on it: link with
        // a usable address, file without one. With no address given the key is left as it is, not
        // cleared.
        if (serviceAddress) defaults.set(SharingViewModel::kServiceAddressKey, *serviceAddress);
        // The address of the vector itself is handed out, not that of its elements, so it stays
        // good when a test adds topics or assigns a new list.
        environment.branches = [this] { return &branches; };
        // Without this, shares would draw on the program-wide thumbnail store and their contents
        // would depend on what it happens to hold. `withPictures` is read only here, so it must be
        // set before this call.
        if (!withPictures) {
            environment.imageLoader = {};
            environment.imageSizer = {};
        }
        environment.defaults = &defaults;
        environment.http = &http;
        environment.appVersion = "9.9";
        // No pause between two looks at the public link, so a test that polls does not wait on the
        // clock.
        environment.pollIntervalSeconds = 0;
        // Used only where the test brings no publisher of its own. The lambda is a coroutine and
        // its captured `this` sits in the closure, not in the coroutine frame, so the environment
        // holding the closure must outlive the tasks it starts.
        if (!environment.publishLocalPages)
            environment.publishLocalPages = [this](std::vector<Uuid>, bool publish)
                -> platform::Task<LocalPagePublisher::PublishedAddresses> {
                // Noted before any result is worked out, so the list shows how often the model
                // asked, in order, and whether each time it allowed uploading.
                publishAsks.push_back(publish);
                // Public copies are linked; with `publish`, what can be published is,
                // but for the last `leaveOut` of those.
                LocalPagePublisher::PublishedAddresses published;
                // Counted ahead so the second loop knows where to stop. With two publishable pages
                // and `leaveOut` 1, the first passes as 0 < 1 and gets /p/1, the second fails as 1
                // < 1 is false. `tried` moves only for pages that reach that last test. `leaveOut`
                // must not exceed the count, since the unsigned subtraction would wrap round.
                std::size_t publishable = 0;
                for (const auto& local : localPages) publishable += !local.publicURL && local.publishable;
                std::size_t tried = 0;
                for (const auto& local : localPages) {
                    const auto key = LocalPagePublisher::documentText(local.document);
                    if (local.publicURL) published.emplace(key, *local.publicURL);
                    else if (publish && local.publishable && tried++ < publishable - leaveOut)
                        published.emplace(key, *Url::parse("https://pub.example/p/" + std::to_string(tried)));
                }
                co_return published;
            };
        if (!environment.describeLocalPages)
            environment.describeLocalPages =
                [this](std::vector<Uuid>) -> platform::Task<std::vector<LocalPagePublisher::DocumentState>> {
                co_return localPages;
            };
        auto model = std::make_unique<SharingViewModel>(std::move(environment));
        // Collects the copied texts in order, so a test can tell one copy from two and see that a
        // failed share copied nothing.
        model->copyToClipboard = [this](const std::string& text) { clipboard.push_back(text); };
        // Begins on a topic by default; a test that shares a map calls `begin` again with it.
        model->begin(branches.front());
        return model;
    }

    // Declared first because the settings file lies inside it: members are built in this order and
    // destroyed in reverse, so the folder is there for as long as the settings store is.
    TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    platform::HttpClient http{"OmbrelTests/1"};
    std::vector<Branch> branches;
    std::vector<std::string> clipboard;
    /// The local pages the shared topics hold, how many of those that can be published
    /// fail to, and each pre-publication asked for (whether it may upload).
    std::vector<LocalPagePublisher::DocumentState> localPages;
    std::size_t leaveOut = 0;
    std::vector<bool> publishAsks;
    /// Whether shares hold the pictures the program's thumbnail store has.
    bool withPictures = false;
};

TEST_F(SharingViewModelTest, SavesTheTopicAsAShareFileThatReadsBack) {
    auto model = makeViewModel(std::nullopt);
    // Without a share service the sheet opens on the file choice.
    EXPECT_EQ(model->mode.get(), SharingViewModel::Mode::file);
    model->includeImages = false;
    const auto file = dir / "reading-list.ombrelshare";
    // The temporary stream closes at the end of this statement, so the older text is on disk
    // before the save starts. Reading a proper bundle back then shows that it was replaced, not
    // appended to.
    std::ofstream(file) << "an older file";
    awaitTask(scheduler, finishing(model->saveAsFile(file)));
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    EXPECT_EQ(model->state.get().location, file.string());
    const auto bundle = sharing::ShareBundleReader::read(readWholeFile(file));
    ASSERT_TRUE(bundle.topicPayload);
    EXPECT_EQ(bundle.topicPayload->branch.name, "Reading List");
    EXPECT_EQ(bundle.topicPayload->pages.size(), 1u);
    EXPECT_EQ(bundle.manifest.creator.appVersion, "9.9");
    EXPECT_EQ(defaults.stringValue(SharingViewModel::kLastModeKey), "file");
    // Compared as JSON so that a stored `false` is told apart from a key that was never written.
    EXPECT_EQ(defaults.value(SharingViewModel::kFileIncludesImagesKey), nlohmann::json(false));
    EXPECT_EQ(SharingViewModel::proposedFileName(model->subject.get()), "reading-list.ombrelshare");

    // A folder that cannot be written shows why.
    awaitTask(scheduler, finishing(model->saveAsFile(dir / "missing" / "x.ombrelshare")));
    EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::error);
    EXPECT_FALSE(model->state.get().message.empty());
}

// The fixture's topic and the four added here make a map of five. The copy is spread over several
// turns of the scheduler, and the rising `revision` is how an edit between two of them is noticed.
TEST_F(SharingViewModelTest, AMapIsCopiedAFewPagesATurnAndAgainWhenAnEditArrivesBetweenTurns) {
    for (int i = 1; i <= 4; ++i) {
        Branch branch("Topic " + std::to_string(i), 1, 0, 0);
        const auto address = "https://example.com/" + std::to_string(i);
        branch.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse(address), "Page")}));
        branches.push_back(branch);
    }
    // The environment's callback refers to this variable, so it is declared ahead of the model and
    // outlives it.
    std::uint64_t revision = 7;
    SharingViewModel::Environment environment;
    environment.revision = [&revision] { return revision; };
    environment.copySlicePages = 2;  // one topic of one page a turn
    auto model = makeViewModel(std::nullopt, std::move(environment));
    Map map;
    map.id = 1;
    map.name = "Everything";
    model->begin(map);
    model->includeImages = false;
    const auto file = dir / "everything.ombrelshare";

    // Spawned rather than awaited, because the test must get control back halfway through. The
    // task runs at once up to the point where it first yields, so the state is already `working`
    // on the next line.
    platform::spawn(model->saveAsFile(file));
    // The copy hands the turn back after its first topic; the user then edits that topic.
    EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::working);
    // The edit and the new revision come in one posted step, so no turn of the copy can run
    // between them and see one without the other.
    scheduler.post([&] {
        branches.front().siteNodes.front().pages.push_back(Page(*Url::parse("https://example.com/edited"), "Edited"));
        ++revision;
    });
    // Driven by hand to count the steps run. The state is looked at again before waiting, since
    // once the share has ended nothing more need be posted and the wait would last until its
    // limit.
    std::size_t turns = 0;
    while (model->state.get().kind == SharingViewModel::ExportState::Kind::working) {
        turns += scheduler.runUntilIdle();
        if (model->state.get().kind == SharingViewModel::ExportState::Kind::working) scheduler.waitForPosted(30.0);
    }
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    // The first topic is copied inside `spawn` and not counted here. Four more topics at one a
    // turn and the posted edit make five; starting over only adds to that.
    EXPECT_GE(turns, 5u);

    const auto bundle = sharing::ShareBundleReader::read(readWholeFile(file));
    ASSERT_TRUE(bundle.mapPayload);
    ASSERT_EQ(bundle.mapPayload->branches.size(), 5u);
    // The ordered list tells the ways to go wrong apart: a stale copy would lack "Edited", and a
    // second copy added to the remains of the first would repeat titles.
    std::vector<std::string> titles;
    for (const auto& page : bundle.mapPayload->pages) titles.push_back(page.title);
    // The share holds the map as it was after the edit, the edited topic included.
    EXPECT_EQ(titles, (std::vector<std::string>{"A page", "Edited", "Page", "Page", "Page", "Page"}));
}

TEST_F(SharingViewModelTest, LinkShareUploadsPageAndBundleAndCopiesThePublicLink) {
    ShareService service;
    auto model = makeViewModel(service.server.url("/api/v1"));
    EXPECT_EQ(model->mode.get(), SharingViewModel::Mode::link);
    awaitTask(scheduler, finishing(model->shareViaLink()));
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    // The path must agree with the public link that ShareService gives out. The port is the
    // server's own, so the address is built from it and not written out.
    const auto link = service.server.url("/s/Ab3_x");
    ASSERT_TRUE(model->publicURL.get());
    EXPECT_EQ(model->publicURL.get()->absoluteString(), link);
    EXPECT_EQ(clipboard, std::vector<std::string>{link});

    const auto begins = service.requestsOf("POST");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].headers.at("content-type"), "application/json");
    const auto puts = service.requestsOf("PUT");
    ASSERT_EQ(puts.size(), 2u);
    // The page is picked by its target, so this check does not depend on which upload came first.
    // `rfind` from position 0 matches only at the start of the target.
    const auto& html = puts[0].target.rfind("/upload/html", 0) == 0 ? puts[0] : puts[1];
    // Comparing addresses works because `html` refers to an element of `puts` and is not a copy;
    // the other element must then be the bundle.
    const auto& zip = &html == &puts[0] ? puts[1] : puts[0];
    EXPECT_EQ(html.headers.at("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(html.body.find("Reading List"), std::string::npos);
    EXPECT_NE(html.body.find("https://example.com/a"), std::string::npos);
    EXPECT_EQ(zip.headers.at("content-type"), "application/zip");
    const auto begin = nlohmann::json::parse(begins[0].body);
    EXPECT_EQ(begin["kind"], "topic");
    // The size is announced before the bundle is sent, so it has to equal the byte count that is
    // later uploaded.
    EXPECT_EQ(begin["payloadSize"], zip.body.size());
    const auto bundle = sharing::ShareBundleReader::read(zip.body);
    EXPECT_FALSE(bundle.manifest.hasImages);
    EXPECT_EQ(defaults.stringValue(SharingViewModel::kLastModeKey), "link");
    // The choice about pictures is stored by file shares; a link share must not write it on the
    // user's behalf.
    EXPECT_FALSE(defaults.contains(SharingViewModel::kFileIncludesImagesKey));
}

TEST_F(SharingViewModelTest, ServiceFailuresReachTheUserAndKeepTheEarlierLink) {
    struct Case {
        const char* name;
        int beginStatus;
        std::string beginBody;
        int htmlStatus;
        std::string message;
        // The uploads that reached the server: none when the share ends at the first answer, one
        // when the page itself is refused.
        std::size_t puts;
    };
    // A 201 is refused just as a 500 is, although it is a success code. In "numeric id" the three
    // addresses are present and only the type of the id is wrong, so the answer is checked by type
    // and not just for missing fields.
    const std::vector<Case> cases = {
        {"begin refused", 201, "", 200, "Upload API rejected request (HTTP 201).", 0},
        {"begin server error", 500, "", 200, "Upload API rejected request (HTTP 500).", 0},
        {"no public address", 200, R"({"id":"a","uploadHtml":"http://127.0.0.1/h","uploadBundle":"http://127.0.0.1/b"})",
         200, "Unexpected response from upload API.", 0},
        {"numeric id", 200,
         R"({"id":5,"uploadHtml":"http://127.0.0.1/h","uploadBundle":"http://127.0.0.1/b","publicUrl":"http://127.0.0.1/s/5"})",
         200, "Unexpected response from upload API.", 0},
        {"not JSON", 200, "<html>", 200, "Unexpected response from upload API.", 0},
        {"page refused", 200, "", 403, "Upload to S3 failed (HTTP 403).", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so the uploads counted at the end belong to that case alone.
        ShareService service;
        service.beginStatus = c.beginStatus;
        service.beginBody = c.beginBody;
        service.htmlStatus = c.htmlStatus;
        auto model = makeViewModel(service.server.url("/api/v1"));
        const auto earlier = Url::parse("https://share.example/s/earlier");
        // Set after `makeViewModel`, which has already begun the subject, so what is tested is the
        // effect of the failed share and not of `begin`.
        model->publicURL = earlier;
        awaitTask(scheduler, finishing(model->shareViaLink()));
        EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::error);
        EXPECT_EQ(model->state.get().message, c.message);
        EXPECT_EQ(model->publicURL.get(), earlier);
        EXPECT_TRUE(clipboard.empty());
        EXPECT_EQ(service.requestsOf("PUT").size(), c.puts);  // a refused page sends no bundle
    }
}

TEST_F(SharingViewModelTest, WithoutAShareServiceTheLinkChoiceSaysSo) {
    for (const auto& address : std::vector<std::optional<std::string>>{std::nullopt, "", "ftp://x.example", "nonsense"}) {
        // The settings are shared by the rounds, and a round without an address writes nothing.
        // Removing the key keeps a round from seeing the address of the one before.
        defaults.remove(SharingViewModel::kServiceAddressKey);
        auto model = makeViewModel(address);
        EXPECT_FALSE(model->shareServiceAddress());
        // Chosen by hand, since without a usable address the model opens on the file choice.
        model->mode = SharingViewModel::Mode::link;
        awaitTask(scheduler, finishing(model->shareViaLink()));
        EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::error);
        EXPECT_EQ(model->state.get().message, SharingViewModel::kNoServiceText);
    }
}

TEST_F(SharingViewModelTest, TheSizeWithImagesIsThatOfThePicturesTheProgramHolds) {
    // Two pages have pictures on disk (a fresh service: none is in memory any more).
    const auto support = dir / "support";
    {
        ThumbnailService writer(support);
        writer.saveHeroImage(std::string(30000, 'a'), *Url::parse("https://a.example/1"));
        writer.saveHeroImage(std::string(50000, 'b'), *Url::parse("https://b.example/"));
        writer.saveHeroImage(std::string(70000, 'c'), *Url::parse("https://c.example/"));
        // Saving goes on in the background; only after this are the pictures sure to be on disk,
        // which is the one place the second service can find them.
        writer.waitForBackgroundWork();
    }
    ThumbnailService thumbnails(support);
    ThumbnailService::setSharedForTesting(&thumbnails);
    // The shared service is a program-wide pointer. This object is declared after `thumbnails` and
    // so is destroyed before it, which clears the pointer while the service still exists, also
    // when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { ThumbnailService::setSharedForTesting(nullptr); }
    } restore;

    // Map 1: "Pictures" (a page with its picture twice over, one without) and "More" (a
    // page with a picture, and a closed page whose picture stays out); map 2's page too.
    branches.clear();
    Branch pictures("Pictures", 1, 0, 0);
    // The first two addresses differ only in their fragment and share one picture, so its 30000
    // bytes count once. The third page is on the same website but has no picture, and adds
    // nothing.
    pictures.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://a.example/1"), "1"),
                                                            Page(*Url::parse("https://a.example/1#top"), "1 again"),
                                                            Page(*Url::parse("https://a.example/2"), "2")}));
    Branch more("More", 1, 1, 0);
    Page closed(*Url::parse("https://c.example/"), "Closed");
    // A set `deletedAt` is what makes a page closed; the page must be copied into the topic after
    // this, as it is below.
    closed.deletedAt = Date::now();
    more.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://b.example/"), "B"), closed}));
    Branch elsewhere("Elsewhere", 2, 0, 0);
    elsewhere.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://c.example/"), "C")}));
    branches = {pictures, more, elsewhere};
    Map map;
    map.id = 1;
    map.name = "Default Map";

    withPictures = true;
    auto model = makeViewModel(std::nullopt);
    struct Case {
        SharingViewModel::Subject subject;
        SharingViewModel::SizeEstimate expected;
    };
    // Each estimate is the size with pictures, then without. "Pictures" has three live pages: 3 ×
    // 400 = 1200 bytes of text, raised to 2000, plus 30000 once. The map adds 50000 from "More";
    // the 70000 of c.example stay out, as that page is closed in map 1 and live only in map 2.
    const Case cases[] = {
        {Branch("Empty", 1, 0, 0), {2000, 2000}},
        {pictures, {2000 + 30000, 2000}},
        {map, {2000 + 30000 + 50000, 2000}},  // 4 live pages: 1600 bytes of text, at least 2000
    };
    for (const auto& c : cases) {
        const auto estimated = awaitTask(scheduler, model->estimateSize(c.subject)).value.value();
        EXPECT_EQ(estimated, c.expected) << SharingViewModel::subjectName(c.subject) << ": " << estimated.withImages;
    }

    // The sheet's estimate is worked out for the subject on show; the file it writes
    // holds exactly those pictures.
    model->begin(map);
    awaitTask(scheduler, finishing(model->lookOver()));
    ASSERT_TRUE(model->estimate.get());
    EXPECT_EQ(*model->estimate.get(), (SharingViewModel::SizeEstimate{82000, 2000}));
    model->includeImages = true;
    const auto file = dir / "default-map.ombrelshare";
    awaitTask(scheduler, finishing(model->saveAsFile(file)));
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    const auto bundle = sharing::ShareBundleReader::read(readWholeFile(file));
    std::size_t pictureBytes = 0;
    for (const auto& [name, bytes] : bundle.images) pictureBytes += bytes.size();
    // 30000 + 50000: the 82000 estimated less the 2000 allowed for text.
    EXPECT_EQ(pictureBytes, 80000u);
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

TEST_F(SharingViewModelTest, AFileShareNeverPublishesAndALinkShareAsksOnceFirst) {
    // A summary and an agent page that can be published; a summary that failed (or is
    // still being made) and an agent page published before are not asked about.
    const auto local = [](OmbrelDocURL::Kind kind, std::string title, bool publishable,
                          std::optional<Url> publicURL = std::nullopt) {
        // The one flag fills both last fields, whether the page can be published and whether it
        // has been made, so here the two agree.
        return LocalPagePublisher::DocumentState{{kind, Uuid::random()}, std::move(title), publicURL, publishable,
                                                 publishable};
    };
    localPages = {local(OmbrelDocURL::Kind::topicSummary, "Summary: Reading List", true),
                  local(OmbrelDocURL::Kind::topicSummary, "Summary: Gliding", false),
                  local(OmbrelDocURL::Kind::agentPage, "Agent page", true),
                  local(OmbrelDocURL::Kind::agentPage, "Published before", false,
                        Url::parse("https://pub.example/old"))};
    ShareService service;
    auto model = makeViewModel(service.server.url("/api/v1"));
    awaitTask(scheduler, finishing(model->saveAsFile(dir / "x.ombrelshare")));
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    // A file share still asks once, without leave to upload, because copies that are already
    // public are to be linked in it.
    EXPECT_EQ(publishAsks, std::vector<bool>{false});
    EXPECT_TRUE(service.server.requests().empty());

    // The link share asks before anything leaves, and lists what it would publish.
    publishAsks.clear();
    model->begin(branches.front());
    awaitTask(scheduler, finishing(model->shareViaLink()));
    EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::confirm);
    // Two of the four count: those that can be published and have no public address yet.
    EXPECT_EQ(model->state.get().message, "Publish 2 local pages to include them?");
    EXPECT_EQ(model->localPagesToPublish.get(), (std::vector<std::string>{"Summary: Reading List", "Agent page"}));
    EXPECT_TRUE(publishAsks.empty());
    EXPECT_TRUE(service.server.requests().empty());

    // Shared without them: nothing is published, and the share goes out.
    awaitTask(scheduler, finishing(model->answerLocalPages(false)));
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    EXPECT_EQ(publishAsks, std::vector<bool>{false});
    EXPECT_EQ(model->state.get().message, "");

    // Asked once per share: the answer holds for a second try, a new share asks again.
    publishAsks.clear();
    // The earlier "no" still holds, so this goes straight through without a second question;
    // `begin` below is what makes the model forget it.
    awaitTask(scheduler, finishing(model->shareViaLink()));
    EXPECT_EQ(publishAsks, std::vector<bool>{false});
    model->begin(branches.front());
    // Of the two pages that can be published one now fails, which gives the "1 local page" in the
    // message at the end.
    leaveOut = 1;
    awaitTask(scheduler, finishing(model->shareViaLink()));
    EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::confirm);
    awaitTask(scheduler, finishing(model->answerLocalPages(true)));
    // The `false` is from the second try above; the `true` comes only after the user's yes. The
    // question itself added no entry.
    EXPECT_EQ(publishAsks, (std::vector<bool>{false, true}));
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success);
    // What could not be published is said, not hidden behind the success.
    EXPECT_EQ(model->state.get().message, "1 local page could not be published and was left out.");
}

TEST_F(SharingViewModelTest, ALinkTheServiceNeverConfirmedIsNotToldAsReady) {
    ShareService service;
    service.headStatus = 404;
    SharingViewModel::Environment environment;
    environment.pollTimeoutSeconds = 0;  // one look, no wait
    auto model = makeViewModel(service.server.url("/api/v1"), std::move(environment));
    awaitTask(scheduler, finishing(model->shareViaLink()));
    // The uploads went through, so this counts as a success; only the message says that the link
    // did not answer yet.
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    EXPECT_EQ(model->state.get().message, SharingViewModel::kNotReadyText);
    // The same model shares again, so this also shows that the earlier warning does not linger
    // once the link answers.
    service.headStatus = 200;
    awaitTask(scheduler, finishing(model->shareViaLink()));
    EXPECT_EQ(model->state.get().message, "");
}

TEST_F(SharingViewModelTest, AFailedWriteLeavesTheEarlierShareFileWhole) {
    auto model = makeViewModel(std::nullopt);
    // A folder of the share's own: the settings store writes its file beside the test's others.
    const auto folder = dir / "shares";
    std::filesystem::create_directories(folder);
    const auto file = folder / "reading-list.ombrelshare";
    const std::string earlier(64 * 1024, 'e');
    std::ofstream(file, std::ios::binary) << earlier;
    // A disk that takes no more than a few bytes a file: the writes past it fail.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, the write
    // fails with an error instead, and that is the failure under test.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit is carried over from `before`, so the process
    // may raise the soft one again without special rights.
    struct rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    awaitTask(scheduler, finishing(model->saveAsFile(file)));
    // The limit holds for the whole process, so it is lifted before the checks, whose own output
    // could otherwise be cut short.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::error);
    // Compared inside EXPECT_TRUE so that a failure does not print 64 KiB of text twice.
    EXPECT_TRUE(readWholeFile(file) == earlier) << "the earlier file was overwritten";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();  // no temporary file left
}

TEST(SharingViewModelSummary, APlaceholderNamedTopicIsSharedUnderItsWebsitesName) {
    Branch branch("Loading...", 1, 0, 0);
    branch.siteNodes.push_back(SiteNode(std::vector<Page>{
        Page(*Url::parse("ombrel-doc://topic-summary/" + branch.id.toString()), "Summary: Loading...")}));
    branch.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://www.kites.example/"), "Loading...")}));
    EXPECT_EQ(SharingViewModel::subjectName(branch), "kites.example");
    EXPECT_EQ(SharingViewModel::proposedFileName(SharingViewModel::Subject(branch)), "kites.example.ombrelshare");
}

TEST(SharingViewModelSummary, CountsTheLivePagesAndTheirWebsites) {
    Branch branch("T", 1, 0, 0);
    std::vector<Page> pages;
    for (const char* url : {"https://a.example/1", "https://b.example/", "https://c.example/", "https://d.example/",
                            "https://e.example/"})
        pages.emplace_back(*Url::parse(url), "P");
    branch.siteNodes.push_back(SiteNode(pages));
    EXPECT_EQ(SharingViewModel::subjectSummary(branch), "5 pages across 5 websites.");
    // This page is on a website of its own, so counting it by mistake would change both numbers: 2
    // pages across 2 websites.
    Page closed(*Url::parse("https://f.example/"), "Closed");
    closed.deletedAt = Date::now();
    Branch one("One", 1, 0, 0);
    one.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://a.example/"), "A"), closed}));
    EXPECT_EQ(SharingViewModel::subjectSummary(one), "1 page on 1 website.");
}

TEST(SharingViewModelSummary, TheProgramsOwnPagesCountOnlyAsTheirPublicCopiesAndWhatIsLeftOutIsSaid) {
    // A topic of one web page and its summary, listed twice (as a summary page can be).
    Branch topic("Gliding", 1, 0, 0);
    // Built from the topic's own id, so that it names the same document as the states below, which
    // is how a state is matched to the page.
    const Url summary = *Url::parse("ombrel-doc://topic-summary/" + topic.id.toString());
    topic.siteNodes.push_back(SiteNode(std::vector<Page>{Page(summary, "Summary: Gliding")}));
    topic.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://gliders.example/"), "Gliders"),
                                                         Page(summary, "Summary: Gliding")}));
    const OmbrelDocURL document{OmbrelDocURL::Kind::topicSummary, topic.id};
    using State = LocalPagePublisher::DocumentState;
    // The last two fields are whether the document can be published now and whether it has been
    // made. A made summary without a publishing service is therefore false, true, and a failed one
    // false, false.
    const State made{document, "Summary: Gliding", std::nullopt, true, true};
    const State madeNoService{document, "Summary: Gliding", std::nullopt, false, true};
    const State failed{document, "Summary: Gliding", std::nullopt, false, false};
    const State published{document, "Summary: Gliding", Url::parse("https://pages.example/p/1"), false, false};
    const State agentPage{{OmbrelDocURL::Kind::agentPage, Uuid::random()}, "A", std::nullopt, true, true};
    const State otherAgentPage{{OmbrelDocURL::Kind::agentPage, Uuid::random()}, "B", std::nullopt, true, true};
    using Mode = SharingViewModel::Mode;
    const std::string publishFirst = "The summary is not included: publish it first to include it.";
    // Begins with a space because it is joined to the end of another sentence.
    const std::string noService =
        " Publishing needs a publishing service: set its address under Settings \u203a Sharing.";
    struct Case {
        const char* what;
        std::vector<State> local;
        const char* subtitle;
        std::string inFile;
        std::string byLink;  // what it can publish, a link share asks about instead
    };
    // A published summary counts once though it is listed twice: with the web page that makes 2
    // pages, and the host of its public copy is the second website. The link note is empty where
    // the share would ask about the page instead; without a publishing service it cannot ask, so
    // both notes give the reason. Agent pages share one sentence with their number.
    const Case cases[] = {
        {"not yet looked up", {}, "1 page on 1 website.", "", ""},
        {"made, not published", {made}, "1 page on 1 website.", publishFirst, ""},
        {"made, no publishing service", {madeNoService}, "1 page on 1 website.", publishFirst + noService,
         publishFirst + noService},
        {"failed or being made", {failed}, "1 page on 1 website.",
         "The summary is not included: it has not been made yet.",
         "The summary is not included: it has not been made yet."},
        {"published", {published}, "2 pages across 2 websites.", "", ""},
        {"with two agent pages", {made, agentPage, otherAgentPage}, "1 page on 1 website.",
         publishFirst + " 2 agent pages are not included: publish them first to include them.", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SharingViewModel::subjectSummary(topic, c.local), c.subtitle) << c.what;
        EXPECT_EQ(SharingViewModel::leftOutNote(c.local, Mode::file), c.inFile) << c.what;
        EXPECT_EQ(SharingViewModel::leftOutNote(c.local, Mode::link), c.byLink) << c.what;
    }
}

}  // namespace
}  // namespace ombrel::test
