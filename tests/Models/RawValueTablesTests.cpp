/*
 * Fixes the text under which each enumeration is stored, so that renaming or reordering cases
 * cannot silently change how saved data reads. A shared helper takes the two conversion functions
 * of an enumeration and a table of its cases, then checks both directions and several inputs that
 * must be rejected. The first two tests differ only in how the conversion to text is passed, and
 * the last one checks the table builder itself at compile time.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Models/AIBackendChoice.h"
#include "Models/BranchStyle.h"
#include "Models/BranchWidthOption.h"
#include "Platform/ColorPalette.h"
#include "Models/ExternalLinkMapDestination.h"
#include "Models/MCPPromptThreshold.h"
#include "Models/MigrationWizardState.h"
#include "Models/MindmapLayoutType.h"
#include "Models/NodeCharacter.h"
#include "Models/SearchProvider.h"
#include "Models/SiteNodeDisplayMode.h"
#include "Models/WebsiteBoxSizeOption.h"
#include "Platform/NavigationLog.h"
#include "Platform/RawValueEnum.h"
#include "Models/BrowserSource.h"
#include "Services/Webviews/WebViewState.h"

using namespace ombrel;

namespace {

/// One enumeration's stored raw values, every case in declaration order: each case
/// writes exactly its raw value and reads back from it, and the raw value in upper
/// case (or any other text) reads as no case.
template <typename E, typename ToRaw, typename FromRaw>
void expectRawValues(const std::string& what, ToRaw toRaw, FromRaw fromRaw,
                     const std::vector<std::pair<E, std::string_view>>& cases) {
    for (const auto& [value, raw] : cases) {
        // Names the enumeration and the case in a failure message, since all tables run through
        // these same lines.
        const std::string label = what + " " + std::string(raw);
        EXPECT_EQ(toRaw(value), raw) << label;
        EXPECT_EQ(fromRaw(raw), std::optional<E>(value)) << label;
        // Matching is exact: "small" reads as a case but "SMALL" must not. This needs at least one
        // lower-case letter in every raw value, as otherwise the upper-case text would be the raw
        // value itself.
        std::string upper(raw);
        // The cast to unsigned char is needed because toupper has undefined behaviour for negative
        // values other than EOF, and plain char may be signed.
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(fromRaw(upper), std::nullopt) << label;
    }
    // A value past the last case has no raw value.
    EXPECT_EQ(toRaw(static_cast<E>(cases.size())), "") << what;
    EXPECT_EQ(fromRaw(""), std::nullopt) << what;
    EXPECT_EQ(fromRaw("unknown"), std::nullopt) << what;
}

}  // namespace

TEST(RawValueTables, EveryCaseKeepsItsStoredRawValue) {
    using DM = SiteNodeDisplayMode;
    expectRawValues<DM>("display mode", siteNodeDisplayModeRaw, siteNodeDisplayModeFromRaw,
                        {{DM::thumbstack, "thumbstack"}, {DM::mosaic, "mosaic"}});
    using BS = WebsiteBoxSizeOption;
    expectRawValues<BS>("box size", websiteBoxSizeOptionRaw, websiteBoxSizeOptionFromRaw,
                        {{BS::small, "small"}, {BS::large, "large"}});
    using BW = BranchWidthOption;
    expectRawValues<BW>("branch width", branchWidthOptionRaw, branchWidthOptionFromRaw,
                        {{BW::thin, "thin"}, {BW::medium, "medium"}, {BW::fat, "fat"}});
    using AI = AIBackendChoice;
    // The on-device case is stored under a word unrelated to its name, so the text cannot be
    // derived from the enumerator and must stay as it is for saved settings to be read.
    expectRawValues<AI>("backend", aiBackendChoiceRaw, aiBackendChoiceFromRaw,
                        {{AI::onDevice, "appleIntelligence"}, {AI::openai, "openai"}, {AI::claude, "claude"}});
    using LT = MindmapLayoutType;
    expectRawValues<LT>("layout", mindmapLayoutTypeRaw, mindmapLayoutTypeFromRaw,
                        {{LT::compact, "compact"},
                         {LT::overlapping, "overlapping"},
                         {LT::radial, "radial"},
                         {LT::constellations, "constellations"}});
    using MW = MigrationWizardState;
    expectRawValues<MW>("import wizard", migrationWizardStateRaw, migrationWizardStateFromRaw,
                        {{MW::notSeen, "notSeen"}, {MW::deferred, "deferred"}, {MW::completed, "completed"}});
    using LD = ExternalLinkMapDestination;
    // Both texts are shorter than the case names. The word default is a C++ keyword and could not
    // be an enumerator, which is one reason the two differ.
    expectRawValues<LD>("link destination", externalLinkMapDestinationRaw, externalLinkMapDestinationFromRaw,
                        {{LD::defaultMap, "default"}, {LD::currentMap, "current"}});
    using PT = MCPPromptThreshold;
    expectRawValues<PT>("prompt threshold", mcpPromptThresholdRaw, mcpPromptThresholdFromRaw,
                        {{PT::never, "never"}, {PT::destructive, "destructive"}, {PT::all, "all"}});
    using SP = SearchProvider;
    // Names with inner capitals are stored in lower case, such as duckDuckGo as "duckduckgo". This
    // is not a general rule: the browser table below keeps the capital in "existingMap".
    expectRawValues<SP>("search provider", searchProviderRaw, searchProviderFromRaw,
                        {{SP::google, "google"},
                         {SP::duckDuckGo, "duckduckgo"},
                         {SP::bing, "bing"},
                         {SP::wikipedia, "wikipedia"},
                         {SP::chatGPT, "chatgpt"},
                         {SP::perplexity, "perplexity"}});
    using BR = BrowserSource;
    expectRawValues<BR>("browser", browserSourceRaw, browserSourceFromRaw,
                        {{BR::safari, "safari"},
                         {BR::chrome, "chrome"},
                         {BR::chromium, "chromium"},
                         {BR::brave, "brave"},
                         {BR::firefox, "firefox"},
                         {BR::existingMap, "existingMap"}});
}

TEST(RawValueTables, SwitchFreeConversionsKeepTheirRawValues) {
    using ST = BranchStyle;
    // The name rawValue serves several enumerations, so on its own it does not tell the template
    // which function is meant. The lambda settles that through its parameter type.
    expectRawValues<ST>(
        "branch style", [](ST v) { return rawValue(v); }, branchStyleFromRaw,
        {{ST::stripy, "stripy"}, {ST::furry, "furry"}, {ST::crinkle, "crinkle"}, {ST::dotty, "dotty"}});
    using NC = NodeCharacter;
    expectRawValues<NC>("node character", [](NC v) { return rawValue(v); }, nodeCharacterFromRaw,
                        {{NC::spiky, "spiky"},
                         {NC::wavy, "wavy"},
                         {NC::cloud, "cloud"},
                         {NC::sketchy, "sketchy"},
                         {NC::plain, "plain"}});
    using CP = ColorPalette;
    expectRawValues<CP>("palette", [](CP v) { return rawValue(v); }, colorPaletteFromRaw,
                        {{CP::defaultPalette, "default"},
                         {CP::lagoon, "lagoon"},
                         {CP::dusk, "dusk"},
                         {CP::forest, "forest"},
                         {CP::neon, "neon"},
                         {CP::monochrome, "monochrome"}});
    using WS = WebViewState;
    expectRawValues<WS>("web view state", webViewStateRaw, webViewStateFromRaw,
                        {{WS::probe, "probe"},
                         {WS::loading, "loading"},
                         {WS::ready, "ready"},
                         {WS::active, "active"},
                         {WS::destroyed, "destroyed"}});
    using LC = LogCategory;
    expectRawValues<LC>("log category", logCategoryRaw, logCategoryFromRaw,
                        {{LC::nav, "nav"},
                         {LC::probe, "probe"},
                         {LC::spa, "spa"},
                         {LC::history, "history"},
                         {LC::page, "page"},
                         {LC::webview, "webview"},
                         {LC::download, "download"},
                         {LC::restore, "restore"}});
}

TEST(RawValueTables, InOrderTableListsTheCasesInDeclarationOrder) {
    enum class Shade { light, dark, dim };
    // Pairs texts with cases purely by position: light is 0, dark is 1 and dim is 2. The arguments
    // must follow the declaration order, since swapping two of them would still compile and give
    // two cases each other's text.
    constexpr auto table = rawValuesInOrder<Shade>("light", "dark", "dim");
    // These checks run while compiling, so a broken table stops the build before any test runs.
    // They also prove that the lookups work in constant expressions.
    static_assert(table.all() == std::array<Shade, 3>{Shade::light, Shade::dark, Shade::dim});
    static_assert(table.raw(Shade::dim) == "dim");
    static_assert(table.fromRaw("dark") == Shade::dark);
    // Lookup in the table is case-sensitive too, in line with the stored enumerations above.
    static_assert(!table.fromRaw("Dark"));
    // The number of entries follows from the number of texts passed in, here three.
    EXPECT_EQ(table.entries.size(), 3u);
}
