/*
 * Builds the chat panel's widgets and keeps them in step with the panel's model. The model's
 * changed signal drives refresh, which updates the title, the input bar and the error, and calls
 * showBody when another session is on show. User actions go the other way, to the model or the
 * session, and their effects come back through that signal. Work put off to a later main loop turn
 * carries a copy of alive_, because it may run after the panel is destroyed.
 */
#include "Views/Chat/ChatPanelView.h"

#include "Views/AccessibleName.h"
#include "Platform/Scheduler.h"
#include "Views/Chat/ChatStyle.h"
#include "Views/ViewStyle.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

namespace ombrel::views::chat {

using namespace ombrel::chat;

namespace {

constexpr const char* kEmptyTitle = "Ask Ombrel";
constexpr const char* kEmptyText =
    "Ask Ombrel to operate websites for you and perform complex tasks on your behalf. Search, summarise your "
    "research, tidy your maps, and more.";

// The switch has no default, so a compiler that checks enum switches can point out an indicator
// added without an icon. The last return serves only values outside the enumerators.
const char* indicatorIcon(list_derivation::Indicator indicator) {
    switch (indicator) {
        case list_derivation::Indicator::needsAttention: return "dialog-warning-symbolic";
        case list_derivation::Indicator::running: return "content-loading-symbolic";
        case list_derivation::Indicator::unread: return "media-record-symbolic";
    }
    return "";
}

}  // namespace

// The model, the prompts and the organise review are kept by reference, so they must outlive the
// panel. The model's signal is connected last, once the widgets that refresh touches are in place.
ChatPanelView::ChatPanelView(ChatPanelViewModel& model, app::ChatPermissionPrompts& prompts,
                             app::ChatOrganiseReview& organise)
    : model_(model), prompts_(prompts), organise_(organise) {
    installChatStyle();
    add_css_class("ombrel-chat-panel");
    set_size_request(kWidth, -1);
    set_hexpand(false);
    set_child(root_);

    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("user-available-symbolic");
    icon->add_css_class("ombrel-chat-brand");
    menuLabel_.append(*icon);
    title_.add_css_class("ombrel-chat-title");
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_max_width_chars(30);
    menuLabel_.append(title_);
    menu_.set_child(menuLabel_);
    views::accessible::labelWith(menu_, title_);
    menu_.set_has_frame(false);
    menuBox_.set_margin(4);
    popover_.set_child(menuBox_);
    // The menu's rows are built when it opens, so they show the conversations as they are at that
    // moment.
    popover_.signal_show().connect([this] { rebuildMenu(); });
    menu_.set_popover(popover_);
    header_.append(menu_);
    headerSpacer_.set_hexpand(true);
    header_.append(headerSpacer_);
    makeCloseButton(close_, "Close chat", [this] {
        if (onClose) onClose();
    });
    header_.append(close_);
    setMargins(header_, 12, 8);
    root_.append(header_);
    root_.append(*Gtk::make_managed<Gtk::Separator>());

    empty_.set_margin(12);
    empty_.set_margin_top(20);
    auto* emptyTitle = Gtk::make_managed<Gtk::Label>(kEmptyTitle);
    emptyTitle->add_css_class("ombrel-chat-empty-title");
    emptyTitle->set_xalign(0);
    empty_.append(*emptyTitle);
    auto* emptyText = Gtk::make_managed<Gtk::Label>(kEmptyText);
    emptyText->add_css_class("ombrel-chat-secondary");
    emptyText->set_wrap(true);
    emptyText->set_xalign(0);
    emptyText->set_max_width_chars(40);
    empty_.append(*emptyText);
    auto* suggestions = Gtk::make_managed<Gtk::Label>("Suggestions:");
    suggestions->add_css_class("ombrel-chat-title");
    suggestions->add_css_class("ombrel-chat-secondary");
    suggestions->set_xalign(0);
    suggestions->set_margin_top(10);
    empty_.append(*suggestions);
    // Goes in empty: the pills are added from outside, through suggestionSlot().
    empty_.append(pills_);
    auto* warning = Gtk::make_managed<Gtk::Image>();
    warning->set_from_icon_name("dialog-warning-symbolic");
    warning->add_css_class("ombrel-chat-error");
    warning->set_valign(Gtk::Align::START);
    error_.append(*warning);
    errorText_.add_css_class("ombrel-chat-error");
    errorText_.set_wrap(true);
    errorText_.set_xalign(0);
    errorText_.set_max_width_chars(40);
    error_.append(errorText_);
    error_.set_margin_top(4);
    empty_.append(error_);
    emptyScroll_.set_child(empty_);
    emptyScroll_.set_vexpand(true);
    emptyScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    content_.set_vexpand(true);
    content_.append(emptyScroll_);
    root_.append(content_);
    input_.onSend = [this](const std::string& text) { model_.send(text); };
    // The session is looked up at the click, so Stop acts on whichever conversation is on show by
    // then. Unlike Escape, it also stops an Organise run.
    input_.onStop = [this] {
        if (auto session = model_.displayedSession()) session->stop();
    };
    root_.append(input_);

    // A soft shadow along the edge the panel shares with the page.
    edge_.add_css_class("ombrel-chat-edge");
    edge_.set_size_request(5, -1);
    edge_.set_halign(Gtk::Align::START);
    // The shadow lies over the panel's content, so it must not be a target, or it would take the
    // clicks along that edge.
    edge_.set_can_target(false);
    add_overlay(edge_);

    auto keys = Gtk::EventControllerKey::create();
    // The key counts as handled only when a run was stopped. Any other Escape goes on to other
    // handlers.
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) { return key == GDK_KEY_Escape && stopOnEscape(); }, false);
    add_controller(keys);

    modelChanged_ = model_.changed().connect([this] { refresh(); });
    // The signal reports only later changes, so the first state is read here. With no session on
    // show, showBody is not called and the empty state stays as built.
    refresh();
}

