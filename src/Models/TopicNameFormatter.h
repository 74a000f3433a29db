#pragma once

#include <string>
#include <string_view>

/// Cleans up a topic or subtopic name before it is stored: lead-in phrases, quotes and
/// taglines go, and a one-word camel-case name is split into words. The name is one
/// line, bounded like a page's title (`platform::PageTitle::bounded`).
namespace ombrel::TopicNameFormatter {

std::string normalize(std::string_view name);

/// Trimmed and lower-cased, one of "topic", "new topic", "untitled", "untitled topic",
/// "subtopic", "new subtopic", "untitled subtopic", "loading...": a name that names nothing.
bool isPlaceholder(std::string_view name);

}  // namespace ombrel::TopicNameFormatter
