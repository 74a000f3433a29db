// Dictation on a system without a speech service: every start fails as unavailable
// and nothing records.

#include "Services/DictationService.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(DictationService, ReportsNotAvailableAndNeverRecords) {
    DictationService dictation;
    EXPECT_FALSE(DictationService::isAvailable());
    try {
        dictation.startRecording();
        FAIL() << "a start on this system cannot succeed";
    } catch (const DictationService::Failure& failure) {
        EXPECT_EQ(failure.error, DictationService::SpeechError::notAvailable);
        EXPECT_STREQ(failure.what(), "Speech recognition is not available on this device.");
    }
    EXPECT_FALSE(dictation.isRecording());
    EXPECT_EQ(dictation.errorMessage(), "Speech recognition not available");
    dictation.stopRecording();  // not recording: nothing happens
    EXPECT_FALSE(dictation.isRecording());
}
