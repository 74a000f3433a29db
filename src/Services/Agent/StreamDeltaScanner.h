#pragma once

// A quick read of the one event that makes up most of a streamed reply: a content block
// delta carrying a piece of text or of a tool's input. The line is checked as strictly
// as the JSON reader checks it (a document that reader refuses is refused here too),
// without building the document; anything else is left to the JSON reader.

#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

struct StreamDelta {
    enum class Kind { text, inputJson };
    long long index = 0;
    Kind kind = Kind::text;
    /// The piece ("" when the member is missing or not a string): a view into the
    /// payload, or into the scanner's own buffer when the piece had escapes; valid until
    /// the scanner reads again or the payload goes.
    std::string_view piece;
};

/// What a payload is: a delta read here, a document for the JSON reader, or none at
/// all (not JSON: it yields nothing).
struct StreamDeltaScan {
    enum class Outcome { delta, other, invalid };
    Outcome outcome = Outcome::other;
    StreamDelta delta;
};

/// Reads payloads one after another, keeping its buffers between them.
class StreamDeltaScanner {
public:
    /// Reads `payload` (one event's JSON). `delta` is filled only for the outcome
    /// `delta`: an object whose "type" is "content_block_delta", whose "index" is an
    /// integer and whose "delta" is an object of type "text_delta" or "input_json_delta".
    StreamDeltaScan scan(std::string_view payload);

private:
    std::string key_;
    std::string type_;
    std::string deltaType_;
    std::string text_;
    std::string partial_;
};

}  // namespace ombrel
