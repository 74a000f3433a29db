/*
 * Builds a review card from a finished model and delivers one yes or no from it. The constructor
 * lays everything out from top to bottom: header, chips, a scrolling list of topic sections,
 * renames and moves, then the footer with its buttons. Text goes through label() and colour marks
 * through dot(), which keep their widgets in owned_. Both buttons and Escape lead to answer(),
 * which empties the callback and runs it later from the main loop if the card still exists.
 */
#include "Views/Organise/OrganisePreviewCard.h"

#include "App/BrowserWindowModel.h"
#include "Views/ModalCard.h"

#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>

namespace ombrel::views {

namespace {

constexpr int kListHeight = 380;

}  // namespace

// Makes a wrapping, left-aligned label and registers it twice: owned_ keeps it alive, labels_
// lists it for texts(). Since labels_ grows in call order, labels have to be made in the order
// they are shown. The returned reference stays good when owned_ grows, as the vector moves
// pointers and not widgets.
Gtk::Label& OrganisePreviewCard::label(const std::string& text, std::initializer_list<const char*> classes) {
    auto owned = std::make_unique<Gtk::Label>(text);
    auto* raw = owned.get();
    raw->set_xalign(0);
    raw->set_wrap(true);
    raw->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    for (const char* css : classes) raw->add_css_class(css);
    labels_.push_back(raw);
    owned_.push_back(std::move(owned));
    return *raw;
}

Gtk::Widget& OrganisePreviewCard::dot(std::optional<std::int64_t> colorIndex) {
    auto area = std::make_unique<Gtk::DrawingArea>();
    area->set_content_width(8);
    area->set_content_height(8);
    area->set_valign(Gtk::Align::CENTER);
    // The brand green when the topic has no colour of the map's palette.
    RgbaColor color = RgbaColor::rgb(76.0 / 255.0, 140.0 / 255.0, 43.0 / 255.0);
    // The cast turns a negative index into a huge number, so one comparison guards both ends: with
    // 8 colours 7 is used, while 8 and -1 keep the default.
    if (colorIndex && static_cast<std::size_t>(*colorIndex) < palette_.size()) color = palette_[*colorIndex];
    // The colour is captured by value because the function runs at each later redraw, after this
    // call has returned.
    area->set_draw_func([color](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        cr->set_source_rgba(color.red, color.green, color.blue, color.alpha);
        // The smaller side sets the radius, so it stays a circle in an uneven area: 8 by 12 gives
        // radius 4 around (4, 6).
        cr->arc(width / 2.0, height / 2.0, std::min(width, height) / 2.0, 0, 2 * G_PI);
        cr->fill();
    });
    auto* raw = area.get();
    owned_.push_back(std::move(area));
    return *raw;
}

OrganisePreviewCard::OrganisePreviewCard(const app::OrganisePreviewModel& model, std::vector<RgbaColor> palette,
                                         Resolve onResolve)
    : Gtk::Box(Gtk::Orientation::VERTICAL), palette_(std::move(palette)), onResolve_(std::move(onResolve)) {
    placeCardOnScrim(*this, card_, 540);

    auto header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("starred-symbolic");
    icon->set_pixel_size(20);
    icon->add_css_class("accent");
    header->append(*icon);
    auto titles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    titles->append(label("Ombrel Organize", {"heading"}));
    titles->append(label(model.title, {"dim-label"}));
    header->append(*titles);
    card_.append(*header);

    if (!model.chips.empty()) {
        auto chips = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        for (const auto& chip : model.chips) chips->append(label(chip, {"caption", "accent", "ombrel-chip"}));
        card_.append(*chips);
    }

    auto sectionLabel = [this](const std::string& title, const std::string& iconName) -> Gtk::Widget& {
        auto row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
        auto image = Gtk::make_managed<Gtk::Image>();
        image->set_from_icon_name(iconName);
        image->set_pixel_size(11);
        row->append(*image);
        row->append(label(title, {"caption-heading", "dim-label"}));
        return *row;
    };
    auto capsule = [this](std::optional<std::int64_t> color) {
        auto row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->add_css_class("card");
        row->set_margin_start(0);
        row->append(dot(color));
        return row;
    };
    for (const auto& section : model.topicSections) {
        auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        box->append(sectionLabel(section.title, section.iconName));
        for (const auto& topic : section.topics) {
            auto row = capsule(topic.colorIndex);
            auto& name = label(topic.name);
            name.set_hexpand(true);
            row->append(name);
            if (topic.annotation) row->append(label(*topic.annotation, {"caption", "dim-label"}));
            box->append(*row);
        }
        list_.append(*box);
    }
    if (!model.renames.empty()) {
        auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        box->append(sectionLabel("Renamed", "document-edit-symbolic"));
        for (const auto& rename : model.renames) {
            auto row = capsule(rename.colorIndex);
            row->append(label(rename.oldName, {"dim-label"}));
            row->append(label("\xE2\x86\x92", {"dim-label"}));
            row->append(label(rename.newName));
            box->append(*row);
        }
        list_.append(*box);
    }
    if (!model.moveGroups.empty()) {
        auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        box->append(sectionLabel("Moves", "go-next-symbolic"));
        for (const auto& group : model.moveGroups) {
            auto groupBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
            groupBox->add_css_class("card");
            auto head = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            head->append(dot(group.colorIndex));
            head->append(label("\xE2\x86\x92 " + group.topic, {"caption-heading", "ombrel-chip"}));
            head->append(label(group.countText, {"caption", "dim-label"}));
            groupBox->append(*head);
            for (const auto& move : group.rows) {
                auto row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
                auto& what = label(move.what);
                // Keeps the move on one line: label() turned wrapping on, and here a long text
                // ends in dots instead.
                what.set_wrap(false);
                what.set_ellipsize(Pango::EllipsizeMode::END);
                what.set_hexpand(true);
                row->append(what);
                row->append(label("from " + move.fromTopic, {"caption", "dim-label"}));
                groupBox->append(*row);
            }
            if (group.overflowText) groupBox->append(label(*group.overflowText, {"caption", "dim-label"}));
            box->append(*groupBox);
        }
        list_.append(*box);
    }
    // No sideways scrolling, so labels wrap to the card's width. The height follows the list up to
    // kListHeight: a list 200 high gets 200, one 900 high gets 380 and scrolls.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_propagate_natural_height(true);
    scroller_.set_max_content_height(kListHeight);
    scroller_.set_child(list_);
    card_.append(scroller_);

    auto footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    if (model.proposedBy) footer->append(label(*model.proposedBy, {"caption", "dim-label"}));
    auto spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    footer->append(*spacer);
    apply_.add_css_class("suggested-action");
    reject_.signal_clicked().connect([this] { answer(false); });
    apply_.signal_clicked().connect([this] { answer(true); });
    footer->append(reject_);
    footer->append(apply_);
    card_.append(*footer);

    // Escape rejects.
    refuseReturnAndAnswerEscape(*this, [this] { answer(false); });
}

// A queued answer holds its own share of the flag, so it can still read it after the card is gone
// and finds false.
OrganisePreviewCard::~OrganisePreviewCard() { *alive_ = false; }

std::vector<std::string> OrganisePreviewCard::texts() const {
    std::vector<std::string> out;
    for (const auto* l : labels_) out.push_back(l->get_text());
    return out;
}

void OrganisePreviewCard::answer(bool apply) {
    // A second click, or Escape after a click, finds the callback gone and does nothing.
    if (!onResolve_) return;
    auto resolve = std::move(onResolve_);
    // A moved-from std::function may still hold something, so it is emptied explicitly for the
    // test above.
    onResolve_ = nullptr;  // one answer per card
    // Deferred because the callback may take the card down while the button's click handler is
    // still running. The lambda owns the callback and the flag and does not touch the card itself.
    Glib::signal_idle().connect_once([alive = alive_, resolve = std::move(resolve), apply] {
        if (*alive) resolve(apply);
    });
}

// The callback holds `content` by reference, so the window model has to outlive the card.
std::unique_ptr<Gtk::Widget> OrganisePreviewCard::over(app::BrowserWindowModel& content) {
    auto palette = content.openMapPalette();
    // The model is built first, while the palette still has its size; the next statement moves the
    // palette away.
    const auto model = app::OrganisePreviewModel::of(content.organiseCoordinator(), palette.size());
    return std::make_unique<OrganisePreviewCard>(
        model, std::move(palette), [&content](bool apply) { content.resolveOrganiseAction(apply); });
}

}  // namespace ombrel::views
