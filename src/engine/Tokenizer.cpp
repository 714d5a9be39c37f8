/*
 * Loads a Whisper tokenizer.json into lookup tables and converts between text and token ids.
 * fromJson parses the JSON, derives the vocabulary size from the highest id (or from
 * <|notimestamps|> plus the timestamp tokens), checks every added token's id against the positions
 * given by Specials::forVocabularySize, then maps each ordinary id to its bytes through the byte
 * alphabet and stores the merge rules keyed by id pair together with their rank. encode sorts the
 * text's characters into classes, cuts it into pieces with pieceLength and runs bytePairEncode on
 * each piece's bytes, while decode joins token bytes and replaces invalid UTF-8. The tables are
 * filled only in fromJson and only read afterwards.
 */
#include "engine/Tokenizer.h"

#include "engine/EngineError.h"
#include "engine/JsonValue.h"
#include "engine/UnicodeClass.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <queue>

namespace tellwick::engine {

namespace {

// The order is token order: the id of the code at index k is firstLanguage + k, and a 99-language
// vocabulary uses the first 99 entries, so "yue" exists only in the 100-language one.
constexpr std::array<std::string_view, 100> kLanguageCodes = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
    "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
    "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
    "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
    "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
    "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
    "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue",
};

// Thirty seconds in steps of 0.02 s give 1500 intervals, so 1501 tokens counting both ends.
constexpr int kTimestampCount = 1501;        // <|0.00|> .. <|30.00|>
constexpr std::size_t kMaxFileSize = 64u << 20; // the real files are 2.5 MB

// The byte-level alphabet: tokenizer.json spells each byte as one printable code point.
// Printable Latin-1 bytes stand for themselves; the 68 others map in order to U+0100 upwards.
struct ByteAlphabet {
    std::array<char32_t, 256> toCodePoint{};
    // 512 entries suffice because the mapped code points stop at 256 + 68 - 1 = 323.
    std::array<int, 512> toByte{};  // code point -> byte, -1 when not in the alphabet

    ByteAlphabet()
    {
        toByte.fill(-1);
        int extra = 0;
        for (int b = 0; b < 256; ++b) {
            // Bytes 0x00 to 0x20, 0x7F to 0xA0 and 0xAD are the 68 non-printable ones; space
            // (0x20) is the 33rd of them, so it maps to U+0100 + 32 = U+0120.
            const bool printable = (b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xAC) || b >= 0xAE;
            toCodePoint[b] = printable ? char32_t(b) : char32_t(256 + extra++);
            toByte[toCodePoint[b]] = b;
        }
    }
};

const ByteAlphabet &byteAlphabet()
{
    // A function-local static is built once, on first use, with thread-safe initialization.
    static const ByteAlphabet alphabet;
    return alphabet;
}

// Decodes one UTF-8 sequence at `pos`; returns its length, or 0 when the bytes there are not a
// valid sequence. The ranges follow the Unicode standard (no overlongs, no surrogates).
int utf8Length(std::string_view s, std::size_t pos, char32_t &cp)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // A negative result -i means that the first i bytes form a valid prefix that was cut short;
    // decode uses this to replace the whole prefix with a single U+FFFD.
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        // After E0 the second byte must be at least A0 (which rules out overlong forms), and after
        // ED at most 9F (which rules out surrogates).
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        // F0 needs at least 90 (no overlongs) and F4 at most 8F, capping the result at U+10FFFF.
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        if (pos + std::size_t(i) >= s.size())
            return -i; // incomplete: the valid prefix has i bytes
        const auto b = static_cast<unsigned char>(s[pos + std::size_t(i)]);
        if (b < lo || b > hi)
            return -i;
        // Only the second byte has the narrowed range; any later continuation byte may be 80 to
        // BF.
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

// Text of a byte-level token string -> its bytes; nullopt when a character is outside the alphabet.
std::optional<std::string> tokenStringBytes(std::string_view s)
{
    const auto &alphabet = byteAlphabet();
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const int len = utf8Length(s, i, cp);
        // Code points at or above 512 are rejected before toByte is indexed.
        if (len <= 0 || cp >= alphabet.toByte.size() || alphabet.toByte[cp] < 0)
            return std::nullopt;
        out += char(alphabet.toByte[cp]);
        i += std::size_t(len);
    }
    return out;
}

