// The prompt cards over the window (the historical page, the default browser, the
// updates, the migration), each built for its layer from the window's model.

#include "Views/App/OverlayPromptCard.h"

#include "Views/AfterClick.h"
#include "Views/AccessibleName.h"

#include "App/BrowserWindowModel.h"
#include "Views/App/MapSheetCard.h"

#include "App/AppDelegate.h"
#include "App/PromptCards.h"
#include "Platform/AppIdentity.h"
#include "Views/ViewStyle.h"

#include <gdkmm/display.h>
#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include <cstdio>

namespace ombrel::app {

namespace {

// Selectors with two classes, such as .ombrel-prompt-backdrop.clear, outrank the one-class rules,
// so a variant needs only its extra class and restates just what differs. The green, blue and
// purple names must stay in step with tintName, because actionRow builds its class names from the
// word it returns.
constexpr const char* kPromptCardCss = R"(
.ombrel-prompt-backdrop { background-color: rgba(0, 0, 0, 0.4); }
.ombrel-prompt-backdrop.clear { background-color: transparent; }
.ombrel-prompt-backdrop.migration { background-color: rgba(0, 0, 0, 0.3); }
.ombrel-prompt-card { background-color: @theme_bg_color; border-radius: 16px;
  box-shadow: 0 10px 20px rgba(0, 0, 0, 0.3); }
.ombrel-prompt-card.migration { border-radius: 20px; }
.ombrel-prompt-title { font-size: 20px; font-weight: 600; }
.ombrel-prompt-title.migration { font-size: 24px; font-weight: 700; }
.ombrel-prompt-message { font-size: 14px; }
.ombrel-prompt-small { font-size: 11px; }
.ombrel-prompt-detail { font-size: 12px; }
.ombrel-prompt-detail-label { font-size: 12px; font-weight: 500; }
.ombrel-prompt-warning { font-size: 11px; color: rgb(255, 149, 0); }
.ombrel-prompt-headline { font-weight: 600; }
.ombrel-prompt-caption { font-size: 11px; }
button.ombrel-prompt-primary, button.ombrel-prompt-secondary { border-radius: 8px; padding: 10px 20px;
  min-width: 100px; font-size: 14px; border: none; box-shadow: none; background-image: none; }
button.ombrel-prompt-primary { background-color: rgb(76, 140, 43); color: white; font-weight: 600; }
button.ombrel-prompt-primary:hover { background-color: rgb(86, 155, 50); }
button.ombrel-prompt-secondary { background-color: rgba(128, 128, 128, 0.15); font-weight: 500; }
button.ombrel-prompt-link { font-size: 14px; color: rgb(76, 140, 43); background: none; box-shadow: none; border: none; }
button.ombrel-prompt-quiet { font-size: 12px; background: none; box-shadow: none; border: none; }
button.ombrel-prompt-row { border-radius: 8px; padding: 12px; border: none; box-shadow: none; background-image: none; }
button.ombrel-prompt-row.green { background-color: rgba(52, 199, 89, 0.1); }
button.ombrel-prompt-row.blue { background-color: rgba(0, 122, 255, 0.1); }
button.ombrel-prompt-row.purple { background-color: rgba(175, 82, 222, 0.1); }
.ombrel-tint-green { color: rgb(52, 199, 89); }
.ombrel-tint-blue { color: rgb(0, 122, 255); }
.ombrel-tint-purple { color: rgb(175, 82, 222); }
.ombrel-tint-orange { color: rgb(255, 149, 0); }
.ombrel-tint-brand { color: rgb(76, 140, 43); }
.ombrel-prompt-row-title { font-size: 13px; font-weight: 600; }
.ombrel-prompt-row-subtitle { font-size: 10px; }
checkbutton.ombrel-prompt-check check:checked { background-color: rgb(76, 140, 43); border-color: rgb(76, 140, 43);
  color: white; }
button.ombrel-prompt-close { background: none; box-shadow: none; border: none; padding: 2px; }
)";

// backdropWith calls this first, so the rules are asked for whichever card is built through it.
void installPromptStyle() { views::installStyleSheet(kPromptCardCss); }

/// Runs an answer on the next turn: the card may be taken down by its own answer.
void onNextTurn(const std::function<void()>& action) { views::afterClick(action); }

// Makes a managed label, which belongs to the container it is appended to. The flag chooses
// between two layouts: text that wraps and grows downwards, or a single line that is cut with an
// ellipsis.
Gtk::Label* label(const std::string& text, std::initializer_list<const char*> classes, bool centred = true) {
    auto* widget = Gtk::make_managed<Gtk::Label>(text);
    for (const char* name : classes) widget->add_css_class(name);
    if (centred) {
        // Centred line by line over as many lines as it takes.
        widget->set_wrap(true);
        // Breaks fall between words where they can, and inside a word only when it is too long for
        // a line, as a long folder path in the migration message may be.
        widget->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        widget->set_justify(Gtk::Justification::CENTER);
    } else {
        // One line, cut rather than wrapped, so the card keeps its width.
        widget->set_ellipsize(Pango::EllipsizeMode::END);
        widget->set_single_line_mode(true);
        // Caps the width the label asks for at about 40 characters; a longer title ends in an
        // ellipsis instead of widening the card.
        widget->set_max_width_chars(40);
    }
    return widget;
}

// A null tintClass adds no class, so the image keeps its own look; the application icon on the
// default browser card is made that way.
Gtk::Image* icon(const std::string& name, int size, const char* tintClass) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(name);
    image->set_pixel_size(size);
    if (tintClass) image->add_css_class(tintClass);
    return image;
}

