#pragma once

#include "App/Chat/ChatPanelViewModel.h"
#include "Views/Chat/ChatDeleteConfirmCard.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace ombrel::views::chat {

/// Every chat of the map on show, in place of the page: searched by title and by what
/// was said, opened in the chat panel with a click, deleted after a confirmation (which
/// warns when the chat still runs). Escape or the close button closes it.
class ChatConsoleView : public Gtk::Overlay {
public:
    ChatConsoleView(ombrel::chat::ChatPanelViewModel& model, std::function<void(const Uuid&)> onOpenConversation,
                    std::function<void()> onClose);
    ~ChatConsoleView() override;

    Gtk::Entry& searchField() { return search_; }
    /// The rows as listed: their titles, their subtitles and their trash buttons.
    std::vector<std::string> rowTitles() const;
    std::vector<std::string> rowSubtitles() const;
    Gtk::Widget* row(std::size_t index) const;
    Gtk::Button* trashButton(std::size_t index) const;
    std::string emptyText() const { return empty_.get_visible() ? empty_.get_text().raw() : std::string(); }
    ChatDeleteConfirmCard* deleteCard() { return deletion_.card(); }
    Gtk::Button& closeButton() { return close_; }
    /// Whether the message counts read when the console opened have come in.
    bool hasMessageCounts() const { return countsRead_; }
    std::string titleText() const { return title_.get_text(); }

private:
    struct RowWidgets {
        Uuid id;
        std::unique_ptr<Gtk::Box> box;
        Gtk::Label* title = nullptr;
        Gtk::Label* subtitle = nullptr;
        Gtk::Button* trash = nullptr;
    };
    void reloadCounts();
    void searchTranscripts();
    void render();
    void confirmDelete(const ombrel::chat::list_derivation::Summary& summary);

    ombrel::chat::ChatPanelViewModel& model_;
    std::function<void(const Uuid&)> onOpen_;
    std::function<void()> onClose_;
    std::map<Uuid, int> messageCounts_;
    bool countsRead_ = false;
    std::set<Uuid> transcriptMatches_;
    int searchGeneration_ = 0;
    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label title_;
    Gtk::Button close_;
    Gtk::Box searchBar_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Entry search_;
    Gtk::ScrolledWindow scroll_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL};
    Gtk::Label empty_;
    std::vector<RowWidgets> rows_;
    std::vector<std::string> shownRows_;
    ChatDeleteConfirmation deletion_{*this, model_};
    sigc::connection modelChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::views::chat
