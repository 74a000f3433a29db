/*
 * Builds the settings window once and keeps its controls in step with the stored settings. The map
 * layout runs both ways between the drop-down and the settings manager, with a flag to stop the
 * echo. The address fields write straight to the defaults store as they are typed in. The AI and
 * search model status texts are redrawn when their sources announce a change.
 */
#include "Views/App/SettingsWindow.h"

#include <gtkmm/stringlist.h>

#include <nlohmann/json.hpp>

#include "App/AppNotifications.h"
#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Platform/Task.h"
#include "Sharing/HTMLViewRenderer.h"
#include "Sharing/PublishUploader.h"
#include "ViewModels/Sharing/SharingViewModel.h"
#include "Services/AI/AIEndpoints.h"
#include "Services/AI/AppleIntelligenceBackend.h"
#include "Services/Embeddings/MiniLMModelFetcher.h"

namespace ombrel::app {

namespace {

const char* layoutTitle(MindmapLayoutType type) {
    switch (type) {
        case MindmapLayoutType::compact: return "Compact";
        case MindmapLayoutType::overlapping: return "Overlapping";
        case MindmapLayoutType::radial: return "Radial";
        case MindmapLayoutType::constellations: return "Constellations";
    }
    // Reached only by a value outside the listed cases; it matches the first case's title.
    return "Compact";
}

// Turns a layout into its row in the drop-down, which is filled in the order of the same array. A
// type missing from the array selects row 0.
guint indexOf(MindmapLayoutType type) {
    for (guint i = 0; i < kAllMindmapLayoutTypes.size(); ++i)
        if (kAllMindmapLayoutTypes[i] == type) return i;
    return 0;
}

// The label takes all spare width, so the control sits at the trailing edge even when the title is
// empty. Both box and label are managed and belong to the parent they are added to.
Gtk::Box* row(const char* title, Gtk::Widget& control) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    label->set_xalign(0);
    label->set_hexpand(true);
    box->append(*label);
    control.set_valign(Gtk::Align::CENTER);
    box->append(control);
    return box;
}

Gtk::Label* sectionHeading(const char* title) {
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->add_css_class("heading");
    heading->set_xalign(0);
    return heading;
}

}  // namespace

