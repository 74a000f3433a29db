#pragma once

#include "Platform/Uuid.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrel {

/// A stored login as the save decision sees it.
struct AutofillCandidate {
    Uuid id;
    /// Empty for an anonymous login that has none.
    std::string username;
    /// As read from the secret store; empty when it could not be read.
    std::string password;
    bool isAnonymous = false;
    bool operator==(const AutofillCandidate&) const = default;
};

/// What to offer for a submitted login.
struct AutofillDecision {
    enum class Kind { update, upgrade, saveNamed, noop, saveAnonymous };
    Kind kind = Kind::noop;
    /// `update`, `upgrade`: the stored login.
    Uuid id;
    /// `upgrade`, `saveNamed`: the submitted user name.
    std::string username;

    static AutofillDecision update(Uuid id) { return {Kind::update, id, {}}; }
    static AutofillDecision upgrade(Uuid id, std::string username) { return {Kind::upgrade, id, std::move(username)}; }
    static AutofillDecision saveNamed(std::string username) { return {Kind::saveNamed, {}, std::move(username)}; }
    static AutofillDecision noop() { return {}; }
    static AutofillDecision saveAnonymous() { return {Kind::saveAnonymous, {}, {}}; }
    /// The case's name, as the log writes it (never the payload).
    const char* name() const;
    bool operator==(const AutofillDecision&) const = default;
};

/// The login save decision and the site rules of autofill; pure functions.
namespace AutofillMatcher {

/// Whether to update, upgrade, save or ignore a submitted login, given the site's
/// stored logins newest first.
AutofillDecision decide(std::string_view username, std::string_view password,
                        const std::vector<AutofillCandidate>& existing);

/// A domain in normal form: lower case, one leading "www." removed.
std::string normalizedDomain(std::string_view domain);

/// Whether two hosts belong to the same site: equal in normal form, or of the same
/// registrable domain on the public suffix list ("login.example.co.uk" and
/// "example.co.uk" yes; "alice.github.io" and "bob.github.io" no; a public suffix or a
/// single label matches only itself).
bool domainsMatch(std::string_view a, std::string_view b);

}  // namespace AutofillMatcher

}  // namespace ombrel
