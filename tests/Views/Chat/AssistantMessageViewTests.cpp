#include "Views/Chat/AssistantMessageView.h"

#include "PlatformGtk/GtkDisplayTest.h"

#include <gtkmm/window.h>
#include <pango/pango.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace ombrel;


namespace {

/// What a label's attributes say of one byte of its text.
struct Look {
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    std::optional<double> alpha;
    std::optional<double> size;
};

Look lookAt(const Gtk::Label& label, std::size_t byte) {
    Look look;
    auto* list = gtk_label_get_attributes(const_cast<GtkLabel*>(label.gobj()));
    if (!list) return look;
    GSList* attributes = pango_attr_list_get_attributes(list);
    for (GSList* item = attributes; item; item = item->next) {
        auto* attribute = static_cast<PangoAttribute*>(item->data);
        if (byte < attribute->start_index || byte >= attribute->end_index) continue;
        switch (attribute->klass->type) {
            case PANGO_ATTR_WEIGHT: look.bold = reinterpret_cast<PangoAttrInt*>(attribute)->value >= PANGO_WEIGHT_BOLD; break;
            case PANGO_ATTR_STYLE: look.italic = reinterpret_cast<PangoAttrInt*>(attribute)->value == PANGO_STYLE_ITALIC; break;
            case PANGO_ATTR_FAMILY:
                look.monospace = std::string(reinterpret_cast<PangoAttrString*>(attribute)->value) == "monospace";
                break;
            case PANGO_ATTR_FOREGROUND_ALPHA:
                look.alpha = reinterpret_cast<PangoAttrInt*>(attribute)->value / 65535.0;
                break;
            case PANGO_ATTR_ABSOLUTE_SIZE:
                look.size = reinterpret_cast<PangoAttrSize*>(attribute)->size / static_cast<double>(PANGO_SCALE);
                break;
            default: break;
        }
    }
    g_slist_free_full(attributes, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    return look;
}

std::size_t byteOf(const Gtk::Label& label, const std::string& piece) {
    const auto at = std::string(label.get_text()).find(piece);
    EXPECT_NE(at, std::string::npos) << piece << " in " << label.get_text();
    return at;
}

class AssistantMessageViewTest : public test::GtkDisplayTest {
protected:
    void SetUp() override {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(520, 700);
        view = Gtk::make_managed<views::AssistantMessageView>();
        window->set_child(*view);
        window->present();
        ASSERT_TRUE(runUntil([&] { return view->get_mapped() && view->get_width() > 0; }));
    }
    void TearDown() override {
        window.reset();
        drainMainLoop();
    }
    /// Waits until the view has taken in what it was last given.
    void settle() {
        const auto before = view->applyCount();
        ASSERT_TRUE(runUntil([&] { return view->applyCount() > before; }));
        ASSERT_TRUE(waitForFrames());
    }

    std::unique_ptr<Gtk::Window> window;
    views::AssistantMessageView* view = nullptr;
};

}  // namespace

// A streaming reply: inline styles in its paragraphs, the caret after the last list
// item with its newest characters fading, the caret on its own line under a code
// block, and neither caret nor fade once the reply is complete.
TEST_F(AssistantMessageViewTest, DrawsBlocksWithInlineStylesTheCaretAndTheFade) {
    const std::string reply = "Intro with **bold**, *it*, `code` and [the map](https://example.org/a)\n\n"
                              "## Plan\n\n- first\n- last item of the list";
    view->setText(reply, true);
    view->setActivelyRevealing(true);
    settle();
    ASSERT_EQ(view->blocks().size(), 4u);
    auto* intro = view->textLabel(0);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->get_text(), "Intro with bold, it, code and the map");
    EXPECT_TRUE(lookAt(*intro, byteOf(*intro, "bold")).bold);
    EXPECT_FALSE(lookAt(*intro, byteOf(*intro, "Intro")).bold);
    EXPECT_TRUE(lookAt(*intro, byteOf(*intro, "it,")).italic);
    EXPECT_TRUE(lookAt(*intro, byteOf(*intro, "code")).monospace);
    EXPECT_NE(std::string(intro->get_label()).find("<a href=\"https://example.org/a\">the map</a>"),
              std::string::npos)
        << "the label draws the link";
    EXPECT_FALSE(lookAt(*intro, byteOf(*intro, "map")).alpha) << "only the last block fades";
    EXPECT_EQ(lookAt(*intro, 0).size, 14.5);

