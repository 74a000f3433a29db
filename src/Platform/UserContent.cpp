/*
 * Keeps the scripts, message handlers and rule lists that views share, and takes page messages to
 * their handlers. Editing a list emits `changed_` once the list is in its new state, so listeners
 * read the result. A message passes through `deliverMessage`, which finds the handler by name,
 * charges the sender's token bucket, checks size, parses the JSON and calls the handler. The
 * buckets, keyed by view and handler name, also hold the drop counts that limit logging and that
 * `isFlooding` reads. `deliver` skips all these limits.
 */
#include "Platform/UserContent.h"

#include "Platform/Log.h"
#include "Platform/Scheduler.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

namespace ombrel::platform {

void UserContent::addUserScript(UserScript script) {
    // Scripts stay in the order they were added, and duplicates are kept.
    scripts_.push_back(std::move(script));
    changed_.emit();
}

void UserContent::removeAllUserScripts() {
    scripts_.clear();
    changed_.emit();
}

void UserContent::addScriptMessageHandler(std::string name, std::optional<std::string> worldName,
                                          ScriptMessageHandler handler, ScriptMessageLimits limits) {
    // The name alone identifies a handler, whatever its world. The old one is removed without a
    // signal of its own, so listeners see one change. Buckets survive the replacement, and their
    // tokens are capped by the new burst at the next refill.
    std::erase_if(handlers_, [&](const Handler& h) { return h.name == name; });
    handlers_.push_back(Handler{std::move(name), std::move(worldName), std::move(handler), limits});
    changed_.emit();
}

void UserContent::removeScriptMessageHandler(const std::string& name) {
    // Silent when nothing was removed.
    if (std::erase_if(handlers_, [&](const Handler& h) { return h.name == name; }) > 0) changed_.emit();
}

void UserContent::addContentRuleList(std::shared_ptr<ContentRuleList> list) {
    // Keeps null out of `ruleLists_`, whose entries are dereferenced without a check elsewhere.
    if (!list) return;
    std::erase_if(ruleLists_, [&](const auto& l) { return l->identifier() == list->identifier(); });
    ruleLists_.push_back(std::move(list));
    changed_.emit();
}

void UserContent::removeContentRuleList(const std::string& identifier) {
    if (std::erase_if(ruleLists_, [&](const auto& l) { return l->identifier() == identifier; }) > 0) changed_.emit();
}

bool UserContent::deliver(const std::string& name, WebView& sender, const nlohmann::json& body) const {
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.name == name; });
    // A handler registered with an empty function counts as absent; calling it would throw.
    if (it == handlers_.end() || !it->handler) return false;
    // Copy first: the handler may change the list.
    ScriptMessageHandler handler = it->handler;
    handler(sender, body);
    return true;
}

