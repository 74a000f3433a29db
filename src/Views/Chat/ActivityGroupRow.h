#pragma once

#include "App/Chat/ChatRows.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <vector>

namespace ombrel::views::chat {

/// A block of the agent's tool calls: one line saying what it does now (the last step's
/// status and phrase, its drafting progress while the tool's input streams, the number of
/// steps), and, once the line is clicked, every step with its details.
class ActivityGroupRow : public Gtk::Box {
public:
    ActivityGroupRow();
    void setEntries(const std::vector<ombrel::chat::ToolActivity>& entries);

    Gtk::Button& header() { return header_; }
    bool isExpanded() const { return expanded_; }
    std::string headerText() const { return label_.get_text(); }
    std::string stepCountText() const { return count_.get_visible() ? count_.get_text().raw() : std::string(); }
    /// The size text and bar value while the last step drafts (empty, 0 otherwise).
    std::string draftSizeText() const { return size_.get_visible() ? size_.get_text().raw() : std::string(); }
    double draftFraction() const { return bar_.get_visible() ? bar_.get_fraction() : 0.0; }
    /// "running", "done" or "failed", for the last step.
    std::string headerStatus() const { return status_; }

private:
    void rebuildSteps();

    std::vector<ombrel::chat::ToolActivity> entries_;
    bool expanded_ = false;
    std::string status_;
    Gtk::Button header_;
    Gtk::Box line_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image statusIcon_;
    Gtk::Spinner spinner_;
    Gtk::Label label_;
    Gtk::ProgressBar bar_;
    Gtk::Label size_;
    Gtk::Label count_;
    Gtk::Image chevron_;
    Gtk::Box steps_{Gtk::Orientation::VERTICAL, 7};
    std::vector<std::unique_ptr<Gtk::Widget>> stepWidgets_;
};

}  // namespace ombrel::views::chat
