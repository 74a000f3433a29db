#pragma once

#include "App/Chat/ChatRows.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <functional>

namespace ombrel::views::chat {

/// A small mind map assembling itself: coloured dots on spokes that turn and breathe
/// around the brand-coloured centre, drawn afresh every frame from the time alone.
class AssemblingMindmapAnimation : public Gtk::DrawingArea {
public:
    AssemblingMindmapAnimation();
    ~AssemblingMindmapAnimation() override;

private:
    guint tick_ = 0;
};

/// The card an Organise run shows while the agent reads the map and drafts its plan:
/// the animation, "Ombrel Organize", the stage, the agent's latest line and Stop.
class OrganiseProgressView : public Gtk::Box {
public:
    explicit OrganiseProgressView(std::function<void()> onStop);
    void show(const ombrel::chat::OrganiseRunProgress& progress);

    std::string stageText() const { return stage_.get_text(); }
    std::string latestText() const { return latest_.get_text(); }
    Gtk::Button& stopButton() { return stop_; }

private:
    AssemblingMindmapAnimation animation_;
    Gtk::Label title_{"Ombrel Organize"};
    Gtk::Label stage_;
    Gtk::Label latest_;
    Gtk::Button stop_{"Stop"};
};

}  // namespace ombrel::views::chat
