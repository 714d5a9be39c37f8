#pragma once
#include "App/DictationServices.h"
#include "Batch/BatchTranscriber.h"

#include <memory>

// The one place where the application gets its services. Until the real services are wired in,
// it hands out stand-ins that refuse every operation with a clear message, so the windows run.
class ApplicationServices
{
public:
    static DictationServices dictation();
    static std::unique_ptr<BatchTranscriber> batchTranscriber();
};