enum class CharClass { Letter, Number, Space, Other };

struct Char {
    char32_t cp;  // U+FFFFFFFF for a byte that is not valid UTF-8
    std::uint32_t offset;
    std::uint32_t length;
    CharClass cls;
};

// Offsets and lengths are in bytes of the text; a byte that starts no valid sequence becomes a
// one-byte Other character, so every byte of the text belongs to exactly one Char.
std::vector<Char> classify(std::string_view text)
{
    std::vector<Char> chars;
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        int len = utf8Length(text, i, cp);
        CharClass cls;
        if (len <= 0) {
            len = 1;
            cp = 0xFFFFFFFF;
            cls = CharClass::Other;
        } else if (UnicodeClass::isLetter(cp)) {
            cls = CharClass::Letter;
        } else if (UnicodeClass::isNumber(cp)) {
            cls = CharClass::Number;
        } else if (UnicodeClass::isWhiteSpace(cp)) {
            cls = CharClass::Space;
        } else {
            cls = CharClass::Other;
        }
        chars.push_back({cp, std::uint32_t(i), std::uint32_t(len), cls});
        i += std::size_t(len);
    }
    return chars;
}

// The reference pre-split, the GPT-2 pattern
//   's|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+
// as a scanner: returns the length in characters of the piece starting at `i`.
std::size_t pieceLength(const std::vector<Char> &c, std::size_t i)
{
    const std::size_t n = c.size();
    auto cpAt = [&](std::size_t k) { return k < n ? c[k].cp : char32_t(0); };
    // Contractions are matched first and only in lowercase, as in the pattern's alternation; for
    // example "'said" yields the piece "'s", and "aid" starts the next piece.
    if (c[i].cp == U'\'') {
        const char32_t a = cpAt(i + 1), b = cpAt(i + 2);
        if (a == U's' || a == U't' || a == U'm' || a == U'd')
            return 2;
        if ((a == U'r' && b == U'e') || (a == U'v' && b == U'e') || (a == U'l' && b == U'l'))
            return 3;
    }
    std::size_t j = i;
    CharClass cls = c[i].cls;
    // A single space joins the run of the class after it, so " hello" gives j = 1 with class
    // Letter and a piece of 6 characters.
    if (c[i].cp == U' ' && i + 1 < n && c[i + 1].cls != CharClass::Space) {
        ++j;
        cls = c[j].cls;
    }
    // Invalid bytes are in class Other, so they join runs of punctuation.
    if (cls != CharClass::Space) {
        while (j < n && c[j].cls == cls)
            ++j;
        return j - i;
    }
    while (j < n && c[j].cls == CharClass::Space)
        ++j;
    // Whitespace that reaches the end of the text is taken whole.
    if (j == n)
        return j - i;
    // whitespace before a non-space: leave the last blank to the next piece when there are two
    return j - i >= 2 ? j - i - 1 : 1;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EngineError(EngineError::Kind::Io, "cannot open tokenizer file '" + path + "'");
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    // The size is checked before the buffer is allocated; a failed tellg gives -1.
    if (size < 0 || std::size_t(size) > kMaxFileSize)
        throw EngineError("tokenizer file '" + path + "' is too large or unreadable");
    in.seekg(0);
    std::string data(std::size_t(size), '\0');
    if (!in.read(data.data(), size))
        throw EngineError(EngineError::Kind::Io, "cannot read tokenizer file '" + path + "'");
    return data;
}

