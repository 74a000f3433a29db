/*
 * Keeps two square buttons in step with the mindmap's collapse state. Clicks act on the map
 * through the focus state or the pack_unpack functions and then call refresh, as do map changes
 * and a new current site. refresh works out each button's look, and apply turns it into icon,
 * tooltip, opacity and sensitivity.
 */
#include "Views/Chrome/StackBottomBar.h"

#include "Views/AccessibleName.h"

#include "App/Chrome/SymbolIcons.h"
#include "Views/Chrome/ChromeStyle.h"

namespace ombrel {

StackBottomBar::StackBottomBar(MindmapGraph& mindmap, Hooks hooks)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), mindmap_(mindmap), hooks_(std::move(hooks)) {
    chrome_style::install();
    add_css_class("ombrel-stack-bottom-bar");
    set_halign(Gtk::Align::CENTER);
    for (auto* button : {&focus_, &pack_}) {
        button->set_has_frame(false);
        button->set_focus_on_click(false);
        button->add_css_class("ombrel-square");
        button->set_size_request(28, 28);
        button->set_valign(Gtk::Align::CENTER);
        append(*button);
    }
    focus_.add_css_class("ombrel-square-focus");
    pack_.add_css_class("ombrel-square-pack");
    focusImage_.set_pixel_size(14);
    packImage_.set_pixel_size(14);
    focus_.set_child(focusImage_);
    pack_.set_child(packImage_);
    focusTip_ = std::make_unique<HoverTooltip>(focus_, "");
    packTip_ = std::make_unique<HoverTooltip>(pack_, "");
    // The hook may be unset, which counts as nothing playing. The click handler below takes a copy
    // of this lambda, as the local one ends with the constructor.
    const auto playing = [this] {
        return hooks_.playingSiteNodeIds ? hooks_.playingSiteNodeIds() : std::vector<Uuid>{};
    };
    focus_.signal_clicked().connect([this, playing] {
        // The state is set directly, not through setCurrentSiteNodeId, because that would refresh
        // once before the activation and again after it.
        if (hooks_.currentSiteNodeId) focusState_.setCurrentSiteNodeId(hooks_.currentSiteNodeId());
        focusState_.activate(mindmap_, playing(), hooks_.onScrollToTop);
        refresh();
    });
    pack_.signal_clicked().connect([this] {
        chrome::pack_unpack::activate(mindmap_, hooks_.onScrollToTop);
        refresh();
    });
    connections_ = chrome::watchBottomBar(mindmap_, [this] { refresh(); });
    refresh();
}

StackBottomBar::~StackBottomBar() {
    // The watchers capture this and the map is only referenced, so they must be cut before the bar
    // goes.
    for (auto& connection : connections_) connection.disconnect();
}

void StackBottomBar::setCurrentSiteNodeId(const std::optional<Uuid>& id) {
    if (id == focusState_.currentSiteNodeId()) return;
    focusState_.setCurrentSiteNodeId(id);
    refresh();
}

void StackBottomBar::refresh() {
    const auto playing = hooks_.playingSiteNodeIds ? hooks_.playingSiteNodeIds() : std::vector<Uuid>{};
    const std::int64_t version = chrome::collapseStateVersion(mindmap_);
    apply(focus_, focusImage_, *focusTip_, focusState_.look(version, playing));
    apply(pack_, packImage_, *packTip_, chrome::pack_unpack::look(mindmap_));
    // The filled box collapses, the open one expands.
    if (chrome::pack_unpack::allPacked(mindmap_))
        pack_.remove_css_class("filled");
    else
        pack_.add_css_class("filled");
}

void StackBottomBar::apply(Gtk::Button& button, Gtk::Image& image, HoverTooltip& tip,
                           const chrome::SquareButtonLook& look) {
    const auto icon = chrome::iconNameForSymbol(look.symbol);
    // Icon and tooltip are touched only when they differ, since refresh runs on every watched map
    // change.
    if (image.get_icon_name().raw() != icon) image.set_from_icon_name(icon);
    if (tip.text() != look.tooltip) {
        tip.setText(look.tooltip);
        // The accessible name follows the tooltip's condition. Both tips start empty, so the first
        // non-empty look sets the name as well.
        views::accessible::setName(button, views::accessible::actionName(look.tooltip));
    }
    // Dimming and blocking are separate: a button can look faded and still take clicks.
    button.set_opacity(look.dimmed ? 0.5 : 1.0);
    button.set_sensitive(!look.blocksClicks);
}

}  // namespace ombrel
