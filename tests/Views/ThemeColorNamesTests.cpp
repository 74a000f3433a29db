// The colours the program's style sheets name (`@theme_bg_color`) must be ones the
// toolkit's own theme defines, or that a sheet of ours defines itself. GTK drops a
// declaration whose colour has no definition without a word, so a panel styled with
// a name from another toolkit's palette is drawn with no background at all: the
// page and the map show through it.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

/// The names after `@define-color ` in `css`.
void collectDefinitions(const std::string& css, std::set<std::string>& into) {
    static const std::string keyword = "@define-color ";
    for (auto at = css.find(keyword); at != std::string::npos; at = css.find(keyword, at + 1)) {
        auto end = at + keyword.size();
        while (end < css.size() && isNameChar(css[end])) ++end;
        into.insert(css.substr(at + keyword.size(), end - at - keyword.size()));
    }
}

/// The colour names a line refers to: `@name` after a space, a bracket, a comma or a
/// colon, not followed by a hyphen (an at-rule such as `@define-color`).
std::vector<std::string> referencesIn(const std::string& line) {
    std::vector<std::string> names;
    for (auto at = line.find('@'); at != std::string::npos; at = line.find('@', at + 1)) {
        if (at == 0) continue;
        const char before = line[at - 1];
        if (before != ' ' && before != '(' && before != ',' && before != ':') continue;
        auto end = at + 1;
        while (end < line.size() && isNameChar(line[end])) ++end;
        if (end == at + 1 || (end < line.size() && line[end] == '-')) continue;
        names.push_back(line.substr(at + 1, end - at - 1));
    }
    return names;
}

std::string themeSheet(const char* path) {
    GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

}  // namespace

TEST(ThemeColorNames, EveryColourTheStyleSheetsNameIsDefined) {
    gtk_init();  // which registers the toolkit's resources, its theme among them
    std::set<std::string> defined;
    for (const char* sheet : {"/org/gtk/libgtk/theme/Default/Default-light.css",
                              "/org/gtk/libgtk/theme/Default/Default-dark.css"}) {
        const std::string css = themeSheet(sheet);
        ASSERT_FALSE(css.empty()) << "the toolkit's theme " << sheet;
        collectDefinitions(css, defined);
    }
    ASSERT_TRUE(defined.count("theme_bg_color")) << "the theme's definitions were read";

    namespace fs = std::filesystem;
    struct Reference {
        std::string name, where;
    };
    std::vector<Reference> references;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(OMBREL_SOURCE_DIR) / "src")) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream file(entry.path());
        std::string line;
        for (int number = 1; std::getline(file, line); ++number) {
            if (line.find('@') == std::string::npos) continue;
            collectDefinitions(line, defined);
            for (auto& name : referencesIn(line))
                references.push_back({std::move(name), entry.path().filename().string() + ":" + std::to_string(number)});
        }
    }
    EXPECT_FALSE(references.empty()) << "the scan found the style sheets' colours";
    for (const auto& reference : references)
        EXPECT_TRUE(defined.count(reference.name)) << "@" << reference.name << " at " << reference.where
                                                   << " is not a colour the toolkit's theme or our sheets define";
}
