/*
 * Picks the API key in use from a saved key and one from the environment, and edits the saved one.
 * The saved key is read through the binding at each call, never cached, so a change made elsewhere
 * shows at the next query.
 */
#include "App/Settings/APIKeyRowModel.h"

#include "App/Settings/SettingsRowText.h"
#include "Platform/Config.h"
#include "Platform/FileAccess.h"
#include "Platform/UnicodeText.h"

namespace ombrel {

APIKeyRowModel::APIKeyRowModel(std::string environmentValue, Binding key)
    : environmentValue_(std::move(environmentValue)), key_(std::move(key)) {}

std::string APIKeyRowModel::effectiveValue() const {
    auto saved = key_.get();
    return saved.empty() ? environmentValue_ : saved;
}

bool APIKeyRowModel::isUsingEnvironment() const { return key_.get().empty() && !environmentValue_.empty(); }

std::string APIKeyRowModel::statusText() const {
    const auto key = effectiveValue();
    return key.empty() ? "Not configured" : settings_text::maskedKey(key);
}

std::string APIKeyRowModel::sourceSuffix() const {
    // The saved key is tested first, matching `effectiveValue`: with both present the suffix is
    // "(override)", with only the environment's it is "(environment)".
    if (!key_.get().empty()) return "(override)";
    return environmentValue_.empty() ? "" : "(environment)";
}

std::string APIKeyRowModel::actionLabel() const { return isConfigured() ? "Change" : "Add Key"; }

void APIKeyRowModel::beginEditing() { editing_ = true; }

bool APIKeyRowModel::canSave(std::string_view draft) { return !settings_text::trimmedKey(draft).empty(); }

void APIKeyRowModel::save(std::string_view draft) {
    auto key = settings_text::trimmedKey(draft);
    // Same trimming as `canSave`; a draft of blanks leaves the editor open.
    if (key.empty()) return;
    key_.set(key);
    editing_ = false;
}

void APIKeyRowModel::cancel() { editing_ = false; }

bool APIKeyRowModel::canRemoveSavedKey() const { return !key_.get().empty(); }

void APIKeyRowModel::removeSavedKey() {
    // An empty string means "no saved key", so `effectiveValue` falls back to the environment's.
    key_.set("");
    editing_ = false;
}

APIKeyRowModel::EnvFileOutcome APIKeyRowModel::useEnvFile(const std::filesystem::path& picked) {
    const auto file = platform::FileAccess::readWhole(picked, kMaxEnvFileBytes);
    if (!file.bytes || !unicode::isValidUtf8(*file.bytes)) return EnvFileOutcome::unreadable;
    const auto key = Config::keyFromEnvText(*file.bytes);
    // A key of blanks alone counts as `noKey`; storing it would overwrite the saved key with
    // nothing.
    if (!key || settings_text::trimmedKey(*key).empty()) return EnvFileOutcome::noKey;
    key_.set(settings_text::trimmedKey(*key));
    editing_ = false;
    return EnvFileOutcome::saved;
}

}  // namespace ombrel
