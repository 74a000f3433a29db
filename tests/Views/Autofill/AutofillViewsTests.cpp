#include "Views/Autofill/AutofillPromptView.h"
#include "Views/Autofill/SavePromptView.h"

#include "PlatformGtk/GtkDisplayTest.h"
#include "Support/LogCapture.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ombrel;

namespace {

// The saved-item popover and a save prompt on their own, their host played by the test.
class AutofillViewsTest : public test::GtkDisplayTest {
protected:
    void SetUp() override { platform::Scheduler::setMain(&scheduler); }
    void TearDown() override { platform::Scheduler::setMain(nullptr); }

    /// The texts of the shown labels under `root`, in order.
    static void texts(Gtk::Widget& root, std::vector<std::string>& out) {
        if (!root.get_visible()) return;
        if (auto* label = dynamic_cast<Gtk::Label*>(&root)) out.push_back(label->get_text().raw());
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) texts(*child, out);
    }
    static std::vector<std::string> texts(Gtk::Widget& root) {
        std::vector<std::string> out;
        texts(root, out);
        return out;
    }
    /// What a click on the button sends its handlers.
    static void press(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }
    static Gtk::Button* button(Gtk::Widget& root, const std::string& label) {
        if (!root.get_visible()) return nullptr;
        if (auto* b = dynamic_cast<Gtk::Button*>(&root); b && b->get_label().raw() == label) return b;
        for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
            if (auto* found = button(*child, label)) return found;
        return nullptr;
    }
};

/// A store that answers on a later turn, as the real one does from its worker, and refuses.
template <typename Record>
platform::Task<std::vector<Record>> refused() {
    co_await platform::awaitCallback<int>([](std::function<void(int)> done) {
        platform::Scheduler::main().post([done = std::move(done)] { done(0); });
    });
    throw std::runtime_error("the keyring is locked");
    co_return std::vector<Record>{};
}

}  // namespace

// A list that cannot be read shows "Loading..." first, then the kind's empty message,
// with one log line; a new field kind loads afresh.
TEST_F(AutofillViewsTest, AFailedLoadShowsTheKindsEmptyMessage) {
    test::LogCapture log;
    views::AutofillPromptView view([](AutofillPromptTexts::ListKind, std::string) { return refused<AutofillChoice>(); },
                                   {});
    using Kind = AutofillPromptTexts::ListKind;
    struct Case {
        AutofillListRequest request;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{Kind::passwords, "unknown", ""}, {"No saved passwords for "}},
        {{Kind::addresses, "phone", "shop.example"}, {"No saved addresses", "Addresses you save will appear here"}},
        {{Kind::cards, "cc_cvv", "shop.example"}, {"No saved cards"}},
    };
    for (const auto& c : cases) {
        view.show(c.request);
        EXPECT_TRUE(view.isLoading());
        EXPECT_EQ(texts(view), std::vector<std::string>{"Loading..."});
        ASSERT_TRUE(runUntil([&] { return !view.isLoading(); }));
        EXPECT_EQ(texts(view), c.shown) << c.request.field;
    }
    EXPECT_EQ(log.count("AutofillPrompt: Error loading data"), 3u);
}

// Save shows the spinner in place of the controls, then calls the host once; a second
// Save does nothing until the host says the store failed. (The clicks themselves are
// the window tests' real pointer's; here the buttons' own signal stands in.)
TEST_F(AutofillViewsTest, SaveCallsTheHostOnceAfterItsSpinner) {
    int saves = 0, dismissals = 0;
    views::SavePromptView::Content content;
    content.title = "Save this address?";
    content.detail = "1 New Street, ";
    content.onSave = [&] { ++saves; };
    content.onDismiss = [&] { ++dismissals; };
    views::SavePromptView prompt(std::move(content));
    Gtk::Button* save = button(prompt, "Save");
    ASSERT_NE(save, nullptr);
    press(*save);
    EXPECT_TRUE(prompt.isSaving());
    EXPECT_EQ(button(prompt, "Save"), nullptr) << "the controls give way to the spinner";
    press(*save);
    ASSERT_TRUE(runUntil([&] { return saves > 0; }));
    EXPECT_FALSE(prompt.isSaving());
    ASSERT_NE(button(prompt, "Save"), nullptr);
    press(*button(prompt, "Save"));
    drainMainLoop();
    EXPECT_FALSE(prompt.isSaving()) << "saved once: a further Save waits for the host";
    EXPECT_EQ(saves, 1);

    prompt.showError(std::string("the keyring is locked"));
    press(*button(prompt, "Save"));
    ASSERT_TRUE(runUntil([&] { return saves == 2; }));
    press(*button(prompt, "Not now"));
    EXPECT_EQ(dismissals, 1);
}
