#pragma once

#include "MCP/MCPGraphProvider.h"

namespace ombrel {

/// The change side while the map's edits are not offered to agents: every operation
/// fails with `internalError` "not available yet", before it reads or changes anything.
class MCPUnavailableGraphMutator final : public MCPGraphMutator {
public:
    // The text put into the thrown error. It is public, so other code can compare with it or show
    // it without repeating the words.
    static constexpr const char* kMessage = "not available yet";

    // `override` ties each signature to the base class: when an operation there changes its
    // parameters, this class stops compiling until it follows. The parameter names serve only the
    // reader, since the definitions leave them out.
    platform::Task<CreatedTopic> createTopic(std::string name, std::optional<std::int64_t> mapId,
                                             std::optional<std::int64_t> colorIndex) override;
    platform::Task<AddedPage> addPageToTopic(Uuid branchId, Url url, std::optional<std::string> title,
                                             std::optional<Uuid> subtopicId, std::optional<Uuid> parentSiteNodeId,
                                             std::optional<Uuid> pageId) override;
    platform::Task<std::string> renameTopic(Uuid branchId, std::string newName) override;
    platform::Task<Date> deleteTopic(Uuid branchId) override;
    platform::Task<MovedPage> movePage(Uuid pageId, Uuid toBranchId, std::optional<Uuid> toSubtopicId) override;
    platform::Task<MergedTopics> mergeTopics(Uuid sourceBranchId, Uuid targetBranchId) override;
    platform::Task<std::vector<std::string>> updatePageMetadata(Uuid pageId, std::optional<std::string> title,
                                                                std::optional<std::string> description,
                                                                std::optional<std::string> tldrSummary) override;
    platform::Task<ShareLink> createShareLink(std::optional<Uuid> branchId, std::optional<std::int64_t> mapId) override;
    platform::Task<PublishedPage> publishPage(Uuid branchId, std::optional<std::string> title, std::string html,
                                              std::optional<Uuid> updatePageId, AgentPageOrigin origin,
                                              std::optional<Uuid> conversationId) override;
    platform::Task<void> unpublishPage(Uuid pageId) override;
    platform::Task<bool> setPagePinned(Uuid pageId, bool pinned) override;
    platform::Task<CreatedSubtopic> createSubtopic(Uuid branchId, std::string name,
                                                   std::optional<Uuid> parentSubtopicId) override;
    platform::Task<OpenedPage> openPage(Uuid pageId) override;
    // The result type is plain JSON, but the refusal still arrives as an exception and never as a
    // JSON object describing an error.
    platform::Task<nlohmann::json> proposeReorganization(std::string title, std::string rationale, nlohmann::json ops,
                                                         std::string client,
                                                         std::optional<Uuid> conversationId) override;
};

}  // namespace ombrel
