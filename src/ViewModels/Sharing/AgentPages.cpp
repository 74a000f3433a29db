// The pages agents write: filing and rewriting them, their toolbar's requests (each
// waiting for the user's yes), their publication and take-down, and serving them.

#include "ViewModels/Sharing/AgentPages.h"

#include "MCP/MCPErrors.h"
#include "Models/MindmapGraph.h"
#include "Models/TopicLookups.h"
#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UnicodeText.h"
#include "Platform/WebView.h"
#include "Models/OmbrelDocURL.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Sharing/AgentPageStore.h"
#include "Sharing/PublishHeroSubstitution.h"
#include "Sharing/PublishUploader.h"
#include "Sharing/WebAddressSetting.h"
#include "ViewModels/Shared/DocumentAction.h"
#include "ViewModels/Shared/DocumentWebViews.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <nlohmann/json.hpp>

#include <set>

namespace ombrel {

using platform::logLine;

namespace {

/// Whether an address is the agent page `pageId`.
bool showsAgentPage(const Url& address, const Uuid& pageId) {
    // Kind and id must both match, so another kind of document with the same id does not pass.
    const auto document = OmbrelDocURL::parse(address);
    return document && document->kind == OmbrelDocURL::Kind::agentPage && document->id == pageId;
}

// Thrown as the text of a `PublishError`; `runConfirmed` puts it into `error` unchanged.
constexpr const char* kNoService =
    "Publishing needs a publishing service: set its address under Settings \u203a Sharing.";

AgentPageRecord::Origin recordOrigin(AgentPageOrigin origin) {
    return origin == AgentPageOrigin::internalChat ? AgentPageRecord::Origin::internalChat
                                                   : AgentPageRecord::Origin::external;
}

// Judged by the address the node itself gives, not by looking through its pages.
bool isAgentPageNode(const SiteNode& node) {
    if (node.deletedAt) return false;
    const auto document = OmbrelDocURL::parse(node.url());
    return document && document->kind == OmbrelDocURL::Kind::agentPage;
}

/// The id the publishing service knows a publication by: the last part of its path.
std::optional<std::string> publicationId(const Url& published) {
    // "/p/abc/" gives "abc", and a path of slashes alone gives none, which `takeDownAgentPage`
    // reports as not published.
    std::string path = published.path();
    while (path.ends_with('/')) path.pop_back();
    const auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty()) return std::nullopt;
    return last;
}

MCPDispatchError notFound(const std::string& message) { return MCPDispatchError(MCPErrorCode::notFound, message); }
MCPDispatchError invalid(const std::string& message) { return MCPDispatchError(MCPErrorCode::invalidParams, message); }

}  // namespace

AgentPages::AgentPages(Parts parts, Environment environment)
    : parts_(std::move(parts)), environment_(std::move(environment)) {}

AgentPages::~AgentPages() = default;

// The environment's store wins when one is given; otherwise the standard one serves. `http`
// follows the same pattern.
platform::DefaultsStore& AgentPages::defaults() const {
    return environment_.defaults ? *environment_.defaults : platform::DefaultsStore::standard();
}

platform::HttpClient& AgentPages::http() const {
    return environment_.http ? *environment_.http : platform::HttpClient::shared();
}

// Asked for at each publication or take-down and not kept in this class.
std::optional<Url> AgentPages::publishingService() const {
    return sharing::webAddressSetting(defaults(), sharing::PublishUploader::kServiceAddressKey);
}

sharing::AgentPageRenderer::Sites AgentPages::sites() const {
    using Sites = sharing::AgentPageRenderer::Sites;
    auto& settings = defaults();
    // The values are matched to the fields by position, so their order must follow the declaration
    // of `Sites`.
    return {sharing::webAddressSetting(settings, Sites::kBrandHomeKey),
            sharing::webAddressSetting(settings, Sites::kBrandEmblemKey),
            sharing::webAddressSetting(settings, Sites::kFaviconKey),
            sharing::webAddressSetting(settings, Sites::kWebFontKey)};
}

