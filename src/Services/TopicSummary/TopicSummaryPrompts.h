#pragma once

// What flows between the two AI steps of a topic summary and its renderer: the
// numbered page summaries sent to the reduce step, the digest that comes back, the
// reduce prompt and the parser of the answer. Pure functions, no state.

#include "Platform/Url.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

/// One page as a digest cites it; `index` counts from 1 over the cited pages.
struct TopicSummarySource {
    int index = 0;
    std::string title;
    Url url;
    std::string summary;
    std::optional<Url> imageURL;
};

/// The reduced summary: an overview (paragraphs separated by an empty line), themes
/// with points, and a one-line note per source keyed by the source's number as text.
struct TopicSummaryDigest {
    struct Theme {
        std::string title;
        std::vector<std::string> points;
    };
    std::string overview;
    std::vector<Theme> themes;
    std::map<std::string, std::string> sourceNotes;
};

/// An answer that holds no digest. It has no text of its own for the user: `what()`
/// is the generic description an error gets.
class TopicSummaryPromptError : public std::runtime_error {
public:
    enum class Kind { undecodable, noJSONObject };
    TopicSummaryPromptError(Kind kind, std::string payload);
    Kind kind() const { return kind_; }
    /// For `undecodable`: the first 200 characters of the text that did not decode.
    const std::string& payload() const { return payload_; }

private:
    Kind kind_;
    std::string payload_;
};

namespace TopicSummaryPrompts {

/// The reduce prompt: the instructions, then one block per source in list order.
std::string reducePrompt(std::string_view topicName, const std::vector<TopicSummarySource>& sources);

/// The digest in the answer: the span from its first "{" to its last "}", decoded.
/// Throws `TopicSummaryPromptError`.
TopicSummaryDigest parseDigest(std::string_view answer);

}  // namespace TopicSummaryPrompts

}  // namespace ombrel
