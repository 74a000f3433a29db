#pragma once

#include <string>
#include <string_view>

/// Cleans up a topic or subtopic name before it is stored: lead-in phrases, quotes and
/// taglines go, and a one-word camel-case name is split into words.
namespace ombrel::TopicNameFormatter {

std::string normalize(std::string_view name);

}  // namespace ombrel::TopicNameFormatter
