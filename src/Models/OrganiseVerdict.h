#pragma once

namespace ombrel {

/// The user's answer to a proposal to reorganise the map, given on its preview card.
enum class OrganiseVerdict { approved, rejected, cancelled };

}  // namespace ombrel
