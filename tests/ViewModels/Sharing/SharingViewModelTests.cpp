// Sharing a topic: the share file written where the user chose, and the public link
// through the share service (a real HTTP server on 127.0.0.1).

#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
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

std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A task without a value, as one `awaitTask` can run.
platform::Task<bool> finishing(platform::Task<void> task) {
    co_await task;
    co_return true;
}

class SharingViewModelTest : public MainSchedulerTest {
protected:
    SharingViewModelTest() {
        Branch branch("Reading List", 1, 0, 0);
        branch.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://example.com/a"), "A page")}));
        branches.push_back(branch);
    }

    std::unique_ptr<SharingViewModel> makeViewModel(std::optional<std::string> serviceAddress,
                                                    SharingViewModel::Environment environment = {}) {
        if (serviceAddress) defaults.set(SharingViewModel::kServiceAddressKey, *serviceAddress);
        environment.branches = [this] { return &branches; };
        environment.imageLoader = {};
        environment.defaults = &defaults;
        environment.http = &http;
        environment.appVersion = "9.9";
        environment.pollIntervalSeconds = 0;
        if (!environment.publishLocalPages)
            environment.publishLocalPages = [this](std::vector<Uuid>, bool publish)
                -> platform::Task<LocalPagePublisher::PublishedAddresses> {
                publishAsks.push_back(publish);
                LocalPagePublisher::PublishedAddresses published;
                if (publish)
                    for (std::size_t i = 0; i < localTitles.size() - leaveOut; ++i)
                        published.emplace("doc" + std::to_string(i), *Url::parse("https://pub.example/p/" + std::to_string(i)));
                co_return published;
            };
        if (!environment.localPageTitles)
            environment.localPageTitles = [this](std::vector<Uuid>) { return localTitles; };
        auto model = std::make_unique<SharingViewModel>(std::move(environment));
        model->copyToClipboard = [this](const std::string& text) { clipboard.push_back(text); };
        model->begin(branches.front());
        return model;
    }

    TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    platform::HttpClient http{"OmbrelTests/1"};
    std::vector<Branch> branches;
    std::vector<std::string> clipboard;
    /// The local pages the shared topics hold, how many of them fail to publish, and
    /// each pre-publication asked for (whether it may upload).
    std::vector<std::string> localTitles;
    std::size_t leaveOut = 0;
    std::vector<bool> publishAsks;
};

TEST_F(SharingViewModelTest, SavesTheTopicAsAShareFileThatReadsBack) {
    auto model = makeViewModel(std::nullopt);
    // Without a share service the sheet opens on the file choice.
    EXPECT_EQ(model->mode.get(), SharingViewModel::Mode::file);
    model->includeImages = false;
    const auto file = dir / "reading-list.ombrelshare";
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
    EXPECT_EQ(defaults.value(SharingViewModel::kFileIncludesImagesKey), nlohmann::json(false));
    EXPECT_EQ(SharingViewModel::proposedFileName(model->subject.get()), "reading-list.ombrelshare");

    // A folder that cannot be written shows why.
    awaitTask(scheduler, finishing(model->saveAsFile(dir / "missing" / "x.ombrelshare")));
    EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::error);
    EXPECT_FALSE(model->state.get().message.empty());
}

TEST_F(SharingViewModelTest, AMapIsCopiedAFewPagesATurnAndAgainWhenAnEditArrivesBetweenTurns) {
    for (int i = 1; i <= 4; ++i) {
        Branch branch("Topic " + std::to_string(i), 1, 0, 0);
        const auto address = "https://example.com/" + std::to_string(i);
        branch.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse(address), "Page")}));
        branches.push_back(branch);
    }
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

    platform::spawn(model->saveAsFile(file));
    // The copy hands the turn back after its first topic; the user then edits that topic.
    EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::working);
    scheduler.post([&] {
        branches.front().siteNodes.front().pages.push_back(Page(*Url::parse("https://example.com/edited"), "Edited"));
        ++revision;
    });
    std::size_t turns = 0;
    while (model->state.get().kind == SharingViewModel::ExportState::Kind::working) {
        turns += scheduler.runUntilIdle();
        if (model->state.get().kind == SharingViewModel::ExportState::Kind::working) scheduler.waitForPosted(30.0);
    }
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    EXPECT_GE(turns, 5u);

    const auto bundle = sharing::ShareBundleReader::read(readWholeFile(file));
    ASSERT_TRUE(bundle.mapPayload);
    ASSERT_EQ(bundle.mapPayload->branches.size(), 5u);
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
    const auto link = service.server.url("/s/Ab3_x");
    ASSERT_TRUE(model->publicURL.get());
    EXPECT_EQ(model->publicURL.get()->absoluteString(), link);
    EXPECT_EQ(clipboard, std::vector<std::string>{link});

    const auto begins = service.requestsOf("POST");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].headers.at("content-type"), "application/json");
    const auto puts = service.requestsOf("PUT");
    ASSERT_EQ(puts.size(), 2u);
    const auto& html = puts[0].target.rfind("/upload/html", 0) == 0 ? puts[0] : puts[1];
    const auto& zip = &html == &puts[0] ? puts[1] : puts[0];
    EXPECT_EQ(html.headers.at("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(html.body.find("Reading List"), std::string::npos);
    EXPECT_NE(html.body.find("https://example.com/a"), std::string::npos);
    EXPECT_EQ(zip.headers.at("content-type"), "application/zip");
    const auto begin = nlohmann::json::parse(begins[0].body);
    EXPECT_EQ(begin["kind"], "topic");
    EXPECT_EQ(begin["payloadSize"], zip.body.size());
    const auto bundle = sharing::ShareBundleReader::read(zip.body);
    EXPECT_FALSE(bundle.manifest.hasImages);
    EXPECT_EQ(defaults.stringValue(SharingViewModel::kLastModeKey), "link");
    EXPECT_FALSE(defaults.contains(SharingViewModel::kFileIncludesImagesKey));
}

TEST_F(SharingViewModelTest, ServiceFailuresReachTheUserAndKeepTheEarlierLink) {
    struct Case {
        const char* name;
        int beginStatus;
        std::string beginBody;
        int htmlStatus;
        std::string message;
        std::size_t puts;
    };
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
        ShareService service;
        service.beginStatus = c.beginStatus;
        service.beginBody = c.beginBody;
        service.htmlStatus = c.htmlStatus;
        auto model = makeViewModel(service.server.url("/api/v1"));
        const auto earlier = Url::parse("https://share.example/s/earlier");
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
        defaults.remove(SharingViewModel::kServiceAddressKey);
        auto model = makeViewModel(address);
        EXPECT_FALSE(model->shareServiceAddress());
        model->mode = SharingViewModel::Mode::link;
        awaitTask(scheduler, finishing(model->shareViaLink()));
        EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::error);
        EXPECT_EQ(model->state.get().message, SharingViewModel::kNoServiceText);
    }
}

