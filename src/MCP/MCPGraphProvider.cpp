#include "MCP/MCPGraphProvider.h"

namespace ombrel {

std::optional<SearchMode> searchModeFromRaw(std::string_view raw) {
    if (raw == "fts") return SearchMode::fts;
    if (raw == "semantic") return SearchMode::semantic;
    if (raw == "hybrid") return SearchMode::hybrid;
    return std::nullopt;
}

const char* rawValue(SearchMode mode) {
    switch (mode) {
        case SearchMode::fts: return "fts";
        case SearchMode::semantic: return "semantic";
        case SearchMode::hybrid: return "hybrid";
    }
    return "hybrid";
}

}  // namespace ombrel
