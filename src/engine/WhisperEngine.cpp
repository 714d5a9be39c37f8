/*
 * Wires a loaded model into a ready transcriber and serializes its use. Impl owns the mapped model
 * file, the network and mel filterbank built from it, an optional tokenizer and the Transcriber;
 * the Transcriber keeps references into the others, so it is emplaced last, after the tokenizer
 * search. transcribe() holds the busy mutex for the whole run, and transcribeFile() decodes audio
 * first, then goes through transcribe().
 */
#include "engine/WhisperEngine.h"

#include "engine/AudioFile.h"
#include "engine/EngineError.h"
#include "engine/LogMel.h"
#include "engine/Tokenizer.h"
#include "engine/Transcriber.h"
#include "engine/WhisperModelFile.h"
#include "engine/WhisperNetwork.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace tellwick::engine {

struct WhisperEngine::Impl {
    // Members are built in declaration order, so file is complete before network and mel read from
    // it; reordering the fields would hand them an unbuilt file.
    Impl(const std::string &modelPath, int threads, const std::stop_token &stop)
        : file(modelPath, stop), network(file, threads, stop), mel(file.melFilters(), file.hparams().nMels)
    {
    }

    WhisperModelFile file;
    WhisperNetwork network;
    LogMel mel;
    std::optional<Tokenizer> tokenizer;
    std::optional<Transcriber> transcriber;
    std::mutex busy;
};

namespace {

// Where a tokenizer.json may lie: the path itself, inside it, or in the hub cache layout below
// an application folder (huggingface/models/<organization>/<repository>/tokenizer.json).
std::vector<std::filesystem::path> tokenizerCandidates(const std::filesystem::path &p)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A path that is itself a file is the only candidate; filesystem errors land in ec and yield
    // fewer candidates rather than exceptions.
    if (fs::is_regular_file(p, ec))
        return {p};
    std::vector<fs::path> found;
    if (fs::is_regular_file(p / "tokenizer.json", ec))
        found.push_back(p / "tokenizer.json");
    const fs::path cache = p / "huggingface" / "models";
    std::vector<fs::path> cached;
    for (fs::directory_iterator org(cache, ec), end; !ec && org != end; org.increment(ec))
        for (fs::directory_iterator repo(org->path(), ec); !ec && repo != end; repo.increment(ec))
            if (fs::is_regular_file(repo->path() / "tokenizer.json", ec))
                cached.push_back(repo->path() / "tokenizer.json");
    // Cache hits are sorted so the choice among several repositories does not depend on directory
    // order; a direct tokenizer.json comes before all of them.
    std::sort(cached.begin(), cached.end());
    found.insert(found.end(), cached.begin(), cached.end());
    return found;
}

} // namespace

void WhisperEngine::loadTokenizer(const std::string &path, const std::stop_token &stop)
{
    // A damaged tokenizer file or one of another vocabulary does not fit: the model still
    // transcribes without one, only prompts become unavailable.
    for (const auto &candidate : tokenizerCandidates(path)) {
        try {
            Tokenizer t = Tokenizer::fromFile(candidate.string(), stop);
            // Only a vocabulary of exactly the model's size is accepted; a mismatch moves on to
            // the next candidate.
            if (t.vocabularySize() == d->file.hparams().nVocab) {
                d->tokenizer.emplace(std::move(t));
                return;
            }
        } catch (const EngineError &e) {
            // A stop aborts the whole load; any other EngineError only rules out this candidate.
            if (e.kind == EngineError::Kind::Stopped)
                throw;
        }
    }
}

WhisperEngine::WhisperEngine(const std::string &modelPath, const std::string &tokenizerPath, int threads,
                             const std::stop_token &stop)
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    d = std::make_unique<Impl>(modelPath, threads, stop);
    if (!tokenizerPath.empty())
        loadTokenizer(tokenizerPath, stop);
    // Checked again after the tokenizer search so a stop requested during it still ends the load.
    EngineError::throwIfStopped(stop);
    // The tokenizer pointer stays valid because the optional is filled before this and is not
    // reset in this file.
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
    // Held for the whole run because the Transcriber keeps per-run state in its members.
    std::lock_guard lock(d->busy);
    return d->transcriber->run(samples, options);
}

TranscriptionResult WhisperEngine::transcribeFile(const std::string &path, const TranscribeOptions &options)
{
    std::vector<float> samples;
    try {
        // A stop while decoding audio yields an empty cancelled result, as a stop during
        // transcription does.
        samples = AudioFile::decode(path, AudioFile::kMaxSeconds, options.stop);
    } catch (const EngineError &e) {
        if (e.kind != EngineError::Kind::Stopped)
            throw;
        TranscriptionResult stopped;
        stopped.cancelled = true;
        return stopped;
    }
    return transcribe(samples, options);
}

} // namespace tellwick::engine
