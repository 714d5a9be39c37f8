#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tellwick::engine {

// The byte-level BPE text tokenizer of a Whisper model, read from the model's tokenizer.json.
// Ordinary tokens are byte strings; every id from end-of-text upwards is a control token whose
// id follows from the vocabulary size alone (the file's own texts for them vary by generation).
class Tokenizer
{
public:
    // Control token ids of one vocabulary size.
    struct Specials {
        int vocabularySize = 0;  // n_vocab: 51864 English-only, 51865 multilingual, 51866 large-v3
        bool multilingual = false;
        int endOfText = 0;
        int startOfTranscript = 0;
        int firstLanguage = 0;   // languages follow in languageCodes() order
        int languageCount = 0;   // 99, or 100 for 51866
        int translate = 0;
        int transcribe = 0;
        int startOfLm = 0;
        int startOfPrev = 0;
        int noSpeech = 0;
        int noTimestamps = 0;
        int timestampBegin = 0;  // <|0.00|>; timestamp i (i * 0.02 s) is timestampBegin + i

        // Throws EngineError (Unsupported) for any other size.
        static Specials forVocabularySize(int vocabularySize);
    };

    // All 100 language codes in token order ("en", "zh", ..., "su", "yue"); a vocabulary uses the
    // first Specials::languageCount of them.
    static std::span<const std::string_view> languageCodes();

    // Reads a tokenizer.json file; a missing, malformed or inconsistent file throws EngineError.
    // A stop requested on `stop` ends the reading between its stages with EngineError(Stopped).
    static Tokenizer fromFile(const std::string &path, const std::stop_token &stop = {});
    static Tokenizer fromJson(std::string_view json, const std::stop_token &stop = {});

    const Specials &specials() const { return m_specials; }
    int vocabularySize() const { return m_specials.vocabularySize; }

    // Token ids of plain text, as the reference encoder gives them. Control-token texts such as
    // "<|endoftext|>" are encoded as ordinary text, so input can never inject control tokens.
    // Invalid UTF-8 bytes are kept and encoded as single bytes.
    std::vector<int> encode(std::string_view text) const;

    // The bytes of one ordinary token (possibly part of a UTF-8 sequence); empty for control
    // tokens and ids out of range. Join the bytes of consecutive tokens before reading them as text.
    const std::string &tokenBytes(int id) const;
    // The ordinary tokens' bytes joined, control tokens skipped, invalid UTF-8 replaced by U+FFFD.
    std::string decode(std::span<const int> ids) const;

    bool isSpecial(int id) const { return id >= m_specials.endOfText; }
    bool isTimestamp(int id) const { return id >= m_specials.timestampBegin; }

    // Language token of a code ("ja"), or nullopt when this vocabulary has no such language.
    std::optional<int> languageToken(std::string_view code) const;
    // Code of a language token, or an empty view for any other id.
    std::string_view languageCode(int id) const;

private:
    Tokenizer() = default;

    struct Merge {
        int rank;
        int id;
    };
    void bytePairEncode(std::string_view piece, std::vector<int> &out) const;

    Specials m_specials;
    std::vector<std::string> m_bytes;                 // ordinary id -> bytes
    int m_byteToken[256] = {};                        // single byte -> id
    std::unordered_map<std::uint64_t, Merge> m_merges; // (left id << 32 | right id) -> merge
};

} // namespace tellwick::engine
