#pragma once

#include "engine/LogMel.h"
#include "engine/Tokenizer.h"
#include "engine/WhisperEngine.h"
#include "engine/WhisperNetwork.h"

#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tellwick::engine {

// Turns audio into segments the way the reference transcriber does: 30 s windows with seeking,
// the reference's token filters and timestamp rules, temperature fallback, segments cut at
// timestamp pairs and text conditioned on the previous window.
class Transcriber {
public:
    // tokenizer may be null: text then comes from the model file's own token bytes.
    Transcriber(WhisperNetwork &network, const LogMel &mel, const Tokenizer *tokenizer,
                const std::vector<std::string> &fileVocabulary);

    TranscriptionResult run(std::span<const float> samples, const TranscribeOptions &options);

    std::string text(std::span<const int> tokens) const;

    // UTF-8 length of text divided by the length of its zlib stream; 0 for empty text.
    static float compressionRatio(std::string_view text);

    // Decoder input of a window: [start-of-prev, last 223 prompt tokens] when a prompt is given,
    // then start-of-transcript, language and task (multilingual models only), then
    // no-timestamps when timestamps are off.
    static std::vector<int> initialTokens(const Tokenizer::Specials &specials,
                                          std::span<const int> prompt, int languageToken,
                                          bool timestamps);

    // How a window's sampled tokens become segments: each [first, last) slice of tokens with
    // its times, and how many frames the window consumed.
    struct Cut {
        struct Piece {
            float start = 0, end = 0;
            std::size_t first = 0, last = 0;
        };
        std::vector<Piece> pieces;
        int advance = 0;
    };
    static Cut cut(std::span<const int> tokens, int timestampBegin, float timeOffset, int segmentFrames,
                   bool timestamps);

private:
    struct Attempt {
        std::vector<int> tokens; // sampled tokens before end-of-text
        double sumLogProb = 0;
        float avgLogProb = 0;
        float firstLogProb = 0;
        float noSpeechProb = 0;
        float temperature = 0;
        float compressionRatio = 0;
    };

    // The windows of run(); segments go into result as each window ends.
    void windows(std::span<const float> samples, TranscriptionResult &result);
    Attempt decodeWindow(const std::vector<int> &initial, int sotIndex, float temperature,
                         bool reuseFirstPass);
    void applyFilters(std::vector<float> &logits, std::span<const int> sampled) const;
    int detectLanguage(float &probability);

    WhisperNetwork &m_net;
    const LogMel &m_mel;
    const Tokenizer *m_tokenizer;
    const std::vector<std::string> &m_fileVocabulary;
    Tokenizer::Specials m_sp;
    std::vector<int> m_suppress;
    WhisperNetwork::DecoderState m_state;
    std::vector<float> m_firstLogits; // logits of the first pass: sot row, last row
    const TranscribeOptions *m_options = nullptr;
    std::mt19937_64 m_rng;
};

} // namespace tellwick::engine
