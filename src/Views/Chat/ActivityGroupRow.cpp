/*
 * Shows a run of tool steps as one header line that can be opened into a list. setEntries() takes
 * the full list each time and draws the header from the last entry, so the line tells what is
 * happening now. The step list is built only while open: a click on the header or a new set of
 * entries then calls rebuildSteps(), which works from the stored entries_.
 */
#include "Views/Chat/ActivityGroupRow.h"

#include "Views/AccessibleName.h"
#include "Views/Chat/ChatStyle.h"

namespace ombrel::views::chat {

using ombrel::chat::ToolActivity;
using ombrel::chat::rows::toolPhrase;
namespace tool_progress = ombrel::chat::tool_progress;

namespace {

/// The status of a step: its symbol's icon name, none while it runs.
const char* statusIconName(const ToolActivity& entry) {
    // An error wins over a result, so a failed step with a preview still shows the error icon. A
    // preview that is present but empty counts as finished.
    if (entry.isError) return "dialog-error-symbolic";
    if (entry.resultPreview) return "object-select-symbolic";
    return nullptr;
}

Gtk::Label* smallLabel(const std::string& text, const char* cssClass, int lines) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->add_css_class(cssClass);
    label->set_xalign(0);
    // GTK applies the line limit only to a label that both wraps and ellipsizes, so these settings
    // belong together. WORD_CHAR also breaks long unspaced text such as paths.
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->set_lines(lines);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_max_width_chars(44);
    return label;
}

}  // namespace

ActivityGroupRow::ActivityGroupRow() : Gtk::Box(Gtk::Orientation::VERTICAL, 3) {
    installChatStyle();
    header_.set_has_frame(false);
    header_.set_child(line_);
    views::accessible::labelWith(header_, label_);
    header_.set_halign(Gtk::Align::FILL);
    // The status icon and the spinner share the first place in the line; setEntries() shows at
    // most one of them.
    line_.append(statusIcon_);
    spinner_.set_size_request(11, 11);
    line_.append(spinner_);
    label_.add_css_class("ombrel-chat-secondary");
    label_.set_ellipsize(Pango::EllipsizeMode::END);
    label_.set_xalign(0);
    line_.append(label_);
    bar_.set_size_request(68, -1);
    bar_.set_valign(Gtk::Align::CENTER);
    line_.append(bar_);
    size_.add_css_class("ombrel-chat-small");
    size_.add_css_class("ombrel-chat-secondary");
    line_.append(size_);
    count_.add_css_class("ombrel-chat-small");
    count_.add_css_class("ombrel-chat-secondary");
    line_.append(count_);
    chevron_.set_from_icon_name("pan-end-symbolic");
    chevron_.set_pixel_size(9);
    line_.append(chevron_);
    // A closed list isn't kept up to date by setEntries(), so opening it has to rebuild the steps.
    header_.signal_clicked().connect([this] {
        expanded_ = !expanded_;
        chevron_.set_from_icon_name(expanded_ ? "pan-down-symbolic" : "pan-end-symbolic");
        steps_.set_visible(expanded_);
        if (expanded_) rebuildSteps();
    });
    append(header_);
    steps_.add_css_class("ombrel-chat-steps");
    // Hidden steps and the sideways arrow are the closed look, so expanded_ has to start out false
    // to match.
    steps_.set_visible(false);
    append(steps_);
}

// The optional parts are all hidden first and then shown as the last entry needs them, so nothing
// is left over from the previous call, such as a progress bar after a draft has ended.
void ActivityGroupRow::setEntries(const std::vector<ToolActivity>& entries) {
    entries_ = entries;
    const bool any = !entries_.empty();
    statusIcon_.set_visible(false);
    spinner_.set_visible(false);
    spinner_.stop();
    bar_.set_visible(false);
    size_.set_visible(false);
    label_.set_visible(any);
    if (any) {
        const auto& last = entries_.back();
        if (const char* icon = statusIconName(last)) {
            statusIcon_.set_from_icon_name(icon);
            statusIcon_.set_visible(true);
            status_ = last.isError ? "failed" : "done";
        } else {
            spinner_.set_visible(true);
            spinner_.start();
            status_ = "running";
        }
        const auto phrase = toolPhrase(last.tool);
        // Only an entry with draftBytes gets the bar and the size; the label then names the
        // drafting in place of the plain phrase.
        if (last.draftBytes) {
            label_.set_text(tool_progress::draftingLabel(last.tool, phrase));
            bar_.set_fraction(tool_progress::fraction(*last.draftBytes));
            bar_.set_visible(true);
            size_.set_text(tool_progress::sizeLabel(*last.draftBytes));
            size_.set_visible(true);
        } else {
            label_.set_text(phrase);
        }
    }
    // The text is set even when hidden: three entries read "· 3 steps", while a single entry shows
    // no count.
    count_.set_visible(entries_.size() > 1);
    count_.set_text("· " + std::to_string(entries_.size()) + " steps");
    if (expanded_) rebuildSteps();
}

void ActivityGroupRow::rebuildSteps() {
    // The steps are owned by stepWidgets_, not by the box, so each is taken out of steps_ before
    // clear() destroys it. The widgets inside a step are managed and go with it.
    for (auto& widget : stepWidgets_) steps_.remove(*widget);
    stepWidgets_.clear();
    for (const auto& entry : entries_) {
        auto step = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
        if (const char* icon = statusIconName(entry)) {
            auto* image = Gtk::make_managed<Gtk::Image>();
            image->set_from_icon_name(icon);
            line->append(*image);
        } else {
            auto* spinner = Gtk::make_managed<Gtk::Spinner>();
            spinner->start();
            line->append(*spinner);
        }
        line->append(*Gtk::make_managed<Gtk::Label>(toolPhrase(entry.tool)));
        line->append(*smallLabel(entry.tool, "ombrel-chat-mono", 1));
        step->append(*line);
        if (entry.draftBytes) {
            auto* progress = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
            auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
            bar->set_size_request(68, -1);
            bar->set_fraction(tool_progress::fraction(*entry.draftBytes));
            progress->append(*bar);
            progress->append(*smallLabel(tool_progress::sizeLabel(*entry.draftBytes), "ombrel-chat-small", 1));
            step->append(*progress);
        }
        // Empty texts are skipped so that they leave no blank line. The detail is held to two
        // lines and the result to three.
        if (entry.detail && !entry.detail->empty()) step->append(*smallLabel(*entry.detail, "ombrel-chat-mono", 2));
        if (entry.resultPreview && !entry.resultPreview->empty())
            step->append(*smallLabel(*entry.resultPreview, "ombrel-chat-mono", 3));
        steps_.append(*step);
        // The step moves into stepWidgets_ only after it has been appended, since step is empty
        // after the move.
        stepWidgets_.push_back(std::move(step));
    }
}

}  // namespace ombrel::views::chat