    auto* heading = view->textLabel(1);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(lookAt(*heading, 0).size, 17.0);

    auto* last = view->textLabel(3);
    ASSERT_NE(last, nullptr);
    const std::string lastText = last->get_text();
    EXPECT_EQ(lastText, "last item of the list\u258D") << "the caret follows the last character";
    // 21 characters: the first 5 as they are, the last 16 fading to 0.18.
    EXPECT_FALSE(lookAt(*last, 4).alpha);
    ASSERT_TRUE(lookAt(*last, 5).alpha);
    EXPECT_NEAR(*lookAt(*last, 5).alpha, 1.0, 1e-3);
    EXPECT_NEAR(*lookAt(*last, byteOf(*last, "t\u258D")).alpha, 0.18, 1e-3);
    EXPECT_FALSE(lookAt(*last, byteOf(*last, "\u258D")).alpha) << "the caret does not fade";
    EXPECT_FALSE(view->caretLine().get_visible());

    // The reveal paused: the caret stays, nothing fades.
    view->setActivelyRevealing(false);
    settle();
    EXPECT_FALSE(lookAt(*view->textLabel(3), 5).alpha);
    EXPECT_EQ(std::string(view->textLabel(3)->get_text()), lastText);

    // A code block last: the caret takes its own line.
    view->setActivelyRevealing(true);
    view->setText(reply + "\n\n```\nlet x = **1**", true);
    settle();
    ASSERT_EQ(view->blocks().size(), 5u);
    EXPECT_EQ(view->blocks().back().kind, ChatMarkdownBlock::Kind::codeBlock);
    EXPECT_EQ(std::string(view->textLabel(3)->get_text()), "last item of the list");
    EXPECT_TRUE(view->caretLine().get_visible());

    // Complete: no caret, no fade.
    view->setText(reply, false);
    settle();
    EXPECT_EQ(std::string(view->textLabel(3)->get_text()), "last item of the list");
    EXPECT_FALSE(lookAt(*view->textLabel(3), 20).alpha);
    EXPECT_FALSE(view->caretLine().get_visible());
}

// While a reply streams in, the text asked for within one frame is taken in once, and
// only its last paragraph is laid out again: the earlier blocks keep their widgets.
TEST_F(AssistantMessageViewTest, StreamingLaysOutOnlyTheLastParagraphOncePerFrame) {
    std::string reply = "First paragraph.\n\n- a list item\n\nThe streaming one";
    view->setText(reply, true);
    settle();
    ASSERT_EQ(view->blocks().size(), 3u);
    auto* first = view->textLabel(0);
    auto* item = view->textLabel(1);
    for (int step = 0; step < 5; ++step) {
        const auto before = view->applyCount();
        for (int delta = 0; delta < 10; ++delta) {
            reply += " w" + std::to_string(step) + std::to_string(delta);
            view->setText(reply, true);
        }
        EXPECT_EQ(view->applyCount(), before) << "nothing is laid out before the frame";
        settle();
        EXPECT_EQ(view->applyCount(), before + 1) << "ten deltas, one frame's work";
        EXPECT_EQ(view->blocksChangedLastTime(), 1u);
        EXPECT_EQ(view->textLabel(0), first);
        EXPECT_EQ(view->textLabel(1), item);
    }
    EXPECT_NE(std::string(view->textLabel(2)->get_text()).find("w49"), std::string::npos);
}

