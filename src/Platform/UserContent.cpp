#include "Platform/UserContent.h"

#include "Platform/Log.h"
#include "Platform/Scheduler.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

namespace ombrel::platform {

void UserContent::addUserScript(UserScript script) {
    scripts_.push_back(std::move(script));
    changed_.emit();
}

void UserContent::removeAllUserScripts() {
    scripts_.clear();
    changed_.emit();
}

void UserContent::addScriptMessageHandler(std::string name, std::optional<std::string> worldName,
                                          ScriptMessageHandler handler, ScriptMessageLimits limits) {
    std::erase_if(handlers_, [&](const Handler& h) { return h.name == name; });
    handlers_.push_back(Handler{std::move(name), std::move(worldName), std::move(handler), limits});
    changed_.emit();
}

void UserContent::removeScriptMessageHandler(const std::string& name) {
    if (std::erase_if(handlers_, [&](const Handler& h) { return h.name == name; }) > 0) changed_.emit();
}

void UserContent::addContentRuleList(std::shared_ptr<ContentRuleList> list) {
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
    if (it == handlers_.end() || !it->handler) return false;
    // Copy first: the handler may change the list.
    ScriptMessageHandler handler = it->handler;
    handler(sender, body);
    return true;
}

namespace {

double nowSeconds() {
    if (Scheduler::hasMain()) return Scheduler::main().monotonicNow();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Buckets of views that have gone quiet are let go once there are this many.
constexpr std::size_t kBucketsKept = 256;
constexpr double kQuietSeconds = 60;

}  // namespace

bool UserContent::admit(const Handler& handler, const WebView& sender) {
    const double now = nowSeconds();
    if (buckets_.size() >= kBucketsKept) {
        std::erase_if(buckets_, [&](const auto& entry) { return now - entry.second.refilledAt > kQuietSeconds; });
        if (buckets_.size() >= kBucketsKept * 4) buckets_.clear();
    }
    auto [it, made] = buckets_.try_emplace({&sender, handler.name});
    Bucket& bucket = it->second;
    if (made) {
        bucket.tokens = handler.limits.burst;
    } else {
        bucket.tokens = std::min(handler.limits.burst,
                                 bucket.tokens + (now - bucket.refilledAt) * handler.limits.perSecond);
    }
    bucket.refilledAt = now;
    if (bucket.tokens < 1) {
        ++bucket.dropped;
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

bool UserContent::deliverMessageText(const std::string& name, WebView& sender, std::string_view json) {
    auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.name == name; });
    if (it == handlers_.end() || !it->handler) return false;
    if (!admit(*it, sender)) return false;
    if (json.size() > it->limits.maxBytes) {
        logLine("⚠️ Dropped a script message to " + name + " of " + std::to_string(json.size()) + " bytes (at most " +
                std::to_string(it->limits.maxBytes) + ")");
        return false;
    }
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
