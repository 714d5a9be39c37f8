/*
 * Fakes the speech engine through a State shared by the factory and every engine it makes. The
 * factory logs each creation and stands in for load time. Each transcription runs the test's hook,
 * works through timed windows while watching the stop request, and answers with the scripted
 * segments. Fields a test edits are read under State::mutex; the counters and the creating flag
 * are atomics touched without it.
 */
#include "ScriptedSpeechEngine.h"

#include "engine/EngineError.h"

#include <chrono>
#include <thread>

namespace engine = tellwick::engine;

ScriptedSpeechEngine::ScriptedSpeechEngine(std::shared_ptr<State> state, std::string modelPath)
    : m_state(std::move(state)), m_modelPath(std::move(modelPath))
{
}

std::function<std::unique_ptr<SpeechEngine>(const std::string &, const std::string &, const std::stop_token &)>
ScriptedSpeechEngine::factory(std::shared_ptr<State> state)
{
    return [state](const std::string &modelPath, const std::string &tokenizerFolder, const std::stop_token &stop) {
        int createMs = 0;
        {
            std::lock_guard lock(state->mutex);
            state->created.push_back(modelPath + "|" + tokenizerFolder);
            createMs = state->createMs;
        }
        // Set outside the lock. creating is atomic so a test can poll it meanwhile, and it is
        // cleared on both exits.
        state->creating = true;
        // Waits in steps of 10 ms, checking for a stop before each step. With createMs 25 it
        // sleeps at 0, 10 and 20, about 30 ms in all. A stop asked for during the last sleep is
        // not seen.
        for (int ms = 0; ms < createMs; ms += 10) {
            if (stop.stop_requested()) {
                state->creating = false;
                throw engine::EngineError(engine::EngineError::Kind::Stopped, "stopped on request");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        state->creating = false;
        return std::make_unique<ScriptedSpeechEngine>(state, modelPath);
    };
}

engine::Segment ScriptedSpeechEngine::segment(float start, float end, const QString &text,
                                              float noSpeechProb)
{
    engine::Segment s;
    s.start = start;
    s.end = end;
    s.text = text.toStdString();
    s.noSpeechProb = noSpeechProb;
    s.avgLogProb = -0.3f;
    return s;
}

bool ScriptedSpeechEngine::hasTokenizer() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->hasTokenizer;
}

std::vector<int> ScriptedSpeechEngine::encodeText(std::string_view text) const
{
    return std::vector<int>(text.begin(), text.end());
}

engine::TranscriptionResult ScriptedSpeechEngine::transcribe(std::span<const float> samples,
                                                             const engine::TranscribeOptions &options)
{
    return answer({m_modelPath, {}, samples.size(), options});
}

engine::TranscriptionResult ScriptedSpeechEngine::transcribeFile(const std::string &path,
                                                                 const engine::TranscribeOptions &options)
{
    return answer({m_modelPath, path, 0, options});
}

engine::TranscriptionResult ScriptedSpeechEngine::answer(Call call)
{
    std::function<void()> during;
    {
        std::lock_guard lock(m_state->mutex);
        // The hook is copied under the lock but run outside it, so the hook may take the mutex
        // itself.
        during = m_state->duringTranscription;
    }
    if (during)
        during();
    int windows = 0, windowMs = 0;
    {
        std::lock_guard lock(m_state->mutex);
        windows = m_state->windows;
        windowMs = m_state->windowMs;
    }
    bool cancelled = false;
    // The stop is checked after each window. With 3 windows and a stop during the second,
    // windowsDone ends at 2 and the result is marked cancelled.
    for (int i = 0; i < windows && !cancelled; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(windowMs));
        ++m_state->windowsDone;
        if (call.options.stop.stop_requested())
            cancelled = true;
    }
    std::lock_guard lock(m_state->mutex);
    engine::TranscriptionResult result;
    result.cancelled = cancelled;
    result.language = call.options.language;
    // Cancelled or not, all scripted segments come back, and text joins them with no separator.
    result.segments = m_state->segments;
    for (const auto &s : result.segments)
        result.text += s.text;
    m_state->calls.push_back(std::move(call));
    return result;
}