// A real click on a link sends its address for the map to open; a link to anything
// but a web address sends nothing.
TEST_F(AssistantMessageViewTest, AClickOnAWebLinkSendsItsAddress) {
    view->setText("Go to [the climbing gear](https://example.org/gear) or [this](javascript:alert(1)) now.", false);
    settle();
    std::vector<std::string> opened;
    view->linkActivated.connect([&](const Url& url) { opened.push_back(url.absoluteString()); });
    auto* label = view->textLabel(0);
    ASSERT_NE(label, nullptr);
    const auto pointOf = [&](const std::string& piece) {
        auto layout = label->get_layout();
        const auto rect = layout->index_to_pos(static_cast<int>(byteOf(*label, piece)));
        int offsetX = 0, offsetY = 0;
        label->get_layout_offsets(offsetX, offsetY);
        return std::pair<double, double>{offsetX + (rect.get_x() + rect.get_width() / 2.0) / PANGO_SCALE + 2,
                                         offsetY + (rect.get_y() + rect.get_height() / 2.0) / PANGO_SCALE};
    };
    // A link in a quote opens the same way.
    view->setText("Go to [the climbing gear](https://example.org/gear) or [this](javascript:alert(1)) now.\n\n"
                  "> see [the guide](https://example.org/guide)",
                  false);
    settle();
    ASSERT_EQ(view->blocks().size(), 2u);
    Gtk::Label* quoted = nullptr;
    for (auto* widget = view->get_first_child(); widget && !quoted; widget = widget->get_next_sibling())
        for (auto* inner = widget->get_first_child(); inner; inner = inner->get_next_sibling())
            if (auto* found = dynamic_cast<Gtk::Label*>(inner); found && found->get_text() == "see the guide")
                quoted = found;
    ASSERT_NE(quoted, nullptr);
    {
        auto quoteLayout = quoted->get_layout();
        const auto rect = quoteLayout->index_to_pos(static_cast<int>(byteOf(*quoted, "guide")));
        int offsetX = 0, offsetY = 0;
        quoted->get_layout_offsets(offsetX, offsetY);
        pointAt(*quoted, "click 1", offsetX + (rect.get_x() + rect.get_width() / 2.0) / PANGO_SCALE + 2,
                offsetY + (rect.get_y() + rect.get_height() / 2.0) / PANGO_SCALE);
        ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
        EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/guide"});
        opened.clear();
    }
    const auto [badX, badY] = pointOf("this");
    pointAt(*label, "click 1", badX, badY);
    ASSERT_TRUE(waitForFrames(3));
    drainMainLoop();
    EXPECT_TRUE(opened.empty());
    const auto [x, y] = pointOf("climbing");
    pointAt(*label, "click 1", x, y);
    ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/gear"});
}

// Bold that runs over a line break, in a paragraph, a list item or a quote, is bold with
// no asterisks left.
TEST_F(AssistantMessageViewTest, BoldOverALineBreakIsBoldInEveryKindOfBlock) {
    view->setText("Plain **bold over\na break** end\n\n- **an item over\n  a break** end\n\n> **a quote over\n> a "
                  "break** end",
                  false);
    settle();
    ASSERT_EQ(view->blocks().size(), 3u);
    const std::vector<std::pair<Gtk::Label*, std::string>> shown = {
        {view->textLabel(0), "bold over"}, {view->textLabel(1), "an item over"}};
    for (const auto& [label, bold] : shown) {
        ASSERT_NE(label, nullptr);
        const std::string text = label->get_text();
        EXPECT_EQ(text.find('*'), std::string::npos) << text;
        EXPECT_TRUE(lookAt(*label, byteOf(*label, "break")).bold) << text;
        EXPECT_TRUE(lookAt(*label, byteOf(*label, bold)).bold) << text;
        EXPECT_FALSE(lookAt(*label, byteOf(*label, "end")).bold) << text;
    }
    EXPECT_EQ(view->blocks()[2].kind, ChatMarkdownBlock::Kind::blockquote);
    EXPECT_EQ(view->blocks()[2].text, "**a quote over a break** end");
}

