/*
 * Accelerator strings become readable key labels: modifiers are put in a fixed order, named keys
 * turn into their characters and letters are capitalised, while text that cannot be parsed is
 * returned unchanged.
 */
#include "App/Chrome/KeyLabels.h"

#include <gtest/gtest.h>

using namespace ombrel::chrome;

TEST(KeyLabels, AcceleratorsReadAsTheDesktopWritesKeys) {
    // In "Ctrl++" the first plus is the separator and the second is the key.
    const std::pair<const char*, const char*> cases[] = {
        {"<Alt>Left", "Alt+Left"},
        {"<Alt>Right", "Alt+Right"},
        {"F5", "F5"},
        {"<Control>period", "Ctrl+."},
        {"<Control>comma", "Ctrl+,"},
        {"<Control>slash", "Ctrl+/"},
        {"<Control>r", "Ctrl+R"},
        {"<Primary>p", "Ctrl+P"},
        {"<Control><Shift>f", "Ctrl+Shift+F"},
        {"<Shift><Control>f", "Ctrl+Shift+F"},  // the modifiers in one order, however written
        {"<Control><Alt>r", "Ctrl+Alt+R"},
        {"<Control>plus", "Ctrl++"},
        {"<Control>bracketleft", "Ctrl+["},
        {"Escape", "Esc"},
        {"<Hyper>x", "<Hyper>x"},  // what it cannot read stands as written
        {"<Control", "<Control"},
    };
    for (const auto& [accelerator, shown] : cases) EXPECT_EQ(keys::label(accelerator), shown) << accelerator;
}
