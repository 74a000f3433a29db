#pragma once

// One reply of the agent in the chat transcript: its Markdown cut into blocks
// (`chat_markdown::blocks`), each drawn its own way (paragraphs, headings, list items,
// code, quotes, tables, rules) with its inline Markdown, the streaming caret after the
// last paragraph or list item (else on a line of its own), and the newest characters of
// that last block fading in while the reveal runs.
//
// Streaming: `setText` may come many times a frame; what it asks for is taken in once per
// frame, on the frame clock; only the last block and what came after it are read again
// (`chat_markdown::reparseTail`), only the blocks that changed are laid out again (while a
// reply streams, its last one), and at most `kBlocksPerApply` blocks are made a frame (the
// rest on the next ones). A reply longer than `kShownBytes` shows its first part and
// "Show all", which shows the rest as plain text in a box of its own. A link the user
// clicks is sent on `linkActivated` (web addresses only), for the map to open as any click
// on a link would. Main thread only.

#include "App/Chat/ChatMarkdown.h"
#include "Platform/Url.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <glibmm/main.h>
#include <gtkmm/label.h>

#include <sigc++/signal.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Gtk {
class Grid;
class ScrolledWindow;
class TextView;
}

namespace ombrel::views {

class AssistantMessageView : public Gtk::Box {
public:
    /// The most of a reply drawn as Markdown (cut at a line's end); the rest waits behind
    /// "Show all".
    static constexpr std::size_t kShownBytes = 64 * 1024;
    /// The most blocks made in one frame.
    static constexpr std::size_t kBlocksPerApply = 24;

    AssistantMessageView();
    ~AssistantMessageView() override;
    AssistantMessageView(const AssistantMessageView&) = delete;
    AssistantMessageView& operator=(const AssistantMessageView&) = delete;

    /// The reply's Markdown received so far, and whether more is on its way.
    void setText(std::string_view markdown, bool streaming);
    /// The reply as last given.
    const std::string& text() const { return full_; }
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
    const std::vector<ChatMarkdownBlock>& blocks() const { return parsed_.blocks; }
    /// The blocks that have their widgets (the others come on the next frames).
    std::size_t builtBlockCount() const { return rows_.size(); }
    /// The bytes of Markdown read the last time it was taken in.
    std::size_t bytesReadLastTime() const { return bytesReadLastTime_; }
    /// The bytes of the reply behind "Show all" (0: all of it is drawn).
    std::size_t hiddenBytes() const { return wanted_.hiddenBytes; }
    Gtk::Button& showAllButton() { return showAll_; }
    /// The rest of the reply as "Show all" shows it ("" until then).
    std::string restText() const;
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
    /// Whether what it shows is what it was last given (nothing waits for a frame).
    bool isUpToDate() const { return !dirty_; }

private:
    struct Content {
        /// The part drawn as Markdown.
        std::string text;
        bool streaming = false;
        bool revealing = false;
        std::size_t hiddenBytes = 0;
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
    void showAll();
    /// The rest of the reply past the drawn part, as far as it has come, in its box.
    void appendRest();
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

    std::string full_;
    Content wanted_;
    Content shown_;
    chat_markdown::ParsedBlocks parsed_;
    std::size_t bytesReadLastTime_ = 0;
    bool dirty_ = false;
    guint tickId_ = 0;
    sigc::connection idleApply_;
    Gtk::Button showAll_;
    bool showingAll_ = false;
    Gtk::ScrolledWindow* restScroller_ = nullptr;
    Gtk::TextView* restView_ = nullptr;
    std::size_t restShown_ = 0;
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
