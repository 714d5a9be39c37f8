#pragma once
#include "App/DictationServices.h"
#include "Batch/BatchTranscriber.h"
#include "Services/Speech/WhisperService.h"

#include <memory>

// The one place where the application gets its services: the microphone on the sound server,
// the speech engine and the model hub, the X11 shortcuts and paste, the processing pipeline with
// its language-model step, the launcher and the sounds. Tests build scripted ones instead.
class ApplicationServices
{
public:
    // engine: tests only, what the speech service creates in place of the real engine (no model
    // weights exist on a test machine).
    static DictationServices dictation(WhisperService::EngineFactory engine = {});
    // The voice launcher and voice search, as dictation() builds them.
    static std::unique_ptr<DictationServices::Launcher> launcher();
    static std::unique_ptr<BatchTranscriber> batchTranscriber();
};