Gtk::Button* promptButton(const std::string& title, bool primary, std::function<void()> action) {
    auto* button = Gtk::make_managed<Gtk::Button>(title);
    button->add_css_class(primary ? "ombrel-prompt-primary" : "ombrel-prompt-secondary");
    // The button keeps its own copy of the answer and only hands it to onNextTurn, so the click
    // handler has returned before the answer can take down the card that holds this button.
    button->signal_clicked().connect([action = std::move(action)] { onNextTurn(action); });
    return button;
}

/// The card's frame: a full-window backdrop (its own look and click answer) with the
/// card centred on it. A click on the card that hits none of its controls does nothing.
std::unique_ptr<Gtk::Widget> backdropWith(Gtk::Box& card, const char* backdropClass, std::function<void()> onBackdrop,
                                          bool arrowCursor, int maxWidth) {
    installPromptStyle();
    // The caller owns the backdrop, and through it the card and all the managed widgets inside:
    // releasing this one pointer frees the whole tree.
    auto backdrop = std::make_unique<Gtk::Box>();
    backdrop->add_css_class("ombrel-prompt-backdrop");
    if (backdropClass) backdrop->add_css_class(backdropClass);
    backdrop->set_halign(Gtk::Align::FILL);
    backdrop->set_valign(Gtk::Align::FILL);
    card.add_css_class("ombrel-prompt-card");
    card.set_halign(Gtk::Align::CENTER);
    card.set_valign(Gtk::Align::CENTER);
    // The backdrop is a horizontal box, which gives spare width only to children that expand.
    // Without this the card would sit at the start edge, since centring works only within the
    // space a child is given.
    card.set_hexpand(true);
    // This sets the margin of the box passed in, replacing one it already had. Callers therefore
    // wrap their content in an outer box and keep the inner spacing on the inner one.
    card.set_margin(40);
    // The size request is a lower bound: with 400 the card is at least 400 pixels wide, and wider
    // if its content needs it. Zero leaves the width to the content, and -1 leaves the height to
    // it.
    if (maxWidth > 0) card.set_size_request(maxWidth, -1);
    backdrop->append(card);
    // An empty function adds no gesture, so a click on the backdrop then has no answer at all.
    if (onBackdrop) {
        auto click = Gtk::GestureClick::create();
        click->signal_released().connect(
            [raw = backdrop.get(), onBackdrop = std::move(onBackdrop)](int, double x, double y) {
                // Clicks on the card bubble up to this gesture as well. Picking returns the
                // deepest widget under the pointer, which is the backdrop itself only when the
                // click landed beside the card; any other result is ignored.
                if (gtk_widget_pick(GTK_WIDGET(raw->gobj()), x, y, GTK_PICK_DEFAULT) != GTK_WIDGET(raw->gobj()))
                    return;
                onNextTurn(onBackdrop);
            });
        backdrop->add_controller(click);
    }
    // A widget with no cursor of its own takes its parent's, so this fixes the arrow for the
    // backdrop and for the children that set none.
    if (arrowCursor) backdrop->set_cursor("default");
    return backdrop;
}

