#pragma once
#include "Services/Speech/SpeechEngine.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Stands in for the recognition engine where real model weights cannot exist: every
// transcription answers the scripted segments, and every call is recorded. The script lives in a
// shared State, so a test keeps reading it after the speech service has taken the engine.
class ScriptedSpeechEngine : public SpeechEngine
{
public:
    struct Call
    {
        std::string modelPath;       // the model the engine was created with
        std::string path;            // the audio file; empty for samples
        size_t sampleCount = 0;
        tellwick::engine::TranscribeOptions options;
    };

    struct State
    {
        std::mutex mutex;
        bool hasTokenizer = true;
        std::vector<tellwick::engine::Segment> segments;
        std::vector<Call> calls;
        std::vector<std::string> created; // "<model path>|<tokenizer folder>" per engine created
        // How long creating an engine takes; a stop requested meanwhile ends it with
        // EngineError(Stopped), as the real engine's load does.
        int createMs = 0;
        std::atomic<bool> creating = false;
        std::function<void()> duringTranscription; // runs on the worker thread
        // Audio "windows" a transcription works through, each taking windowMs, with a look at
        // the stop request between them; windowsDone counts them.
        int windows = 0;
        int windowMs = 0;
        std::atomic<int> windowsDone = 0;
    };

    ScriptedSpeechEngine(std::shared_ptr<State> state, std::string modelPath);

    // A factory for WhisperService::setEngineFactory that records each creation in `state`.
    static std::function<std::unique_ptr<SpeechEngine>(const std::string &, const std::string &,
                                                       const std::stop_token &)>
    factory(std::shared_ptr<State> state);
    static tellwick::engine::Segment segment(float start, float end, const QString &text,
                                             float noSpeechProb = 0.1f);

    bool hasTokenizer() const override;
    // One token per UTF-8 byte: enough to see that and what the prompt was encoded from.
    std::vector<int> encodeText(std::string_view text) const override;
    tellwick::engine::TranscriptionResult
    transcribe(std::span<const float> samples, const tellwick::engine::TranscribeOptions &options) override;
    tellwick::engine::TranscriptionResult
    transcribeFile(const std::string &path, const tellwick::engine::TranscribeOptions &options) override;

private:
    tellwick::engine::TranscriptionResult answer(Call call);

    std::shared_ptr<State> m_state;
    std::string m_modelPath;
};