// The session is shared and may outlive the panel, so its connection is cut here along with the
// model's: both handlers use this.
ChatPanelView::~ChatPanelView() {
    *alive_ = false;
    modelChanged_.disconnect();
    sessionChanged_.disconnect();
}

void ChatPanelView::shown() {
    // The lambda holds its own share of the flag, so the flag can still be read once the panel is
    // gone. It must be tested before input_ is touched.
    platform::Scheduler::main().postDelayed(0.25, [this, alive = alive_] {
        if (*alive) input_.focusField();
    });
}

// A false return means nothing was stopped, and the key handler then lets the Escape pass on.
bool ChatPanelView::stopOnEscape() {
    auto session = model_.displayedSession();
    if (!session || !session->isRunning() || session->organiseProgress() || deletion_.card()) return false;
    session->stop();
    return true;
}

void ChatPanelView::refresh() {
    const auto& displayed = model_.displayedSession();
    const std::string title = model_.displayedTitle();
    // Model changes can leave the title as it was, so the label is set only when the text differs.
    if (title_.get_text().raw() != title) title_.set_text(title);
    // Sessions are compared by pointer: a new session object gets a new body, while changes inside
    // the same session are left to the body itself.
    if (displayed != bodySession_) showBody();
    input_.setRunning(displayed && displayed->isRunning());
    const auto& error = model_.backendError();
    // The error belongs to the empty state. Its label keeps the old text while hidden, which is
    // why backendErrorText checks visibility first.
    error_.set_visible(!displayed && error.has_value());
    if (error && errorText_.get_text().raw() != *error) errorText_.set_text(*error);
    if (popover_.get_visible()) rebuildMenu();
}