// Finds live pages only. A closed page gives none even when its record is still in the store, and
// `publishPage` relies on that difference.
std::optional<AgentPages::Found> AgentPages::findAgentPage(const Uuid& pageId) const {
    const auto* graph = parts_.graph;
    if (!graph) return std::nullopt;
    const auto at = topic_lookups::findLivePageAt(graph->branches(), pageId);
    if (!at) return std::nullopt;
    const auto& branches = graph->branches();
    return Found{branches[at->branch].id, topic_lookups::siteNodeAt(branches, *at).id,
                 topic_lookups::pageAt(branches, *at)};
}

// Needs at least one page: the waiting coroutine is resumed by the last fetch to finish, so an
// empty list would never resume it. `publishPage` checks this before calling. The result holds
// only pages with a usable picture, in the order the fetches ended.
platform::Task<std::vector<AgentPages::FetchedHero>> AgentPages::fetchHeroes(std::vector<HeroFetch> pages) {
    auto fetch = environment_.fetchPage;
    if (!fetch) fetch = [](Url url) { return URLMetadataService::shared().fetchForImport(std::move(url)); };
    // The fetches run side by side; the write goes on once every one has answered.
    struct Gathered {
        std::vector<FetchedHero> found;
        std::size_t left = 0;
        std::function<void(std::vector<FetchedHero>)> done;
    };
    // Shared by all the fetches, so it lives until the last of them has finished.
    auto gathered = std::make_shared<Gathered>();
    // The full count is set before any fetch starts; counting up along the way could reach zero
    // early when a fetch ends at once.
    gathered->left = pages.size();
    platform::CallbackAwaitable<std::vector<FetchedHero>> all([gathered, pages, fetch](auto done) {
        // Stored before the loop for the same reason: the last fetch may finish while the loop is
        // still running.
        gathered->done = std::move(done);
        for (const auto& page : pages)
            platform::spawn([gathered, fetch, page]() -> platform::Task<void> {
                std::optional<Url> image;
                // A fetch that throws counts as a page without a picture. The exception must not
                // leave the coroutine, or the count below would never reach zero.
                try {
                    auto fetching = fetch(page.url);
                    const auto outcome = co_await fetching;
                    if (outcome.outcome == URLMetadataService::ImportOutcome::ok && outcome.metadata)
                        image = outcome.metadata->imageURL;
                } catch (const std::exception&) {
                }
                // Only a web picture is put in a page.
                if (image && image->isHttpOrHttps()) gathered->found.push_back({page, *image});
                // Counted down on every outcome, found or not. Neither the counter nor the list is
                // locked, so the fetches must resume on one thread.
                if (--gathered->left == 0) gathered->done(std::move(gathered->found));
            });
    });
    auto found = co_await all;
    co_return found;
}

