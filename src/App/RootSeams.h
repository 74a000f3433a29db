#pragma once

#include "Platform/Date.h"
#include "Platform/Published.h"
#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

#include <functional>
#include <optional>
#include <string>

namespace ombrel::app {

/// What the root view asks of the agent chat panel (the view model's `agentChatModel`).
/// The chat panel fills these in when it exists; until then every member is empty and
/// the root view tells the user that the request cannot be served.
struct AgentChatSeam {
    /// Sends the prompt as the user's message and arms the Organise flow (scoped to the
    /// topic when one is given).
    std::function<void(const std::string& prompt, const std::optional<Uuid>& scopeTopicId)> sendOrganiseFlow;
    /// Regenerates an agent page.
    std::function<void(const Uuid& pageId, const std::string& title, const std::optional<Uuid>& branchId,
                       const std::optional<Uuid>& conversationId)>
        regeneratePage;
    /// Starts a fresh conversation when the user moves to another topic.
    std::function<void()> resetForTopicSwitch;
    /// The panel was shown or hidden.
    std::function<void(bool visible)> panelVisibilityChanged;
    /// The unread state's counter of arrivals: bumped when a reply lands in the chat.
    Published<int> unreadArrivalTick{0};
};

/// What the root view reads of the topic suggestions (the view model's
/// `suggestions().coordinator()` and chat-suggestion state). Empty until suggestions exist.
struct SuggestionCoordinatorSeam {
    /// Sends the id of a topic whose chat suggestions have just landed.
    sigc::signal<void(const Uuid&)> chatBatchLanded;
    /// The topic whose suggestions the chat panel shows.
    std::function<std::optional<Uuid>()> currentChatSuggestionBranch;
    std::function<bool(const Uuid& branchId)> hasUnseenChatSuggestions;
    /// Until this moment a change of topic does not start a fresh chat.
    Date chatResetSuppressedUntil = Date::fromUnixSeconds(0);
};

/// What the root view reads of the live pins. Unset until pins exist.
struct LivePinsSeam {
    /// A request to show a pinned page in the page trough; `tick` tells two requests
    /// for one page apart.
    struct PinRevealRequest {
        Uuid pageId;
        int tick = 0;
        bool operator==(const PinRevealRequest&) const = default;
    };
    Published<std::optional<PinRevealRequest>> pinRevealRequest;
};

/// What the root view reads of page translation: set when the languages of a
/// translation cannot be paired; the root view tells the user and sets it back.
struct TranslationSeam {
    Published<bool> translatePairUnsupported{false};
};

/// The topic-naming service's hook: names the topic of the current site node again
/// (the view model's `reanalyzeCurrentTopicNaming` unless a test puts its own).
struct TopicNamingSeam {
    std::function<void()> reanalyzeCurrentTopicNaming;
};

/// A site's request for a permission, as the permission banner shows it.
struct SitePermissionRequest {
    std::string domain;
    std::string capability;
    bool operator==(const SitePermissionRequest&) const = default;
};
/// The user's answer to a site's request (the banner's "Allow" and "Don't Allow").
enum class SitePermissionAnswer { granted, denied };

/// The pending values of the prompts whose subsystems are not built yet (autofill,
/// site permissions, sharing, publishing, data migration). Each stays unset until its
/// subsystem sets it, so its layer shows nothing.
struct PendingPromptValues {
    bool showAutofillPrompt = false;
    std::string autofillDomain;
    bool showSaveCredentialPrompt = false;
    std::optional<SitePermissionRequest> pendingSitePermissionRequest;
    bool showAddressFormBanner = false;
    bool showCreditCardFormBanner = false;
    bool showSaveAddressPrompt = false;
    bool hasPendingSaveAddress = false;
    bool showSaveCreditCardPrompt = false;
    std::optional<std::string> pendingSaveCreditCardNumber;
    bool showShareSheet = false;
    bool hasPendingImportBundle = false;
    bool showMigrationPrompt = false;
    struct PendingSummaryPublish {
        Uuid id;
        Uuid branchId;
        std::string topicName;
        /// The card's heading and its confirming button.
        std::string question = "Publish this summary?";
        std::string confirm = "Publish";
    };
    std::optional<PendingSummaryPublish> pendingSummaryPublish;
    struct PendingAgentPagePublish {
        Uuid pageId;
        std::string title;
        /// The card's heading and its confirming button.
        std::string question = "Publish this page?";
        std::string confirm = "Publish";
    };
    std::optional<PendingAgentPagePublish> pendingAgentPagePublish;
    std::optional<std::string> topicSummaryError;
    /// Answers a site-permission request (none: dismissed).
    std::function<void(std::optional<SitePermissionAnswer>)> resolveSitePermissionPrompt;
    std::function<void(const Uuid& branchId)> confirmPublishTopicSummary;
    std::function<void(const Uuid& pageId)> confirmPublishAgentPage;
};

}  // namespace ombrel::app