// The old session's handler is cut first, because it reads bodySession_, which is about to change.
// The old body leaves its parent before it is destroyed.
void ChatPanelView::showBody() {
    sessionChanged_.disconnect();
    if (body_) {
        content_.remove(*body_);
        body_.reset();
    }
    bodySession_ = model_.displayedSession();
    emptyScroll_.set_visible(!bodySession_);
    if (bodySession_) {
        body_ = std::make_unique<ChatSessionBody>(bodySession_, prompts_, organise_, [this] { stopOnEscape(); });
        body_->linkActivated.connect([this](const Url& url) {
            if (onOpenLink) onOpenLink(url);
        });
        content_.append(*body_);
        // Taken before the handler is connected, so that opening a conversation already running
        // counts as running and its end is noticed.
        bodyWasRunning_ = bodySession_->isRunning();
        // The field takes the focus when a run ends, however it ended.
        sessionChanged_ = bodySession_->changed().connect([this] {
            const bool running = bodySession_->isRunning();
            // Only the step from running to stopped moves the focus. Changes during a run (true to
            // true) or while idle (false to false) leave it alone.
            if (bodyWasRunning_ && !running) input_.focusField();
            bodyWasRunning_ = running;
        });
    }
    platform::Scheduler::main().postDelayed(0.1, [this, alive = alive_] {
        if (*alive) input_.focusField();
    });
}

void ChatPanelView::rebuildMenu() {
    // The panel owns these widgets through menuWidgets_, so each leaves the box before clear()
    // destroys it.
    for (auto& widget : menuWidgets_) menuBox_.remove(*widget);
    menuWidgets_.clear();
    auto addButton = [this](const std::string& text, const char* icon, std::function<void()> action) {
        auto button = std::make_unique<Gtk::Button>();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* label = Gtk::make_managed<Gtk::Label>(text);
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_max_width_chars(32);
        box->append(*label);
        if (icon) {
            auto* image = Gtk::make_managed<Gtk::Image>();
            image->set_from_icon_name(icon);
            box->append(*image);
        }
        button->set_child(*box);
        button->set_has_frame(false);
        button->set_tooltip_text(text);
        views::accessible::setName(*button, text);
        button->signal_clicked().connect([this, action = std::move(action)] {
            popover_.popdown();
            // The menu is rebuilt by what the action changes: it runs on the next turn.
            platform::Scheduler::main().post([action, alive = alive_] {
                if (*alive) action();
            });
        });
        menuBox_.append(*button);
        menuWidgets_.push_back(std::move(button));
    };
    auto addDivider = [this] {
        auto separator = std::make_unique<Gtk::Separator>();
        menuBox_.append(*separator);
        menuWidgets_.push_back(std::move(separator));
    };
    addButton("New Chat", nullptr, [this] { model_.newChat(); });
    const auto menu = list_derivation::menuRows(model_.summaries(), model_.sessionStatesById());
    if (!menu.rows.empty()) addDivider();
    for (const auto& row : menu.rows)
        addButton(row.title, row.indicator ? indicatorIcon(*row.indicator) : nullptr,
                  [this, id = row.id] { model_.select(id); });
    if (menu.showViewAll) {
        addDivider();
        addButton("View All", nullptr, [this] {
            if (onViewAll) onViewAll();
        });
    }
    if (model_.displayedSession()) {
        addDivider();
        addButton("Delete This Chat", nullptr, [this] { confirmDeleteDisplayed(); });
        // back() is the delete button only because addButton has just pushed it: keep the two
        // calls together.
        menuWidgets_.back()->add_css_class("ombrel-chat-error");
    }
}

std::vector<Gtk::Button*> ChatPanelView::menuItems() const {
    std::vector<Gtk::Button*> items;
    // menuWidgets_ also holds the separators, which the cast leaves out.
    for (const auto& widget : menuWidgets_)
        if (auto* button = dynamic_cast<Gtk::Button*>(widget.get())) items.push_back(button);
    return items;
}

std::optional<std::string> ChatPanelView::backendErrorText() const {
    if (!error_.get_visible()) return std::nullopt;
    return errorText_.get_text();
}

// The session is held by value for the length of the call. With no session on show, or no title
// known for it, nothing is asked.
void ChatPanelView::confirmDeleteDisplayed() {
    const auto displayed = model_.displayedSession();
    if (!displayed) return;
    const auto title = model_.title(displayed->conversationId());
    if (!title) return;
    deletion_.ask({displayed->conversationId(), *title});
}

}  // namespace ombrel::views::chat