// Writes a new agent page or, with `updatePageId`, rewrites an existing one; the markers, the
// title and the size limit are handled the same for both. On a rewrite `branchId`, `origin` and
// `conversationId` are not used: the page stays where it is and its record keeps its origin.
platform::Task<MCPGraphMutator::PublishedPage> AgentPages::publishPage(Uuid branchId, std::optional<std::string> title,
                                                                       std::string html,
                                                                       std::optional<Uuid> updatePageId,
                                                                       AgentPageOrigin origin,
                                                                       std::optional<Uuid> conversationId) {
    auto* store = environment_.store;
    if (!store) throw MCPDispatchError(MCPErrorCode::internalError, "agent pages cannot be kept");
    // Measured in bytes on the text as it came in, before pictures are put in.
    if (html.size() > AgentPageStore::kMaxHTMLBytes)
        throw invalid("html is larger than " + std::to_string(AgentPageStore::kMaxHTMLBytes / (1024 * 1024)) + " MB");
    // This object may be destroyed while the coroutine waits. The token is therefore tested after
    // the waits, before members are touched again, and `CancelledError` ends the work.
    const auto alive = alive_.token();
    MCPGraphMutator::PublishedPage result;

    // Hero markers: the lead images of the pages of the map they name; a named page
    // without one is fetched once for it (at most `kMaxHeroFetches` of them).
    if (unicode::lowercased(html).find(sharing::PublishHeroSubstitution::kMarkerPrefix) != std::string::npos) {
        const auto named = sharing::PublishHeroSubstitution::markerIds(html);
        std::unordered_map<Uuid, Url> heroes;
        std::vector<HeroFetch> pending;
        if (const auto* graph = parts_.graph) {
            // Branches whose map is not among the known maps are left out, so their pages lend no
            // picture.
            std::set<std::int64_t> maps;
            for (const auto& map : graph->maps.get()) maps.insert(map.id);
            for (const auto& branch : graph->branches()) {
                if (branch.deletedAt || !maps.count(branch.mapId)) continue;
                for (const auto& node : branch.siteNodes) {
                    if (node.deletedAt) continue;
                    for (const auto& page : node.pages) {
                        if (page.deletedAt || !named.count(page.id)) continue;
                        // A page with a picture is used directly; one without it joins the fetch
                        // list until that is full, and later ones are not fetched.
                        if (page.heroImageURL) heroes.emplace(page.id, *page.heroImageURL);
                        else if (pending.size() < kMaxHeroFetches) pending.push_back({page.id, page.url, branch.id, node.id});
                    }
                }
            }
        }
        if (!pending.empty()) {
            // The list goes in by value, so it is still whole for the log line below.
            auto fetching = fetchHeroes(pending);
            const auto found = co_await fetching;
            if (alive.expired()) throw platform::CancelledError();
            for (const auto& hero : found) {
                heroes.insert_or_assign(hero.page.pageId, hero.image);
                // Sends the picture out with the places noted before the wait; the map itself is
                // not changed here.
                heroFetched.emit(hero.image, hero.page.pageId, hero.page.branchId, hero.page.siteNodeId);
            }
            logLine("🖼️ publish_page hero second chance: " + std::to_string(found.size()) + "/" +
                    std::to_string(pending.size()) + " recovered");
        }
        // Runs even when no picture was found, so that the counts of resolved and stripped markers
        // are still filled in.
        auto substituted = sharing::PublishHeroSubstitution::substitute(html, heroes);
        html = std::move(substituted.html);
        result.heroesResolved = substituted.resolved;
        result.heroesStripped = substituted.stripped;
    }

    std::string chosen = title ? unicode::trimWhitespaceAndNewlines(*title) : std::string();
    // A missing title and one of blanks alone are treated the same: the title found in the HTML is
    // taken, then `kUntitled`. The extractor reads the HTML after the markers were replaced.
    if (chosen.empty()) chosen = sharing::PublishTitleExtractor::title(html).value_or(kUntitled);
    result.title = chosen;

    if (updatePageId) {
        const Uuid pageId = *updatePageId;
        auto reading = store->record(pageId);
        // Read before anything is written, so an unknown or closed page is refused with the store
        // untouched.
        auto record = co_await reading;
        if (alive.expired()) throw platform::CancelledError();
        if (!record) throw notFound("no agent page with that pageId — omit pageId to create a new page");
        if (!findAgentPage(pageId)) throw notFound("that generated page has been closed — omit pageId to create a new page");
        // The HTML is saved before the record, so a failed save leaves the old `updatedAt` in
        // place.
        auto saving = store->saveHTML(html, pageId);
        co_await saving;
        if (alive.expired()) throw platform::CancelledError();
        // Only the time changes; the creation time and any public address stay in the record.
        record->updatedAt = Date::now();
        auto upserting = store->upsert(*record);
        co_await upserting;
        if (alive.expired()) throw platform::CancelledError();
        // The page keeps its place and pin; its title follows the rewrite.
        if (auto* graph = parts_.graph) {
            // The same page id may stand in several places of the map; each live one gets the new
            // title.
            for (const auto& at : topic_lookups::everyPageAt(graph->branches(), pageId))
                if (topic_lookups::pageAt(graph->branches(), at).isLive())
                    graph->updatePage(static_cast<long long>(at.branch), static_cast<long long>(at.node),
                                      static_cast<long long>(at.page), [&chosen](Page& page) { page.title = chosen; });
        }
        // Comes after the save, so the web view loads the new text.
        reloadAgentPageWebView(pageId);
        result.pageId = pageId;
        result.localURL = OmbrelDocURL::agentPageURL(pageId);
        co_return result;
    }

    auto* graph = parts_.graph;
    const auto index = graph ? graph->branchIndex(branchId) : std::nullopt;
    // Checked before the first write, so an unknown topic leaves nothing behind in the store.
    if (!index || graph->branches()[*index].deletedAt) throw notFound("topic not found");
    // One id serves the stored HTML, the record, the page in the map and its address;
    // `findAgentPage` and the toolbar requests depend on them being equal.
    const Uuid pageId = Uuid::random();
    auto saving = store->saveHTML(html, pageId);
    co_await saving;
    if (alive.expired()) throw platform::CancelledError();
    AgentPageRecord record;
    record.pageId = pageId;
    record.origin = recordOrigin(origin);
    record.conversationId = conversationId;
    record.createdAt = Date::now();
    record.updatedAt = record.createdAt;
    auto upserting = store->upsert(record);
    co_await upserting;
    if (alive.expired()) throw platform::CancelledError();

    // The topic may have gone while the page was written.
    graph = parts_.graph;
    const auto now = graph ? graph->branchIndex(branchId) : std::nullopt;
    if (!now || graph->branches()[*now].deletedAt) {
        // The HTML and record are already written but have no place in the map, so they are
        // removed before the error is reported.
        auto removing = store->remove(pageId);
        co_await removing;
        throw notFound("topic not found");
    }
    // Must be read before the new node is added, or that node would itself count as an earlier
    // agent page.
    bool hadAgentPages = false;
    for (const auto& node : graph->branches()[*now].siteNodes) hadAgentPages = hadAgentPages || isAgentPageNode(node);
    Page page(OmbrelDocURL::agentPageURL(pageId), chosen);
    // Replaces the id the page was built with by the one the store uses.
    page.id = pageId;
    SiteNode node({page});
    node.lastViewedPageId = pageId;
    graph->addSiteNodeToBranch(branchId, node);
    // Only the first agent page of a topic is moved to the top; later ones stay where adding put
    // them.
    if (!hadAgentPages) graph->moveSiteNodeToTop(node.id, branchId);
    parts_.pins.pinPage(node.id, pageId);
    // Looked up again after filing and pinning, so activation gets the node as the graph now holds
    // it, not the local copy.
    if (const auto found = findAgentPage(pageId))
        if (const auto shown = graph->findSiteNode(found->siteNodeId)) parts_.activation.activateExistingNode(page.url, *shown, pageId);
    logLine("📄 Agent page written: " + pageId.toString());
    result.pageId = pageId;
    result.localURL = OmbrelDocURL::agentPageURL(pageId);
    co_return result;
}