// "<|12.34|>" -> 617 (the timestamp index); nullopt for any other text.
std::optional<int> timestampIndex(std::string_view content)
{
    // "<|0.00|>" is the shortest accepted text, hence the 8; the dot must be followed by exactly
    // two digits.
    if (content.size() < 8 || !content.starts_with("<|") || !content.ends_with("|>"))
        return std::nullopt;
    const std::string_view number = content.substr(2, content.size() - 4);
    const auto dot = number.find('.');
    if (dot == std::string_view::npos || number.size() - dot != 3)
        return std::nullopt;
    int whole = 0, hundredths = 0;
    const auto r1 = std::from_chars(number.data(), number.data() + dot, whole);
    const auto r2 = std::from_chars(number.data() + dot + 1, number.data() + number.size(), hundredths);
    if (r1.ptr != number.data() + dot || r2.ptr != number.data() + number.size() || r1.ec != std::errc()
        || r2.ec != std::errc())
        return std::nullopt;
    // Hundredths must be even because timestamps step by 0.02 s; 12.34 gives 12 * 50 + 34 / 2 =
    // 617.
    if (whole > 30 || hundredths % 2 != 0)
        return std::nullopt;
    return whole * 50 + hundredths / 2;
}

} // namespace

Tokenizer::Specials Tokenizer::Specials::forVocabularySize(int vocabularySize)
{
    if (vocabularySize < 51864 || vocabularySize > 51866)
        throw EngineError(EngineError::Kind::Unsupported,
                          "unsupported vocabulary size " + std::to_string(vocabularySize)
                              + " (expected 51864, 51865 or 51866)");
    Specials s;
    s.vocabularySize = vocabularySize;
    s.multilingual = vocabularySize >= 51865;
    // base vocabulary: 50256 byte-level tokens, plus an empty token in the multilingual one
    s.endOfText = s.multilingual ? 50257 : 50256;
    s.startOfTranscript = s.endOfText + 1;
    s.firstLanguage = s.startOfTranscript + 1;
    // For example 51865: end-of-text 50257, start-of-transcript 50258, languages 50259 onward
    // (51865 - 51765 - 1 = 99 of them), translate 50358 up to no-timestamps 50363, and timestamps
    // 50364 to 51864, filling exactly the vocabulary size.
    s.languageCount = vocabularySize - 51765 - (s.multilingual ? 1 : 0);
    s.translate = s.firstLanguage + s.languageCount;
    s.transcribe = s.translate + 1;
    s.startOfLm = s.transcribe + 1;
    s.startOfPrev = s.startOfLm + 1;
    s.noSpeech = s.startOfPrev + 1;
    s.noTimestamps = s.noSpeech + 1;
    s.timestampBegin = s.noTimestamps + 1;
    return s;
}

std::span<const std::string_view> Tokenizer::languageCodes()
{
    return kLanguageCodes;
}

Tokenizer Tokenizer::fromFile(const std::string &path, const std::stop_token &stop)
{
    try {
        return fromJson(readFile(path), stop);
    } catch (const EngineError &e) {
        // readFile's messages already name the path; a bare throw rethrows the original exception
        // without naming it twice.
        if (std::string_view(e.what()).find(path) != std::string_view::npos)
            throw;
        throw EngineError(e.kind, "tokenizer file '" + path + "': " + e.what());
    }
}

