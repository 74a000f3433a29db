#pragma once

#include "Platform/Task.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel::translation {

/// The operating system's own translation service, the second choice when no Bergamot
/// model serves a pair. Linux desktops have none: it answers that it cannot translate
/// any pair, and a request fails as unavailable, so a pair without a model is told to
/// the user.
class SystemTranslationService {
public:
    class Unavailable : public std::runtime_error {
    public:
        Unavailable() : std::runtime_error("the system has no translation service") {}
    };
    static SystemTranslationService& shared();

    bool isAvailable() const { return false; }
    platform::Task<bool> canTranslate(std::string from, std::string to);
    platform::Task<std::vector<std::string>> translate(std::vector<std::string> texts, std::string from, std::string to);
};

}  // namespace ombrel::translation