platform::Task<void> AgentPages::unpublishPage(Uuid pageId) {
    const auto found = findAgentPage(pageId);
    if (!found) throw notFound("page not found");
    const auto document = OmbrelDocURL::parse(found->page.url);
    if (document && document->kind == OmbrelDocURL::Kind::topicSummary)
        throw invalid("topic summaries are unpublished from their own toolbar");
    if (!document) throw invalid("not a published page");
    // Uses the id in the page's address. A document without a publication in the store is refused
    // there as not published.
    auto taking = takeDownAgentPage(document->id);
    co_await taking;
}

platform::Task<void> AgentPages::takeDownAgentPage(Uuid pageId) {
    auto* store = environment_.store;
    if (!store) throw invalid("page is not published");
    const auto alive = alive_.token();
    auto reading = store->record(pageId);
    auto record = co_await reading;
    if (alive.expired()) throw platform::CancelledError();
    // No record, no public address and an address without a usable last part all end in the same
    // answer.
    const auto id = record && record->publishedURL ? publicationId(*record->publishedURL) : std::nullopt;
    if (!id) throw invalid("page is not published");
    const auto service = publishingService();
    if (!service) throw sharing::PublishError(sharing::PublishError::Kind::transport, 0, kNoService);
    sharing::PublishUploader uploader(http(), *service, environment_.pollTimeoutSeconds,
                                      environment_.pollIntervalSeconds);
    auto taking = uploader.unpublish(*id);
    co_await taking;  // a failed take-down keeps the public address: the page is still out there
    if (alive.expired()) throw platform::CancelledError();
    // The record is read again after the network wait. A rewrite may have updated it meanwhile,
    // and saving the earlier copy would undo that.
    auto again = store->record(pageId);
    auto current = co_await again;
    if (alive.expired()) throw platform::CancelledError();
    if (current) {
        // Address and date are cleared together, so the record does not keep half a publication.
        current->publishedURL.reset();
        current->publishedAt.reset();
        auto writing = store->upsert(*current);
        co_await writing;
        if (alive.expired()) throw platform::CancelledError();
    }
    logLine("📄 Agent page taken down: " + pageId.toString());
    reloadAgentPageWebView(pageId);
}

