#pragma once
#include "engine/WhisperEngine.h"

#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// What the speech service needs of a loaded recognition engine. The real one wraps
// tellwick::engine::WhisperEngine (create()); tests put a scripted engine in its place where real
// model weights cannot exist. Calls come from worker threads, one at a time.
class SpeechEngine
{
public:
    virtual ~SpeechEngine() = default;

    virtual bool hasTokenizer() const = 0;
    virtual std::vector<int> encodeText(std::string_view text) const = 0;
    virtual tellwick::engine::TranscriptionResult
    transcribe(std::span<const float> samples, const tellwick::engine::TranscribeOptions &options) = 0;
    virtual tellwick::engine::TranscriptionResult
    transcribeFile(const std::string &path, const tellwick::engine::TranscribeOptions &options) = 0;

    // Loads the model file with the tokenizer.json found in tokenizerFolder (if any); throws
    // tellwick::engine::EngineError, of kind Stopped when a stop is requested meanwhile.
    static std::unique_ptr<SpeechEngine> create(const std::string &modelPath,
                                                const std::string &tokenizerFolder,
                                                const std::stop_token &stop);
};
