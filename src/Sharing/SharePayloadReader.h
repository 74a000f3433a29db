#pragma once

// A share's payload read a record at a time: the text goes through a streaming JSON
// parser that builds the tree of one record (a page, a site node, a topic with what it
// nests), decodes it and lets the tree go. The payload never costs more than its
// records and one record's tree, where a tree of the whole text costs several times the
// text: a small share file that unpacks to a payload of millions of empty or damaged
// records is refused at its first bad record, having held next to nothing.

#include "Sharing/ShareBundle.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace ombrel::sharing {

/// Where a payload's text comes from, a piece at a time: fills `buffer` with up to
/// `size` bytes and says how many, 0 at the end.
using PayloadSource = std::function<std::size_t(char* buffer, std::size_t size)>;

/// What reading a payload gave: the payload of the share's kind.
struct PayloadRead {
    std::optional<TopicPayload> topic;
    std::optional<MapPayload> map;
};

/// Reads the payload of a share of `kind` (its keys and records as `TopicPayload` and
/// `MapPayload` read them: dates in ISO 8601, unknown keys ignored). With `keep` false
/// every record is decoded and let go: a check that the payload reads, at the cost of
/// one record. Throws `ShareError(invalidFormat)` for text that is not JSON, not an
/// object, or nests past reason, and `RecordCodingError` for a record that does not
/// decode or a list that is missing.
PayloadRead readPayload(ShareKind kind, const PayloadSource& source, bool keep);

}  // namespace ombrel::sharing
