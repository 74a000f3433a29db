/*
 * Shows one session as a scrolling column of rows, with the permission card, the review notice and
 * the Organise progress below it. The session's changed signal runs refresh, which matches the
 * built views against the session's rows, updates or appends what differs and scrolls to the end.
 * Only the latest rows are built at once; earlier ones are added above them in timed slices. The
 * views cover a contiguous run of rows: views_[i] stands for row firstBuilt_ + i, and code that
 * adds or removes views must keep that true.
 */
#include "Views/Chat/ChatSessionBody.h"

#include "App/Chat/ChatOrganiseReview.h"
#include "App/MCP/ChatPermissionPrompts.h"
#include "Platform/Scheduler.h"
#include "App/Chat/ChatListDerivation.h"
#include "Views/Chat/ChatStyle.h"

#include <gtkmm/adjustment.h>
#include <glibmm/main.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <gtkmm/image.h>

namespace ombrel::views::chat {

using namespace ombrel::chat;

namespace {

constexpr int kRowSpacing = 10;
constexpr const char* kTurnCapNotice = "Ombrel paused after a long run — send a message to keep going.";

}  // namespace

// The prompts and the organise review are held by reference and must outlive the body. The stop
// action holds the session weakly, and does nothing once the session is gone.
ChatSessionBody::ChatSessionBody(std::shared_ptr<ChatSession> session, app::ChatPermissionPrompts& prompts,
                                 app::ChatOrganiseReview& organise, std::function<void()> onEscape)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      session_(std::move(session)),
      prompts_(prompts),
      organise_(organise),
      card_([&prompts](const Uuid& id, app::PermissionAnswer answer) { prompts.answer(id, answer); }, onEscape),
      progress_([session = std::weak_ptr<ChatSession>(session_)] {
          if (auto live = session.lock()) live->stop();
      }) {
    installChatStyle();
    column_.set_margin(12);
    // The marker stays last in the column: chunks and the thinking indicator are prepended or put
    // after the last chunk, so they land ahead of it.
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
            // Several changes before the next turn share one queued scroll. following_ is tested
            // again when it runs, as the user may have scrolled up meanwhile.
            endQueued_ = true;
            platform::Scheduler::main().post([this, alive = alive_] {
                if (!*alive) return;
                endQueued_ = false;
                if (following_) scrollToEnd();
            });
        }
        // Rows built above the view: what was in view stays in view.
        if (!following_ && keptFromEnd_) {
            auto adj = scroller_.get_vadjustment();
            scrolling_ = true;
            // Earlier rows grow the content from the top, so the distance to the bottom is what
            // stays constant. With upper 1000 and value 300 the distance kept is 700; 500 pixels
            // of new rows make upper 1500 and the value 800, with the same rows in view.
            adj->set_value(adj->get_upper() - *keptFromEnd_);
            scrolling_ = false;
        }
    }));
    connections_.push_back(adjustment->signal_value_changed().connect([this] {
        auto adj = scroller_.get_vadjustment();
        // lastValue_ is updated before the scrolling_ test, so moves made by the code also count
        // as the previous position for the user's next one.
        const double value = adj->get_value(), previous = std::exchange(lastValue_, value);
        if (scrolling_) return;
        // One pixel of tolerance: with upper 1000 and a page of 400 the end is at 600, and 599
        // already counts as being there.
        const bool atEnd = value >= adj->get_upper() - adj->get_page_size() - 1;
        // The view leaves the end only when the user moves it up, not as the content grows.
        if (atEnd)
            following_ = true;
        else if (value < previous - 0.5)
            following_ = false;
        keptFromEnd_.reset();
        // Kept only while the user is away from the end. The adjustment's changed handler uses it
        // to hold the view in place.
        if (!following_) keptFromEnd_ = adj->get_upper() - value;
    }));
    connections_.push_back(session_->changed().connect([this] { refresh(); }));
    connections_.push_back(prompts_.changed().connect([this] { refreshPrompts(); }));
    connections_.push_back(organise_.changed().connect([this] { refreshOrganise(); }));
    const auto count = session_->rows().size();
    // The sizes are unsigned, so the test guards the subtraction. If kInitialRows were 20, 50 rows
    // would start at row 30 and 12 rows at row 0.
    firstBuilt_ = count > kInitialRows ? count - kInitialRows : 0;
    refresh();
    // refresh has already brought the Organise widgets up to date, but not the permission card.
    refreshPrompts();
}

ChatSessionBody::~ChatSessionBody() {
    *alive_ = false;
    // A pending slice would call back into this object, so both the frame callback and the idle
    // one are taken off.
    if (sliceTick_) remove_tick_callback(sliceTick_);
    sliceIdle_.disconnect();
    for (auto& connection : connections_) connection.disconnect();
}

