#include "Models/AIEndpoints.h"
#include "Models/SettingsManager.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DefaultsStore.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Platform/HttpClient.h"
#include "Services/AI/OnDeviceModelBackend.h"
#include "Support/AIProviderTestServer.h"
#include "Support/TempDir.h"
#include "Views/Setup/AISetupWizardView.h"

#include <gtkmm/window.h>

using namespace ombrel;
using CardOption = AISetupWizardState::WizardOption;

namespace {

/// Secure storage in memory, for the view's settings.
class WizardViewSecrets final : public SettingsSecretStore {
public:
    std::optional<std::string> read(const std::string& account) override {
        auto it = items.find(account);
        return it == items.end() ? std::string() : it->second;
    }
    bool write(const std::string& account, const std::string& value) override {
        items[account] = value;
        return true;
    }
    std::map<std::string, std::string> items;
};

class AISetupWizardViewTest : public test::GtkDisplayTest {
protected:
    void SetUp() override {
        GtkDisplayTest::SetUp();
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
        SettingsManager::setSharedForTesting(&settings);
        server.setAnthropicKey("sk-ant-view-key");
    }
    void TearDown() override {
        window.reset();
        runUntil([&] { return client.activeCount() == 0; }, 30);
        drainMainLoop();
        SettingsManager::setSharedForTesting(nullptr);
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
        GtkDisplayTest::TearDown();
    }
    views::AISetupWizardView& show() {
        AISetupWizardState::Environment environment;
        environment.endpoints = [this] {
            AIEndpoints e;
            e.anthropicBase = e.openaiBase = server.base();
            e.localModelBase = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());
            e.timeoutScale = 0.5;
            return e;
        };
        environment.client = &client;
        environment.onDevice = &onDevice;
        window = std::make_unique<Gtk::Window>();
        auto* view = Gtk::make_managed<views::AISetupWizardView>(settings, [this] { ++completions; }, environment);
        window->set_child(*view);
        window->present();
        EXPECT_TRUE(runUntil([&] { return view->get_mapped(); }));
        return *view;
    }

    /// With OMBREL_SNAPSHOT_DIR set, the window as drawn goes to <dir>/<name>.png (for a person to look at).
    void wizardSnapshot(const std::string& name) {
        const char* folder = g_getenv("OMBREL_SNAPSHOT_DIR");
        if (!folder || !window) return;
        waitForFrames();
        GtkWidget* widget = GTK_WIDGET(window->gobj());
        GdkPaintable* paintable = gtk_widget_paintable_new(widget);
        GtkSnapshot* snap = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snap), gtk_widget_get_width(widget), gtk_widget_get_height(widget));
        if (GskRenderNode* node = gtk_snapshot_free_to_node(snap)) {
            GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(widget)), node, nullptr);
            gdk_texture_save_to_png(texture, (std::string(folder) + "/" + name + ".png").c_str());
            g_object_unref(texture);
            gsk_render_node_unref(node);
        }
        g_object_unref(paintable);
    }

    test::TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    WizardViewSecrets secrets;
    SettingsManager settings{defaults, secrets, [] { return std::optional<std::string>(); }};
    test::AIProviderTestServer server;
    platform::HttpClient client{"OmbrelTests/1"};
    OnDeviceModelStatus onDevice;
    std::unique_ptr<Gtk::Window> window;
    int completions = 0;
};

}  // namespace

TEST_F(AISetupWizardViewTest, CardsOpenOneAtATimeAndTheSaveButtonFollowsTheDraftAndTheCheck) {
    auto& view = show();
    auto& claude = view.card(CardOption::claude);
    auto& openai = view.card(CardOption::openai);
    EXPECT_FALSE(claude.detail().get_mapped());
    EXPECT_TRUE(view.card(CardOption::onDevice).get_mapped());  // with its "not checked" reason

    claude.header().activate();
    ASSERT_TRUE(runUntil([&] { return claude.detail().get_mapped(); }));
    openai.header().activate();
    ASSERT_TRUE(runUntil([&] { return openai.detail().get_mapped() && !claude.detail().get_mapped(); }));
    openai.header().activate();
    ASSERT_TRUE(runUntil([&] { return !openai.detail().get_mapped(); }));

    claude.header().activate();
    ASSERT_TRUE(runUntil([&] { return claude.detail().get_mapped(); }));
    auto& entry = view.keyEntry(CardOption::claude);
    auto& save = view.saveButton(CardOption::claude);
    entry.set_text(" \t ");
    EXPECT_FALSE(save.get_sensitive());
    server.setBehaviour(test::AIProviderTestServer::Behaviour::neverReplies);
    entry.set_text("sk-ant-view-key");
    ASSERT_TRUE(save.get_sensitive());
    save.activate();  // a button's activation clicks it after its press animation
    ASSERT_TRUE(runUntil([&] { return view.state().claudeValidating; }));
    EXPECT_FALSE(save.get_sensitive());  // checking: it cannot be pressed again
    ASSERT_TRUE(runUntil([&] { return view.keyError(CardOption::claude).get_visible(); }, 30));
    wizardSnapshot("ai-setup-wizard-claude-error");
    EXPECT_EQ(view.keyError(CardOption::claude).get_text(),
              "⚠ Couldn't reach Anthropic — check your internet connection and try again.");
    EXPECT_TRUE(save.get_sensitive());
    EXPECT_EQ(completions, 0);
}

TEST_F(AISetupWizardViewTest, DoneIsOfferedWhenTheChosenBackendAlreadyWorks) {
    settings.aiBackend = AIBackendChoice::openai;
    settings.openaiAPIKey = "sk-already-stored";
    auto& view = show();
    wizardSnapshot("ai-setup-wizard-done");
    EXPECT_TRUE(view.doneButton().get_visible());
    EXPECT_FALSE(view.footerHint().get_visible());
    view.card(CardOption::openai).header().activate();
    // The stored key is put into the masked field.
    EXPECT_TRUE(runUntil([&] { return view.keyEntry(CardOption::openai).get_text() == "sk-already-stored"; }));
    view.doneButton().activate();
    ASSERT_TRUE(runUntil([&] { return completions == 1; }));
    EXPECT_TRUE(settings.hasCompletedAISetup.get());
    EXPECT_EQ(settings.aiBackend.get(), AIBackendChoice::openai);
}