// Gives the word shared by the row and icon class names. Only green and blue are compared: any
// other colour comes out as purple, so a new tint needs a case here and matching rules in the
// style sheet.
const char* tintName(const RgbaColor& tint) {
    if (tint == prompt_cards::green) return "green";
    if (tint == prompt_cards::blue) return "blue";
    return "purple";
}

// Builds a button whose face is an icon beside two lines of text. One tint drives both colours:
// green gives the class "green" for the row's pale fill and "ombrel-tint-green" for the icon.
Gtk::Button* actionRow(const prompt_cards::ActionRow& row, std::function<void()> action) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("ombrel-prompt-row");
    button->add_css_class(tintName(row.tint));
    button->set_hexpand(true);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    // The joined class name is a temporary that lives until the end of this statement, long enough
    // for icon to add it to the image.
    content->append(*icon(row.icon, 16, (std::string("ombrel-tint-") + tintName(row.tint)).c_str()));
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    auto* title = label(row.title, {"ombrel-prompt-row-title"}, false);
    title->set_xalign(0);
    auto* subtitle = label(row.subtitle, {"ombrel-prompt-row-subtitle", "dim-label"}, false);
    subtitle->set_xalign(0);
    // The button holds a box instead of a plain text label, so its accessible name is tied to the
    // two labels that show its text.
    views::accessible::labelWith(*button, *title, subtitle);
    texts->append(*title);
    texts->append(*subtitle);
    content->append(*texts);
    button->set_child(*content);
    button->signal_clicked().connect([action = std::move(action)] { onNextTurn(action); });
    return button;
}

// Returns the row with only its caption in it; the caller appends the value after it.
Gtk::Box* detailRow(const std::string& name) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* caption = Gtk::make_managed<Gtk::Label>(name);
    caption->add_css_class("ombrel-prompt-detail-label");
    caption->add_css_class("dim-label");
    row->append(*caption);
    return row;
}

// The value takes the rest of the row and starts right after the caption. Its requested width is
// capped at about 36 characters, so a long website title is cut and does not stretch the card.
Gtk::Label* oneLine(const std::string& text) {
    auto* value = Gtk::make_managed<Gtk::Label>(text);
    value->add_css_class("ombrel-prompt-detail");
    value->set_ellipsize(Pango::EllipsizeMode::END);
    value->set_single_line_mode(true);
    value->set_max_width_chars(36);
    value->set_xalign(0);
    value->set_hexpand(true);
    return value;
}

}  // namespace

// The eight layers here are those make can build: six in its own switch and the two map sheets
// through MapSheetCard. Keep the two lists in step, because make returns a card without a widget
// for a layer it does not know.
bool OverlayPromptCard::isPromptLayer(OverlayLayer layer) {
    switch (layer) {
        case OverlayLayer::historicalPrompt:
        case OverlayLayer::defaultBrowserPrompt:
        case OverlayLayer::updateAvailable:
        case OverlayLayer::upToDate:
        case OverlayLayer::updateError:
        case OverlayLayer::migrationPrompt:
        case OverlayLayer::newMapSheet:
        case OverlayLayer::editMapSheet: return true;
        default: return false;
    }
}

