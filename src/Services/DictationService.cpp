/*
 * Stands in for speech recognition on a system without it: a start records the reason and throws,
 * and a stop only resets the recording flag.
 */
#include "Services/DictationService.h"


namespace ombrel {

DictationService::Failure::Failure(SpeechError e) : std::runtime_error(describe(e)), error(e) {}

DictationService& DictationService::shared() {
    static DictationService service;
    return service;
}

// The switch has no default; the text after it answers for a value outside the named ones.
std::string DictationService::describe(SpeechError error) {
    switch (error) {
        case SpeechError::notAuthorized:
            return "Speech recognition is not authorized. Please enable it in the system's privacy settings.";
        case SpeechError::notAvailable: return "Speech recognition is not available on this device.";
        case SpeechError::requestCreationFailed: return "Failed to create speech recognition request.";
    }
    return "Speech recognition failed.";
}

void DictationService::startRecording() {
    // No recogniser exists on this system.
    errorMessage_ = "Speech recognition not available";
    // The message is stored before the throw, so errorMessage() still has it after the caller
    // caught the Failure.
    throw Failure(SpeechError::notAvailable);
}

void DictationService::stopRecording() {
    if (!isRecording_) return;
    isRecording_ = false;
}

}  // namespace ombrel
