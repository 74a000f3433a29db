#pragma once

#include "Models/Branch.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Models/ShareExportState.h"
#include "Models/OmbrelDocURL.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class AgentPages;
class TopicSummaryStore;
namespace platform {
class DefaultsStore;
class HttpClient;
}  // namespace platform

/// Before a share is built, finds the public copies of the shared topics' local
/// documents (pages only this computer can open: topic summaries and agent pages), and,
/// when the user agreed, puts those without one on the web through the publishing
/// service, so that the share links their public copies instead of leaving them out. A
/// document published before keeps its public copy (it is not published again); one
/// that has none stays out of the share. Made for one share; main thread.
class LocalPagePublisher {
public:
    struct Environment {
        /// Where topic summaries and their publication records are kept; null: none.
        TopicSummaryStore* summaries = nullptr;
        /// The pages agents write; null: none is included.
        AgentPages* agentPages = nullptr;
        /// Null: the shared HTTP client, the standard defaults store.
        platform::HttpClient* http = nullptr;
        platform::DefaultsStore* defaults = nullptr;
        /// Shows a topic's summary again once it was published (its web views reload).
        std::function<void(const Uuid&)> summaryPublished;
        double pollTimeoutSeconds = 10.0;
        double pollIntervalSeconds = 0.25;
    };

    /// Document address (as text) to its public address.
    using PublishedAddresses = std::map<std::string, Url>;

    /// What a share can do with one local document.
    using DocumentState = sharing::LocalDocumentState;

    explicit LocalPagePublisher(Environment environment);

    /// The local documents of the live pages of the live site nodes of the live topics
    /// named, topics in the order given, each document once, at its first place.
    static std::vector<OmbrelDocURL> localDocuments(const std::vector<Branch>& branches,
                                                    const std::vector<Uuid>& branchIds);

    /// What can be done with each document, in the order given (read from the stores).
    platform::Task<std::vector<DocumentState>> describe(std::vector<OmbrelDocURL> documents);

    /// With `upload`, publishes each document that has no public copy yet and can be
    /// published, one after another; answers the public address of every document that
    /// has one now. Never throws: a failure is logged and leaves that document out.
    platform::Task<PublishedAddresses> publish(std::vector<OmbrelDocURL> documents, bool upload = true);

    /// A resolver for the share's builder: local documents go to their public address
    /// in `published` (or are left out), other addresses go through `next`.
    static std::function<std::optional<Url>(const Url&)> resolver(
        PublishedAddresses published, std::function<std::optional<Url>(const Url&)> next);

    static std::string documentText(const OmbrelDocURL& document);

private:
    std::optional<Url> publishingService() const;
    /// Publishes the topic's stored summary and records its public address.
    platform::Task<Url> publishSummary(Uuid branchId, Url service);

    Environment environment_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
