#include "engine/WhisperEngine.h"

#include "engine/AudioFile.h"
#include "engine/EngineError.h"
#include "engine/LogMel.h"
#include "engine/Tokenizer.h"
#include "engine/Transcriber.h"
#include "engine/WhisperModelFile.h"
#include "engine/WhisperNetwork.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace tellwick::engine {

struct WhisperEngine::Impl {
    Impl(const std::string &modelPath, int threads)
        : file(modelPath), network(file, threads), mel(file.melFilters(), file.hparams().nMels)
    {
    }

    WhisperModelFile file;
    WhisperNetwork network;
    LogMel mel;
    std::optional<Tokenizer> tokenizer;
    std::optional<Transcriber> transcriber;
    std::mutex busy;
};

WhisperEngine::WhisperEngine(const std::string &modelPath, const std::string &tokenizerPath, int threads)
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    d = std::make_unique<Impl>(modelPath, threads);
    if (!tokenizerPath.empty()) {
        std::filesystem::path p(tokenizerPath);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec))
            p /= "tokenizer.json";
        if (std::filesystem::is_regular_file(p, ec)) {
            // A damaged tokenizer file or one of another vocabulary counts as no tokenizer:
            // the model still transcribes, only prompts become unavailable.
            try {
                Tokenizer t = Tokenizer::fromFile(p.string());
                if (t.vocabularySize() == d->file.hparams().nVocab)
                    d->tokenizer.emplace(std::move(t));
            } catch (const EngineError &) {
            }
        }
    }
    d->transcriber.emplace(d->network, d->mel, d->tokenizer ? &*d->tokenizer : nullptr,
                           d->file.vocabulary());
}

WhisperEngine::~WhisperEngine() = default;

bool WhisperEngine::hasTokenizer() const
{
    return d->tokenizer.has_value();
}

ModelInfo WhisperEngine::info() const
{
    const WhisperHyperParams &hp = d->file.hparams();
    ModelInfo i;
    i.vocabularySize = hp.nVocab;
    i.melBins = hp.nMels;
    i.audioState = hp.nAudioState;
    i.audioLayers = hp.nAudioLayer;
    i.textState = hp.nTextState;
    i.textLayers = hp.nTextLayer;
    i.multilingual = hp.multilingual();
    i.weightType = d->file.weightTypeName();
    return i;
}

int WhisperEngine::threadCount() const
{
    return d->network.threads();
}

std::vector<int> WhisperEngine::encodeText(std::string_view text) const
{
    if (!d->tokenizer)
        throw EngineError(EngineError::Kind::Unsupported, "the model has no tokenizer to encode a prompt");
    return d->tokenizer->encode(text);
}

std::string WhisperEngine::decodeTokens(std::span<const int> tokens) const
{
    return d->transcriber->text(tokens);
}

TranscriptionResult WhisperEngine::transcribe(std::span<const float> samples, const TranscribeOptions &options)
{
    std::lock_guard lock(d->busy);
    return d->transcriber->run(samples, options);
}

TranscriptionResult WhisperEngine::transcribeFile(const std::string &path, const TranscribeOptions &options)
{
    const std::vector<float> samples = AudioFile::decode(path);
    return transcribe(samples, options);
}

} // namespace tellwick::engine
