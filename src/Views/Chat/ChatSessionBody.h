#pragma once

#include "ViewModels/Chat/ChatSession.h"
#include "Views/Chat/ActivityGroupRow.h"
#include "Views/Chat/ChatAssistantText.h"
#include "Views/Chat/ChatErrorRow.h"
#include "Views/Chat/ChatInputBar.h"
#include "Views/Chat/ChatPermissionCard.h"
#include "Views/Chat/OrganiseProgressView.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <vector>

namespace ombrel {
class MCPPermissionPromptCoordinator;
class OrganiseApprovalCoordinator;
}  // namespace ombrel

namespace ombrel::views::chat {

/// One conversation on show: its rows, scrolled to the end as the agent works (only
/// the latest rows are built at first; earlier ones as the user scrolls up), the thinking
/// dots while it waits for the model, the in-app agent's permission question for this
/// conversation, and the Organise run's progress and its waiting proposal's notice.
class ChatSessionBody : public Gtk::Box {
public:
    /// Rows built when a conversation opens; more come as the user scrolls up.
    static constexpr std::size_t kInitialRows = 20;

    ChatSessionBody(std::shared_ptr<ombrel::chat::ChatSession> session, MCPPermissionPromptCoordinator& prompts,
                    OrganiseApprovalCoordinator& organise, std::function<void()> onEscape);
    ~ChatSessionBody() override;

    const std::shared_ptr<ombrel::chat::ChatSession>& session() const { return session_; }
    /// Rows built so far (the first built row's index, and the widgets).
    std::size_t builtRowCount() const { return views_.size(); }
    Gtk::Widget* rowWidget(std::size_t index) const;
    ChatPermissionCard* permissionCard() { return card_.get_visible() ? &card_ : nullptr; }
    bool showsThinking() const { return thinking_ != nullptr; }
    /// The dots under the last row while the model thinks, if shown.
    ThinkingIndicator* thinkingDots() const { return thinking_.get(); }
    bool showsOrganiseNotice() const { return notice_.get_visible(); }
    OrganiseProgressView* organiseProgress() { return progress_.get_visible() ? &progress_ : nullptr; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    /// Whether the transcript is scrolled to its end.
    bool isAtEnd() const;
    /// A link the user clicked in a reply.
    sigc::signal<void(const Url&)> linkActivated;

private:
    struct RowView {
        Uuid id;
        int version = -1;
        std::size_t kind = 0;
        std::unique_ptr<Gtk::Widget> widget;
    };
    void refresh();
    void refreshPrompts();
    void refreshOrganise();
    RowView makeRow(const ombrel::chat::ChatRow& row);
    void updateRow(RowView& view, const ombrel::chat::ChatRow& row);
    void buildEarlierRows();
    void scrollToEnd();

    std::shared_ptr<ombrel::chat::ChatSession> session_;
    MCPPermissionPromptCoordinator& prompts_;
    OrganiseApprovalCoordinator& organise_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 10};
    Gtk::Box endMarker_;
    std::unique_ptr<ThinkingIndicator> thinking_;
    /// The views of rows `firstBuilt_` … end, in order.
    std::vector<RowView> views_;
    std::size_t firstBuilt_ = 0;
    bool following_ = true;
    bool scrolling_ = false;
    bool fillQueued_ = false;
    bool endQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ChatPermissionCard card_;
    Gtk::Box notice_{Gtk::Orientation::HORIZONTAL, 6};
    OrganiseProgressView progress_;
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel::views::chat
