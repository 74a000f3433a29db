// The two map sheets as cards over the window: "New Map" and "Edit Map" (with its
// delete confirmation). Their state and actions are `MapSheetForm`'s.

#include "Views/App/MapSheetCard.h"

#include "Views/AccessibleName.h"
#include "App/BrowserWindowModel.h"

#include "App/MapSheetForm.h"
#include "Platform/ColorPalette.h"
#include "Platform/Scheduler.h"
#include "Views/ViewStyle.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

namespace ombrel::app {

namespace {

constexpr const char* kMapSheetCss = R"(
.ombrel-map-sheet-backdrop { background-color: rgba(0, 0, 0, 0.4); }
.ombrel-map-sheet { background-color: @theme_bg_color; border-radius: 12px; box-shadow: 0 10px 20px rgba(0, 0, 0, 0.3); }
.ombrel-map-sheet-title { font-size: 18px; font-weight: 600; }
.ombrel-map-sheet-caption { font-size: 11px; }
.ombrel-map-sheet-error { font-size: 11px; color: rgb(255, 59, 48); }
.ombrel-map-sheet-count { font-size: 22px; font-weight: 700; color: rgb(255, 59, 48); }
.ombrel-map-sheet-warning { font-weight: 500; color: rgb(255, 59, 48); }
.ombrel-map-sheet-danger { color: rgb(255, 59, 48); }
)";

// Makes a managed label, which the container it is appended to will own. With `wrap` the text is
// centred and its natural width is held to about 44 characters, so a long sentence breaks into
// lines instead of widening the sheet.
Gtk::Label* sheetLabel(const std::string& text, std::initializer_list<const char*> classes, bool wrap = false) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    for (const char* name : classes) label->add_css_class(name);
    if (wrap) {
        label->set_wrap(true);
        label->set_justify(Gtk::Justification::CENTER);
        label->set_max_width_chars(44);
    }
    return label;
}

/// One palette row: a selection mark, the palette's name and its first eight colours;
/// a click anywhere on the row selects it.
Gtk::Box* paletteRow(ColorPalette palette, const std::shared_ptr<MapSheetForm>& form,
                     const std::function<void()>& redraw, std::vector<std::pair<ColorPalette, Gtk::CheckButton*>>& marks,
                     Gtk::CheckButton*& group) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_name(std::string("palette-") + std::string(rawValue(palette)));
    auto* mark = Gtk::make_managed<Gtk::CheckButton>();
    // The first row finds `group` null and becomes the leader; later rows join it. Grouped check
    // buttons act as radio buttons, so turning one on turns the others off.
    if (group) mark->set_group(*group);
    else group = mark;
    // Set before the handler below is connected, so building the row does not write to the form.
    mark->set_active(form->selectedPalette == palette);
    mark->signal_toggled().connect([mark, form, palette] {
        // A change of selection emits `toggled` on two marks, the one going off and the one coming
        // on. Only the one now active writes its palette, so the result does not depend on which
        // signal comes first.
        if (mark->get_active()) form->selectedPalette = palette;
    });
    // Kept for the sheet's refresh, which uses the pair to find the mark of the form's selected
    // palette.
    marks.emplace_back(palette, mark);
    row->append(*mark);
    auto* name = Gtk::make_managed<Gtk::Label>(std::string(displayName(palette)));
    views::accessible::labelWith(*mark, *name);
    name->set_xalign(0);
    name->set_size_request(100, -1);
    row->append(*name);
    auto* swatches = Gtk::make_managed<Gtk::DrawingArea>();
    // Eight dots of 16 pixels with seven gaps of 4 make 128 + 28 = 156 pixels.
    swatches->set_content_width(8 * 16 + 7 * 4);
    swatches->set_content_height(16);
    swatches->set_draw_func([palette](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        const auto& all = colors(palette);
        // A palette with fewer than eight colours draws just those it has; the area keeps its full
        // width, so the rows stay aligned.
        for (std::size_t i = 0; i < 8 && i < all.size(); ++i) {
            cr->set_source_rgba(all[i].red, all[i].green, all[i].blue, all[i].alpha);
            // Centres lie 20 pixels apart, a dot plus its gap: the first is at 8 and the eighth at
            // 8 + 7 * 20 = 148, whose right edge at 156 meets the end of the area.
            cr->arc(8.0 + static_cast<double>(i) * 20.0, 8.0, 8.0, 0.0, 2.0 * 3.14159265358979);
            cr->fill();
        }
    });
    row->append(*swatches);
    auto click = Gtk::GestureClick::create();
    // Covers clicks on the name and the swatches, which do not react by themselves. Activating a
    // mark that is already on changes nothing, so a second click cannot clear the selection.
    click->signal_released().connect([mark](int, double, double) { mark->set_active(true); });
    row->add_controller(click);
    (void)redraw;
    return row;
}

}  // namespace