TEST_F(SharingViewModelTest, SizeEstimateCountsLivePages) {
    auto model = makeViewModel(std::nullopt);
    Branch empty("Empty", 1, 0, 0);
    EXPECT_EQ(model->sizeEstimate(empty), (SharingViewModel::SizeEstimate{2000, 2000}));
    Branch three("Three", 1, 0, 0);
    SiteNode node(std::vector<Page>{Page(*Url::parse("https://a.example/1"), "1"),
                                    Page(*Url::parse("https://a.example/2"), "2"),
                                    Page(*Url::parse("https://a.example/3"), "3"),
                                    Page(*Url::parse("https://a.example/4"), "4")});
    node.pages[3].deletedAt = Date::now();
    three.siteNodes.push_back(node);
    EXPECT_EQ(model->sizeEstimate(three), (SharingViewModel::SizeEstimate{242000, 2000}));
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

TEST_F(SharingViewModelTest, AFileShareNeverPublishesAndALinkShareAsksOnceFirst) {
    localTitles = {"Summary: Reading List", "Agent page"};
    ShareService service;
    auto model = makeViewModel(service.server.url("/api/v1"));
    awaitTask(scheduler, finishing(model->saveAsFile(dir / "x.ombrelshare")));
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    EXPECT_EQ(publishAsks, std::vector<bool>{false});
    EXPECT_TRUE(service.server.requests().empty());

    // The link share asks before anything leaves, and lists what it would publish.
    publishAsks.clear();
    model->begin(branches.front());
    awaitTask(scheduler, finishing(model->shareViaLink()));
    EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::confirm);
    EXPECT_EQ(model->state.get().message, "Publish 2 local pages to include them?");
    EXPECT_EQ(model->localPagesToPublish.get(), localTitles);
    EXPECT_TRUE(publishAsks.empty());
    EXPECT_TRUE(service.server.requests().empty());

    // Shared without them: nothing is published, and the share goes out.
    awaitTask(scheduler, finishing(model->answerLocalPages(false)));
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    EXPECT_EQ(publishAsks, std::vector<bool>{false});
    EXPECT_EQ(model->state.get().message, "");

    // Asked once per share: the answer holds for a second try, a new share asks again.
    publishAsks.clear();
    awaitTask(scheduler, finishing(model->shareViaLink()));
    EXPECT_EQ(publishAsks, std::vector<bool>{false});
    model->begin(branches.front());
    leaveOut = 1;
    awaitTask(scheduler, finishing(model->shareViaLink()));
    EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::confirm);
    awaitTask(scheduler, finishing(model->answerLocalPages(true)));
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
    ASSERT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::success) << model->state.get().message;
    EXPECT_EQ(model->state.get().message, SharingViewModel::kNotReadyText);
    service.headStatus = 200;
    awaitTask(scheduler, finishing(model->shareViaLink()));
    EXPECT_EQ(model->state.get().message, "");
}

TEST_F(SharingViewModelTest, AFailedWriteLeavesTheEarlierShareFileWhole) {
    auto model = makeViewModel(std::nullopt);
    const auto file = dir / "reading-list.ombrelshare";
    const std::string earlier(64 * 1024, 'e');
    std::ofstream(file, std::ios::binary) << earlier;
    // A disk that takes no more than a few bytes a file: the writes past it fail.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    awaitTask(scheduler, finishing(model->saveAsFile(file)));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(model->state.get().kind, SharingViewModel::ExportState::Kind::error);
    EXPECT_TRUE(readWholeFile(file) == earlier) << "the earlier file was overwritten";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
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
    Page closed(*Url::parse("https://f.example/"), "Closed");
    closed.deletedAt = Date::now();
    Branch one("One", 1, 0, 0);
    one.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://a.example/"), "A"), closed}));
    EXPECT_EQ(SharingViewModel::subjectSummary(one), "1 page on 1 website.");
}

}  // namespace
}  // namespace ombrel::test
