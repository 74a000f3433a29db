/*
 * Keeps the conversation list, the live sessions and the one on show in step, and turns user
 * actions into store and session calls. Sessions report back through the owner interface; those
 * reports, like prompt changes, refresh the derived marks and end in one change signal. Store
 * reads run as spawned coroutines that carry a copy of the alive flag and test it after the wait
 * before touching the model. A session stays in the map while it runs, is on show or has unread
 * output, and is let go at the first later check that finds none of these.
 */
#include "App/Chat/ChatPanelViewModel.h"

#include "App/Chat/ChatPanelEnvironment.h"
#include "App/Search/MindmapSearchState.h"
#include "MCP/MCPSession.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Models/AgentConversationSummary.h"
#include "Platform/UnicodeText.h"
#include "Services/Agent/AgentTranscriptCodec.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "Services/Organise/OrganiseScopeRegistry.h"

namespace ombrel::chat {

// The environment is moved into env_ first and panelVisible_ then reads from it, so env_ must stay
// declared before panelVisible_.
ChatPanelViewModel::ChatPanelViewModel(Environment environment)
    : env_(std::make_unique<Environment>(std::move(environment))), panelVisible_(env_->panelVisible) {
    env_->session.organise = env_->organise;
    // watchPrompts uses the coordinator without a null check, which holds because it is connected
    // only when there is one.
    if (env_->prompts) promptWatch_ = env_->prompts->changed().connect([this] { watchPrompts(); });
    reloadConversations();
}

// Spawned work may resume after this, so the shared flag is cleared for it to see. Sessions may
// outlive the model through other holders and must lose their owner pointer. The Organise session
// is detached separately because releaseIfIdle can take it out of the map while leaving its owner
// set.
ChatPanelViewModel::~ChatPanelViewModel() {
    *alive_ = false;
    promptWatch_.disconnect();
    for (auto& [id, session] : sessions_) session->detachOwner();
    if (displayed_) displayed_->detachOwner();
    if (organiseSession_) organiseSession_->detachOwner();
}

// After the wait it touches only its own locals, so it needs no alive check. Without a store the
// result is an empty map.
platform::Task<std::map<Uuid, int>> ChatPanelViewModel::messageCounts() const {
    if (!env_->store) co_return std::map<Uuid, int>{};
    auto store = env_->store;
    auto counting = store->messageCounts(currentMapId());
    auto counts = co_await counting;
    co_return counts;
}

std::int64_t ChatPanelViewModel::currentMapId() const { return env_->currentMapId ? env_->currentMapId() : 1; }

std::optional<std::string> ChatPanelViewModel::currentMapName() const {
    return env_->currentMapName ? env_->currentMapName() : std::nullopt;
}

std::shared_ptr<ChatSession> ChatPanelViewModel::session(const Uuid& conversationId) const {
    const auto found = sessions_.find(conversationId);
    return found == sessions_.end() ? nullptr : found->second;
}

std::optional<std::string> ChatPanelViewModel::title(const Uuid& conversationId) const {
    for (const auto& c : conversations_)
        if (c.id == conversationId) return c.title;
    return std::nullopt;
}

std::string ChatPanelViewModel::displayedTitle() const {
    if (!displayed_) return "New Chat";
    // A conversation just created is not in the list until the reload finishes, so it shows the
    // fallback for that moment.
    return title(displayed_->conversationId()).value_or("New Chat");
}

std::optional<std::string> ChatPanelViewModel::consoleSubtitle(const Uuid& conversationId, int messageCount,
                                                               const Date& now) const {
    for (const auto& c : conversations_)
        if (c.id == conversationId)
            return search::mindmap_search::relativeTimeText(c.updatedAt, now) + " · " +
                   list_derivation::messageCountText(messageCount);
    return std::nullopt;
}

void ChatPanelViewModel::reloadConversations() {
    if (!env_->store) return;
    // If a second call raises the counter from 4 to 5 while a read is under way, the read holding
    // 4 ends without changing the list.
    const int generation = ++reloadGeneration_;
    platform::spawn([this, alive = alive_, generation, store = env_->store, mapId = currentMapId()]() -> platform::Task<void> {
        auto reading = store->conversations(mapId);
        auto list = co_await reading;
        // Only the latest read counts: an earlier one may have started before a write.
        if (!*alive || generation != reloadGeneration_) co_return;
        conversations_ = std::move(list);
        notify();
    });
}

// Replaces any entry under the same id, so callers first make sure that there is no live session
// or that the id is new.
std::shared_ptr<ChatSession> ChatPanelViewModel::makeSession(const Uuid& conversationId) {
    auto session = std::make_shared<ChatSession>(conversationId, env_->session, this);
    sessions_[conversationId] = session;
    return session;
}

void ChatPanelViewModel::display(const std::shared_ptr<ChatSession>& session) {
    undisplay();
    session->setDisplayed(true);
    session->clearUnread();
    displayed_ = session;
    recomputeUnread();
    notify();
}

// displayed_ is emptied before the release, since releaseIfIdle keeps whatever session is on show.
// A session that still runs stays in the map and can be shown again.
void ChatPanelViewModel::undisplay() {
    if (!displayed_) return;
    auto previous = std::move(displayed_);
    displayed_.reset();
    previous->setDisplayed(false);
    releaseIfIdle(previous);
}

// The caller must hold its own pointer to the session: erasing the map entry may drop the last
// other one, and the session is still used afterwards.
void ChatPanelViewModel::releaseIfIdle(const std::shared_ptr<ChatSession>& session) {
    if (session->isRunning() || session == displayed_ || session->unreadCount() != 0) return;
    sessions_.erase(session->conversationId());
    // The Organise session keeps its owner so that its updates still reach sessionDidUpdate, which
    // forgets it once its progress is gone.
    if (session != organiseSession_) session->detachOwner();
}

// Notifies only when the mark flips: going from 2 unread to 3 changes nothing here, going from 1
// to 0 does.
void ChatPanelViewModel::recomputeUnread() {
    const bool unread = list_derivation::aggregateUnread(sessionStatesById()) > 0;
    if (unread == hasUnread_) return;
    hasUnread_ = unread;
    notify();
}

void ChatPanelViewModel::select(const Uuid& conversationId) {
    if (displayed_ && displayed_->conversationId() == conversationId) return;
    backendError_.reset();
    // A live session is reused as it is, with its run and state; only a newly made one reads its
    // transcript from the store.
    if (auto live = session(conversationId)) {
        display(live);
        return;
    }
    auto created = makeSession(conversationId);
    created->loadFromStore();
    display(created);
}

void ChatPanelViewModel::send(const std::string& text) {
    // Any earlier Organise scope ends with the next message. sendOrganiseFlow therefore sets its
    // scope after sending, or this would clear it.
    if (displayed_ && env_->scopes) env_->scopes->clear(displayed_->conversationId());
    auto message = unicode::trimWhitespaceAndNewlines(text);
    if (message.empty()) return;
    if (displayed_) {
        displayed_->send(message);
        return;
    }
    startConversation(std::move(message), nullptr);
}

void ChatPanelViewModel::startConversation(std::string text, std::function<void(ChatSession&)> afterSend) {
    // A set creating_ means that a conversation is already being made: the text joins its queue
    // instead of opening a second conversation.
    if (creating_) {
        creating_->push_back(std::move(text));
        return;
    }
    // Makes a backend only to learn whether one is available; the result is dropped.
    const bool hasBackend = env_->session.makeBackend && env_->session.makeBackend() != nullptr;
    if (!hasBackend || !env_->store) {
        backendError_ = rows::kNoBackendMessage;
        notify();
        return;
    }
    backendError_.reset();
    // Set before the spawn, so a message typed from here on is queued. The text is copied because
    // the title is still to be made from it.
    creating_ = std::vector<std::string>{text};
    notify();
    // The title is what the user's bubble shows, never the fenced form the model gets.
    auto title = AgentTranscriptCodec::title(rows::shownText(text), kTitleLength);
    platform::spawn([this, alive = alive_, store = env_->store, mapId = currentMapId(), title = std::move(title),
                     afterSend = std::move(afterSend)]() -> platform::Task<void> {
        auto creating = store->create(mapId, title);
        const auto conversation = co_await creating;
        if (!*alive) co_return;
        // The queue is taken and creating_ cleared before anything is sent, so later messages go
        // straight to the session on show.
        auto messages = std::move(*creating_);
        creating_.reset();
        reloadConversations();
        auto session = makeSession(conversation.id);
        display(session);
        // Queued messages go out in the order typed. afterSend comes last because the Organise
        // step acts only on a session that is already running.
        for (const auto& message : messages) session->send(message);
        if (afterSend) afterSend(*session);
    });
}

void ChatPanelViewModel::newChat() {
    undisplay();
    backendError_.reset();
    suggestionsNeedRefresh_.emit(false);
    notify();
}

void ChatPanelViewModel::deleteConversation(const Uuid& conversationId) {
    // This local pointer keeps the session alive while the map, displayed_ and organiseSession_
    // let go of it, so it can be detached last.
    if (auto live = session(conversationId)) {
        live->setDeleted();
        // Done while the session is still in the map, so watchPrompts does not count its prompts
        // as orphaned.
        if (env_->prompts) env_->prompts->cancelPrompts(conversationId);
        live->stop();
        live->setDisplayed(false);
        sessions_.erase(conversationId);
        if (displayed_ == live) displayed_.reset();
        if (organiseSession_ == live) organiseSession_.reset();
        live->detachOwner();
    }
    if (env_->store) env_->store->hardDelete(conversationId);
    // Takes the row out at once instead of leaving it on show until the reload returns.
    std::erase_if(conversations_, [&](const AgentConversationSummary& c) { return c.id == conversationId; });
    reloadConversations();
    recomputeUnread();
    if (!displayed_) suggestionsNeedRefresh_.emit(false);
    notify();
}

void ChatPanelViewModel::sendOrganiseFlow(const std::string& prompt, const std::optional<Uuid>& scopeTopicId) {
    auto arm = [this, scopeTopicId](ChatSession& session) {
        // A send that started no run leaves nothing to arm, and no scope is set.
        if (!session.isRunning()) return;
        if (env_->scopes) env_->scopes->set(scopeTopicId, session.conversationId());
        session.armOrganiseFlow();
        // The callback gets a reference, so the owning pointer is looked up in the map by id.
        organiseSession_ = this->session(session.conversationId());
        notify();
    };
    if (displayed_) {
        send(prompt);
        arm(*displayed_);
        return;
    }
    auto message = unicode::trimWhitespaceAndNewlines(prompt);
    if (message.empty()) return;
    startConversation(std::move(message), arm);
}

std::string ChatPanelViewModel::regenerateInstruction(const PageToRegenerate& page) {
    std::string text = "Regenerate the generated page \"" + page.title + "\". Rewrite it with publish_page using pageId \"" +
                       unicode::uppercased(page.pageId.toString()) + "\"";
    // With title "Trip" and no topic, the text goes from the quoted page id straight to the
    // closing request; with a topic, its uppercased id stands in brackets between them.
    if (page.branchId) text += " (it lives in topic " + unicode::uppercased(page.branchId->toString()) + ")";
    text += " — refresh and improve the content, keeping its purpose and topic.";
    return text;
}

void ChatPanelViewModel::regeneratePage(const PageToRegenerate& page) {
    const auto instruction = regenerateInstruction(page);
    if (!page.conversationId || !env_->store) {
        newChat();
        send(instruction);
        return;
    }
    platform::spawn([this, alive = alive_, store = env_->store, page, instruction]() -> platform::Task<void> {
        auto finding = store->find(*page.conversationId);
        const auto found = co_await finding;
        if (!*alive) co_return;
        // The map is read after the wait, so if the user changed maps meanwhile, the page is
        // rewritten in a new chat on the current map. A conversation that is no longer stored ends
        // the same way.
        if (found && found->mapId == currentMapId()) {
            select(found->id);
            if (displayed_) displayed_->send(instruction);
            co_return;
        }
        newChat();
        send(instruction);
    });
}

void ChatPanelViewModel::panelVisibilityChanged(bool visible) {
    panelVisible_ = visible;
    if (visible) {
        if (displayed_) displayed_->clearUnread();
        recomputeUnread();
        suggestionsNeedRefresh_.emit(false);
    } else {
        suggestionsNeedRefresh_.emit(true);
    }
    notify();
}

void ChatPanelViewModel::resetForTopicSwitch() {
    undisplay();
    backendError_.reset();
    suggestionsNeedRefresh_.emit(true);
    notify();
}

platform::Task<std::set<Uuid>> ChatPanelViewModel::transcriptMatches(const std::string& text) {
    const auto query = list_derivation::trimmedQuery(text);
    // A blank query needs no search, since consoleRows lists every conversation for it anyway.
    if (query.empty() || !env_->store) co_return std::set<Uuid>{};
    auto store = env_->store;
    auto searching = store->conversationIds(query, currentMapId());
    auto found = co_await searching;
    co_return found;
}

// Covers live sessions only; a conversation without one has no entry.
list_derivation::States ChatPanelViewModel::sessionStatesById() const {
    list_derivation::States states;
    for (const auto& [id, session] : sessions_)
        states[id] = {session->isRunning(), session->needsAttention(), session->unreadCount()};
    return states;
}

std::vector<list_derivation::Summary> ChatPanelViewModel::summaries() const {
    std::vector<list_derivation::Summary> out;
    out.reserve(conversations_.size());
    for (const auto& c : conversations_) out.push_back({c.id, c.title});
    return out;
}

void ChatPanelViewModel::sessionDidUpdate(ChatSession& session) {
    recomputeUnread();
    if (organiseSession_.get() == &session && !session.organiseProgress()) organiseSession_.reset();
    notify();
}

void ChatPanelViewModel::runEnded(ChatSession& session) {
    reloadConversations();
    // Looking up the shared pointer keeps the session alive through the release. A deleted
    // conversation is no longer in the map, so nothing is released for it.
    if (auto live = this->session(session.conversationId())) releaseIfIdle(live);
    notify();
}

void ChatPanelViewModel::outputArrived(ChatSession&, bool counted) {
    if (!counted) return;
    ++arrivalTick_;
    // Brought up to date before the arrival signal, so its listeners read the current unread mark.
    // Uncounted output changes nothing here.
    recomputeUnread();
    arrived_.emit(arrivalTick_);
    notify();
}

void ChatPanelViewModel::watchPrompts() {
    const auto& pending = env_->prompts->pendingPrompts();
    for (auto& entry : sessions_) {
        const Uuid& id = entry.first;
        const bool needs = std::any_of(pending.begin(), pending.end(), [&](const auto& prompt) {
            return prompt.client == MCPSession::kApplicationAgentClient && prompt.conversationId == id;
        });
        // Set for every live session, true or false, so the mark also goes away once the prompt is
        // answered.
        entry.second->setNeedsAttention(needs);
    }
    // A prompt of a conversation with no live session (deleted, or let go) would wait
    // for an answer no one can give: it is refused once.
    std::vector<Uuid> orphaned;
    // Prompts without a conversation are left alone. While a conversation is being created and
    // none is on show, nothing is refused, as the new session may not be in the map yet.
    for (const auto& prompt : pending)
        if (prompt.client == MCPSession::kApplicationAgentClient && prompt.conversationId &&
            !sessions_.count(*prompt.conversationId) && !(creating_ && !displayed_))
            orphaned.push_back(prompt.id);
    // Ids are collected first because pending refers to the coordinator's own list, which
    // resolving a prompt may change during the loop.
    for (const auto& id : orphaned) env_->prompts->resolve(id, MCPPermissionDecision::denyOnce);
    notify();
}

}  // namespace ombrel::chat
