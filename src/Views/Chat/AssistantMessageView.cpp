#include "Views/Chat/AssistantMessageView.h"

#include "App/Chat/ChatMarkdownLayout.h"
#include "Views/Chat/ChatMarkdownAttributes.h"
#include "Views/ViewStyle.h"

#include <gtkmm/grid.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/textview.h>

#include <algorithm>

namespace ombrel::views {

namespace {

namespace layout = chat_markdown_layout;
using BlockKind = ChatMarkdownBlock::Kind;

/// The narrowest a block's text gets, in characters (about 170 px of body text).
constexpr int kNarrowestTextCharacters = 24;

constexpr const char* kCss = R"(
.ombrel-chat-code { background-color: alpha(currentColor, 0.05); border-radius: 8px; }
.ombrel-chat-table { background-color: alpha(currentColor, 0.04); border-radius: 8px; }
.ombrel-chat-quote-bar { background-color: alpha(currentColor, 0.35); border-radius: 1.5px; min-width: 3px; }
)";

void installCss() { installStyleSheet(kCss); }

constexpr ChatMarkdownTextStyle kQuoteStyle{layout::kBodySize, false, false, false};

/// Gives `label` the text and attributes of `markdown` in `style`.
void setStyledText(Gtk::Label& label, std::string_view markdown, const ChatMarkdownTextStyle& style) {
    auto styled = styledChatMarkdown(markdown, style);
    if (styled.links.empty())
        label.set_text(styled.text);
    else
        label.set_markup(styled.markup);
    label.set_attributes(styled.attributes);
}

/// A selectable, wrapping label at the leading edge.
Gtk::Label* newTextLabel() {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // A wrapping label's narrowest width is measured by laying its text out that
    // narrow: at no width at all (the default) a paragraph breaks at every character,
    // which costs more than a frame for a block made while a reply streams.
    label->set_width_chars(kNarrowestTextCharacters);
    label->set_xalign(0.0f);
    label->set_halign(Gtk::Align::FILL);
    label->set_hexpand(true);
    label->set_selectable(true);
    label->set_focusable(false);
    return label;
}

/// A label of plain or inline-Markdown text in `style`.
Gtk::Label* styledLabel(std::string_view markdown, const ChatMarkdownTextStyle& style) {
    auto* label = newTextLabel();
    setStyledText(*label, markdown, style);
    return label;
}

Gtk::Widget* codeBlockWidget(const ChatMarkdownBlock& block, Gtk::Label*& code) {
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::NEVER);
    scroller->set_overlay_scrolling(false);
    scroller->set_propagate_natural_height(true);
    scroller->add_css_class("ombrel-chat-code");
    code = Gtk::make_managed<Gtk::Label>();
    code->set_text(block.text);
    code->set_xalign(0.0f);
    code->set_selectable(true);
    code->set_focusable(false);
    Pango::AttrList attributes;
    auto family = Pango::Attribute::create_attr_family("monospace");
    attributes.insert(family);
    auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(layout::kCodeSize * PANGO_SCALE));
    attributes.insert(size);
    code->set_attributes(attributes);
    code->set_margin(layout::kBoxPadding);
    scroller->set_child(*code);
    return scroller;
}

/// A table cell's label: body text of the table's size, on one line.
Gtk::Label* tableCell(const std::string& text, bool header) {
    auto* label = styledLabel(text, {layout::kTableSize, header, false, false});
    label->set_wrap(false);
    label->set_hexpand(false);
    label->set_valign(Gtk::Align::BASELINE);
    return label;
}

/// The cell text of `row` in column `column` (a short row's missing cells are empty).
std::string cellText(const std::vector<std::string>& row, std::size_t column) {
    return column < row.size() ? row[column] : std::string();
}

