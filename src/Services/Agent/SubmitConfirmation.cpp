/*
 * Words the question the user is asked before a submit-like action, with separate wording for an
 * element without a name and a page without a host.
 */
#include "Services/Agent/SubmitConfirmation.h"

#include "Platform/PageTitle.h"

namespace ombrel {

bool SubmitConfirmationRequest::isSubmitTool(const std::string& tool) {
    return tool == "page_click" || tool == "page_type";
}

std::string SubmitConfirmationRequest::argSummary() const { return "\"" + name + "\" on " + host; }

std::string SubmitConfirmationRequest::question() const {
    // The name is the page's words: one line, bounded like a title.
    const auto element = platform::PageTitle::bounded(name);
    const std::string where = host == "this page" ? " on this page?" : " on " + host + "?";
    if (tool == "page_type") {
        // "this field" stands for a missing name, so it is not put in quotes as if it were a
        // label.
        if (element.empty() || element == "this field") return "Type in a field and press Enter" + where;
        return "Type in “" + element + "” and press Enter" + where;
    }
    if (element.empty()) return "Click a button" + where;
    return "Click “" + element + "”" + where;
}

}  // namespace ombrel