platform::Task<Url> AgentPages::uploadAgentPage(Uuid pageId) {
    auto* store = environment_.store;
    if (!store) throw sharing::PublishError(sharing::PublishError::Kind::transport, 0, "The page is not kept here.");
    const auto alive = alive_.token();
    auto loading = store->loadHTML(pageId);
    const auto html = co_await loading;
    if (alive.expired()) throw platform::CancelledError();
    if (!html) throw sharing::PublishError(sharing::PublishError::Kind::transport, 0, "The page is not kept here.");
    const auto service = publishingService();
    if (!service) throw sharing::PublishError(sharing::PublishError::Kind::transport, 0, kNoService);
    sharing::PublishUploader uploader(http(), *service, environment_.pollTimeoutSeconds,
                                      environment_.pollIntervalSeconds);
    // The publishable form is made for the upload only; the stored HTML stays as the agent wrote
    // it.
    auto publishing = uploader.publish(sharing::AgentPageRenderer::publishablePage(*html, sites()));
    const Url url = co_await publishing;
    if (alive.expired()) throw platform::CancelledError();
    // Read only after the upload, so changes made to the record during that wait are kept.
    auto reading = store->record(pageId);
    auto record = co_await reading;
    if (alive.expired()) throw platform::CancelledError();
    // Without a record the address is still returned, but nothing remembers it for a later
    // take-down.
    if (record) {
        record->publishedURL = url;
        record->publishedAt = Date::now();
        auto writing = store->upsert(*record);
        co_await writing;
        if (alive.expired()) throw platform::CancelledError();
    }
    logLine("📄 Agent page published: " + pageId.toString());
    co_return url;
}

void AgentPages::reloadAgentPageWebView(const Uuid& pageId) {
    // Done even when the page is no longer in the map. What it returns is handed to the second
    // call, so the two must stay in this order.
    const auto reloaded = reloadActiveDocument(parts_.registry, pageId, showsAgentPage);
    const auto found = findAgentPage(pageId);
    if (found) reloadBoundDocument(parts_.registry, found->page.boundWebViewId, reloaded);
}

void AgentPages::handleAgentPageAction(const nlohmann::json& body, platform::WebView& sender) {
    // Only an agent page may ask, and only for itself.
    const auto asked = readOwnDocumentAction(body, "pageId", sender.url(), showsAgentPage, "agentPageAction");
    if (!asked) return;
    const Uuid& pageId = asked->id;
    PendingAction::Kind kind;
    const auto& name = asked->name;
    if (name == "publish") kind = PendingAction::Kind::publish;
    else if (name == "unpublish") kind = PendingAction::Kind::unpublish;
    else if (name == "regenerate") kind = PendingAction::Kind::regenerate;
    else return;
    // While a publication or take-down of this page runs, further requests from its toolbar are
    // dropped.
    if (inFlight.count(pageId)) return;
    const auto found = findAgentPage(pageId);
    // Nothing is carried out yet: this only puts the question. A request arriving before the
    // answer replaces the one waiting.
    pendingAction.set(PendingAction{kind, pageId, found ? found->page.title : std::string("this page")});
}

