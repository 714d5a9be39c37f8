#include "engine/WhisperEngine.h"

#include "engine/EngineError.h"

namespace tellwick::engine {

struct WhisperEngine::Impl {};

WhisperEngine::WhisperEngine(const std::string &modelPath, const std::string &, int)
{
    throw EngineError(EngineError::Kind::Unsupported, "cannot load " + modelPath + ": the speech engine is not available yet");
}

WhisperEngine::~WhisperEngine() = default;
bool WhisperEngine::hasTokenizer() const { return false; }
ModelInfo WhisperEngine::info() const { return {}; }
int WhisperEngine::threadCount() const { return 1; }
std::vector<int> WhisperEngine::encodeText(std::string_view) const { return {}; }
std::string WhisperEngine::decodeTokens(std::span<const int>) const { return {}; }
TranscriptionResult WhisperEngine::transcribe(std::span<const float>, const TranscribeOptions &) { return {}; }
TranscriptionResult WhisperEngine::transcribeFile(const std::string &, const TranscribeOptions &) { return {}; }

} // namespace tellwick::engine
