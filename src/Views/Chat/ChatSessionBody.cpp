#include "Views/Chat/ChatSessionBody.h"

#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/MCPSession.h"
#include "Platform/Scheduler.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "ViewModels/Chat/ChatListDerivation.h"
#include "Views/Chat/ChatStyle.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/image.h>

namespace ombrel::views::chat {

using namespace ombrel::chat;

namespace {

constexpr const char* kTurnCapNotice = "Ombrel paused after a long run — send a message to keep going.";

}  // namespace

ChatSessionBody::ChatSessionBody(std::shared_ptr<ChatSession> session, MCPPermissionPromptCoordinator& prompts,
                                 OrganiseApprovalCoordinator& organise, std::function<void()> onEscape)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      session_(std::move(session)),
      prompts_(prompts),
      organise_(organise),
      card_([&prompts](const Uuid& id, MCPPermissionDecision decision) { prompts.resolve(id, decision); }, onEscape),
      progress_([session = std::weak_ptr<ChatSession>(session_)] {
          if (auto live = session.lock()) live->stop();
      }) {
    installChatStyle();
    column_.set_margin(12);
    endMarker_.set_size_request(-1, 1);
    column_.append(endMarker_);
    scroller_.set_child(column_);
    scroller_.set_vexpand(true);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    append(scroller_);
    card_.set_margin_start(10);
    card_.set_margin_end(10);
    card_.set_margin_top(8);
    card_.set_visible(false);
    append(card_);
    auto* sparkles = Gtk::make_managed<Gtk::Image>();
    sparkles->set_from_icon_name("starred-symbolic");
    sparkles->add_css_class("ombrel-chat-brand");
    notice_.append(*sparkles);
    auto* noticeText = Gtk::make_managed<Gtk::Label>("Reorganization proposal awaiting your review");
    noticeText->add_css_class("ombrel-chat-small");
    noticeText->add_css_class("ombrel-chat-secondary");
    notice_.append(*noticeText);
    notice_.set_margin_start(12);
    notice_.set_margin_end(12);
    notice_.set_margin_top(8);
    notice_.set_visible(false);
    append(notice_);
    progress_.set_margin_start(10);
    progress_.set_margin_end(10);
    progress_.set_visible(false);
    append(progress_);

    auto adjustment = scroller_.get_vadjustment();
    // The end follows the conversation: each change of the rows brings it back.
    connections_.push_back(adjustment->signal_changed().connect([this] {
        // Moved while the view lays itself out, the rows would keep the place they were
        // given: the end is reached once the layout is done.
        if (following_ && !endQueued_) {
            endQueued_ = true;
            platform::Scheduler::main().post([this, alive = alive_] {
                if (!*alive) return;
                endQueued_ = false;
                if (following_) scrollToEnd();
            });
        }
        // Rows too few to fill the view: the earlier ones come in (after this layout).
        auto adj = scroller_.get_vadjustment();
        if (firstBuilt_ > 0 && adj->get_upper() <= adj->get_page_size() && !fillQueued_) {
            fillQueued_ = true;
            platform::Scheduler::main().post([this, alive = alive_] {
                if (!*alive) return;
                fillQueued_ = false;
                buildEarlierRows();
                following_ = true;
            });
        }
    }));
    connections_.push_back(adjustment->signal_value_changed().connect([this] {
        if (scrolling_) return;
        auto adj = scroller_.get_vadjustment();
        following_ = adj->get_value() >= adj->get_upper() - adj->get_page_size() - 1;
    }));
    connections_.push_back(scroller_.signal_edge_reached().connect([this](Gtk::PositionType edge) {
        if (edge == Gtk::PositionType::TOP) buildEarlierRows();
    }));
    connections_.push_back(session_->changed().connect([this] { refresh(); }));
    connections_.push_back(prompts_.changed().connect([this] { refreshPrompts(); }));
    connections_.push_back(organise_.changed().connect([this] { refreshOrganise(); }));
    const auto count = session_->rows().size();
    firstBuilt_ = count > kInitialRows ? count - kInitialRows : 0;
    refresh();
    refreshPrompts();
}

ChatSessionBody::~ChatSessionBody() {
    *alive_ = false;
    for (auto& connection : connections_) connection.disconnect();
}

Gtk::Widget* ChatSessionBody::rowWidget(std::size_t index) const {
    if (index < firstBuilt_ || index - firstBuilt_ >= views_.size()) return nullptr;
    return views_[index - firstBuilt_].widget.get();
}

bool ChatSessionBody::isAtEnd() const {
    auto adj = const_cast<Gtk::ScrolledWindow&>(scroller_).get_vadjustment();
    return adj->get_value() >= adj->get_upper() - adj->get_page_size() - 1;
}

ChatSessionBody::RowView ChatSessionBody::makeRow(const ChatRow& row) {
    RowView view;
    view.id = row.id;
    view.kind = row.payload.index();
    if (const auto* user = std::get_if<UserRow>(&row.payload)) {
        auto box = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
        auto* spacer = Gtk::make_managed<Gtk::Box>();
        spacer->set_hexpand(true);
        spacer->set_size_request(40, -1);
        box->append(*spacer);
        auto* label = Gtk::make_managed<Gtk::Label>(user->text);
        label->add_css_class("ombrel-chat-user");
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        label->set_xalign(0);
        label->set_selectable(true);
        label->set_max_width_chars(36);
        box->append(*label);
        view.widget = std::move(box);
    } else if (std::holds_alternative<AssistantRow>(row.payload)) {
        auto reply = std::make_unique<ChatAssistantText>();
        reply->linkActivated.connect([this](const Url& url) { linkActivated.emit(url); });
        view.widget = std::move(reply);
    } else if (std::holds_alternative<ActivityGroup>(row.payload)) {
        view.widget = std::make_unique<ActivityGroupRow>();
    } else if (std::holds_alternative<ErrorRow>(row.payload)) {
        view.widget = std::make_unique<ChatErrorRow>([session = std::weak_ptr<ChatSession>(session_)] {
            if (auto live = session.lock()) live->retry();
        });
    } else {
        auto label = std::make_unique<Gtk::Label>(kTurnCapNotice);
        label->add_css_class("ombrel-chat-secondary");
        label->set_wrap(true);
        label->set_xalign(0);
        view.widget = std::move(label);
    }
    updateRow(view, row);
    return view;
}

void ChatSessionBody::updateRow(RowView& view, const ChatRow& row) {
    if (auto* assistant = std::get_if<AssistantRow>(&row.payload)) {
        auto& reply = static_cast<ChatAssistantText&>(*view.widget);
        reply.setText(assistant->text, assistant->streaming, session_->isActivelyRevealing());
        reply.setStopped(assistant->stopped);
    } else if (view.version == row.version) {
        return;
    } else if (auto* group = std::get_if<ActivityGroup>(&row.payload)) {
        static_cast<ActivityGroupRow&>(*view.widget).setEntries(group->entries);
    } else if (auto* error = std::get_if<ErrorRow>(&row.payload)) {
        static_cast<ChatErrorRow&>(*view.widget).show(error->message, error->retryText.has_value());
    }
    view.version = row.version;
}

void ChatSessionBody::refresh() {
    const auto& rows = session_->rows();
    // Rows are appended or changed in place; a removal (or a reload) rebuilds the views.
    bool matches = firstBuilt_ + views_.size() <= rows.size();
    for (std::size_t i = 0; matches && i < views_.size(); ++i)
        matches = views_[i].id == rows[firstBuilt_ + i].id && views_[i].kind == rows[firstBuilt_ + i].payload.index();
    if (!matches) {
        for (auto& view : views_) column_.remove(*view.widget);
        views_.clear();
        firstBuilt_ = rows.size() > kInitialRows ? rows.size() - kInitialRows : 0;
    }
    for (std::size_t i = 0; i < views_.size(); ++i) {
        auto& view = views_[i];
        const auto& row = rows[firstBuilt_ + i];
        // A streaming reply's caret follows the reveal even when its text is unchanged.
        if (view.version != row.version || std::holds_alternative<AssistantRow>(row.payload)) updateRow(view, row);
    }
    for (std::size_t i = firstBuilt_ + views_.size(); i < rows.size(); ++i) {
        auto view = makeRow(rows[i]);
        if (views_.empty())
            column_.prepend(*view.widget);
        else
            column_.insert_child_after(*view.widget, *views_.back().widget);
        views_.push_back(std::move(view));
    }
    const bool thinking = session_->isAwaitingModel() || session_->providerWait();
    if (thinking && !thinking_) {
        thinking_ = std::make_unique<ThinkingIndicator>();
        if (views_.empty())
            column_.prepend(*thinking_);
        else
            column_.insert_child_after(*thinking_, *views_.back().widget);
    } else if (!thinking && thinking_) {
        column_.remove(*thinking_);
        thinking_.reset();
    } else if (thinking_ && !views_.empty() && thinking_->get_prev_sibling() != views_.back().widget.get()) {
        column_.reorder_child_after(*thinking_, *views_.back().widget);
    }
    if (thinking_) thinking_->setNote(session_->providerWait());
    following_ = true;
    scrollToEnd();
    refreshOrganise();
}

void ChatSessionBody::buildEarlierRows() {
    if (firstBuilt_ == 0) return;
    const auto& rows = session_->rows();
    const std::size_t from = firstBuilt_ > kInitialRows ? firstBuilt_ - kInitialRows : 0;
    std::vector<RowView> earlier;
    for (std::size_t i = from; i < firstBuilt_; ++i) earlier.push_back(makeRow(rows[i]));
    Gtk::Widget* after = nullptr;
    for (auto& view : earlier) {
        if (after)
            column_.insert_child_after(*view.widget, *after);
        else
            column_.prepend(*view.widget);
        after = view.widget.get();
    }
    views_.insert(views_.begin(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
    firstBuilt_ = from;
    following_ = false;
}

void ChatSessionBody::scrollToEnd() {
    auto adj = scroller_.get_vadjustment();
    scrolling_ = true;
    adj->set_value(adj->get_upper() - adj->get_page_size());
    scrolling_ = false;
}

void ChatSessionBody::refreshPrompts() {
    std::optional<MCPPermissionPromptCoordinator::Prompt> shown;
    for (const auto& prompt : prompts_.pendingPrompts()) {
        if (!list_derivation::shouldPresentInline(prompt.client, prompt.conversationId, session_->conversationId()))
            continue;
        shown = prompt;
        break;
    }
    card_.set_visible(shown.has_value());
    if (shown) card_.show(*shown);
}

void ChatSessionBody::refreshOrganise() {
    const auto& pending = organise_.pending();
    notice_.set_visible(pending && pending->client == MCPSession::kApplicationAgentClient &&
                        pending->conversationId == session_->conversationId());
    const auto& progress = session_->organiseProgress();
    progress_.set_visible(progress.has_value());
    if (progress) progress_.show(*progress);
}

}  // namespace ombrel::views::chat
