#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tellwick::engine {

// Decoding settings of one transcription. The defaults are the ones the speech service uses;
// callers usually set only the language and the prompt tokens.
struct TranscribeOptions {
    // Language code such as "en" or "ja", or "auto" to detect it once from the first 30 s.
    // English-only models always transcribe English and ignore this field.
    std::string language = "auto";

    // Tokens that condition the first window (placed after start-of-previous; only the last
    // 223 are kept). Typically encodeText(prompt). Ids at or above the first special token are
    // refused with an EngineError, so user text can never inject control tokens.
    std::vector<int> promptTokens;

    // Temperature of the first attempt, the step added per fallback and the number of fallbacks
    // (retries after the first attempt).
    float temperature = 0.0f;
    float temperatureIncrement = 0.2f;
    int maxFallbacks = 5;

    // Above temperature 0 the next token is sampled among the topK most likely ones
    // (0 = the whole vocabulary).
    int topK = 5;

    // Upper bound of tokens sampled per 30 s window.
    int sampleLength = 224;

    // Timestamp tokens on: segments are cut at timestamp pairs. Off: one segment per window.
    bool timestamps = true;

    // Forbids a blank or end-of-text as the first sampled token.
    bool suppressBlank = false;

    // Latest time (seconds) the first timestamp may name; negative = no limit.
    float maxInitialTimestamp = -1.0f;

    // An attempt is retried hotter when its text compresses better than this ratio (too
    // repetitive), when its average log-probability is below logProbThreshold or when its
    // first token's log-probability is below firstTokenLogProbThreshold. A window whose
    // no-speech probability exceeds noSpeechThreshold while its average log-probability is
    // not above logProbThreshold counts as silence: it is not retried, and it is reported as one
    // segment with empty text spanning the window and carrying that probability.
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;

    // Seed of the sampler used above temperature 0 (results are reproducible per seed).
    std::uint64_t seed = 0;

    // Called on the transcribing thread after each window with the fraction of audio done (0..1).
    std::function<void(double fraction)> progress;

    // A stop requested here ends the transcription within a decoder step or an encoder product
    // (a small fraction of a second, where a 30 s window takes many): the result then holds the
    // segments of the windows finished so far and `cancelled` is set.
    std::stop_token stop;
};

struct Segment {
    float start = 0.0f;         // seconds from the start of the audio
    float end = 0.0f;           // seconds
    std::string text;           // special tokens skipped; leading space kept as the model wrote it
    float noSpeechProb = 0.0f;  // of the window the segment came from
    float avgLogProb = 0.0f;    // of the decoding attempt the segment came from
    float temperature = 0.0f;   // of that attempt
    float compressionRatio = 0.0f;
    std::vector<int> tokens;    // text and timestamp tokens of the segment
};

struct TranscriptionResult {
    std::string language;          // code the transcription ran with (detected or given)
    float languageProbability = 0; // of the detected language; 1 when given
    std::vector<Segment> segments; // in time order
    std::string text;              // all segment texts concatenated
    bool cancelled = false;
};

struct ModelInfo {
    int vocabularySize = 0;
    int melBins = 0;
    int audioState = 0;
    int audioLayers = 0;
    int textState = 0;
    int textLayers = 0;
    bool multilingual = false;
    std::string weightType; // "f32", "f16", "q8_0", ... of the bulk of the weights
};

// A loaded Whisper model (ggml file format) plus, optionally, its tokenizer.json.
//
// Loading validates the whole file and memory-maps it; a truncated, corrupt, weightless or
// unsupported file throws EngineError. One engine runs one transcription at a time (concurrent
// calls are serialized); use separate engines for parallel work.
class WhisperEngine {
public:
    // modelPath: the ggml model file. tokenizerPath: a tokenizer.json file, a folder that holds
    // "tokenizer.json", or an application folder with the hub cache layout
    // "huggingface/models/<organization>/<repository>/tokenizer.json" (the first file there whose
    // vocabulary fits the model is taken). Nothing is fetched. No fitting, readable file = no
    // tokenizer: text is then decoded from the model file's own vocabulary, and prompts cannot
    // be encoded. threads: worker threads, 0 = all cores. A stop requested on `stop` while the
    // files are read ends the load with EngineError(Stopped).
    explicit WhisperEngine(const std::string &modelPath, const std::string &tokenizerPath = {},
                           int threads = 0, const std::stop_token &stop = {});
    ~WhisperEngine();
    WhisperEngine(const WhisperEngine &) = delete;
    WhisperEngine &operator=(const WhisperEngine &) = delete;

    bool hasTokenizer() const;
    ModelInfo info() const;
    int threadCount() const;

    // Token ids of text exactly as given (nothing prepended). Special-token spellings such as
    // "<|en|>" are encoded as plain text. Throws EngineError when there is no tokenizer.
    std::vector<int> encodeText(std::string_view text) const;

    // Text of token ids; special and timestamp tokens are skipped.
    std::string decodeTokens(std::span<const int> tokens) const;

    // samples: 16 kHz mono, nominally in [-1, 1]. Empty input gives an empty result.
    TranscriptionResult transcribe(std::span<const float> samples,
                                   const TranscribeOptions &options = {});

    // Decodes any audio file FFmpeg reads (down-mixed, resampled to 16 kHz) and transcribes it.
    TranscriptionResult transcribeFile(const std::string &path,
                                       const TranscribeOptions &options = {});

    struct Impl;

private:
    void loadTokenizer(const std::string &path, const std::stop_token &stop);

    std::unique_ptr<Impl> d;
};

} // namespace tellwick::engine
