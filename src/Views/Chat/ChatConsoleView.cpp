/*
 * Draws the chats of the model as a searchable list and keeps it current. A model change, an edit
 * of the search field and the end of a background read all lead to render(), which derives the
 * rows again and rebuilds the widgets only when what they show differs. Message counts and
 * transcript matches are read by coroutines and cached here, so the list appears first and fills
 * in later. Those coroutines test alive_ after waiting, because the view may have been destroyed
 * in the meantime. Deleting goes through deletion_, whose follow-up reads both caches again.
 */
#include "Views/Chat/ChatConsoleView.h"

#include "Views/AccessibleName.h"
#include "Platform/Date.h"
#include "Platform/Scheduler.h"
#include "Views/Chat/ChatStyle.h"
#include "Views/ViewStyle.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

namespace ombrel::views::chat {

using namespace ombrel::chat;

ChatConsoleView::ChatConsoleView(ChatPanelViewModel& model, std::function<void(const Uuid&)> onOpenConversation,
                                 std::function<void()> onClose)
    : model_(model), onOpen_(std::move(onOpenConversation)), onClose_(std::move(onClose)) {
    installChatStyle();
    add_css_class("ombrel-chat-panel");
    set_hexpand(true);
    set_vexpand(true);
    // root_ is the overlay's main child, which lets deletion_ lay its card above the whole
    // console.
    set_child(root_);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("user-available-symbolic");
    icon->set_pixel_size(18);
    icon->add_css_class("ombrel-chat-brand");
    header_.append(*icon);
    title_.add_css_class("ombrel-chat-empty-title");
    header_.append(title_);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    header_.append(*spacer);
    makeCloseButton(close_, "Close (Esc)", [this] {
        if (onClose_) onClose_();
    });
    header_.append(close_);
    setMargins(header_, 20, 14);
    root_.append(header_);
    auto* glass = Gtk::make_managed<Gtk::Image>();
    glass->set_from_icon_name("system-search-symbolic");
    glass->add_css_class("ombrel-chat-secondary");
    searchBar_.append(*glass);
    search_.set_placeholder_text("Search chats…");
    search_.set_has_frame(false);
    search_.set_hexpand(true);
    searchBar_.append(search_);
    searchBar_.add_css_class("ombrel-chat-search");
    searchBar_.set_margin_start(20);
    searchBar_.set_margin_end(20);
    searchBar_.set_margin_bottom(12);
    root_.append(searchBar_);
    root_.append(*Gtk::make_managed<Gtk::Separator>());
    list_.set_margin_bottom(20);
    empty_.add_css_class("ombrel-chat-secondary");
    empty_.set_margin_top(40);
    // This label stays in list_ for good: render() takes out only the row boxes and shows or hides
    // the label.
    list_.append(empty_);
    scroll_.set_child(list_);
    scroll_.set_vexpand(true);
    // There is no sideways scrolling, so a long title is cut with an ellipsis in its row instead
    // of widening the list.
    scroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    root_.append(scroll_);

    // The order matters when the field is emptied: searchTranscripts() clears the old matches
    // before render() reads them. For other text, render() draws at once with what is known, and
    // the search draws again when its matches come in.
    search_.signal_changed().connect([this] {
        searchTranscripts();
        render();
    });
    // Escape closes one layer at a time: with a confirmation card up it takes down the card and
    // leaves the console open. Returning true ends the handling of the key here.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            if (key != GDK_KEY_Escape) return false;
            if (deletion_.card()) {
                deletion_.close();
            } else if (onClose_) {
                onClose_();
            }
            return true;
        },
        false);
    add_controller(keys);
    // The handler holds a bare `this`, so the connection is kept for the destructor to cut.
    modelChanged_ = model_.changed().connect([this] { render(); });
    // Each time the console shows: the map's chats and their message counts afresh.
    model_.reloadConversations();
    reloadCounts();
    // Does not wait for the counts: a chat not yet in messageCounts_ is drawn with a count of 0,
    // and reloadCounts() renders again once they are read.
    render();
}

// Coroutines and posted callbacks hold their own copy of the alive_ pointer, so the flag can still
// be read after the view is gone; false tells them to leave `this` alone.
ChatConsoleView::~ChatConsoleView() {
    *alive_ = false;
    modelChanged_.disconnect();
}

void ChatConsoleView::reloadCounts() {
    platform::spawn([this, alive = alive_]() -> platform::Task<void> {
        auto counting = model_.messageCounts();
        auto counts = co_await counting;
        // The view may have been destroyed during the wait, so the captured flag is tested before
        // any member is touched.
        if (!*alive) co_return;
        messageCounts_ = std::move(counts);
        countsRead_ = true;
        render();
    });
}