/// Body rows `from` … of `block` attached to `grid` (row r of the body is grid row r + 2,
/// under the header and its rule).
void attachTableRows(Gtk::Grid& grid, const ChatMarkdownBlock& block, std::size_t from) {
    const auto columns = block.header.size();
    for (std::size_t r = from; r < block.rows.size(); ++r)
        for (std::size_t c = 0; c < columns; ++c)
            grid.attach(*tableCell(cellText(block.rows[r], c), false), static_cast<int>(c), static_cast<int>(r) + 2);
}

Gtk::Widget* tableWidget(const ChatMarkdownBlock& block, Gtk::Grid*& grid) {
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
    scroller->set_propagate_natural_height(true);
    scroller->add_css_class("ombrel-chat-table");
    grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_column_spacing(layout::kTableColumnSpacing);
    grid->set_row_spacing(layout::kTableRowSpacing);
    grid->set_margin(layout::kBoxPadding);
    const int columns = static_cast<int>(block.header.size());
    for (int c = 0; c < columns; ++c) grid->attach(*tableCell(block.header[static_cast<std::size_t>(c)], true), c, 0);
    grid->attach(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL), 0, 1, std::max(columns, 1), 1);
    attachTableRows(*grid, block, 0);
    scroller->set_child(*grid);
    return scroller;
}

Gtk::Widget* quoteWidget(const ChatMarkdownBlock& block, Gtk::Label*& text) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* bar = Gtk::make_managed<Gtk::Box>();
    bar->add_css_class("ombrel-chat-quote-bar");
    bar->add_css_class("dim-label");
    bar->set_size_request(3, -1);
    box->append(*bar);
    text = styledLabel(block.text, kQuoteStyle);
    text->add_css_class("dim-label");
    text->set_margin_start(layout::kQuotePadding - 3);
    box->append(*text);
    return box;
}

/// Where the drawn part of `text` ends: all of it up to `kShownBytes`, else after the last
/// line feed of the bound's second half (so no block is cut mid-line), else at a
/// character's boundary before the bound.
std::size_t shownCut(std::string_view text) {
    const std::size_t bound = AssistantMessageView::kShownBytes;
    if (text.size() <= bound) return text.size();
    const auto lineFeed = text.rfind('\n', bound - 1);
    if (lineFeed != std::string_view::npos && lineFeed + 1 >= bound / 2) return lineFeed + 1;
    std::size_t cut = bound;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

/// "4.9 MB", "230 KB", "800 bytes".
std::string byteSize(std::size_t bytes) {
    char text[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%zu KB", (bytes + 1023) / 1024);
    else
        std::snprintf(text, sizeof text, "%zu bytes", bytes);
    return text;
}

}  // namespace

AssistantMessageView::AssistantMessageView() : Gtk::Box(Gtk::Orientation::VERTICAL, layout::kBlockSpacing) {
    installCss();
    add_css_class("ombrel-assistant-message");
    auto caret = styledChatMarkdown("", {layout::kBodySize, false, false, true});
    caretLine_.set_text(caret.text);
    caretLine_.set_attributes(caret.attributes);
    caretLine_.set_xalign(0.0f);
    caretLine_.set_visible(false);
    append(caretLine_);
    showAll_.set_halign(Gtk::Align::START);
    showAll_.set_has_frame(false);
    showAll_.set_visible(false);
    showAll_.signal_clicked().connect([this] { showAll(); });
    append(showAll_);
}

AssistantMessageView::~AssistantMessageView() {
    if (tickId_) remove_tick_callback(tickId_);
    spareIdle_.disconnect();
    idleApply_.disconnect();
    for (auto* label : spareLabels_) delete label;
}

void AssistantMessageView::makeSpareLabelsSoon() {
    if (spareIdle_.connected() || !wanted_.streaming || spareLabels_.size() >= kSpareLabels) return;
    // Between frames: the labels of the blocks still to come are made before a frame
    // needs them.
    spareIdle_ = Glib::signal_idle().connect(
        [this] {
            while (spareLabels_.size() < kSpareLabels) spareLabels_.push_back(newLinkLabel());
            return false;
        },
        Glib::PRIORITY_DEFAULT_IDLE);
}

Gtk::Label* AssistantMessageView::takeLinkLabel() {
    if (spareLabels_.empty()) return newLinkLabel();
    auto* label = spareLabels_.back();
    spareLabels_.pop_back();
    return label;
}

void AssistantMessageView::setText(std::string_view markdown, bool streaming) {
    if (streaming == wanted_.streaming && markdown.size() == full_.size() && markdown == full_) return;
    // A streaming reply only grows: what it adds is appended, the rest kept.
    const bool grows = markdown.size() >= full_.size() && markdown.compare(0, full_.size(), full_) == 0;
    if (grows)
        full_.append(markdown.substr(full_.size()));
    else
        full_.assign(markdown);
    wanted_.streaming = streaming;
    const auto cut = shownCut(full_);
    if (!grows || cut < wanted_.text.size())
        wanted_.text.assign(full_, 0, cut);
    else
        wanted_.text.append(full_, wanted_.text.size(), cut - wanted_.text.size());
    wanted_.hiddenBytes = full_.size() - cut;
    if (showingAll_) {
        if (!grows) restShown_ = 0;
        appendRest();
    }
    scheduleApply();
}

void AssistantMessageView::setActivelyRevealing(bool revealing) {
    if (revealing == wanted_.revealing) return;
    wanted_.revealing = revealing;
    scheduleApply();
}

void AssistantMessageView::applyNow() {
    if (tickId_) {
        remove_tick_callback(tickId_);
        tickId_ = 0;
    }
    idleApply_.disconnect();
    while (dirty_) apply();
}

void AssistantMessageView::scheduleApply() {
    dirty_ = true;
    if (tickId_ || idleApply_.connected()) return;
    // Off screen there are no frames to wait for: the first blocks now, the rest between
    // the main loop's other work.
    if (!get_mapped()) {
        apply();
        if (dirty_)
            idleApply_ = Glib::signal_idle().connect(
                [this] {
                    apply();
                    return dirty_;
                },
                Glib::PRIORITY_DEFAULT_IDLE);
        return;
    }
    tickId_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        apply();
        // Blocks still to make: the next frame makes more.
        if (dirty_) return true;
        tickId_ = 0;
        return false;
    });
}