Tokenizer Tokenizer::fromJson(std::string_view json, const std::stop_token &stop)
{
    // Each stage takes up to a few tenths of a second on a busy machine.
    EngineError::throwIfStopped(stop);
    const JsonValue root = JsonValue::parse(json);
    EngineError::throwIfStopped(stop);
    const JsonValue &model = root.at("model");
    // A missing type is accepted; only a type that is present and not BPE is rejected.
    if (const JsonValue *type = model.find("type"); type && type->asString("model.type") != "BPE")
        throw EngineError(EngineError::Kind::Unsupported, "tokenizer model is not BPE");
    const JsonValue &vocab = model.at("vocab");
    const auto &vocabKeys = vocab.keys("model.vocab");
    const auto &vocabIds = vocab.values("model.vocab");
    const auto &merges = model.at("merges").asArray("model.merges");
    const auto &added = root.at("added_tokens").asArray("added_tokens");

    // The size is the last timestamp's id + 1. Early files list no timestamps; then it follows
    // from <|notimestamps|>, which the timestamps come after.
    std::int64_t maxId = -1;
    std::optional<std::int64_t> noTimestampsId;
    for (const auto &v : vocabIds)
        maxId = std::max(maxId, v.asInteger("vocabulary id"));
    for (const auto &token : added) {
        const std::int64_t id = token.at("id").asInteger("added token id");
        maxId = std::max(maxId, id);
        if (token.at("content").asString("added token content") == "<|notimestamps|>")
            noTimestampsId = id;
    }
    std::int64_t size = maxId + 1;
    // For example a file that ends at <|notimestamps|> = 50363 gives a maximum id of 50363 and a
    // size of 50364, which is raised to 50363 + 1 + 1501 = 51865.
    if (noTimestampsId && *noTimestampsId + 1 + kTimestampCount > size)
        size = *noTimestampsId + 1 + kTimestampCount;
    if (size < 51864 || size > 51866)
        throw EngineError(EngineError::Kind::Unsupported,
                          "unsupported tokenizer: vocabulary size " + std::to_string(size));

    Tokenizer t;
    t.m_specials = Specials::forVocabularySize(int(size));
    const Specials &s = t.m_specials;

    // Control tokens are identified by position, but a file whose texts sit elsewhere belongs to
    // another vocabulary and would decode to wrong words.
    for (const auto &token : added) {
        // The id and content were already validated with labels in the first loop, so no labels
        // are needed here.
        const int id = int(token.at("id").asInteger());
        const std::string &content = token.at("content").asString();
        std::optional<int> expected;
        if (content == "<|endoftext|>")
            expected = s.endOfText;
        else if (content == "<|startoftranscript|>")
            expected = s.startOfTranscript;
        else if (content == "<|translate|>")
            expected = s.translate;
        else if (content == "<|transcribe|>")
            expected = s.transcribe;
        else if (content == "<|startoflm|>")
            expected = s.startOfLm;
        else if (content == "<|startofprev|>")
            expected = s.startOfPrev;
        else if (content == "<|nocaptions|>" || content == "<|nospeech|>")
            expected = s.noSpeech;
        else if (content == "<|notimestamps|>")
            expected = s.noTimestamps;
        else if (const auto index = timestampIndex(content))
            expected = s.timestampBegin + *index;
        else if (content.size() > 4 && content.starts_with("<|") && content.ends_with("|>")) {
            const auto code = std::string_view(content).substr(2, content.size() - 4);
            const auto it = std::find(kLanguageCodes.begin(), kLanguageCodes.end(), code);
            if (it != kLanguageCodes.end())
                expected = s.firstLanguage + int(it - kLanguageCodes.begin());
        }
        // Any added token must sit at or above end-of-text; texts that are not recognised need
        // only that.
        if (id < s.endOfText || (expected && *expected != id))
            throw EngineError("tokenizer token " + content + " has id " + std::to_string(id)
                              + ", which does not fit a vocabulary of " + std::to_string(size));
    }

    // Ordinary tokens: every id below end-of-text exactly once, as distinct byte strings.
    EngineError::throwIfStopped(stop);
    // m_bytes holds only ids below end-of-text, so tokenBytes gives control tokens an empty
    // string.
    t.m_bytes.assign(std::size_t(s.endOfText), std::string());
    std::vector<bool> seen(std::size_t(s.endOfText), false);
    std::unordered_map<std::string, int> idOfBytes;
    idOfBytes.reserve(std::size_t(s.endOfText));
    for (std::size_t i = 0; i < vocabKeys.size(); ++i) {
        const std::int64_t id = vocabIds[i].asInteger();
        if (id < 0)
            throw EngineError("negative id in the tokenizer vocabulary");
        if (id >= s.endOfText)
            continue; // control token texts repeated in the vocabulary
        auto bytes = tokenStringBytes(vocabKeys[i]);
        if (!bytes)
            throw EngineError("tokenizer vocabulary entry " + std::to_string(id)
                              + " is not byte-level text");
        // Rejects both the same id twice and two ids that spell the same bytes, so idOfBytes maps
        // bytes to ids one to one.
        if (seen[std::size_t(id)] || !idOfBytes.emplace(*bytes, int(id)).second)
            throw EngineError("tokenizer vocabulary repeats entry " + std::to_string(id));
        seen[std::size_t(id)] = true;
        t.m_bytes[std::size_t(id)] = std::move(*bytes);
    }
    // For example, if ids 0 to 9 were all present except 7, this reports id 7.
    if (const auto missing = std::find(seen.begin(), seen.end(), false); missing != seen.end())
        throw EngineError("tokenizer vocabulary lacks id " + std::to_string(missing - seen.begin()));
    // Every single byte must be a token, because bytePairEncode starts each piece from one symbol
    // per byte.
    for (int b = 0; b < 256; ++b) {
        const auto it = idOfBytes.find(std::string(1, char(b)));
        if (it == idOfBytes.end())
            throw EngineError("tokenizer vocabulary lacks byte " + std::to_string(b));
        t.m_byteToken[b] = it->second;
    }

    EngineError::throwIfStopped(stop);
    t.m_merges.reserve(merges.size());
    // Returns the map entry, so that the caller has both the token's bytes (key) and its id.
    const auto lookup = [&](const std::string &text, std::size_t rank) {
        const auto bytes = tokenStringBytes(text);
        const auto it = bytes ? idOfBytes.find(*bytes) : idOfBytes.end();
        if (it == idOfBytes.end())
            throw EngineError("tokenizer merge " + std::to_string(rank) + " names an unknown token");
        return it;
    };
    for (std::size_t rank = 0; rank < merges.size(); ++rank) {
        std::string left, right;
        const JsonValue &m = merges[rank];
        if (m.type() == JsonValue::Type::Array) { // newer files write ["a", "b"]
            const auto &pair = m.asArray();
            if (pair.size() != 2)
                throw EngineError("tokenizer merge " + std::to_string(rank) + " is not a pair");
            left = pair[0].asString("merge");
            right = pair[1].asString("merge");
        } else {
            const std::string &text = m.asString("merge");
            const auto space = text.find(' ');
            if (space == std::string::npos || text.find(' ', space + 1) != std::string::npos)
                throw EngineError("tokenizer merge " + std::to_string(rank) + " is not \"left right\"");
            left = text.substr(0, space);
            right = text.substr(space + 1);
        }
        const auto l = lookup(left, rank), r = lookup(right, rank);
        const auto merged = idOfBytes.find(l->first + r->first);
        if (merged == idOfBytes.end())
            throw EngineError("tokenizer merge " + std::to_string(rank) + " yields an unknown token");
        // Ids here are below end-of-text and not negative, so each one fits its 32-bit half of the
        // key.
        const std::uint64_t key = (std::uint64_t(std::uint32_t(l->second)) << 32) | std::uint32_t(r->second);
        // emplace leaves an existing key untouched, so a pair listed twice keeps its lower rank.
        t.m_merges.emplace(key, Merge{int(rank), merged->second}); // first rule wins
    }
    return t;
}