void ChatConsoleView::searchTranscripts() {
    // The number goes up even when the field was emptied, which outdates a search still under way.
    // Typing "a" starts search 1 and "ab" search 2; if 1 finishes last, it finds 2 in
    // searchGeneration_ and drops its matches. Emptying the field makes it 3, so search 2 cannot
    // refill the cleared set.
    const int generation = ++searchGeneration_;
    const std::string query = search_.get_text();
    if (query.empty()) {
        transcriptMatches_.clear();
        return;
    }
    platform::spawn([this, alive = alive_, generation, query]() -> platform::Task<void> {
        auto searching = model_.transcriptMatches(query);
        auto found = co_await searching;
        if (!*alive || generation != searchGeneration_) co_return;
        transcriptMatches_ = std::move(found);
        render();
    });
}

void ChatConsoleView::render() {
    const auto name = model_.currentMapName();
    // Without a current map name the title is plain "Chats".
    title_.set_text(name ? *name + " Chats" : "Chats");
    const std::string query = search_.get_text();
    const auto states = model_.sessionStatesById();
    const auto rows = list_derivation::consoleRows(model_.summaries(), states, query, transcriptMatches_);
    const auto now = Date::now();
    // What each row shows: the list is built again only when that changes (a chat that
    // streams changes the model every frame, and the rows keep their hover meanwhile).
    std::vector<std::string> shown;
    for (const auto& row : rows) {
        const auto count = messageCounts_.find(row.id);
        // One string stands for one row: its id, title, indicator as a number (-1 for none) and
        // count text. Whatever else a row comes to show has to join this string, or a change in it
        // alone would leave the old widgets up.
        shown.push_back(row.id.toString() + row.title + std::to_string(row.indicator ? int(*row.indicator) : -1) +
                        list_derivation::messageCountText(count == messageCounts_.end() ? 0 : count->second));
    }
    // The second test also asks for widgets to exist exactly when there are rows. On a first call
    // without chats both sides are empty, so only the empty text is set.
    if (shown == shownRows_ && !rows_.empty() == !rows.empty()) {
        empty_.set_visible(rows.empty());
        // The text depends on the query, so it is refreshed even though the rows are the same, as
        // when one search without results follows another.
        empty_.set_text(list_derivation::emptyConsoleText(query));
        return;
    }
    shownRows_ = shown;
    // rows_ owns the boxes, so each one leaves list_ before clear() destroys it, together with the
    // labels and button inside it.
    for (auto& row : rows_) list_.remove(*row.box);
    rows_.clear();
    empty_.set_visible(rows.empty());
    empty_.set_text(list_derivation::emptyConsoleText(query));
    for (const auto& row : rows) {
        const auto count = messageCounts_.find(row.id);
        const auto subtitle =
            model_.consoleSubtitle(row.id, count == messageCounts_.end() ? 0 : count->second, now);
        // A chat without a subtitle gets no widgets, so positions in rows_ count the drawn rows
        // and can differ from positions in `rows`.
        if (!subtitle) continue;
        RowWidgets widgets;
        widgets.id = row.id;
        widgets.box = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL);
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        setMargins(*line, 20, 10);
        Gtk::Widget* glyph = nullptr;
        if (row.indicator == list_derivation::Indicator::running) {
            auto* spinner = Gtk::make_managed<Gtk::Spinner>();
            spinner->start();
            spinner->set_tooltip_text("Running");
            glyph = spinner;
        } else if (row.indicator == list_derivation::Indicator::unread) {
            auto* dot = Gtk::make_managed<Gtk::Box>();
            dot->add_css_class("ombrel-chat-unread-dot");
            dot->set_valign(Gtk::Align::CENTER);
            dot->set_halign(Gtk::Align::CENTER);
            dot->set_tooltip_text("Unread replies");
            glyph = dot;
        } else {
            // Covers two cases: a chat waiting for approval gets the warning sign, and a chat
            // without an indicator gets a half-faded icon.
            auto* image = Gtk::make_managed<Gtk::Image>();
            const bool attention = row.indicator == list_derivation::Indicator::needsAttention;
            image->set_from_icon_name(attention ? "dialog-warning-symbolic" : "user-available-symbolic");
            if (attention) image->set_tooltip_text("Waiting for your approval");
            else image->set_opacity(0.5);
            glyph = image;
        }
        // Every kind of glyph asks for at least 16 in width, so a smaller one does not pull its
        // title to the left.
        glyph->set_size_request(16, -1);
        line->append(*glyph);
        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        texts->set_hexpand(true);
        widgets.title = Gtk::make_managed<Gtk::Label>(row.title);
        widgets.title->set_xalign(0);
        widgets.title->set_ellipsize(Pango::EllipsizeMode::END);
        texts->append(*widgets.title);
        widgets.subtitle = Gtk::make_managed<Gtk::Label>(*subtitle);
        widgets.subtitle->set_xalign(0);
        widgets.subtitle->add_css_class("ombrel-chat-small");
        widgets.subtitle->add_css_class("ombrel-chat-secondary");
        texts->append(*widgets.subtitle);
        line->append(*texts);
        widgets.trash = Gtk::make_managed<Gtk::Button>();
        widgets.trash->set_icon_name("user-trash-symbolic");
        widgets.trash->set_has_frame(false);
        widgets.trash->set_tooltip_text("Delete chat");
        views::accessible::setName(*widgets.trash, "Delete chat");
        // Transparent instead of hidden: the button keeps its place, so the texts do not shift
        // when the pointer enters the row.
        widgets.trash->set_opacity(0);
        // The handler takes its own copy of the id and title, because `rows` ends with this call
        // of render().
        widgets.trash->signal_clicked().connect(
            [this, s = list_derivation::Summary{row.id, row.title}] { confirmDelete(s); });
        line->append(*widgets.trash);
        widgets.box->append(*line);
        auto* divider = Gtk::make_managed<Gtk::Separator>();
        divider->set_margin_start(20);
        widgets.box->append(*divider);
        // The whole row opens the chat; the pointer over it shows its trash button.
        auto click = Gtk::GestureClick::create();
        click->signal_released().connect([this, id = row.id, trash = widgets.trash, line](int, double x, double y) {
            // The widget found may be the icon inside the trash button, so the loop climbs through
            // the parents. If it meets the button, the click is left to the button's own handler
            // and the chat is not opened.
            auto* picked = line->pick(x, y);
            for (auto* w = picked; w; w = w->get_parent())
                if (w == trash) return;
            // Opening rebuilds the list, this row with it: it happens on the next turn.
            platform::Scheduler::main().post([this, alive = alive_, id] {
                // The flag comes first in the test, since onOpen_ belongs to a view that may be
                // gone when this runs.
                if (*alive && onOpen_) onOpen_(id);
            });
        });
        line->add_controller(click);
        auto hover = Gtk::EventControllerMotion::create();
        // The bare pointers hold as long as they are needed: the controller belongs to `line`, and
        // the trash button sits inside it.
        hover->signal_enter().connect([line, trash = widgets.trash](double, double) {
            line->add_css_class("ombrel-chat-hover");
            trash->set_opacity(1);
        });
        hover->signal_leave().connect([line, trash = widgets.trash] {
            line->remove_css_class("ombrel-chat-hover");
            trash->set_opacity(0);
        });
        line->add_controller(hover);
        list_.append(*widgets.box);
        // Moving the struct hands over the box without moving the widgets themselves, so the
        // pointers caught by the handlers above stay valid when the vector grows.
        rows_.push_back(std::move(widgets));
    }
}