SettingsWindow::SettingsWindow(Gtk::Window& parent, SettingsManager& settings)
    : settings_(settings), agentsPane_(settings, views::ConnectedAgentsPane::programEnvironment()) {
    set_title("Settings");
    set_transient_for(parent);
    // Closing only hides the window, so its widgets and connections last until it is destroyed and
    // the constructor's work is not repeated.
    set_hide_on_close(true);
    set_default_size(460, -1);

    std::vector<Glib::ustring> titles;
    for (const auto type : kAllMindmapLayoutTypes) titles.emplace_back(layoutTitle(type));
    layout_.set_model(Gtk::StringList::create(titles));
    // Selected before the change handler is connected below, so filling in the stored value
    // doesn't write it back.
    layout_.set_selected(indexOf(settings_.mindmapLayoutType.get()));

    auto* mapHeading = sectionHeading("Map");
    auto* agentsHeading = sectionHeading("Agents");

    content_.set_margin(18);
    content_.append(*mapHeading);
    content_.append(*row("Layout", layout_));
    content_.append(*agentsHeading);
    content_.append(agentsPane_);
    auto* aiHeading = sectionHeading("AI");
    content_.append(*aiHeading);
    content_.append(*row("", aiSetup_));
    aiStatus_.set_xalign(0);
    aiStatus_.add_css_class("dim-label");
    aiNotice_.set_xalign(0);
    aiNotice_.set_wrap(true);
    aiNotice_.add_css_class("warning");
    content_.append(aiStatus_);
    content_.append(aiNotice_);
    localModelServer_.set_placeholder_text(AIEndpoints{}.localModelBase);
    localModelServer_.set_hexpand(true);
    // Filled before the storing handler is attached, so opening the window writes nothing. With no
    // stored value the field is empty and the placeholder shows.
    localModelServer_.set_text(
        platform::DefaultsStore::standard().stringValue(AIEndpoints::kLocalModelBaseKey).value_or(""));
    content_.append(*row("On-device model server", localModelServer_));
    // Enter looks at the server there now; the backend follows what it finds.
    localModelServer_.signal_activate().connect([] {
        // The coroutine lambda captures nothing: its captures would be gone with the lambda object
        // while the task could still be suspended. It therefore doesn't depend on this window
        // either.
        platform::spawn([]() -> platform::Task<void> {
            auto looking = OnDeviceModelStatus::shared().refresh(AIEndpoints::current().localModelBase,
                                                                 platform::HttpClient::shared());
            co_await looking;
        });
    });
    aiSetup_.signal_clicked().connect([this] {
        // The completed mark is cleared before the wizard is asked for, so whoever receives the
        // notification already sees the set-up as undone.
        settings_.hasCompletedAISetup = false;
        platform::NotificationCenter::defaultCenter().post(notifications::showAISetupWizard);
        set_visible(false);
    });
    connections_.push_back(settings_.aiBackend.changed().connect([this](const auto&) { refreshAIStatus(); }));
    connections_.push_back(settings_.modelFallbackNotice.changed().connect([this](const auto&) { refreshAIStatus(); }));
    // The signals report only later changes, so the present state is drawn once by hand.
    refreshAIStatus();

    auto* searchHeading = sectionHeading("Semantic Search");
    content_.append(*searchHeading);
    content_.append(*row("Find pages by meaning, not only by their words", modelDownload_));
    modelStatus_.set_xalign(0);
    modelStatus_.set_wrap(true);
    modelStatus_.add_css_class("dim-label");
    content_.append(modelStatus_);
    modelDownload_.signal_clicked().connect([] {
        platform::spawn([]() -> platform::Task<void> {
            auto fetching = MiniLMModelFetcher::shared().fetch();
            co_await fetching;
        });
    });
    connections_.push_back(MiniLMModelFetcher::shared().changed().connect([this] { refreshModelStatus(); }));
    // Runs at each showing, not just the first, since the window is reused after it is hidden.
    signal_show().connect([] { MiniLMModelFetcher::shared().refresh(); });
    refreshModelStatus();

    // Sharing by link goes to the share service the user names here; none is built in.
    content_.append(*sectionHeading("Sharing"));
    shareService_.set_placeholder_text("https://share.example.com/api");
    shareService_.set_hexpand(true);
    shareService_.set_text(platform::DefaultsStore::standard()
                               .stringValue(SharingViewModel::kServiceAddressKey)
                               .value_or(""));
    content_.append(*row("Share service address", shareService_));
    // Makes a field store its text at each edit, with no need for Enter. The handler holds a
    // reference to the entry whose own signal runs it, and the bare key pointer, so the key's text
    // must outlive the entry.
    const auto storeAddress = [](Gtk::Entry& entry, const char* key) {
        entry.signal_changed().connect([&entry, key] {
            const std::string text = entry.get_text();
            auto& defaults = platform::DefaultsStore::standard();
            // An emptied field removes the key instead of storing an empty string, so a later read
            // finds no value.
            if (text.empty())
                defaults.remove(key);
            else
                defaults.set(key, text);
        });
    };
    storeAddress(shareService_, SharingViewModel::kServiceAddressKey);
    storeAddress(localModelServer_, AIEndpoints::kLocalModelBaseKey);
    // Topic summaries in a share are published here first; the public page of a share
    // takes its links and site icons from the other two.
    struct AddressRow {
        const char* label;
        const char* placeholder;
        const char* key;
    };
    // Static, so the table needs no building at each call; the handlers copy the key pointer, not
    // the row.
    static constexpr AddressRow kAddressRows[] = {
        {"Publishing service address", "https://publish.example.com/api", sharing::PublishUploader::kServiceAddressKey},
        {"Product site for public pages", "https://example.com", sharing::HTMLViewRenderer::Sites::kProductSiteKey},
        {"Site icon service for public pages", "https://icons.example.com",
         sharing::HTMLViewRenderer::Sites::kFaviconServiceKey},
    };
    for (const auto& address : kAddressRows) {
        auto* entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_placeholder_text(address.placeholder);
        entry->set_hexpand(true);
        entry->set_text(platform::DefaultsStore::standard().stringValue(address.key).value_or(""));
        content_.append(*row(address.label, *entry));
        // Attached after the text is set, for the same reason as the fields above.
        storeAddress(*entry, address.key);
    }
    // The window never scrolls sideways; it grows with its content up to the height limit, and
    // beyond that the content scrolls.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_propagate_natural_width(true);
    scroller_.set_propagate_natural_height(true);
    scroller_.set_max_content_height(kMaxContentHeight);
    scroller_.set_child(content_);
    set_child(scroller_);

    layout_.property_selected().signal_changed().connect([this] {
        if (updating_) return;
        const guint index = layout_.get_selected();
        // With nothing selected GTK reports 4294967295, which fails this test and leaves the
        // setting alone.
        if (index < kAllMindmapLayoutTypes.size()) settings_.mindmapLayoutType = kAllMindmapLayoutTypes[index];
    });

    connections_.push_back(settings_.mindmapLayoutType.changed().connect([this](const MindmapLayoutType& type) {
        // Selecting a row fires the handler above at once. For a layout changed elsewhere, the
        // flag is true during that call, so the handler returns early and the setting isn't
        // written again.
        updating_ = true;
        layout_.set_selected(indexOf(type));
        updating_ = false;
    }));
}

// The settings and the shared model fetcher can outlast the window, and their handlers hold a bare
// pointer to it. Handlers on the window's own widgets need no such care.
SettingsWindow::~SettingsWindow() {
    for (auto& connection : connections_) connection.disconnect();
}

// There is no default case, so a new backend choice needs its own line here or the former text
// stays.
void SettingsWindow::refreshAIStatus() {
    switch (settings_.aiBackend.get()) {
        case AIBackendChoice::appleIntelligence: aiStatus_.set_text("Topics are named by the model on this computer."); break;
        case AIBackendChoice::openai: aiStatus_.set_text("Topics are named through OpenAI."); break;
        case AIBackendChoice::claude: aiStatus_.set_text("Topics are named through Anthropic's Claude."); break;
    }
    const auto notice = settings_.modelFallbackNotice.get();
    // The warning takes up room only while there is a notice; its text is emptied along with it.
    aiNotice_.set_visible(notice.has_value());
    aiNotice_.set_text(notice.value_or(""));
}

void SettingsWindow::refreshModelStatus() {
    const auto& fetcher = MiniLMModelFetcher::shared();
    modelStatus_.set_text(fetcher.statusText());
    using State = MiniLMModelFetcher::State;
    // A download can be started only when the model is unavailable or the last try failed. In
    // other states, apart from available, the button still reads as a download but is greyed out.
    modelDownload_.set_sensitive(fetcher.state() == State::unavailable || fetcher.state() == State::failed);
    modelDownload_.set_label(fetcher.state() == State::available ? "Installed" : "Download Model");
}

// Shows the window before moving the focus. Only "agents" has its own target; other names, the
// empty one included, go to the layout drop-down.
void SettingsWindow::showSection(const std::string& section) {
    present();
    if (section == "agents") agentsPane_.serverSwitch().grab_focus();
    else layout_.grab_focus();
}

}  // namespace ombrel::app
