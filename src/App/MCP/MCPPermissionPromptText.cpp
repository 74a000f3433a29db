/*
 * Turns tool and client names into the words a permission prompt shows. Known names come from
 * fixed tables, and unknown ones are passed through PageTitle::bounded() before they are shown,
 * since they come from outside.
 */
#include "App/MCP/MCPPermissionPromptText.h"

#include "MCP/MCPSession.h"
#include "Models/MCPSessionKind.h"
#include "Platform/Url.h"
#include "Platform/PageTitle.h"
#include "Services/Agent/SubmitConfirmation.h"
#include "Sharing/ShareLinks.h"

#include <map>

namespace ombrel::MCPPermissionPromptText {

std::string humanReadableAction(const std::string& tool) {
    static const std::map<std::string, std::string> sentences{
        {"create_topic", "Create a new topic in your mindmap"},
        {"add_page_to_topic", "Add a page to one of your topics"},
        {"rename_topic", "Rename a topic"},
        {"delete_topic", "Delete a topic"},
        {"move_page_to_topic", "Move a page to a different topic"},
        {"merge_topics", "Merge two topics together"},
        {"update_page_metadata", "Update a page's title or description"},
        {"web_search", "Search the web"},
        {"web_fetch", "Fetch a web page"},
    };
    // Handled apart from the table because the sentence depends on the share link base. A base
    // without a host is shown as its whole address.
    if (tool == "create_share_link") {
        const auto base = sharing::shareLinkBase();
        return "Upload a topic / map to " + base.host().value_or(base.absoluteString());
    }
    const auto found = sentences.find(tool);
    // A tool without a row, such as "foo_bar", reads "Run tool: foo_bar".
    return found == sentences.end() ? "Run tool: " + platform::PageTitle::bounded(tool) : found->second;
}

bool isSubmitAction(const std::string& tool) { return SubmitConfirmationRequest::isSubmitTool(tool); }

std::string submitExplanation() { return SubmitConfirmationRequest::kExplanation; }

std::string displayName(const std::string& client) {
    static const std::map<std::string, std::string> names{
        {"claude-desktop", "Claude Desktop"}, {"cursor", "Cursor"}, {"zed", "Zed"}, {"unknown", "An agent"}};
    const auto found = names.find(client);
    return found == names.end() ? platform::PageTitle::bounded(client) : found->second;
}

// Only an external session under the in-app agent's name gets the suffix; the in-app agent itself
// and all other clients fall through to the plain lookup. The name equals a known constant at that
// point, so it is not bounded.
std::string displayName(const std::string& client, MCPSessionKind kind) {
    if (kind == MCPSessionKind::external && client == MCPSession::kApplicationAgentClient)
        return client + " (an outside agent)";
    return displayName(client);
}

}  // namespace ombrel::MCPPermissionPromptText