// A long reply is taken in over several frames (a bounded number of blocks each), only
// the block that grows is read again as it streams, and past the drawn part the rest
// waits behind "Show all", which shows it whole in a box of its own.
TEST_F(AssistantMessageViewTest, ALongReplyIsDrawnInPartsAndTheRestIsBehindShowAll) {
    std::string reply;
    for (int i = 0; reply.size() < 3 * views::AssistantMessageView::kShownBytes; ++i)
        reply += "Paragraph " + std::to_string(i) + " of the reply, with **bold** words in it.\n\n";
    view->setText(reply.substr(0, 20000), true);
    ASSERT_TRUE(runUntil([&] { return view->applyCount() > 0; }));
    EXPECT_LE(view->builtBlockCount(), views::AssistantMessageView::kBlocksPerApply) << "the first frame's share";
    ASSERT_TRUE(runUntil([&] { return view->isUpToDate() && view->builtBlockCount() == view->blocks().size(); }));
    EXPECT_GT(view->blocks().size(), views::AssistantMessageView::kBlocksPerApply);

    // Streaming on: each frame reads what the last block became, not the whole reply.
    std::size_t given = 20000;
    for (int step = 0; step < 5; ++step) {
        given += 7;
        view->setText(reply.substr(0, given), true);
        settle();
        EXPECT_LT(view->bytesReadLastTime(), 200u) << "step " << step;
    }

    // The whole reply: its first part drawn, the rest behind "Show all".
    view->setText(reply, false);
    ASSERT_TRUE(runUntil([&] { return view->isUpToDate() && view->builtBlockCount() == view->blocks().size(); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_GT(view->hiddenBytes(), 0u);
    EXPECT_LE(reply.size() - view->hiddenBytes(), views::AssistantMessageView::kShownBytes);
    ASSERT_TRUE(view->showAllButton().get_visible());
    EXPECT_EQ(view->showAllButton().get_label().raw().rfind("Show all (", 0), 0u);
    EXPECT_EQ(view->blocks().back().text.rfind("Paragraph ", 0), 0u) << "the drawn part ends between blocks";
    // The button sits far below the window's edge (the view is not scrolled here).
    view->showAllButton().activate();
    ASSERT_TRUE(runUntil([&] { return !view->showAllButton().get_visible(); }));
    EXPECT_EQ(view->restText(), reply.substr(reply.size() - view->hiddenBytes()));
}

// A link the chat would never open is drawn as its text: no link in the label, nothing
// to click; a web link beside it is a link.
TEST_F(AssistantMessageViewTest, ALinkThatWouldNeverOpenIsDrawnAsText) {
    view->setText("See [the gear](https://example.org/gear), [a script](javascript:alert(1)), "
                  "[a file](file:///etc/passwd) and [mail](mailto:a@example.org).",
                  false);
    settle();
    auto* label = view->textLabel(0);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->get_text(), "See the gear, a script, a file and mail.");
    const std::string markup = label->get_label();
    EXPECT_NE(markup.find("<a href=\"https://example.org/gear\">the gear</a>"), std::string::npos) << markup;
    for (const char* refused : {"javascript:", "file:", "mailto:"})
        EXPECT_EQ(markup.find(refused), std::string::npos) << markup;
}

// A code block, a quote or a table growing while the reply streams keeps its widgets:
// each frame gives its labels the longer text (a table's new rows their cells) instead of
// making the block again.
TEST_F(AssistantMessageViewTest, AGrowingCodeBlockQuoteOrTableKeepsItsWidgets) {
    struct Case {
        std::string start;
        std::vector<std::string> pieces;
        ChatMarkdownBlock::Kind kind;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Intro\n\n```bash\nlet a = 1", {"\nlet b = 2", "\nlet c = **3**"}, ChatMarkdownBlock::Kind::codeBlock,
         "let a = 1\nlet b = 2\nlet c = **3**"},
        {"Intro\n\n> the first", {" words", " of the [guide](https://example.org/g)"},
         ChatMarkdownBlock::Kind::blockquote, "the first words of the guide"},
        {"Intro\n\n| Stage | Distance |\n|---|---:|\n| 1 | 14 km |", {"\n| 2 | 19", " km |", "\n| 3 | 8 km |"},
         ChatMarkdownBlock::Kind::table, "19 km"},
    };
    const std::function<Gtk::Label*(Gtk::Widget&, const std::string&)> labelShowing =
        [&](Gtk::Widget& widget, const std::string& text) -> Gtk::Label* {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && std::string(label->get_text()) == text) return label;
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
            if (auto* found = labelShowing(*child, text)) return found;
        return nullptr;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        std::string reply = c.start;
        view->setText(reply, true);
        settle();
        ASSERT_EQ(view->blocks().size(), 2u);
        ASSERT_EQ(view->blocks()[1].kind, c.kind);
        auto* widget = view->blockWidget(1);
        ASSERT_NE(widget, nullptr);
        for (const auto& piece : c.pieces) {
            reply += piece;
            view->setText(reply, true);
            settle();
            EXPECT_EQ(view->blockWidget(1), widget);
            EXPECT_EQ(view->blocksChangedLastTime(), 1u);
        }
        EXPECT_NE(labelShowing(*widget, c.shown), nullptr) << "the block shows its whole text";
        if (c.kind == ChatMarkdownBlock::Kind::table) {
            EXPECT_NE(labelShowing(*widget, "8 km"), nullptr) << "a new row's cells";
            EXPECT_EQ(labelShowing(*widget, "19"), nullptr) << "a grown cell shows only its new text";
        }
        view->setText("", false);
        settle();
    }
}
