/*
 * Decides what to offer for a submitted login by comparing it with the site's stored ones, and
 * tells whether two hosts count as one site. The decision looks at the password first and at the
 * user name second, so the order of its checks is its rule. Hosts are compared in normal form
 * before SiteIdentity is asked for registrable domains. Nothing here keeps state or touches a
 * store.
 */
#include "Services/AutofillMatcher.h"

#include "Platform/SiteIdentity.h"
#include "Platform/UnicodeText.h"

namespace ombrel {

const char* AutofillDecision::name() const {
    switch (kind) {
        case Kind::update: return "update";
        case Kind::upgrade: return "upgrade";
        case Kind::saveNamed: return "saveNamed";
        case Kind::noop: return "noop";
        case Kind::saveAnonymous: return "saveAnonymous";
    }
    return "noop";
}

namespace AutofillMatcher {

AutofillDecision decide(std::string_view username, std::string_view password,
                        const std::vector<AutofillCandidate>& existing) {
    if (password.empty()) return AutofillDecision::noop();
    for (const auto& candidate : existing) {
        if (candidate.password != password) continue;
        // The first candidate with this password settles the result: an anonymous one gains the
        // submitted name, and with any other there is nothing to offer.
        if (candidate.isAnonymous && !username.empty()) return AutofillDecision::upgrade(candidate.id, std::string(username));
        return AutofillDecision::noop();
    }
    if (username.empty()) {
        if (existing.size() == 1 && existing.front().isAnonymous) return AutofillDecision::update(existing.front().id);
        return AutofillDecision::saveAnonymous();
    }
    // The password is new here, so a stored name that differs in case only, such as Ann and ann,
    // means a changed password.
    const std::string folded = unicode::lowercased(username);
    for (const auto& candidate : existing)
        if (!candidate.username.empty() && unicode::lowercased(candidate.username) == folded)
            return AutofillDecision::update(candidate.id);
    return AutofillDecision::saveNamed(std::string(username));
}

std::string normalizedDomain(std::string_view domain) {
    std::string out = unicode::lowercased(domain);
    if (out.starts_with("www.")) out.erase(0, 4);
    return out;
}

bool domainsMatch(std::string_view a, std::string_view b) {
    const std::string left = normalizedDomain(a), right = normalizedDomain(b);
    if (left == right) return true;
    if (left.empty() || right.empty()) return false;
    const std::string site = SiteIdentity::registrableDomain(left);
    // A host that is itself a public suffix, or a single label, is its own site only.
    if (site.empty() || !SiteIdentity::isCompleteSiteHost(site)) return false;
    return site == SiteIdentity::registrableDomain(right);
}

}  // namespace AutofillMatcher

}  // namespace ombrel
