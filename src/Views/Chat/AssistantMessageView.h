#pragma once

// One reply of the agent in the chat transcript: its Markdown cut into blocks
// (`chat_markdown::blocks`), each drawn its own way (paragraphs, headings, list items,
// code, quotes, tables, rules) with its inline Markdown, the streaming caret after the
// last paragraph or list item (else on a line of its own), and the newest characters of
// that last block fading in while the reveal runs.
//
// Streaming: `setText` may come many times a frame; what it asks for is taken in once per
// frame, on the frame clock, and only the blocks that changed are laid out again (while a
// reply streams, its last one). A link the user clicks is sent on `linkActivated` (web
// addresses only), for the map to open as any click on a link would.
// Main thread only.

#include "Platform/Url.h"
#include "ViewModels/Chat/ChatMarkdown.h"

#include <gtkmm/box.h>
#include <glibmm/main.h>
#include <gtkmm/label.h>

#include <sigc++/signal.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Gtk {
class Grid;
}

namespace ombrel::views {

class AssistantMessageView : public Gtk::Box {
public:
    AssistantMessageView();
    ~AssistantMessageView() override;
    AssistantMessageView(const AssistantMessageView&) = delete;
    AssistantMessageView& operator=(const AssistantMessageView&) = delete;

    /// The reply's Markdown received so far, and whether more is on its way.
    void setText(const std::string& markdown, bool streaming);
    /// Whether streamed characters are being revealed right now (their fade shows only
    /// then; false once the reveal pauses).
    void setActivelyRevealing(bool revealing);
    /// Takes in what was asked for at once, without waiting for the next frame.
    void applyNow();

    /// A link the user clicked in the reply: an http or https address.
    sigc::signal<void(const Url&)> linkActivated;
    /// After the blocks changed on a frame (the transcript keeps its end in sight).
    sigc::signal<void()> contentChanged;

    // ---- What it shows (tests) -----------------------------------------------------
    const std::vector<ChatMarkdownBlock>& blocks() const { return shown_.blocks; }
    /// The label of block `index` when it is a paragraph, heading or list item.
    Gtk::Label* textLabel(std::size_t index) const;
    /// The widget drawing block `index`.
    Gtk::Widget* blockWidget(std::size_t index) const;
    /// The caret's own line, shown under a last block that cannot carry it.
    const Gtk::Label& caretLine() const { return caretLine_; }
    /// The blocks laid out again by the last change (made or given new text).
    std::size_t blocksChangedLastTime() const { return changedLastTime_; }
    /// How many times the blocks were taken in.
    std::size_t applyCount() const { return applyCount_; }

private:
    struct Content {
        std::string text;
        bool streaming = false;
        bool revealing = false;
        std::vector<ChatMarkdownBlock> blocks;
    };
    struct Row {
        ChatMarkdownBlock block;
        bool caret = false;
        bool faded = false;
        Gtk::Widget* widget = nullptr;
        /// Paragraphs, headings and list items: the text's label.
        Gtk::Label* label = nullptr;
        /// Code blocks and quotes: the label of the code or the quoted text.
        Gtk::Label* innerLabel = nullptr;
        /// Tables: the grid of the cells.
        Gtk::Grid* grid = nullptr;
    };

    void scheduleApply();
    void apply();
    Row makeRow(const ChatMarkdownBlock& block, bool caret, bool faded);
    /// Gives a text row its block's text and style; false for a block it cannot show.
    bool restyle(Row& row, const ChatMarkdownBlock& block, bool caret, bool faded);
    /// Gives a table row the cells of `block`; false when it is not the same table grown.
    bool growTable(Row& row, const ChatMarkdownBlock& block);
    /// A text label whose links open on a click.
    Gtk::Label* newLinkLabel();
    /// One made ahead of time while the reply streams, else a new one.
    Gtk::Label* takeLinkLabel();
    void makeSpareLabelsSoon();
    /// The label's links (and those of every label inside `widget`) open through
    /// `linkActivated`, web addresses only.
    void handleLinks(Gtk::Label& label);
    void openLinksOf(Gtk::Widget& widget);

    Content wanted_;
    Content shown_;
    bool dirty_ = false;
    guint tickId_ = 0;
    std::vector<Row> rows_;
    Gtk::Label caretLine_;
    std::size_t changedLastTime_ = 0;
    std::size_t applyCount_ = 0;
    /// Text labels made ahead of time, owned here until a block takes one.
    static constexpr std::size_t kSpareLabels = 2;
    std::vector<Gtk::Label*> spareLabels_;
    sigc::connection spareIdle_;
};

}  // namespace ombrel::views