// Builds both faces of the sheet up front, then one `refresh` closure that fits them to the form's
// state, then the handlers that change the form and call that closure. The order matters:
// `refresh` copies the widget pointers and the list of marks, so these must be complete before it
// is made, and the handlers in turn copy `refresh`.
OverlayPromptCard MapSheetCard::make(BrowserWindowModel& model, OverlayLayer layer) {
    views::installStyleSheet(kMapSheetCss);
    OverlayPromptCard made;
    // Any layer other than `newMapSheet` is taken as the edit sheet, so callers should pass only
    // the two sheet layers.
    const auto kind = layer == OverlayLayer::newMapSheet ? MapSheetForm::Kind::newMap : MapSheetForm::Kind::editMap;
    auto& content = model;
    // Holds the model by reference and is run from posted tasks, so the model must still exist
    // when the main queue gets to them.
    auto dismiss = [&content, kind] {
        if (kind == MapSheetForm::Kind::newMap) content.dismissNewMapAction();
        else content.dismissEditMapAction();
    };
    // The sheet goes on a later turn: it may be taken down by its own answer.
    auto form = model.makeMapSheetForm(kind, [dismiss] { platform::Scheduler::main().post(dismiss); });
    // Without a form there is nothing to show: the card goes back with no widget and no refresh
    // set, and the caller has to allow for that.
    if (!form) return made;

    // The one widget held by a smart pointer. Everything below is managed and belongs to its
    // parent, so the whole tree lives and dies with the backdrop.
    auto backdrop = std::make_unique<Gtk::Box>();
    backdrop->add_css_class("ombrel-map-sheet-backdrop");
    backdrop->set_name(kind == MapSheetForm::Kind::newMap ? "new-map-sheet" : "edit-map-sheet");
    auto* sheet = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
    sheet->add_css_class("ombrel-map-sheet");
    sheet->set_halign(Gtk::Align::CENTER);
    sheet->set_valign(Gtk::Align::CENTER);
    // A box gives a child only its natural size along its length unless the child expands. With
    // the expansion the sheet is allotted the whole backdrop, and the centre alignment can then
    // place it in the middle.
    sheet->set_hexpand(true);
    sheet->set_vexpand(true);
    sheet->set_size_request(400, -1);
    backdrop->append(*sheet);

    // ---- The form ----
    auto* formFace = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
    formFace->set_margin(24);
    formFace->append(*sheetLabel(kind == MapSheetForm::Kind::newMap ? "New Map" : "Edit Map", {"ombrel-map-sheet-title"}));
    auto* nameSection = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    auto* nameLabel = sheetLabel("Name", {"dim-label"});
    nameLabel->set_xalign(0);
    nameSection->append(*nameLabel);
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_name("map-name");
    views::accessible::labelWith(*entry, *nameLabel);
    entry->set_placeholder_text(kind == MapSheetForm::Kind::newMap ? "e.g., Work, Personal, Research" : "Map name");
    // The text goes in before the `changed` handler is connected further down, so filling the
    // field is not taken for typing.
    entry->set_text(form->mapName);
    entry->set_sensitive(!form->isDefaultMap());
    nameSection->append(*entry);
    if (form->isDefaultMap()) {
        auto* note = sheetLabel("The default map cannot be renamed", {"ombrel-map-sheet-caption", "dim-label"});
        note->set_xalign(0);
        nameSection->append(*note);
    }
    formFace->append(*nameSection);

    auto* paletteSection = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    auto* paletteLabel = sheetLabel("Color Palette", {"dim-label"});
    paletteLabel->set_xalign(0);
    paletteSection->append(*paletteLabel);
    std::vector<std::pair<ColorPalette, Gtk::CheckButton*>> marks;
    // Shared by all the rows through a reference, which is how each later row finds the first
    // one's mark.
    Gtk::CheckButton* group = nullptr;
    for (const auto palette : kAllColorPalettes) paletteSection->append(*paletteRow(palette, form, {}, marks, group));
    formFace->append(*paletteSection);
    auto* formError = sheetLabel("", {"ombrel-map-sheet-error"}, true);
    formError->set_name("map-sheet-error");
    formFace->append(*formError);

    // Stays null on the new-map sheet, so the wiring below has to test it.
    Gtk::Button* deleteButton = nullptr;
    if (kind == MapSheetForm::Kind::editMap) {
        formFace->append(*Gtk::make_managed<Gtk::Separator>());
        deleteButton = Gtk::make_managed<Gtk::Button>();
        auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* trash = Gtk::make_managed<Gtk::Image>();
        trash->set_from_icon_name("user-trash-symbolic");
        inner->append(*trash);
        inner->append(*Gtk::make_managed<Gtk::Label>("Delete Map"));
        deleteButton->set_child(*inner);
        deleteButton->set_name("Delete Map");
        views::accessible::setName(*deleteButton, "Delete Map");
        deleteButton->add_css_class("destructive-action");
        deleteButton->set_halign(Gtk::Align::START);
        formFace->append(*deleteButton);
    }
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
    cancel->set_name("Cancel");
    buttons->append(*cancel);
    // An empty expanding box takes up the spare width, which puts Cancel at the left edge and the
    // submit button at the right.
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    buttons->append(*spacer);
    auto* submit = Gtk::make_managed<Gtk::Button>(kind == MapSheetForm::Kind::newMap ? "Create" : "Save");
    submit->set_name(kind == MapSheetForm::Kind::newMap ? "Create" : "Save");
    submit->add_css_class("suggested-action");
    buttons->append(*submit);
    formFace->append(*buttons);
    sheet->append(*formFace);

    // ---- The delete confirmation ----
    auto* confirm = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
    confirm->set_margin(24);
    confirm->set_name("delete-confirmation");
    auto* warnIcon = Gtk::make_managed<Gtk::Image>();
    warnIcon->set_from_icon_name("dialog-warning-symbolic");
    warnIcon->set_pixel_size(48);
    warnIcon->add_css_class("ombrel-map-sheet-danger");
    confirm->append(*warnIcon);
    auto* confirmTitle = sheetLabel(form->confirmationTitle(), {"ombrel-map-sheet-title"});
    confirm->append(*confirmTitle);
    auto* statement = sheetLabel("", {}, true);
    confirm->append(*statement);
    auto* counts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 24);
    counts->set_halign(Gtk::Align::CENTER);
    // Adds a number over its unit to `counts` and hands both labels back through the reference
    // parameters, so that `refresh` can fill them in later.
    auto column = [&](Gtk::Label*& number, Gtk::Label*& unit) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        number = sheetLabel("0", {"ombrel-map-sheet-count"});
        unit = sheetLabel("", {"ombrel-map-sheet-caption", "dim-label"});
        box->append(*number);
        box->append(*unit);
        counts->append(*box);
    };
    Gtk::Label* topicNumber = nullptr;
    Gtk::Label* topicUnit = nullptr;
    Gtk::Label* pageNumber = nullptr;
    Gtk::Label* pageUnit = nullptr;
    column(topicNumber, topicUnit);
    column(pageNumber, pageUnit);
    confirm->append(*counts);
    if (form->isDefaultMap())
        confirm->append(*sheetLabel("You'll be signed out of sites in this map. Your saved passwords are kept.",
                                    {"dim-label"}, true));
    confirm->append(*sheetLabel("This cannot be undone.", {"ombrel-map-sheet-warning"}));
    auto* confirmError = sheetLabel("", {"ombrel-map-sheet-error"}, true);
    confirm->append(*confirmError);
    // The default map offers three choices with an explanation between them and stacks them
    // vertically; another map has just Cancel and Delete, side by side.
    auto* confirmButtons = Gtk::make_managed<Gtk::Box>(
        form->isDefaultMap() ? Gtk::Orientation::VERTICAL : Gtk::Orientation::HORIZONTAL, form->isDefaultMap() ? 12 : 16);
    confirmButtons->set_halign(Gtk::Align::CENTER);
    auto* confirmCancel = Gtk::make_managed<Gtk::Button>("Cancel");
    confirmCancel->set_name("Cancel Delete");
    // Set only for a map other than the default one. Both `refresh` and the wiring test it, since
    // the default map's buttons have their own handlers.
    Gtk::Button* confirmDelete = nullptr;
    if (form->isDefaultMap()) {
        auto* closeAll = Gtk::make_managed<Gtk::Button>("Close All Open Topics Instead");
        closeAll->set_name("Close All Open Topics Instead");
        // Calls the form without a redraw of its own, unlike the handlers made by `step`; a change
        // on screen has to come through the form's `onChange`.
        closeAll->signal_clicked().connect([form] { form->closeAllOpenTopicsInstead(); });
        confirmButtons->append(*closeAll);
        confirmButtons->append(*sheetLabel("Keeps your history — closed topics stay recoverable in the timeline.",
                                           {"ombrel-map-sheet-caption", "dim-label"}, true));
        confirmButtons->append(*confirmCancel);
        auto* everything = Gtk::make_managed<Gtk::Button>("Delete Everything");
        everything->set_name("Delete Everything");
        everything->add_css_class("destructive-action");
        everything->signal_clicked().connect([form] { form->deleteEverything(); });
        confirmButtons->append(*everything);
    } else {
        confirmButtons->append(*confirmCancel);
        confirmDelete = Gtk::make_managed<Gtk::Button>("Delete");
        confirmDelete->set_name("Delete");
        confirmDelete->add_css_class("destructive-action");
        confirmDelete->set_size_request(60, -1);
        confirmButtons->append(*confirmDelete);
    }
    confirm->append(*confirmButtons);
    sheet->append(*confirm);

    // Brings every changeable part of the sheet in line with the form and can be run any number of
    // times. The widgets are captured as plain pointers, so it may only run while the card's
    // widget tree exists; the form is captured as a shared pointer and stays alive with the
    // closure.
    made.refresh = [form, formFace, confirm, entry, submit, formError, confirmError, statement, topicNumber, topicUnit,
                    pageNumber, pageUnit, confirmDelete, marks] {
        const bool confirming = form->face() == MapSheetForm::Face::deleteConfirmation;
        formFace->set_visible(!confirming);
        confirm->set_visible(confirming);
        submit->set_sensitive(form->canSubmit());
        const std::string message = form->errorMessage().value_or("");
        // Both faces have an error line and get the same message, so it can be read whichever face
        // is up. No message hides the lines, which also removes their spacing.
        for (auto* label : {formError, confirmError}) {
            label->set_text(message);
            label->set_visible(!message.empty());
        }
        if (form->isDefaultMap())
            statement->set_text("This permanently deletes ALL data in your Default map — every topic and page, "
                                "including its entire history (the timeline).");
        else
            statement->set_text("Are you sure you want to delete '" + form->mapName +
                                "'?\nThis will permanently delete:");
        // The unit is chosen from the same count as the number, so the two labels of a column
        // agree.
        topicNumber->set_text(std::to_string(form->branchCount()));
        topicUnit->set_text(MapSheetForm::countUnit(form->branchCount(), "topic"));
        pageNumber->set_text(std::to_string(form->pageCount()));
        pageUnit->set_text(MapSheetForm::countUnit(form->pageCount(), "page"));
        if (confirmDelete) {
            // Blocks a second press while the form is busy.
            confirmDelete->set_sensitive(!form->isBusy());
            // The child's type tells what the button shows now, so repeated refreshes leave it
            // alone. On the first busy refresh the child is a label and the spinner replaces it;
            // on the next it is already a spinner and keeps turning; once the form is idle, the
            // label is put back.
            if (form->isBusy() && !dynamic_cast<Gtk::Spinner*>(confirmDelete->get_child())) {
                auto* spinner = Gtk::make_managed<Gtk::Spinner>();
                spinner->start();
                confirmDelete->set_child(*spinner);
            } else if (!form->isBusy() && !dynamic_cast<Gtk::Label*>(confirmDelete->get_child())) {
                confirmDelete->set_label("Delete");
            }
        }
        // Acts only on the selected palette's mark, and only if it is off; the radio group then
        // clears the other one. The mark's handler writes the same palette back to the form, which
        // changes nothing.
        for (const auto& [palette, mark] : marks)
            if ((form->selectedPalette == palette) != mark->get_active() && form->selectedPalette == palette)
                mark->set_active(true);
    };
    // A copy for the handlers to capture, as `made` is a local that leaves with the return. The
    // copies work on the same form and the same widgets.
    auto refresh = made.refresh;
    form->onChange = refresh;
    entry->signal_changed().connect([form, entry, refresh] {
        // Each edit is stored before the redraw, because `refresh` reads the name for the delete
        // statement and asks the form whether it can be submitted.
        form->mapName = entry->get_text();
        refresh();
    });
    // A press that takes the form a step, then redraws the sheet.
    const auto step = [form, refresh](void (MapSheetForm::*move)()) {
        return [form, refresh, move] {
            ((*form).*move)();
            refresh();
        };
    };
    // Enter in the name field takes the same step as the submit button.
    entry->signal_activate().connect(step(&MapSheetForm::submit));
    submit->signal_clicked().connect(step(&MapSheetForm::submit));
    // Posted rather than called, since closing the sheet can destroy the button whose click is
    // still being handled.
    cancel->signal_clicked().connect([dismiss] { platform::Scheduler::main().post(dismiss); });
    if (deleteButton) deleteButton->signal_clicked().connect(step(&MapSheetForm::requestDelete));
    confirmCancel->signal_clicked().connect(step(&MapSheetForm::cancelDelete));
    if (confirmDelete) confirmDelete->signal_clicked().connect(step(&MapSheetForm::confirmDelete));
    // Escape steps back from the confirmation, else closes the sheet.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [form, refresh, dismiss](guint key, guint, Gdk::ModifierType) {
            // Other keys are passed on, so typing and focus movement work as usual. Escape returns
            // true in both cases below, which keeps it from reaching anything behind the sheet.
            if (key != GDK_KEY_Escape) return false;
            if (form->face() == MapSheetForm::Face::deleteConfirmation) {
                form->cancelDelete();
                refresh();
            } else {
                platform::Scheduler::main().post(dismiss);
            }
            return true;
        },
        false);
    // On the backdrop the controller hears keys that bubble up from whichever widget inside has
    // the focus.
    backdrop->add_controller(keys);
    // Only the ownership moves; the widgets stay where they are in memory, so the pointers
    // captured above remain valid.
    made.widget = std::move(backdrop);
    // The name field takes the keyboard once the sheet is on screen.
    entry->signal_map().connect([entry] { entry->grab_focus(); });
    return made;
}

}  // namespace ombrel::app