std::vector<int> Tokenizer::encode(std::string_view text) const
{
    std::vector<int> out;
    const std::vector<Char> chars = classify(text);
    // pieceLength always returns at least 1, so the loop always advances.
    for (std::size_t i = 0; i < chars.size();) {
        const std::size_t n = pieceLength(chars, i);
        const Char &last = chars[i + n - 1];
        // The piece's bytes run from its first character's offset to the end of its last
        // character.
        bytePairEncode(text.substr(chars[i].offset, last.offset + last.length - chars[i].offset), out);
        i += n;
    }
    return out;
}

// Merges adjacent symbols of one piece, always the pair of lowest merge rank first (leftmost on
// a tie), with a heap of candidate pairs that are checked again when popped.
void Tokenizer::bytePairEncode(std::string_view piece, std::vector<int> &out) const
{
    // The symbols form a doubly linked list over the piece's byte positions; a symbol merged into
    // its left neighbour gets id -1 and is unlinked.
    struct Symbol {
        int id;
        int prev;
        int next;
    };
    struct Candidate {
        int rank;
        int left;
        int leftId;
        // The two ids are stored so that a popped pair can be recognised as stale once either side
        // has changed.
        int rightId;
        // With std::greater the heap pops the lowest rank first and, on equal rank, the leftmost
        // pair.
        bool operator>(const Candidate &o) const { return rank != o.rank ? rank > o.rank : left > o.left; }
    };
    const int n = int(piece.size());
    std::vector<Symbol> sym(std::size_t(n), Symbol{});
    for (int i = 0; i < n; ++i)
        sym[std::size_t(i)] = {m_byteToken[static_cast<unsigned char>(piece[std::size_t(i)])], i - 1,
                               i + 1 < n ? i + 1 : -1};
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> heap;
    const auto consider = [&](int left) {
        const int right = sym[std::size_t(left)].next;
        if (right < 0)
            return;
        const int a = sym[std::size_t(left)].id, b = sym[std::size_t(right)].id;
        const auto it = m_merges.find((std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b));
        if (it != m_merges.end())
            heap.push({it->second.rank, left, a, b});
    };
    for (int i = 0; i + 1 < n; ++i)
        consider(i);
    while (!heap.empty()) {
        const Candidate c = heap.top();
        heap.pop();
        Symbol &left = sym[std::size_t(c.left)];
        if (left.id != c.leftId || left.next < 0 || sym[std::size_t(left.next)].id != c.rightId)
            continue; // stale: one side was merged since
        const Symbol &right = sym[std::size_t(left.next)];
        const std::uint64_t key = (std::uint64_t(std::uint32_t(c.leftId)) << 32) | std::uint32_t(c.rightId);
        left.id = m_merges.at(key).id; // the merged token keeps the left symbol's place
        const int after = right.next;
        sym[std::size_t(left.next)].id = -1;
        left.next = after;
        if (after >= 0)
            sym[std::size_t(after)].prev = c.left;
        // The merge created new neighbour pairs (previous, merged) and (merged, next); both are
        // offered to the heap, and older entries for these positions fail the stale check.
        if (left.prev >= 0)
            consider(left.prev);
        consider(c.left);
    }
    // Position 0 is never merged away, because the merged token keeps the left place, so the list
    // starts there; an empty piece starts at -1 and outputs nothing. For example "ab" with one
    // rule (a, b) outputs just the merged id.
    for (int i = n > 0 ? 0 : -1; i >= 0; i = sym[std::size_t(i)].next)
        out.push_back(sym[std::size_t(i)].id);
}

