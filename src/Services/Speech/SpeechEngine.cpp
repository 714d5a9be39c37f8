/*
 * Supplies the production SpeechEngine: a private adapter holds one
 * tellwick::engine::WhisperEngine and forwards each interface call to it unchanged, and create()
 * returns it behind the abstract interface so callers never see the concrete type.
 */
#include "SpeechEngine.h"

namespace {
class LoadedWhisperEngine final : public SpeechEngine
{
public:
    LoadedWhisperEngine(const std::string &modelPath, const std::string &tokenizerFolder,
                        const std::stop_token &stop)
        : m_engine(modelPath, tokenizerFolder, 0, stop)
    {
    }
    bool hasTokenizer() const override { return m_engine.hasTokenizer(); }
    std::vector<int> encodeText(std::string_view text) const override
    {
        return m_engine.encodeText(text);
    }
    tellwick::engine::TranscriptionResult
    transcribe(std::span<const float> samples, const tellwick::engine::TranscribeOptions &options) override
    {
        return m_engine.transcribe(samples, options);
    }
    tellwick::engine::TranscriptionResult
    transcribeFile(const std::string &path, const tellwick::engine::TranscribeOptions &options) override
    {
        return m_engine.transcribeFile(path, options);
    }

private:
    tellwick::engine::WhisperEngine m_engine;
};
} // namespace

std::unique_ptr<SpeechEngine> SpeechEngine::create(const std::string &modelPath,
                                                   const std::string &tokenizerFolder,
                                                   const std::stop_token &stop)
{
    return std::make_unique<LoadedWhisperEngine>(modelPath, tokenizerFolder, stop);
}
