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

#include <fstream>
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

    std::unique_ptr<SharingViewModel> makeViewModel(std::optional<std::string> serviceAddress) {
        if (serviceAddress) defaults.set(SharingViewModel::kServiceAddressKey, *serviceAddress);
        SharingViewModel::Environment environment;
        environment.branches = [this] { return &branches; };
        environment.imageLoader = {};
        environment.defaults = &defaults;
        environment.http = &http;
        environment.appVersion = "9.9";
        environment.pollIntervalSeconds = 0;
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