namespace {

double nowSeconds() {
    // Bucket times are only ever subtracted from one another, so the clock's starting point does
    // not matter.
    if (Scheduler::hasMain()) return Scheduler::main().monotonicNow();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Buckets of views that have gone quiet are let go once there are this many.
constexpr std::size_t kBucketsKept = 256;
// With the default limits an empty bucket refills in 3 seconds (60 tokens at 20 a second), so one
// quiet for a minute is full again and forgetting it gives the page no extra tokens.
constexpr double kQuietSeconds = 60;

}  // namespace

// Call it before every use of a bucket, as tokens are refilled only here. The reference holds
// until a later call, which may erase entries.
UserContent::Bucket& UserContent::bucket(const Handler& handler, const WebView& sender, double now) {
    // Cleaning comes before the look-up, so it cannot remove the bucket about to be returned. If
    // 1024 or more are still in use after it, all are dropped and every view starts again with a
    // full bucket.
    if (buckets_.size() >= kBucketsKept) {
        std::erase_if(buckets_, [&](const auto& entry) { return now - entry.second.refilledAt > kQuietSeconds; });
        if (buckets_.size() >= kBucketsKept * 4) buckets_.clear();
    }
    // The view's address serves only as a key and is not dereferenced.
    auto [it, made] = buckets_.try_emplace({&sender, handler.name});
    Bucket& bucket = it->second;
    if (made) {
        bucket.tokens = handler.limits.burst;
    } else {
        // With the default limits, 10 tokens become 20 after half a second, and never more than
        // 60.
        bucket.tokens = std::min(handler.limits.burst,
                                 bucket.tokens + (now - bucket.refilledAt) * handler.limits.perSecond);
    }
    bucket.refilledAt = now;
    return bucket;
}

bool UserContent::admit(const Handler& handler, const WebView& sender) {
    const double now = nowSeconds();
    Bucket& bucket = this->bucket(handler, sender, now);
    // Tokens are fractional, and a message needs a whole one. A dropped message costs none, so the
    // refill continues during a flood.
    if (bucket.tokens < 1) {
        countDrop(bucket, now);
        ++bucket.dropped;
        // The first drop is logged at once; later ones add up until the interval has passed and
        // then share one line.
        if (!bucket.droppedLoggedAt || now - *bucket.droppedLoggedAt >= kDropLogInterval) {
            logLine("⚠️ Dropped " + std::to_string(bucket.dropped) + " script messages to " + handler.name +
                    ": a page sends too many");
            bucket.dropped = 0;
            bucket.droppedLoggedAt = now;
        }
        return false;
    }
    bucket.tokens -= 1;
    return true;
}

void UserContent::noteOversized(const Handler& handler, const WebView& sender, std::size_t size) {
    const double now = nowSeconds();
    Bucket& bucket = this->bucket(handler, sender, now);
    // Oversized messages count towards flooding too, besides the token `admit` has already taken
    // for them.
    countDrop(bucket, now);
    ++bucket.oversized;
    if (bucket.oversizedLoggedAt && now - *bucket.oversizedLoggedAt < kDropLogInterval) return;
    // The size is given only when this is the sole message since the last line; otherwise the
    // count stands in for it.
    logLine("⚠️ Dropped a script message to " + handler.name + " of " +
            (bucket.oversized == 1 ? std::to_string(size) + " bytes"
                                   : "more than the limit (" + std::to_string(bucket.oversized) + " since the last line)") +
            " (at most " + std::to_string(handler.limits.maxBytes) + ")");
    bucket.oversized = 0;
    bucket.oversizedLoggedAt = now;
}

void UserContent::countDrop(Bucket& bucket, double now) {
    // The window is fixed, not sliding: it restarts at the first drop 10 seconds or more after its
    // start, and that drop counts as 1.
    if (now - bucket.windowStart >= kDropLogInterval) {
        bucket.windowStart = now;
        bucket.windowDrops = 0;
    }
    ++bucket.windowDrops;
}

std::size_t UserContent::floodDrops(const ScriptMessageLimits& limits) {
    // A burst's worth of drops (twenty at least) within the interval: a page that only
    // overshoots now and then stays well under it.
    return std::max<std::size_t>(20, static_cast<std::size_t>(limits.burst));
}

// Uses `find`, so asking creates no bucket and refills none.
bool UserContent::isFlooding(const std::string& name, const WebView& sender) const {
    auto handler = std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.name == name; });
    auto it = buckets_.find({&sender, name});
    if (handler == handlers_.end() || it == buckets_.end()) return false;
    // With the default limits the 61st drop in a window is the first to count as flooding. The age
    // test is needed because `countDrop` resets a window only at the next drop; without it, a page
    // that went quiet would stay marked.
    return it->second.windowDrops > floodDrops(handler->limits) && nowSeconds() - it->second.windowStart < kDropLogInterval;
}

namespace {

/// A message that is already JSON text.
class ScriptMessageText : public ScriptMessageBody {
public:
    explicit ScriptMessageText(std::string_view text) : text_(text) {}
    std::size_t sizeWithin(std::size_t) const override { return text_.size(); }
    std::string json() const override { return std::string(text_); }

private:
    // Not a copy: the text must outlive this object, as it does in `deliverMessageText`, where the
    // object is a temporary used within the call.
    std::string_view text_;
};

}  // namespace

bool UserContent::deliverMessageText(const std::string& name, WebView& sender, std::string_view json) {
    return deliverMessage(name, sender, ScriptMessageText(json));
}

bool UserContent::deliverMessage(const std::string& name, WebView& sender, const ScriptMessageBody& message) {
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.name == name; });
    if (it == handlers_.end() || !it->handler) return false;
    // The rate first: a flood costs one look-up a message, its bodies are never read.
    if (!admit(*it, sender)) return false;
    const std::size_t limit = it->limits.maxBytes;
    // An estimate past the limit may be any larger number, so the size logged here can differ from
    // the real one.
    if (const std::size_t estimate = message.sizeWithin(limit); estimate > limit) {
        noteOversized(*it, sender, estimate);
        return false;
    }
    const std::string json = message.json();
    // Checked again on the real text, since the first figure is only an estimate.
    if (json.size() > limit) {
        noteOversized(*it, sender, json.size());
        return false;
    }
    // Exceptions are off, so bad or empty text gives a discarded value. Such a message has used a
    // token but is not counted as a drop.
    nlohmann::json body = nlohmann::json::parse(json, nullptr, false);
    if (body.is_discarded()) {
        logLine("⚠️ Dropped a script message to " + name + " that is not JSON");
        return false;
    }
    // Copy first: the handler may change the list.
    ScriptMessageHandler handler = it->handler;
    handler(sender, body);
    return true;
}

}  // namespace ombrel::platform