void ChatConsoleView::confirmDelete(const list_derivation::Summary& summary) {
    // A question already on show stays: ask() would otherwise replace its card.
    if (deletion_.card()) return;
    deletion_.ask(summary, [this] {
        // Runs after the model was told to delete the chat. Both caches were read before that and
        // may still include it.
        reloadCounts();
        searchTranscripts();
    });
}

// Read from the labels, so this gives what is drawn, in the same order that row() and
// trashButton() count.
std::vector<std::string> ChatConsoleView::rowTitles() const {
    std::vector<std::string> out;
    for (const auto& row : rows_) out.push_back(row.title->get_text());
    return out;
}

std::vector<std::string> ChatConsoleView::rowSubtitles() const {
    std::vector<std::string> out;
    for (const auto& row : rows_) out.push_back(row.subtitle->get_text());
    return out;
}

// Returns the line inside the box, which carries the click and hover controllers, not the box with
// its divider; null past the end.
Gtk::Widget* ChatConsoleView::row(std::size_t index) const {
    return index < rows_.size() ? rows_[index].box->get_first_child() : nullptr;
}

Gtk::Button* ChatConsoleView::trashButton(std::size_t index) const {
    return index < rows_.size() ? rows_[index].trash : nullptr;
}

}  // namespace ombrel::views::chat