Gtk::Label* AssistantMessageView::textLabel(std::size_t index) const {
    return index < rows_.size() ? rows_[index].label : nullptr;
}

Gtk::Widget* AssistantMessageView::blockWidget(std::size_t index) const {
    return index < rows_.size() ? rows_[index].widget : nullptr;
}

void AssistantMessageView::apply() {
    dirty_ = false;
    ++applyCount_;
    // A grown text is read again from its last block; any other from its start.
    const bool grown = !parsed_.blocks.empty() && wanted_.text.size() >= shown_.text.size() &&
                       std::string_view(wanted_.text).substr(0, shown_.text.size()) == shown_.text;
    const std::size_t readFrom = grown ? parsed_.starts.back() : 0;
    if (grown)
        chat_markdown::reparseTail(parsed_, wanted_.text);
    else
        parsed_ = chat_markdown::parse(wanted_.text);
    bytesReadLastTime_ = wanted_.text.size() - readFrom;
    const auto& blocks = parsed_.blocks;
    // The caret stands at the end of the whole reply: not while part of it waits behind "Show all".
    const auto caret = layout::caretPlacement(blocks, wanted_.streaming && wanted_.hiddenBytes == 0);
    std::size_t changed = 0, made = 0;
    bool more = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const bool inlineCaret = caret == layout::CaretPlacement::afterLastBlock && i + 1 == blocks.size();
        const bool faded = layout::fadesBlock(i, blocks.size(), caret, wanted_.revealing);
        if (i < rows_.size()) {
            auto& row = rows_[i];
            if (row.block == blocks[i] && row.caret == inlineCaret && row.faded == faded) continue;
            ++changed;
            if (restyle(row, blocks[i], inlineCaret, faded)) continue;
            auto fresh = makeRow(blocks[i], inlineCaret, faded);
            insert_child_after(*fresh.widget, *row.widget);
            remove(*row.widget);
            row = std::move(fresh);
            continue;
        }
        // A reply that came in at once is made over several frames.
        if (made == kBlocksPerApply) {
            more = true;
            break;
        }
        ++made;
        ++changed;
        auto fresh = makeRow(blocks[i], inlineCaret, faded);
        if (rows_.empty())
            prepend(*fresh.widget);
        else
            insert_child_after(*fresh.widget, *rows_.back().widget);
        rows_.push_back(std::move(fresh));
    }
    while (rows_.size() > blocks.size()) {
        remove(*rows_.back().widget);
        rows_.pop_back();
        ++changed;
    }
    caretLine_.set_visible(!more && (caret == layout::CaretPlacement::ownLine ||
                                     (wanted_.streaming && wanted_.hiddenBytes > 0 && !showingAll_)));
    const bool offersAll = wanted_.hiddenBytes > 0 && !showingAll_;
    if (offersAll) showAll_.set_label("Show all (" + byteSize(wanted_.hiddenBytes) + " more)");
    showAll_.set_visible(offersAll);
    shown_ = wanted_;
    changedLastTime_ = changed;
    if (more) dirty_ = true;
    makeSpareLabelsSoon();
    if (changed) contentChanged.emit();
}

