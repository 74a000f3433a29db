#pragma once

// Splits a body that arrives in pieces into lines, as server-sent events frame them:
// a line ends at "\n", "\r\n" or "\r", wherever the pieces were cut. A line longer than
// the bound is refused rather than held.

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel {

class SSELineSplitter {
public:
    /// The longest line kept whole; the longest event of a reply (a fetched page handed
    /// back by the provider's own tool) is far below it.
    static constexpr std::size_t kMaxLineBytes = 4 * 1024 * 1024;

    explicit SSELineSplitter(std::size_t maxLineBytes = kMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    /// Calls `onLine(std::string_view)` for each line the piece completes, in order.
    /// Returns false (and stops) when a line grew past the bound.
    template <typename OnLine>
    bool feed(std::string_view piece, OnLine&& onLine) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            const char c = piece[i];
            if (c != '\n' && c != '\r') continue;
            if (c == '\n' && afterCarriageReturn_ && i == 0) {
                // The "\n" of a "\r\n" split between two pieces.
                afterCarriageReturn_ = false;
                start = 1;
                continue;
            }
            afterCarriageReturn_ = false;
            if (pending_.empty()) {
                onLine(piece.substr(start, i - start));
            } else {
                pending_.append(piece.substr(start, i - start));
                onLine(std::string_view(pending_));
                pending_.clear();
            }
            if (c == '\r') {
                if (i + 1 < piece.size() && piece[i + 1] == '\n')
                    ++i;
                else if (i + 1 == piece.size())
                    afterCarriageReturn_ = true;
            }
            start = i + 1;
        }
        if (start < piece.size()) {
            afterCarriageReturn_ = false;
            if (pending_.size() + (piece.size() - start) > maxLineBytes_) return false;
            pending_.append(piece.substr(start));
        }
        return true;
    }

    /// The last line when the body did not end with a line break.
    template <typename OnLine>
    void finish(OnLine&& onLine) {
        if (!pending_.empty()) onLine(std::string_view(pending_));
        pending_.clear();
        afterCarriageReturn_ = false;
    }

private:
    std::size_t maxLineBytes_;
    std::string pending_;
    bool afterCarriageReturn_ = false;
};

}  // namespace ombrel
