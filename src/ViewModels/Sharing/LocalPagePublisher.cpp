#include "ViewModels/Sharing/LocalPagePublisher.h"

#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Sharing/AgentPageStore.h"
#include "ViewModels/Sharing/AgentPages.h"
#include "Sharing/PublishUploader.h"
#include "Sharing/WebAddressSetting.h"

#include <set>

namespace ombrel {

LocalPagePublisher::LocalPagePublisher(Environment environment) : environment_(std::move(environment)) {}

std::string LocalPagePublisher::documentText(const OmbrelDocURL& document) {
    return std::string(document.kind == OmbrelDocURL::Kind::topicSummary ? "topicSummary" : "agentPage") + "(" +
           document.id.toString() + ")";
}

std::vector<OmbrelDocURL> LocalPagePublisher::localDocuments(const std::vector<Branch>& branches,
                                                             const std::vector<Uuid>& branchIds) {
    std::vector<OmbrelDocURL> documents;
    std::set<std::string> seen;
    for (const auto& id : branchIds) {
        const Branch* branch = nullptr;
        for (const auto& candidate : branches)
            if (candidate.id == id && !candidate.deletedAt) {
                branch = &candidate;
                break;
            }
        if (!branch) continue;
        for (const auto& node : branch->siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.pages) {
                if (page.deletedAt) continue;
                const auto document = OmbrelDocURL::parse(page.url);
                if (document && seen.insert(documentText(*document)).second) documents.push_back(*document);
            }
        }
    }
    return documents;
}

platform::Task<LocalPagePublisher::PublishedAddresses> LocalPagePublisher::publish(std::vector<OmbrelDocURL> documents,
                                                                                   bool upload) {
    PublishedAddresses published;
    auto* store = environment_.summaries;
    const auto alive = alive_.token();
    auto& defaults = environment_.defaults ? *environment_.defaults : platform::DefaultsStore::standard();
    const auto service = sharing::webAddressSetting(defaults, sharing::PublishUploader::kServiceAddressKey);
    bool toldNoService = false;
    for (const auto& document : documents) {
        const auto key = documentText(document);
        if (document.kind == OmbrelDocURL::Kind::agentPage) {
            auto* pages = environment_.agentPages;
            if (!pages || !pages->store()) continue;
            auto reading = pages->store()->record(document.id);
            const auto record = co_await reading;
            if (alive.expired()) co_return published;
            if (!record) continue;
            if (record->publishedURL) {
                published.emplace(key, *record->publishedURL);
                continue;
            }
            if (!upload) continue;
            try {
                auto uploading = pages->uploadAgentPage(document.id);
                const Url url = co_await uploading;
                if (alive.expired()) co_return published;
                published.emplace(key, url);
                pages->reloadAgentPageWebView(document.id);
            } catch (const platform::CancelledError&) {
                throw;
            } catch (const std::exception& e) {
                platform::logLine("⚠️ Share pre-pass: auto-publish failed (" + key +
                                  ") — page will be dropped from the bundle: " + e.what());
            }
            continue;
        }
        if (!store) continue;
        auto reading = store->record(document.id);
        auto record = co_await reading;
        if (alive.expired()) co_return published;
        if (!record) continue;  // no summary stored: nothing to publish
        if (record->publishedURL) {
            published.emplace(key, *record->publishedURL);
            continue;
        }
        if (!upload) continue;
        if (!service) {
            if (!toldNoService)
                platform::logLine("⚠️ Share pre-pass: no publishing service is set — local pages are left out");
            toldNoService = true;
            continue;
        }
        auto loading = store->loadHTML(document.id);
        const auto html = co_await loading;
        if (alive.expired()) co_return published;
        if (!html) continue;
        try {
            sharing::PublishUploader uploader(environment_.http ? *environment_.http : platform::HttpClient::shared(),
                                              *service, environment_.pollTimeoutSeconds,
                                              environment_.pollIntervalSeconds);
            auto publishing = uploader.publish(*html);
            const Url url = co_await publishing;
            if (alive.expired()) co_return published;
            record->publishedURL = url;
            record->publishedAt = Date::now();
            store->upsert(*record);
            published.emplace(key, url);
            if (environment_.summaryPublished) environment_.summaryPublished(document.id);
        } catch (const platform::CancelledError&) {
            throw;
        } catch (const std::exception& e) {
            platform::logLine("⚠️ Share pre-pass: auto-publish failed (" + key +
                              ") — page will be dropped from the bundle: " + e.what());
        }
    }
    co_return published;
}

std::function<std::optional<Url>(const Url&)> LocalPagePublisher::resolver(
    PublishedAddresses published, std::function<std::optional<Url>(const Url&)> next) {
    return [published = std::move(published), next = std::move(next)](const Url& url) -> std::optional<Url> {
        if (const auto document = OmbrelDocURL::parse(url)) {
            const auto found = published.find(documentText(*document));
            if (found == published.end()) return std::nullopt;
            return found->second;
        }
        return next ? next(url) : std::optional<Url>(url);
    };
}

}  // namespace ombrel
