#pragma once
#include "App/DictationServices.h"
#include "Batch/BatchTranscriber.h"

#include <memory>

// The one place where the application gets its services: the microphone on the sound server,
// the speech engine and the model hub, the X11 shortcuts and paste, the processing pipeline with
// its language-model step, the launcher and the sounds. Tests build scripted ones instead.
class ApplicationServices
{
public:
    static DictationServices dictation();
    static std::unique_ptr<BatchTranscriber> batchTranscriber();
};