const std::string &Tokenizer::tokenBytes(int id) const
{
    // A static empty string lets the reference remain valid for any id.
    static const std::string empty;
    if (id < 0 || std::size_t(id) >= m_bytes.size())
        return empty;
    return m_bytes[std::size_t(id)];
}

std::string Tokenizer::decode(std::span<const int> ids) const
{
    std::string bytes;
    for (const int id : ids)
        bytes += tokenBytes(id);
    // replace each maximal invalid subpart by U+FFFD, as the reference's errors="replace" does
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int len = utf8Length(bytes, i, cp);
        if (len > 0) {
            text.append(bytes, i, std::size_t(len));
            i += std::size_t(len);
        } else {
            text += "\xEF\xBF\xBD";
            // An invalid lead byte skips one byte, and a cut-short sequence skips its valid
            // prefix: E2 82 41 gives U+FFFD followed by "A".
            i += len == 0 ? 1 : std::size_t(-len);
        }
    }
    return text;
}

std::optional<int> Tokenizer::languageToken(std::string_view code) const
{
    // Only the first languageCount codes are searched, so "yue" has no token in a 99-language
    // vocabulary.
    const auto end = kLanguageCodes.begin() + m_specials.languageCount;
    const auto it = std::find(kLanguageCodes.begin(), end, code);
    if (it == end)
        return std::nullopt;
    return m_specials.firstLanguage + int(it - kLanguageCodes.begin());
}

std::string_view Tokenizer::languageCode(int id) const
{
    // in 64 bits: a token id far from the language tokens must not wrap around into them
    const long long index = static_cast<long long>(id) - m_specials.firstLanguage;
    if (index < 0 || index >= m_specials.languageCount)
        return {};
    return kLanguageCodes[std::size_t(index)];
}

} // namespace tellwick::engine
