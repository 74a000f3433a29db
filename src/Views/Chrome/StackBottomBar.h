#pragma once

#include "App/Chrome/StackBottomButtons.h"
#include "Views/Chrome/HoverTooltip.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

class MindmapGraph;

/// The bottom bar of the map pane in stack mode: the focus button (collapse all but
/// the site on show, or the sites playing audio) and the pack button (collapse or
/// expand every topic), square brand-coloured icon buttons with hover tooltips. The
/// bar follows the map and the site node on show; call `setCurrentSiteNodeId` when it
/// changes. Main thread only.
class StackBottomBar final : public Gtk::Box {
public:
    struct Hooks {
        /// The site nodes playing sound now (none until audio is attributed to pages).
        std::function<std::vector<Uuid>()> playingSiteNodeIds;
        /// Run after every focus and after a collapse-all (the stack list scrolls to top).
        std::function<void()> onScrollToTop;
        /// The site node on show at the moment of a click (a change since the last
        /// `setCurrentSiteNodeId` is taken in first).
        std::function<std::optional<Uuid>()> currentSiteNodeId;
    };
    StackBottomBar(MindmapGraph& mindmap, Hooks hooks);
    ~StackBottomBar() override;

    void setCurrentSiteNodeId(const std::optional<Uuid>& id);
    void refresh();

    Gtk::Button& focusButton() { return focus_; }
    Gtk::Button& packButton() { return pack_; }
    HoverTooltip& focusTooltip() { return *focusTip_; }
    HoverTooltip& packTooltip() { return *packTip_; }

private:
    void apply(Gtk::Button& button, Gtk::Image& image, HoverTooltip& tip, const chrome::SquareButtonLook& look);

    MindmapGraph& mindmap_;
    Hooks hooks_;
    chrome::StackFocusButtonState focusState_;
    Gtk::Button focus_;
    Gtk::Button pack_;
    Gtk::Image focusImage_;
    Gtk::Image packImage_;
    std::unique_ptr<HoverTooltip> focusTip_;
    std::unique_ptr<HoverTooltip> packTip_;
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel
