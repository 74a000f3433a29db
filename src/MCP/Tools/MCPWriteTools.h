#pragma once

#include "MCP/MCPGraphProvider.h"
#include "Platform/Task.h"
#include "Platform/Url.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

class MCPSession;
class MCPToolRegistry;

/// The fifteen write tools through which agents change the map and move the page
/// viewer: their catalogue (names, descriptions, schemas, how each is gated) and their
/// handlers, each an operation below over an `MCPGraphMutator`. A handler first moves
/// to the main thread, reads its arguments (a value of the wrong JSON kind counts as
/// absent; the first failed rule fails with `invalidParams` naming the argument,
/// before anything changes), calls one operation of the mutator, whose failures pass
/// through unchanged, and answers a JSON object: ids as upper-case UUID text, dates as
/// whole-second UTC ISO 8601, absent values as null. No state.
///
/// Consent follows what a call can do: every edit asks as the prompt threshold says;
/// deleting or merging topics, and everything that puts the user's map or pages on a
/// public address or takes a public page down (share links, publishing,
/// unpublishing), counts as destructive and asks at the default threshold. A
/// reorganisation is reviewed as a whole by the user instead.
class MCPWriteTools {
public:
    /// Where the handlers find their mutator at each call (main thread only), so it can
    /// come after the registration. While the slot holds none a call fails with
    /// `internalError` "the map is not available".
    using MutatorSlot = std::shared_ptr<std::weak_ptr<MCPGraphMutator>>;

    /// Registers the catalogue into `registry`, each name replacing an earlier one.
    static void registerIn(MCPToolRegistry& registry, MutatorSlot mutator);
    static void registerIn(MCPToolRegistry& registry, std::weak_ptr<MCPGraphMutator> mutator) {
        registerIn(registry, std::make_shared<std::weak_ptr<MCPGraphMutator>>(std::move(mutator)));
    }

    /// The client name of the in-app agent's sessions; its pages are stored as its own.
    static constexpr const char* kInAppClient = "Ombrel";

    /// The address an agent asks to file, as the address bar would take it when typed:
    /// trimmed, absolute, with a scheme and a host, and only "http" or "https" (never a
    /// file, script, data or other local document). Fails with `invalidParams`.
    static Url pageAddress(std::string_view text);

    // The operations, one per tool (MCPWriteToolsHandlers.cpp). The mutator is touched
    // only before the operation's one wait.
    using Params = std::optional<nlohmann::json>;
    static platform::Task<nlohmann::json> createTopic(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> renameTopic(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> deleteTopic(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> mergeTopics(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> createSubtopic(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> addPageToTopic(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> movePageToTopic(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> updatePageMetadata(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> setPinned(MCPGraphMutator& mutator, Params params, bool pinned);
    static platform::Task<nlohmann::json> openPage(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> createShareLink(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> publishPage(MCPGraphMutator& mutator, Params params,
                                                      std::shared_ptr<MCPSession> session);
    static platform::Task<nlohmann::json> unpublishPage(MCPGraphMutator& mutator, Params params);
    static platform::Task<nlohmann::json> proposeReorganization(MCPGraphMutator& mutator, Params params,
                                                                std::shared_ptr<MCPSession> session);
};

}  // namespace ombrel