// Takes an index into the session's rows. The result is null for a row past the end, and for an
// early one whose slice has not run yet.
Gtk::Widget* ChatSessionBody::rowWidget(std::size_t index) const {
    if (index < firstBuilt_ || index - firstBuilt_ >= views_.size()) return nullptr;
    return views_[index - firstBuilt_].widget.get();
}

bool ChatSessionBody::isAtEnd() const {
    auto adj = const_cast<Gtk::ScrolledWindow&>(scroller_).get_vadjustment();
    return adj->get_value() >= adj->get_upper() - adj->get_page_size() - 1;
}

// Makes the widget for the row's kind, then lets updateRow fill in what can change and record the
// version. The caller places the widget in a chunk and sets view.chunk.
ChatSessionBody::RowView ChatSessionBody::makeRow(const ChatRow& row) {
    RowView view;
    view.id = row.id;
    // The payload's variant index. refresh compares it, so that a view is never updated with
    // another kind of row.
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
        // The session is held weakly here, so a button press after it has gone does nothing.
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

// The static casts rely on the view having been made for the same payload kind, which refresh
// checks before it calls this for an existing view.
void ChatSessionBody::updateRow(RowView& view, const ChatRow& row) {
    if (auto* assistant = std::get_if<AssistantRow>(&row.payload)) {
        auto& reply = static_cast<ChatAssistantText&>(*view.widget);
        // The reply's text is given only when it changed; the reveal's fade follows the session.
        if (view.version != row.version) {
            reply.setText(assistant->text, assistant->streaming, session_->isActivelyRevealing());
            reply.setStopped(assistant->stopped);
        } else {
            reply.setActivelyRevealing(session_->isActivelyRevealing());
        }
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
    // The loop stops at the first mismatch. It does not start when there are fewer rows than the
    // views cover, so no index runs past the end of rows.
    for (std::size_t i = 0; matches && i < views_.size(); ++i)
        matches = views_[i].id == rows[firstBuilt_ + i].id && views_[i].kind == rows[firstBuilt_ + i].payload.index();
    if (!matches) {
        removeAllRows();
        firstBuilt_ = rows.size() > kInitialRows ? rows.size() - kInitialRows : 0;
        keptFromEnd_.reset();
    }
    // A stored conversation comes in whole: its latest rows now, the rest in slices.
    if (views_.empty() && rows.size() > firstBuilt_ + kInitialRows) firstBuilt_ = rows.size() - kInitialRows;
    // At this point each view is known to stand for the same row id and kind, so it can be updated
    // in place.
    for (std::size_t i = 0; i < views_.size(); ++i) {
        auto& view = views_[i];
        const auto& row = rows[firstBuilt_ + i];
        // A streaming reply's caret follows the reveal even when its text is unchanged.
        if (view.version != row.version || std::holds_alternative<AssistantRow>(row.payload)) updateRow(view, row);
    }
    // Starts at the first row past the built ones. After a rebuild views_ is empty, and the same
    // loop builds the whole tail from firstBuilt_.
    for (std::size_t i = firstBuilt_ + views_.size(); i < rows.size(); ++i) {
        auto view = makeRow(rows[i]);
        auto& chunk = chunkOf(i);
        chunk.append(*view.widget);
        chunk.set_visible(true);
        view.chunk = &chunk;
        views_.push_back(std::move(view));
    }
    const bool thinking = session_->isAwaitingModel() || session_->providerWait();
    // The indicator exists only while the session waits. It goes straight after the last chunk, or
    // first in the column when there are no chunks.
    if (thinking && !thinking_) {
        thinking_ = std::make_unique<ThinkingIndicator>();
        if (chunks_.empty())
            column_.prepend(*thinking_);
        else
            column_.insert_child_after(*thinking_, *chunks_.back());
    } else if (!thinking && thinking_) {
        column_.remove(*thinking_);
        thinking_.reset();
    } else if (thinking_ && !chunks_.empty() && thinking_->get_prev_sibling() != chunks_.back().get()) {
        column_.reorder_child_after(*thinking_, *chunks_.back());
    }
    if (thinking_) thinking_->setNote(session_->providerWait());
    // A session change resumes following, wherever the view was. The scroll below uses the height
    // known now; when layout changes it, the adjustment's handler scrolls again.
    following_ = true;
    keptFromEnd_.reset();
    scrollToEnd();
    refreshOrganise();
    buildEarlierRowsInSlices();
}

void ChatSessionBody::buildEarlierRows() {
    // A slice still pending may find nothing left to do, as refresh can set firstBuilt_ back to 0
    // in between.
    if (firstBuilt_ == 0) return;
    const auto& rows = session_->rows();
    const auto started = std::chrono::steady_clock::now();
    std::vector<RowView> earlier;
    std::size_t from = firstBuilt_;
    // Nearest the view first, until the slice's time is spent.
    while (from > 0 && earlier.size() < kSliceRows) {
        --from;
        // At least one row is built before the time is checked, so a slow row cannot stall the
        // work for good.
        earlier.push_back(makeRow(rows[from]));
        const auto spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
        if (spent.count() >= kSliceMilliseconds) break;
    }
    // Each row goes first in its box (the nearer ones went in before it).
    for (std::size_t k = 0; k < earlier.size(); ++k) {
        // firstBuilt_ still has its old value here. From 30, with three rows made, earlier holds
        // rows 29, 28 and 27; prepending them in that order leaves 27, 28, 29 on screen.
        auto& chunk = chunkOf(firstBuilt_ - 1 - k);
        chunk.prepend(*earlier[k].widget);
        chunk.set_visible(true);
        earlier[k].chunk = &chunk;
    }
    // Reversed to row order before going in front of views_. firstBuilt_ then moves down by the
    // same count, which keeps views_[i] on row firstBuilt_ + i.
    std::reverse(earlier.begin(), earlier.end());
    views_.insert(views_.begin(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
    firstBuilt_ = from;
}

void ChatSessionBody::buildEarlierRowsInSlices() {
    // refresh calls this on each change, so slices already under way are left to carry on instead
    // of starting a second run.
    if (firstBuilt_ == 0 || sliceTick_ || sliceIdle_.connected()) return;
    const auto slice = [this] {
        buildEarlierRows();
        return firstBuilt_ > 0;
    };
    // A slice a frame on screen; off screen, between the main loop's other work.
    if (get_mapped()) {
        sliceTick_ = add_tick_callback([this, slice](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (slice()) return true;
            // Returning false removes the callback, so the id is cleared: the destructor must not
            // remove it again, and a later refresh may start new slices.
            sliceTick_ = 0;
            return false;
        });
    } else {
        sliceIdle_ = Glib::signal_idle().connect(slice, Glib::PRIORITY_DEFAULT_IDLE);
    }
}

// Finds the box for a row by its index in the whole conversation, not among the built views, so
// rows built later fall into the right box. Missing boxes before it are made too, which keeps the
// boxes in order. With 50 rows to a chunk, say, row 120 belongs to box 2, and boxes 0 and 1 are
// made first. The reference stays valid as chunks_ grows, since the vector holds pointers.
Gtk::Box& ChatSessionBody::chunkOf(std::size_t index) {
    const std::size_t wanted = index / kChunkRows;
    while (chunks_.size() <= wanted) {
        auto chunk = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL, kRowSpacing);
        // Empty until its rows are built: hidden, so it takes no room and no spacing.
        chunk->set_visible(false);
        if (chunks_.empty())
            column_.prepend(*chunk);
        else
            column_.insert_child_after(*chunk, *chunks_.back());
        chunks_.push_back(std::move(chunk));
    }
    return *chunks_[wanted];
}

// Widgets leave their parents before their owners are cleared. firstBuilt_ is left for the caller
// to set, and the thinking indicator stays in the column.
void ChatSessionBody::removeAllRows() {
    for (auto& view : views_) view.chunk->remove(*view.widget);
    views_.clear();
    for (auto& chunk : chunks_) column_.remove(*chunk);
    chunks_.clear();
}

void ChatSessionBody::scrollToEnd() {
    auto adj = scroller_.get_vadjustment();
    // set_value emits value_changed during the call, and the flag keeps that handler from taking
    // the move for the user's.
    scrolling_ = true;
    adj->set_value(adj->get_upper() - adj->get_page_size());
    // Read back from the adjustment, which clamps the value to its range.
    lastValue_ = adj->get_value();
    scrolling_ = false;
}

// Shows the card only when the prompts have one for this conversation. The card's text is left as
// it was when hidden.
void ChatSessionBody::refreshPrompts() {
    const auto shown = prompts_.shownIn(session_->conversationId());
    card_.set_visible(shown.has_value());
    if (shown) card_.show(*shown);
}

// Runs both on the organise review's signal and from refresh, because the notice depends on the
// review and the progress on the session.
void ChatSessionBody::refreshOrganise() {
    notice_.set_visible(organise_.waitsIn(session_->conversationId()));
    const auto& progress = session_->organiseProgress();
    progress_.set_visible(progress.has_value());
    if (progress) progress_.show(*progress);
}

}  // namespace ombrel::views::chat
