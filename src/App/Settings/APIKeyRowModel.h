#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ombrel {

/// The state of the settings row through which the user enters, replaces or removes
/// the API key of the chosen AI backend. The row never shows a key in full: its status
/// shows the masked form of the key in use (`settings_text::maskedKey`) and where it
/// comes from, and a new key is typed into an empty draft (the saved key is never put
/// back into an editor, where it could be revealed or copied).
///
/// A key reaches the settings store only through `save` and `useEnvFile`; the latter
/// reads the one ".env" file the user picked, never a file found by searching folders.
/// Main thread only.
class APIKeyRowModel {
public:
    /// The saved key in the settings store ("" when none) and how to replace it.
    struct Binding {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
    };

    /// `environmentValue`: the key the process environment supplies ("" when none).
    APIKeyRowModel(std::string environmentValue, Binding key);

    /// The saved key when there is one, else the environment's.
    std::string effectiveValue() const;
    bool isUsingEnvironment() const;
    bool isConfigured() const { return !effectiveValue().empty(); }

    /// The status line's key: its masked form, or "Not configured".
    std::string statusText() const;
    /// "(override)" for a saved key, "(environment)" for the environment's, else "".
    std::string sourceSuffix() const;
    /// "Add Key" while no key is in use, else "Change".
    std::string actionLabel() const;

    bool isEditing() const { return editing_; }
    /// Opens the editor on an empty, masked draft.
    void beginEditing();
    /// Whether a draft holds more than blanks.
    static bool canSave(std::string_view draft);
    /// Saves the draft without the blanks around it and closes the editor; a blank
    /// draft changes nothing.
    void save(std::string_view draft);
    /// Closes the editor; the saved key stays.
    void cancel();
    /// Whether a saved key can be removed (the environment's then takes over).
    bool canRemoveSavedKey() const;
    void removeSavedKey();

    /// What reading a picked ".env" file came to.
    enum class EnvFileOutcome { saved, noKey, unreadable };
    /// The largest ".env" file read (a key file is a few lines).
    static constexpr std::size_t kMaxEnvFileBytes = 64 * 1024;
    /// Saves the key of the `CLAUDE_API_KEY=` line of the file the user picked and
    /// closes the editor; changes nothing when the file has no such line or cannot be
    /// read (too large, not text).
    EnvFileOutcome useEnvFile(const std::filesystem::path& picked);

private:
    std::string environmentValue_;
    Binding key_;
    bool editing_ = false;
};

}  // namespace ombrel
