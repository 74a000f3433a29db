/*
 * Builds the message of a record coding error and lengthens its key path on the way out through
 * enclosing records.
 */
#include "Models/JsonCoding.h"

namespace ombrel {

namespace {

std::string describeKind(RecordCodingError::Kind kind) {
    return kind == RecordCodingError::Kind::keyNotFound ? "missing value for key" : "wrong type for key";
}

}  // namespace

RecordCodingError::RecordCodingError(Kind kind, std::string keyPath, std::string detail)
    : std::runtime_error(describeKind(kind) + " '" + keyPath + "'" + (detail.empty() ? "" : ": " + detail)),
      kind_(kind),
      keyPath_(std::move(keyPath)),
      detail_(std::move(detail)) {}

RecordCodingError RecordCodingError::nested(const std::string& prefix) const {
    // An error about the element itself has an empty path and takes `prefix` alone, without a
    // trailing dot.
    return RecordCodingError(kind_, keyPath_.empty() ? prefix : prefix + "." + keyPath_, detail_);
}

}  // namespace ombrel