void AgentPages::cancelPendingAction() { pendingAction.set(std::nullopt); }

void AgentPages::confirmPendingAction() {
    // Copied and then cleared at once, so a second confirmation finds nothing to run.
    const auto pending = pendingAction.get();
    pendingAction.set(std::nullopt);
    if (!pending) return;
    if (pending->kind == PendingAction::Kind::regenerate) return regenerate(pending->pageId);
    // Tested again, because an action on the page may have started between the question and the
    // answer.
    if (inFlight.count(pending->pageId)) return;
    // Marked before the task starts, so the task's own erase comes after it even if it runs to its
    // end at once.
    inFlight.insert(pending->pageId);
    platform::spawn(runConfirmed(*pending));
}

// Takes the action by value, since the coroutine outlives the call that started it.
platform::Task<void> AgentPages::runConfirmed(PendingAction action) {
    const auto alive = alive_.token();
    std::optional<std::string> failure;
    try {
        if (action.kind == PendingAction::Kind::publish) {
            auto uploading = uploadAgentPage(action.pageId);
            co_await uploading;
        } else {
            auto taking = takeDownAgentPage(action.pageId);
            co_await taking;
        }
    } catch (const platform::CancelledError&) {
        // A cancelled action shows no error. The mark is removed only while the object still
        // exists.
        if (!alive.expired()) inFlight.erase(action.pageId);
        co_return;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (alive.expired()) co_return;
    // Removed on success and on failure alike, before the result is shown, so the user can ask
    // again.
    inFlight.erase(action.pageId);
    if (failure) {
        // The log gets only the kind and the page id; the message itself goes to `error`.
        logLine(std::string("📄 Agent page ") + (action.kind == PendingAction::Kind::publish ? "publication" : "take-down") +
                " failed: " + action.pageId.toString());
        error.set(*failure);
        co_return;
    }
    // A success clears the message of an earlier failure.
    error.set(std::nullopt);
    reloadAgentPageWebView(action.pageId);
}

// Does not rewrite the page itself: it reads the record and posts a notification with what a
// rewrite needs.
void AgentPages::regenerate(const Uuid& pageId) {
    auto* store = environment_.store;
    if (!store) return;
    store->read(pageId, alive_.guard([this, pageId](std::optional<std::string>, std::optional<AgentPageRecord> record) {
        // Only the program's own chat rewrites pages: an outside agent's page is its own.
        if (!record || record->origin != AgentPageRecord::Origin::internalChat) return;
        const auto found = findAgentPage(pageId);
        // A closed page still posts, with a general title and a null `branchId`; `conversationId`
        // is null when the record has none.
        nlohmann::json info = {{"pageId", pageId.toString()},
                               {"title", found ? found->page.title : std::string("Generated page")},
                               {"branchId", found ? nlohmann::json(found->branchId.toString()) : nlohmann::json()},
                               {"conversationId", record->conversationId
                                                      ? nlohmann::json(record->conversationId->toString())
                                                      : nlohmann::json()}};
        platform::NotificationCenter::defaultCenter().post(kRegenerateNotification, std::move(info));
    }));
}

// Each path calls `answer`, with nothing when the page cannot be served.
void AgentPages::serve(const Uuid& pageId, std::function<void(std::optional<std::string>)> answer) {
    auto* store = environment_.store;
    if (!store) return answer(std::nullopt);
    // The token is tested inside the callback, so the asker gets its answer even when this object
    // is gone by then.
    store->read(pageId, [this, alive = alive_.token(), pageId, answer = std::move(answer)](
                            std::optional<std::string> html, std::optional<AgentPageRecord> record) {
        if (alive.expired() || !html || !record) return answer(std::nullopt);
        // The page is rendered at each request from the stored HTML and the current record, which
        // is why a reload shows a changed publication state.
        answer(sharing::AgentPageRenderer::localPage(*html, pageId, sharing::AgentPageRenderer::publishState(*record),
                                                     record->origin, sites()));
    });
}

}  // namespace ombrel
