/*
 * Finds the documents kept locally under a set of topics and gives them public web addresses, so
 * that what is shared can point to them. The documents collected from the map go to `publish`,
 * which has `describe` read what the stores know of them, uploads those still without an address
 * if asked to, and returns addresses that `resolver` turns into a lookup. `documentText` links the
 * two ends: `publish` files each address under that text and `resolver` looks it up by the same
 * text. The coroutines take a lifetime token before their first wait and check it after each one,
 * before touching members again.
 */
#include "ViewModels/Sharing/LocalPagePublisher.h"

#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Sharing/AgentPageStore.h"
#include "ViewModels/Sharing/AgentPages.h"
#include "Sharing/PublishUploader.h"
#include "Sharing/WebAddressSetting.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace ombrel {

LocalPagePublisher::LocalPagePublisher(Environment environment) : environment_(std::move(environment)) {}

// The kind is part of the text so that a summary and an agent page with the same id stay apart as
// keys, as in "topicSummary(<id>)" and "agentPage(<id>)".
std::string LocalPagePublisher::documentText(const OmbrelDocURL& document) {
    return std::string(document.kind == OmbrelDocURL::Kind::topicSummary ? "topicSummary" : "agentPage") + "(" +
           document.id.toString() + ")";
}

// The result follows the order of `branchIds`, then of site nodes and pages. Given topics B and A
// that both hold the same document, it appears once, at its place under B. Ids of unknown or
// deleted topics add nothing.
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
                // An ordinary web address does not parse as a local document and is passed over;
                // `insert` reports false for a document already collected.
                if (document && seen.insert(documentText(*document)).second) documents.push_back(*document);
            }
        }
    }
    return documents;
}

std::optional<Url> LocalPagePublisher::publishingService() const {
    auto& defaults = environment_.defaults ? *environment_.defaults : platform::DefaultsStore::standard();
    return sharing::webAddressSetting(defaults, sharing::PublishUploader::kServiceAddressKey);
}

// States come back in the order of the documents. If the publisher goes during a wait the list is
// cut short, so a caller must check its own token before relying on it, as `publish` does.
platform::Task<std::vector<LocalPagePublisher::DocumentState>> LocalPagePublisher::describe(
    std::vector<OmbrelDocURL> documents) {
    std::vector<DocumentState> states;
    const auto alive = alive_.token();
    const bool hasService = publishingService().has_value();
    for (const auto& document : documents) {
        DocumentState state{document, {}, std::nullopt, false, false};
        // The store that keeps the document: its file, and its record (a summary has one
        // once it was made: before that its page shows the one being made, or why none
        // could be, and there is nothing to publish).
        HtmlDocumentFolder* folder = nullptr;
        bool recorded = false;
        std::optional<Url> publicURL;
        auto* agentPageStore = environment_.agentPages ? environment_.agentPages->store() : nullptr;
        // A document whose store is absent takes neither branch: `recorded` stays false, and its
        // state goes out without an address and not publishable.
        if (document.kind == OmbrelDocURL::Kind::agentPage && agentPageStore) {
            folder = agentPageStore;
            auto reading = agentPageStore->record(document.id);
            const auto record = co_await reading;
            if (alive.expired()) co_return states;
            recorded = record.has_value();
            if (record) publicURL = record->publishedURL;
        } else if (document.kind == OmbrelDocURL::Kind::topicSummary && environment_.summaries) {
            folder = environment_.summaries;
            auto reading = environment_.summaries->record(document.id);
            const auto record = co_await reading;
            if (alive.expired()) co_return states;
            recorded = record.has_value();
            if (record) publicURL = record->publishedURL;
        }
        // A known address settles the matter, so the HTML is not loaded. Without one, a recorded
        // document with HTML is kept, and publishable only if a service is set too. `folder` is
        // not null here, since `recorded` becomes true only where `folder` was set.
        if (publicURL) {
            state.publicURL = std::move(publicURL);
        } else if (recorded) {
            auto loading = folder->loadHTML(document.id);
            const auto html = co_await loading;
            if (alive.expired()) co_return states;
            state.kept = html.has_value();
            state.publishable = state.kept && hasService;
        }
        states.push_back(std::move(state));
    }
    co_return states;
}

