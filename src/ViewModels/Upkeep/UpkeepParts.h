#pragma once

namespace ombrel {

class AIBackendSelector;
class PageCapture;
class TopicSuggestions;

/// The parts below topic upkeep that it calls: the choice of AI backend (the backend
/// that names and summarises, and the page-analysis queue), the page capture (a page's
/// text changed) and the topics' suggestions (refreshed when a topic's content moved).
/// They outlive the upkeep.
struct UpkeepParts {
    AIBackendSelector& ai;
    PageCapture& capture;
    TopicSuggestions& suggestions;
};

}  // namespace ombrel