// Builds the widget tree for the layer, runs its refresh once, then starts the fade. The answers
// capture the model by reference, so it must outlive the card. The refresh functions hold plain
// pointers into the widget tree, so a refresh must not be called once its widget is gone.
OverlayPromptCard OverlayPromptCard::make(BrowserWindowModel& model, OverlayLayer layer) {
    // The map sheets return from here, so they pass by the shared refresh and the fade at the end
    // of the function.
    if (layer == OverlayLayer::newMapSheet || layer == OverlayLayer::editMapSheet) {
        // Its first frame already shows the form's state: the form face alone, and
        // "Create" or "Save" only for a name.
        auto sheet = MapSheetCard::make(model, layer);
        if (sheet.refresh) sheet.refresh();
        return sheet;
    }
    auto& c = model;
    // Used only while building. The refresh functions ask the model for its state again on each
    // call, so they see the values of that moment.
    const auto& s = c.state();
    OverlayPromptCard made;
    switch (layer) {
        case OverlayLayer::historicalPrompt: {
            // Both the page and its branch are needed. With either missing, the card is returned
            // with neither widget nor refresh, which callers must allow for.
            if (!s.historicalPromptPage || !s.historicalPromptBranch) break;
            const auto flags = c.historicalPromptFlags();
            // Texts, colour and warning are worked out once, here. This card sets no refresh, so
            // later changes to the page or its branch show only when the card is built again.
            const auto content = prompt_cards::historicalPromptContent(
                *s.historicalPromptPage, *s.historicalPromptBranch, c.currentPalette(), flags.isBranchDeleted,
                flags.isSiteNodeDeleted);
            auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
            card->set_margin(24);
            auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            header->append(*icon("document-open-recent-symbolic", 24, "ombrel-tint-orange"));
            auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
            auto* headline = label("Historical Website", {"ombrel-prompt-headline"}, false);
            headline->set_xalign(0);
            auto* caption = label("You're viewing the past", {"ombrel-prompt-caption", "dim-label"}, false);
            caption->set_xalign(0);
            heading->append(*headline);
            heading->append(*caption);
            heading->set_hexpand(true);
            header->append(*heading);
            auto* close = Gtk::make_managed<Gtk::Button>();
            close->set_icon_name("window-close-symbolic");
            close->add_css_class("ombrel-prompt-close");
            close->add_css_class("dim-label");
            close->set_valign(Gtk::Align::CENTER);
            close->set_tooltip_text("Close");
            views::accessible::setName(*close, "Close");
            // Gives the same answer as a click beside the card: both dismiss the prompt through
            // the model, on the next turn.
            close->signal_clicked().connect([&c] { onNextTurn([&c] { c.dismissHistoricalPromptAction(); }); });
            header->append(*close);
            card->append(*header);
            card->append(*Gtk::make_managed<Gtk::Separator>());

            auto* details = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
            auto* website = detailRow("Website:");
            website->append(*oneLine(content.websiteTitle));
            details->append(*website);
            auto* topic = detailRow("Topic:");
            auto* topicName = oneLine("");
            // The colour belongs to the topic, so it is written into the markup and not taken from
            // a style class. The name has to be escaped: "R&D" becomes "R&amp;D", while a bare
            // ampersand would make the markup invalid.
            topicName->set_markup("<span weight=\"600\" foreground=\"" + content.topicColor.toHex() + "\">" +
                                  Glib::Markup::escape_text(content.topicName) + "</span>");
            topic->append(*topicName);
            details->append(*topic);
            // The warning is optional, and without one no row is added, so no gap is left under
            // the topic.
            if (content.warning) {
                auto* warning = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
                warning->set_margin_top(4);
                warning->append(*icon("dialog-warning-symbolic", 10, "ombrel-tint-orange"));
                warning->append(*label(*content.warning, {"ombrel-prompt-warning"}, false));
                details->append(*warning);
            }
            card->append(*details);
            card->append(*Gtk::make_managed<Gtk::Separator>());
            auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
            // The first action is the card's default: it takes the focus, so Return brings
            // the topic back (the card comes up from the keyboard too, from the map search).
            auto* bringBack = actionRow(content.firstAction, [&c] { c.bringBackTopicAction(); });
            // While the card is being built it is not yet in a window and cannot take the focus,
            // so the button asks for it when it is mapped. The captured pointer is the button that
            // sends the signal, so it is valid whenever this runs.
            bringBack->signal_map().connect([bringBack] { bringBack->grab_focus(); });
            actions->append(*bringBack);
            actions->append(*actionRow(content.newTopic, [&c] { c.newTopicFromHistoricalPageAction(); }));
            actions->append(*actionRow({"view-grid-symbolic", prompt_cards::blue, "Browse Pages",
                                        "See every page of this website"},
                                       [&c] { c.browseHistoricalPagesAction(); }));
            card->append(*actions);
            // The outer box becomes the visible card and receives the frame's margin of 40, which
            // leaves the 24 on the inner box to act as padding.
            auto* padded = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
            padded->append(*card);
            made.widget = backdropWith(*padded, nullptr, [&c] { c.dismissHistoricalPromptAction(); }, true, 400);
            break;
        }
        case OverlayLayer::defaultBrowserPrompt: {
            auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 24);
            card->set_margin(32);
            auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
            // The icon is added only when the theme has it; otherwise the card starts with its
            // title instead of a missing-image picture.
            if (theme && theme->has_icon(platform::kApplicationId))
                card->append(*icon(platform::kApplicationId, 80, nullptr));
            card->append(*label("Make Ombrel your default browser?", {"ombrel-prompt-title"}));
            card->append(*label("The web browser you always wanted.", {"ombrel-prompt-message", "dim-label"}));
            // Starts empty and is filled by the refresh below from the refusal in the model's
            // state.
            auto* refusal = label("", {"ombrel-prompt-warning", "ombrel-prompt-refusal"});
            refusal->set_max_width_chars(40);
            card->append(*refusal);
            auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
            buttons->set_halign(Gtk::Align::CENTER);
            buttons->append(*promptButton("Not now", false, [&c] { c.dismissDefaultBrowserPromptAction(); }));
            // The function that sets the default browser is passed to the model instead of being
            // called here. A refusal that the model records in its state appears through the
            // refresh.
            buttons->append(*promptButton("Have it", true, [&c] {
                c.acceptDefaultBrowserAction(&AppDelegate::setAsDefaultBrowser);
            }));
            card->append(*buttons);
            auto* tick = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            tick->set_halign(Gtk::Align::CENTER);
            auto* box = Gtk::make_managed<Gtk::CheckButton>();
            box->add_css_class("ombrel-prompt-check");
            // Set before the toggled handler is connected, so showing the stored choice does not
            // write it back to the model.
            box->set_active(s.dontShowDefaultBrowserAgain);
            box->signal_toggled().connect([&c, box] { c.setDontShowDefaultBrowserAgain(box->get_active()); });
            tick->append(*box);
            // The text beside the box does not toggle it, but names it.
            auto* tickText = label("Don't show this message again", {"ombrel-prompt-small", "dim-label"}, false);
            views::accessible::labelWith(*box, *tickText);
            tick->append(*tickText);
            card->append(*tick);
            auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
            outer->append(*card);
            made.widget = backdropWith(*outer, nullptr, [&c] { c.dismissDefaultBrowserPromptAction(); }, true, 380);
            // The box and the label are children of this card's widget, so these pointers last
            // only as long as the widget does.
            made.refresh = [&c, box, refusal] {
                const auto& state = c.state();
                // Changing the box emits toggled, which writes to the model. Touching it only when
                // the two differ ends the round trip after a user's click, when the model already
                // holds the new value.
                if (box->get_active() != state.dontShowDefaultBrowserAgain)
                    box->set_active(state.dontShowDefaultBrowserAgain);
                refusal->set_text(state.defaultBrowserRefusal.value_or(""));
                // A hidden child takes no spacing in a box, so without a refusal the card shows no
                // empty gap above its buttons.
                refusal->set_visible(state.defaultBrowserRefusal.has_value());
            };
            break;
        }
        // The three update cards share this outer and inner box and differ in content, backdrop
        // and width. None sets a refresh, so what they show is fixed when they are built.
        case OverlayLayer::updateAvailable:
        case OverlayLayer::upToDate:
        case OverlayLayer::updateError: {
            auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 24);
            card->set_margin(32);
            auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
            outer->append(*card);
            if (layer == OverlayLayer::updateAvailable) {
                card->append(*icon("software-update-available-symbolic", 48, "ombrel-tint-brand"));
                card->append(*label("Update Available", {"ombrel-prompt-title"}));
                card->append(*label("A new version of Ombrel is available.\nWould you like to download it?",
                                    {"ombrel-prompt-message", "dim-label"}));
                auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
                buttons->set_halign(Gtk::Align::CENTER);
                buttons->append(*promptButton("Later", false, [&c] { c.dismissUpdateAvailableAction(); }));
                buttons->append(*promptButton("HAVE IT", true, [&c] { c.proceedWithUpdateAction(); }));
                card->append(*buttons);
                // Not dimmed, yet a click beside the card answers "Later".
                made.widget = backdropWith(*outer, "clear", [&c] { c.dismissUpdateAvailableAction(); }, false, 380);
            } else if (layer == OverlayLayer::upToDate) {
                card->append(*icon("object-select-symbolic", 48, "ombrel-tint-brand"));
                card->append(*label("You're Up to Date", {"ombrel-prompt-title"}));
                card->append(
                    *label("Ombrel is already running the latest version.", {"ombrel-prompt-message", "dim-label"}));
                auto* ok = promptButton("OK", true, [&c] { c.dismissUpToDateAction(); });
                // Keeps the button at its natural width; a vertical box would otherwise stretch it
                // across the card.
                ok->set_halign(Gtk::Align::CENTER);
                card->append(*ok);
                made.widget = backdropWith(*outer, nullptr, [&c] { c.dismissUpToDateAction(); }, true, 340);
            } else {
                card->append(*icon("dialog-warning-symbolic", 48, "ombrel-tint-orange"));
                card->append(*label("Update Check Failed", {"ombrel-prompt-title"}));
                // The message is read once, at build time, and a missing one gives an empty label.
                // A different message needs the card to be built again.
                auto* message = label(s.showUpdateErrorMessage.value_or(""), {"ombrel-prompt-message", "dim-label"});
                message->set_max_width_chars(40);
                card->append(*message);
                auto* ok = promptButton("OK", true, [&c] { c.dismissUpdateErrorAction(); });
                ok->set_halign(Gtk::Align::CENTER);
                card->append(*ok);
                made.widget = backdropWith(*outer, nullptr, [&c] { c.dismissUpdateErrorAction(); }, false, 380);
            }
            break;
        }
        case OverlayLayer::migrationPrompt: {
            auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 24);
            card->set_margin(40);
            card->append(*icon("document-send-symbolic", 48, "ombrel-tint-brand"));
            card->append(*label("Welcome to the Official Release", {"ombrel-prompt-title", "migration"}));
            const auto& paths = model.sandboxPaths();
            auto* message = label(
                "Your mindmaps and settings from the beta version need to be migrated.\n\n"
                "Ombrel could not read your old data in " + paths.oldDatabaseFolder.string() +
                    ". Make that folder readable for your user, then retry.",
                {"ombrel-prompt-message", "dim-label"});
            // With no width requested for this card, this cap of about 55 characters keeps the
            // wrapped message, and so the card, from growing too wide.
            message->set_max_width_chars(55);
            card->append(*message);
            auto* status = label("", {"ombrel-prompt-warning"});
            card->append(*status);
            auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
            column->set_halign(Gtk::Align::CENTER);
            auto* retry = Gtk::make_managed<Gtk::Button>("Retry Migration");
            retry->add_css_class("ombrel-prompt-primary");
            retry->signal_clicked().connect([&c] { onNextTurn([&c] { c.retryMigrationAction(); }); });
            column->append(*retry);
            auto* skip = Gtk::make_managed<Gtk::Button>("Skip — Start Fresh");
            skip->add_css_class("ombrel-prompt-quiet");
            skip->add_css_class("dim-label");
            skip->signal_clicked().connect([&c] { onNextTurn([&c] { c.skipMigrationAction(); }); });
            column->append(*skip);
            card->append(*column);
            auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
            // Together with the class added by backdropWith, this selects the larger corner
            // radius, 20 pixels instead of 16.
            outer->add_css_class("migration");
            outer->append(*card);
            // Only its buttons close it: the dimmed window around it takes no answer.
            made.widget = backdropWith(*outer, "migration", nullptr, false, 0);
            // Called again as the retry goes on. The status line takes up room only while there is
            // a message to show.
            made.refresh = [&c, status, retry] {
                const auto& state = c.state();
                status->set_text(state.migrationRetryMessage.value_or(""));
                status->set_visible(state.migrationRetryMessage.has_value());
                // While a retry is running the button cannot be clicked, so a second one cannot be
                // started from this card; it becomes usable again once the state says the retry
                // has ended.
                retry->set_sensitive(!state.isRetryingMigration);
                retry->set_label(state.isRetryingMigration ? "Copying…" : "Retry Migration");
            };
            break;
        }
        default: break;
    }
    // Run before the card is first drawn, so that the status and refusal labels, created empty,
    // are already hidden or filled in the first frame.
    if (made.refresh) made.refresh();
    if (made.widget) {
        // The card fades in over a fifth of a second.
        auto* widget = made.widget.get();
        widget->set_opacity(0.0);
        const gint64 start = g_get_monotonic_time();
        // The callback follows the widget's frame clock and is removed along with the widget, so
        // the plain pointer is not used after a card is taken down in the middle of its fade.
        widget->add_tick_callback([widget, start](const Glib::RefPtr<Gdk::FrameClock>&) {
            // The clock counts microseconds, so 0.2e6 is 0.2 seconds: after 50,000 the opacity is
            // 0.25, and after 250,000 the ratio of 1.25 is held at 1.0. Returning false at that
            // point ends the ticks.
            const double done = (g_get_monotonic_time() - start) / 0.2e6;
            widget->set_opacity(done >= 1.0 ? 1.0 : done);
            return done < 1.0;
        });
    }
    return made;
}

}  // namespace ombrel::app
