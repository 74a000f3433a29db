#pragma once

#include "Sharing/ShareBundle.h"

#include <string>

namespace ombrel::sharing {

/// The public page of a share: one self-contained HTML document listing the shared
/// topic (or each topic of the shared map) with its subtopics, sites and pages, in the
/// order given. Every text is escaped; only http and https pages become links. Pure.
namespace HTMLViewRenderer {

std::string renderTopic(const TopicPayload& payload, const std::string& shareID);
std::string renderMap(const MapPayload& payload, const std::string& shareID);

}  // namespace HTMLViewRenderer

}  // namespace ombrel::sharing