void AssistantMessageView::showAll() {
    if (showingAll_) return;
    showingAll_ = true;
    showAll_.set_visible(false);
    // The rest as plain text in a box that scrolls on its own: a view of megabytes lays
    // out only the lines in sight.
    restScroller_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    restScroller_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    restScroller_->set_size_request(-1, 360);
    restScroller_->add_css_class("ombrel-chat-code");
    restView_ = Gtk::make_managed<Gtk::TextView>();
    restView_->set_editable(false);
    restView_->set_cursor_visible(false);
    restView_->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    restView_->set_left_margin(layout::kBoxPadding);
    restView_->set_right_margin(layout::kBoxPadding);
    restView_->set_top_margin(layout::kBoxPadding);
    restView_->set_bottom_margin(layout::kBoxPadding);
    restScroller_->set_child(*restView_);
    insert_child_after(*restScroller_, showAll_);
    restShown_ = 0;
    appendRest();
    caretLine_.set_visible(false);
    contentChanged.emit();
}

void AssistantMessageView::appendRest() {
    if (!restView_) return;
    const std::size_t restStart = full_.size() - wanted_.hiddenBytes;
    auto buffer = restView_->get_buffer();
    if (restShown_ == 0) buffer->set_text("");
    if (restStart + restShown_ >= full_.size()) return;
    const auto more = std::string_view(full_).substr(restStart + restShown_);
    buffer->insert(buffer->end(), more.data(), more.data() + more.size());
    restShown_ += more.size();
}

std::string AssistantMessageView::restText() const {
    return restView_ ? std::string(restView_->get_buffer()->get_text()) : std::string();
}

bool AssistantMessageView::restyle(Row& row, const ChatMarkdownBlock& block, bool caret, bool faded) {
    // A row keeps its widgets while it stays the same kind of text (the streaming
    // paragraph, code block or quote growing, a heading's text); anything else is made
    // again.
    if (row.block.kind != block.kind) return false;
    if (row.innerLabel && block.kind == BlockKind::codeBlock) {
        row.innerLabel->set_text(block.text);
    } else if (row.innerLabel && block.kind == BlockKind::blockquote) {
        setStyledText(*row.innerLabel, block.text, kQuoteStyle);
    } else if (row.grid && block.kind == BlockKind::table) {
        if (!growTable(row, block)) return false;
    } else if (!row.label) {
        return false;
    }
    if (!row.label) {
        row.block = block;
        row.caret = caret;
        row.faded = faded;
        return true;
    }
    if (block.kind == BlockKind::listItem &&
        (row.block.depth != block.depth || layout::listMarker(row.block) != layout::listMarker(block)))
        return false;
    if (block.kind == BlockKind::heading && row.block.level != block.level) return false;
    ChatMarkdownTextStyle style{layout::kBodySize, false, faded, caret};
    if (block.kind == BlockKind::heading) style = {layout::headingSize(block.level), true, false, false};
    setStyledText(*row.label, block.text, style);
    row.block = block;
    row.caret = caret;
    row.faded = faded;
    return true;
}