// Needs a summary store, which holds for any summary `describe` found publishable. HTML and record
// are read again because earlier uploads in the same run may have taken a while; if either is gone
// this throws, and `publish` leaves the summary out.
platform::Task<Url> LocalPagePublisher::publishSummary(Uuid branchId, Url service) {
    auto* store = environment_.summaries;
    const auto alive = alive_.token();
    auto loading = store->loadHTML(branchId);
    const auto html = co_await loading;
    if (alive.expired()) throw platform::CancelledError();
    auto reading = store->record(branchId);
    auto record = co_await reading;
    if (alive.expired()) throw platform::CancelledError();
    if (!html || !record) throw std::runtime_error("The summary is not kept here any more.");
    sharing::PublishUploader uploader(environment_.http ? *environment_.http : platform::HttpClient::shared(), service,
                                      environment_.pollTimeoutSeconds, environment_.pollIntervalSeconds);
    auto publishing = uploader.publish(*html);
    const Url url = co_await publishing;
    if (alive.expired()) throw platform::CancelledError();
    // Reached only once the upload has succeeded, so a failed one records no address and the
    // summary can be tried again.
    record->publishedURL = url;
    record->publishedAt = Date::now();
    store->upsert(*record);
    co_return url;
}

// Without `upload` only addresses already recorded are returned. With it, documents are sent one
// after another: of three, one already public, one uploaded and one failing, the result holds two.
platform::Task<LocalPagePublisher::PublishedAddresses> LocalPagePublisher::publish(std::vector<OmbrelDocURL> documents,
                                                                                   bool upload) {
    PublishedAddresses published;
    const auto alive = alive_.token();
    auto describing = describe(std::move(documents));
    const auto states = co_await describing;
    if (alive.expired()) co_return published;
    const auto service = publishingService();
    if (upload && !service &&
        std::any_of(states.begin(), states.end(), [](const DocumentState& s) { return !s.publicURL; }))
        platform::logLine("⚠️ Share pre-pass: no publishing service is set — local pages are left out");
    for (const auto& state : states) {
        const auto key = documentText(state.document);
        if (state.publicURL) {
            published.emplace(key, *state.publicURL);
            continue;
        }
        // `publishable` rests on the setting as `describe` read it, while `service` was read after
        // that wait; both must hold, as `service` is dereferenced below.
        if (!upload || !state.publishable || !service) continue;
        const bool agentPage = state.document.kind == OmbrelDocURL::Kind::agentPage;
        try {
            auto uploading = agentPage ? environment_.agentPages->uploadAgentPage(state.document.id)
                                       : publishSummary(state.document.id, *service);
            const Url url = co_await uploading;
            if (alive.expired()) co_return published;
            published.emplace(key, url);
            // Runs after the lifetime check because it uses `environment_`, and only for a fresh
            // upload, not for an address that was already recorded.
            if (agentPage) environment_.agentPages->reloadAgentPageWebView(state.document.id);
            else if (environment_.summaryPublished) environment_.summaryPublished(state.document.id);
        } catch (const platform::CancelledError&) {
            // Cancellation ends the whole run and reaches the caller, whereas another failure
            // costs only its own document and the loop goes on.
            throw;
        } catch (const std::exception& e) {
            platform::logLine("⚠️ Share pre-pass: auto-publish failed (" + key +
                              ") — page will be dropped from the bundle: " + e.what());
        }
    }
    co_return published;
}

// The returned function owns both arguments and does not refer to the publisher. A local document
// without an address gives none and is not handed to `next`; any other address goes to `next`, or
// comes back unchanged when `next` is empty.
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
