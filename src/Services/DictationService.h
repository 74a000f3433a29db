#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace ombrel {

/// Speech to text for the search field. This system offers no speech service, so
/// every start fails as "not available" and nothing is ever recorded; the search
/// modal keeps its microphone greyed out. Main thread only.
class DictationService {
public:
    enum class SpeechError { notAuthorized, notAvailable, requestCreationFailed };

    /// The failure a start throws, with the text the user reads.
    class Failure : public std::runtime_error {
    public:
        explicit Failure(SpeechError error);
        SpeechError error;
    };

    static DictationService& shared();

    /// The user-readable description of an error.
    static std::string describe(SpeechError error);
    /// Whether a start could record at all (never here).
    static bool isAvailable() { return false; }

    /// Starts a recording; throws `Failure` (here always `notAvailable`).
    void startRecording();
    /// Ends a recording; does nothing when none runs.
    void stopRecording();

    bool isRecording() const { return isRecording_; }
    const std::string& transcribedText() const { return transcribedText_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

private:
    bool isRecording_ = false;
    std::string transcribedText_;
    std::optional<std::string> errorMessage_;
};

}  // namespace ombrel