bool AssistantMessageView::growTable(Row& row, const ChatMarkdownBlock& block) {
    // The same header, the rows written so far (the last one may still be growing) and
    // rows after them: the cells that changed get their text, the new rows their cells.
    const auto& shown = row.block;
    if (shown.header != block.header || block.rows.size() < shown.rows.size()) return false;
    for (std::size_t r = 0; r < shown.rows.size(); ++r) {
        if (shown.rows[r] == block.rows[r]) continue;
        for (std::size_t c = 0; c < block.header.size(); ++c) {
            auto* cell = dynamic_cast<Gtk::Label*>(row.grid->get_child_at(static_cast<int>(c), static_cast<int>(r) + 2));
            if (!cell) return false;
            setStyledText(*cell, cellText(block.rows[r], c), {layout::kTableSize, false, false, false});
        }
    }
    const auto before = row.grid->get_last_child();
    attachTableRows(*row.grid, block, shown.rows.size());
    // The new cells' links open as the others' do.
    for (auto* child = before ? before->get_next_sibling() : row.grid->get_first_child(); child;
         child = child->get_next_sibling())
        openLinksOf(*child);
    return true;
}

AssistantMessageView::Row AssistantMessageView::makeRow(const ChatMarkdownBlock& block, bool caret, bool faded) {
    Row row;
    row.block = block;
    switch (block.kind) {
        case BlockKind::paragraph:
        case BlockKind::heading: {
            row.label = takeLinkLabel();
            if (block.kind == BlockKind::heading) row.label->set_margin_top(layout::kHeadingTopPadding);
            row.widget = row.label;
            break;
        }
        case BlockKind::listItem: {
            auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, layout::kListMarkerGap);
            box->set_margin_start(layout::kListIndentPerLevel * block.depth);
            auto* marker = Gtk::make_managed<Gtk::Label>();
            marker->set_text(layout::listMarker(block));
            Pango::AttrList attributes;
            auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(layout::kBodySize * PANGO_SCALE));
            attributes.insert(size);
            marker->set_attributes(attributes);
            marker->add_css_class("dim-label");
            marker->set_xalign(1.0f);
            marker->set_size_request(layout::kListMarkerWidth, -1);
            marker->set_valign(Gtk::Align::BASELINE);
            box->append(*marker);
            row.label = takeLinkLabel();
            row.label->set_valign(Gtk::Align::BASELINE);
            box->append(*row.label);
            row.widget = box;
            break;
        }
        case BlockKind::codeBlock: row.widget = codeBlockWidget(block, row.innerLabel); break;
        case BlockKind::blockquote:
            row.widget = quoteWidget(block, row.innerLabel);
            openLinksOf(*row.widget);
            break;
        case BlockKind::table:
            row.widget = tableWidget(block, row.grid);
            openLinksOf(*row.widget);
            break;
        case BlockKind::rule: row.widget = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL); break;
    }
    if (row.label) restyle(row, block, caret, faded);
    row.caret = caret;
    row.faded = faded;
    return row;
}

void AssistantMessageView::openLinksOf(Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) handleLinks(*label);
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) openLinksOf(*child);
}

Gtk::Label* AssistantMessageView::newLinkLabel() {
    auto* label = newTextLabel();
    handleLinks(*label);
    return label;
}

void AssistantMessageView::handleLinks(Gtk::Label& label) {
    label.signal_activate_link().connect(
        [this](const Glib::ustring& address) {
            // Handled here whatever it is: the label opens nothing itself.
            if (const auto url = layout::openableLink(std::string(address))) linkActivated.emit(*url);
            return true;
        },
        false);
}

}  // namespace ombrel::views
