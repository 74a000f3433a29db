#include "MCP/MCPGraphProvider.h"

#include "Platform/RawValueEnum.h"

namespace ombrel {

namespace {
constexpr auto kSearchModeRawValues = rawValuesInOrder<SearchMode>("fts", "semantic", "hybrid");
}  // namespace

std::optional<SearchMode> searchModeFromRaw(std::string_view raw) { return kSearchModeRawValues.fromRaw(raw); }

const char* rawValue(SearchMode mode) {
    // The raw values are literals: each view ends where its literal does.
    const auto text = kSearchModeRawValues.raw(mode);
    return text.empty() ? "hybrid" : text.data();
}

}  // namespace ombrel
