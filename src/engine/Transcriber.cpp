/*
 * Drives Whisper decoding over audio. run() stores the options for the call and hands off to
 * windows(), which builds a log-mel spectrogram, slides a window along it by seek, encodes each
 * window and picks a language once. It then calls decodeWindow() at rising temperatures until an
 * attempt passes the quality thresholds. decodeWindow() samples one token at a time after
 * applyFilters() has masked the logits, and cut() turns the accepted tokens into timed segments
 * plus a seek advance. m_state, m_firstLogits and m_options are shared members, so a reusing
 * decodeWindow() call must follow a full pass on the same initial tokens within one run().
 */
#include "engine/Transcriber.h"

#include "engine/EngineError.h"
#include "engine/TensorCodec.h"

#include <algorithm>
#include <cmath>
#include <zlib.h>

namespace tellwick::engine {

namespace {

// Mel frames are 10 ms apart and timestamp tokens step by 20 ms, so one timestamp step equals two
// frames; cut() relies on that when it turns a timestamp into a seek advance.
constexpr float kSecondsPerFrame = 0.01f;
constexpr float kSecondsPerTimestamp = 0.02f;
constexpr int kMaxPromptTokens = 223; // text context / 2 - 1

// Tokens of symbols that are not speech (punctuation runs, brackets, music signs), for the two
// base vocabularies; the reference builds the same lists by encoding those symbols.
constexpr int kNonSpeechMultilingual[] = {
    1, 2, 7, 8, 9, 10, 14, 25, 26, 27, 28, 29, 31, 58, 59, 60, 61, 62, 63, 90, 91, 92, 93, 359,
    503, 522, 542, 873, 893, 902, 918, 922, 931, 1350, 1853, 1982, 2460, 2627, 3246, 3253, 3268,
    3536, 3846, 3961, 4183, 4667, 6585, 6647, 7273, 9061, 9383, 10428, 10929, 11938, 12033, 12331,
    12562, 13793, 14157, 14635, 15265, 15618, 16553, 16604, 18362, 18956, 20075, 21675, 22520,
    26130, 26161, 26435, 28279, 29464, 31650, 32302, 32470, 36865, 42863, 47425, 49870, 50254};
constexpr int kNonSpeechEnglish[] = {
    1, 2, 7, 8, 9, 10, 14, 25, 26, 27, 28, 29, 31, 58, 59, 60, 61, 62, 63, 90, 91, 92, 93, 357,
    366, 438, 532, 685, 705, 796, 930, 1058, 1220, 1267, 1279, 1303, 1343, 1377, 1391, 1635, 1782,
    1875, 2162, 2361, 2488, 3467, 4008, 4211, 4600, 4808, 5299, 5855, 6329, 7203, 9609, 9959, 10563,
    10786, 11420, 11709, 11907, 13163, 13697, 13700, 14808, 15306, 16410, 16791, 17992, 19203, 19510,
    20724, 22305, 22935, 27007, 30109, 30420, 33409, 34949, 40283, 40493, 40549, 47282, 49146};

constexpr float kNegInf = -INFINITY;

// log of the sum of e^x over [begin, end); -inf when every entry is -inf.
float logSumExp(const float *begin, const float *end, std::vector<float> &scratch)
{
    // An empty range gives -inf just like an all -inf one, so callers need no size check;
    // otherwise the result is mx plus the log of what expShifted returns for a copy of the range
    // kept in scratch, leaving the input range as it was.
    const float mx = begin == end ? kNegInf : *std::max_element(begin, end);
    if (mx == kNegInf)
        return kNegInf;
    scratch.assign(begin, end);
    return mx + float(std::log(TensorCodec::expShifted(scratch.data(), std::int64_t(scratch.size()))));
}

// Each output is its input minus the log-sum-exp of all inputs, so the exponentials of the outputs
// sum to 1.
void logSoftmax(const std::vector<float> &in, std::vector<float> &out)
{
    std::vector<float> scratch;
    const float lse = logSumExp(in.data(), in.data() + in.size(), scratch);
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = in[i] - lse;
}

} // namespace

// Chooses the special-token layout from the model's vocabulary size and builds the list of ids
// masked at every decoding step: the non-speech table of the matching base vocabulary plus the
// task, start and no-speech specials.
Transcriber::Transcriber(WhisperNetwork &network, const LogMel &mel, const Tokenizer *tokenizer,
                         const std::vector<std::string> &fileVocabulary)
    : m_net(network), m_mel(mel), m_tokenizer(tokenizer), m_fileVocabulary(fileVocabulary),
      m_sp(Tokenizer::Specials::forVocabularySize(network.hparams().nVocab))
{
    if (m_sp.multilingual)
        m_suppress.assign(std::begin(kNonSpeechMultilingual), std::end(kNonSpeechMultilingual));
    else
        m_suppress.assign(std::begin(kNonSpeechEnglish), std::end(kNonSpeechEnglish));
    // Masking these keeps task and start markers out of sampled text; noSpeech is still read in
    // decodeWindow() from first-pass logits taken before any filtering.
    for (int id : {m_sp.translate, m_sp.transcribe, m_sp.startOfTranscript, m_sp.startOfPrev,
                   m_sp.startOfLm, m_sp.noSpeech})
        m_suppress.push_back(id);
}

std::vector<int> Transcriber::initialTokens(const Tokenizer::Specials &sp, std::span<const int> prompt,
                                            int languageToken, bool timestamps)
{
    std::vector<int> t;
    if (!prompt.empty()) {
        t.push_back(sp.startOfPrev);
        const std::size_t keep = std::min<std::size_t>(prompt.size(), kMaxPromptTokens);
        // Takes the tail of the prompt: with 300 prompt tokens the first 77 are dropped and the
        // last 223 follow start-of-prev.
        t.insert(t.end(), prompt.end() - std::ptrdiff_t(keep), prompt.end());
    }
    t.push_back(sp.startOfTranscript);
    // English-only vocabularies have no language or task slot, so languageToken is ignored for
    // them.
    if (sp.multilingual) {
        t.push_back(languageToken);
        t.push_back(sp.transcribe);
    }
    if (!timestamps)
        t.push_back(sp.noTimestamps);
    return t;
}

float Transcriber::compressionRatio(std::string_view text)
{
    if (text.empty())
        return 0.0f;
    // compressBound sizes a buffer the output always fits; compress() overwrites len with the real
    // compressed size, which becomes the divisor. Example: 1000 bytes of a repeated phrase
    // compressing to 200 bytes give 5.0, above the default 2.4 threshold.
    uLongf len = compressBound(uLong(text.size()));
    std::vector<Bytef> out(len);
    if (compress(out.data(), &len, reinterpret_cast<const Bytef *>(text.data()), uLong(text.size())) != Z_OK)
        throw EngineError(EngineError::Kind::Internal, "zlib compression failed");
    return float(text.size()) / float(len);
}

std::string Transcriber::text(std::span<const int> tokens) const
{
    // Without a tokenizer each id below end-of-text that the file vocabulary covers contributes
    // its stored bytes; specials, timestamps and out-of-range ids are dropped.
    if (m_tokenizer)
        return m_tokenizer->decode(tokens);
    std::string s;
    for (int t : tokens)
        if (t >= 0 && t < m_sp.endOfText && std::size_t(t) < m_fileVocabulary.size())
            s += m_fileVocabulary[std::size_t(t)];
    return s;
}

// Masks logits in place for the next step, given the tokens sampled so far in this attempt; masked
// entries become -inf so both argmax and sampling skip them. The rules run in order: blank start,
// the fixed suppress list, then with timestamps on the pairing, monotonic, first-token and
// timestamp-versus-text rules.
void Transcriber::applyFilters(std::vector<float> &logits, std::span<const int> sampled) const
{
    const TranscribeOptions &o = *m_options;
    const int V = int(logits.size()), eot = m_sp.endOfText, tsb = m_sp.timestampBegin;
    // With suppressBlank the first sampled token may be neither end-of-text nor the fixed blank id
    // written below.
    if (o.suppressBlank && sampled.empty()) {
        logits[220] = kNegInf;
        logits[std::size_t(eot)] = kNegInf;
    }
    for (int id : m_suppress)
        logits[std::size_t(id)] = kNegInf;
    if (!o.timestamps)
        return;

    // In timestamp mode the decoder must not switch timestamps off mid-window.
    logits[std::size_t(m_sp.noTimestamps)] = kNegInf;
    const std::size_t n = sampled.size();
    // penultTs is true for fewer than two tokens, so a single leading timestamp counts as a
    // completed pair.
    const bool lastTs = n >= 1 && sampled[n - 1] >= tsb;
    const bool penultTs = n < 2 || sampled[n - 2] >= tsb;
    // After two timestamps in a row (or one at the start) no timestamp may follow; after text then
    // a timestamp every id below end-of-text is masked, so text cannot follow.
    if (lastTs) {
        if (penultTs)
            std::fill(logits.begin() + tsb, logits.end(), kNegInf);
        else
            std::fill(logits.begin(), logits.begin() + eot, kNegInf);
    }
    // Timestamps must not go backwards. Example: with text then tsb+100 as the last two tokens,
    // bound is tsb+100, so tsb+100 may repeat to open the next segment at the same time; in any
    // other case tsb+100 itself is masked too.
    int lastTimestamp = -1;
    for (int t : sampled)
        if (t >= tsb)
            lastTimestamp = t;
    if (lastTimestamp >= 0) {
        const int bound = (lastTs && !penultTs) ? lastTimestamp : lastTimestamp + 1;
        std::fill(logits.begin() + tsb, logits.begin() + std::min(bound, V), kNegInf);
    }
    // The first token must be a timestamp; with maxInitialTimestamp 1.0 s, last is tsb+50, so only
    // tsb through tsb+50 stay open.
    if (n == 0) {
        std::fill(logits.begin(), logits.begin() + tsb, kNegInf);
        if (o.maxInitialTimestamp >= 0) {
            const int last = tsb + int(std::lround(o.maxInitialTimestamp / kSecondsPerTimestamp));
            if (last + 1 < V)
                std::fill(logits.begin() + last + 1, logits.end(), kNegInf);
        }
    }
    // When the timestamps together are likelier than any single text token, take a timestamp
    // (compared on the logits: the softmax's normaliser is the same on both sides).
    std::vector<float> scratch;
    // If every timestamp is already masked the sum is -inf and text is never forced out.
    const float tsLogSum = logSumExp(logits.data() + tsb, logits.data() + V, scratch);
    const float maxText = *std::max_element(logits.begin(), logits.begin() + tsb);
    if (tsLogSum > maxText)
        std::fill(logits.begin(), logits.begin() + tsb, kNegInf);
}

// Runs one attempt: the start-of-transcript row of the first pass gives the no-speech probability
// and its last row the logits for the first token, then tokens are sampled one at a time until
// end-of-text, sampleLength or the text context is reached.
Transcriber::Attempt Transcriber::decodeWindow(const std::vector<int> &initial, int sotIndex,
                                               float temperature, bool reuseFirstPass)
{
    const TranscribeOptions &o = *m_options;
    const int V = m_net.hparams().nVocab, ctx = m_net.hparams().nTextCtx;
    Attempt a;
    a.temperature = temperature;
    // A fallback only rewinds the decoder state to the initial tokens and reuses m_firstLogits;
    // this is sound only because the previous attempt of the same window ran the full pass on the
    // same initial tokens.
    if (reuseFirstPass) {
        m_state.length = int(initial.size());
    } else {
        m_state.length = 0;
        // Only two logit rows are requested, start-of-transcript and the last initial token,
        // stored one after the other, V floats each.
        const int rows[] = {sotIndex, int(initial.size()) - 1};
        m_net.decode(m_state, initial, rows, m_firstLogits, o.stop);
    }
    {
        std::vector<float> sot(m_firstLogits.begin(), m_firstLogits.begin() + V), lp;
        logSoftmax(sot, lp);
        // Read before any filter, since noSpeech is in m_suppress and would be -inf afterwards.
        a.noSpeechProb = std::exp(lp[std::size_t(m_sp.noSpeech)]);
    }
    std::vector<float> logits(m_firstLogits.begin() + V, m_firstLogits.end()), scratch, next;
    // At least one step runs even if sampleLength is 0 or negative.
    const int sampleLength = std::max(1, o.sampleLength);
    for (int step = 0; step < sampleLength; ++step) {
        applyFilters(logits, a.tokens);
        const float lse = logSumExp(logits.data(), logits.data() + V, scratch);
        int token;
        if (temperature <= 0.0f) {
            token = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        } else {
            // Sample among the most likely tokens, at the attempt's temperature.
            const int k = o.topK > 0 ? std::min(o.topK, V) : V;
            std::vector<int> ids(static_cast<std::size_t>(V));
            for (int i = 0; i < V; ++i)
                ids[std::size_t(i)] = i;
            std::partial_sort(ids.begin(), ids.begin() + k, ids.end(),
                              [&](int x, int y) { return logits[std::size_t(x)] > logits[std::size_t(y)]; });
            std::vector<double> w(static_cast<std::size_t>(k));
            const float top = logits[std::size_t(ids[0])];
            for (int i = 0; i < k; ++i)
                w[std::size_t(i)] = std::exp(double(logits[std::size_t(ids[std::size_t(i)])] - top) / temperature);
            std::discrete_distribution<int> pick(w.begin(), w.end());
            token = ids[std::size_t(pick(m_rng))];
        }
        // Scored against the filtered but unscaled distribution whatever the temperature, so
        // attempts at different temperatures compare on one scale.
        const float tokenLogProb = logits[std::size_t(token)] - lse;
        a.sumLogProb += tokenLogProb;
        if (step == 0)
            a.firstLogProb = tokenLogProb;
        // End-of-text counts in sumLogProb but is not stored in tokens.
        if (token == m_sp.endOfText)
            break;
        a.tokens.push_back(token);
        // Stops before feeding a token that would push the decoder past its text context.
        if (m_state.length + 1 > ctx)
            break;
        const int one[] = {token};
        const int row[] = {0};
        // Only the new token is fed; the state carries the earlier ones, and row 0 returns its V
        // logits for the next step.
        m_net.decode(m_state, one, row, next, o.stop);
        logits.swap(next);
    }
    // The +1 stands for the end-of-text step: 9 tokens then end-of-text with total log-probability
    // -4.5 give -0.45. It is added also when the loop ended on length.
    a.avgLogProb = float(a.sumLogProb / double(a.tokens.size() + 1));
    std::vector<int> textTokens;
    // Timestamps and specials are left out so only the spoken text is measured.
    for (int t : a.tokens)
        if (t < m_sp.endOfText)
            textTokens.push_back(t);
    // Measured on the text without surrounding whitespace, as the reference does.
    const std::string t = text(textTokens);
    const std::size_t b = t.find_first_not_of(" \t\n\r"), e = t.find_last_not_of(" \t\n\r");
    // Empty or all-whitespace text yields 0, which stays below the default repetition threshold.
    a.compressionRatio = b == std::string::npos ? 0.0f : compressionRatio(std::string_view(t).substr(b, e - b + 1));
    return a;
}

// Feeds only start-of-transcript on a fresh state and compares the language-token logits among
// themselves, so probability is normalised over languages alone; returns the winning language
// token id.
int Transcriber::detectLanguage(float &probability)
{
    const int V = m_net.hparams().nVocab;
    m_state.length = 0;
    const int sot[] = {m_sp.startOfTranscript};
    const int row[] = {0};
    std::vector<float> logits, lp;
    m_net.decode(m_state, sot, row, logits, m_options->stop);
    std::vector<float> langs(std::size_t(m_sp.languageCount));
    for (int i = 0; i < m_sp.languageCount; ++i)
        langs[std::size_t(i)] = logits[std::size_t(m_sp.firstLanguage + i)];
    (void)V;
    logSoftmax(langs, lp);
    const int best = int(std::max_element(lp.begin(), lp.end()) - lp.begin());
    probability = std::exp(lp[std::size_t(best)]);
    return m_sp.firstLanguage + best;
}

// Turns a window's tokens into segments. Example with timestamps: [tsb, x, tsb+50, tsb+50, y,
// tsb+100] has one pair at index 3 and ends on a lone timestamp, so the pieces are [0,3) from
// offset+0 to offset+1.0 s and [3,6) from offset+1.0 to offset+2.0 s, and advance is the whole
// window.
Transcriber::Cut Transcriber::cut(std::span<const int> tok, int tsb, float timeOffset, int segmentFrames,
                                  bool timestamps)
{
    Cut c;
    auto isTs = [tsb](int t) { return t >= tsb; };
    auto time = [&](int t) { return timeOffset + float(t - tsb) * kSecondsPerTimestamp; };
    const std::size_t n = tok.size();
    const bool singleEnding = n >= 2 && !isTs(tok[n - 2]) && isTs(tok[n - 1]);
    std::vector<std::size_t> cuts;
    // A cut falls at each index whose token and predecessor are both timestamps; with timestamps
    // off there are none.
    for (std::size_t i = 1; timestamps && i < n; ++i)
        if (isTs(tok[i]) && isTs(tok[i - 1]))
            cuts.push_back(i);
    if (!cuts.empty()) {
        if (singleEnding)
            cuts.push_back(n);
        std::size_t last = 0;
        for (std::size_t at : cuts) {
            c.pieces.push_back({time(tok[last]), time(tok[at - 1]), last, at});
            last = at;
        }
        // Unless the window ended on a lone timestamp, the text after the last complete
        // segment is decoded again from where that segment ended.
        c.advance = singleEnding ? segmentFrames : (tok[last - 1] - tsb) * 2;
        if (c.advance <= 0) // a window must always move the seek forward
            c.advance = segmentFrames;
        return c;
    }
    // Without any pair all tokens form one segment; its end is the last timestamp's time when one
    // other than tsb was sampled, else the window's length, e.g. 3000 frames give 30 s.
    float duration = float(segmentFrames) * kSecondsPerFrame;
    if (timestamps) {
        for (auto it = tok.rbegin(); it != tok.rend(); ++it)
            if (isTs(*it)) {
                if (*it != tsb)
                    duration = float(*it - tsb) * kSecondsPerTimestamp;
                break;
            }
    }
    c.pieces.push_back({timeOffset, timeOffset + duration, 0, n});
    c.advance = segmentFrames;
    return c;
}

// Keeps a pointer to the options only for this call and clears it on every exit path; reseeding
// per call makes sampled attempts repeat for the same seed and audio.
TranscriptionResult Transcriber::run(std::span<const float> samples, const TranscribeOptions &o)
{
    m_options = &o;
    m_rng.seed(o.seed);
    TranscriptionResult result;
    try {
        windows(samples, result);
    } catch (const EngineError &e) {
        // Only a stop becomes a partial result; any other error propagates.
        if (e.kind != EngineError::Kind::Stopped) {
            m_options = nullptr;
            throw;
        }
        // what the finished windows said stands; the window under way is dropped
        result.cancelled = true;
    }
    m_options = nullptr;
    for (const Segment &s : result.segments)
        result.text += s.text;
    return result;
}

void Transcriber::windows(std::span<const float> samples, TranscriptionResult &result)
{
    const TranscribeOptions &o = *m_options;
    // Checked before any audio work; ids from end-of-text up are control or timestamp tokens.
    for (int t : o.promptTokens)
        if (t < 0 || t >= m_sp.endOfText)
            throw EngineError(EngineError::Kind::InvalidData,
                              "prompt token " + std::to_string(t) + " is not an ordinary text token");

    int languageToken = -1;
    // English-only models skip detection; a given code is matched against the language table, and
    // for auto languageToken stays -1 until the first window detects it.
    if (!m_sp.multilingual) {
        result.language = "en";
        result.languageProbability = 1.0f;
    } else if (o.language != "auto" && !o.language.empty()) {
        const auto codes = Tokenizer::languageCodes();
        for (int i = 0; i < m_sp.languageCount; ++i)
            if (codes[std::size_t(i)] == o.language)
                languageToken = m_sp.firstLanguage + i;
        if (languageToken < 0)
            throw EngineError(EngineError::Kind::Unsupported,
                              "the model does not know the language '" + o.language + "'");
        result.language = o.language;
        result.languageProbability = 1.0f;
    }

    // Damaged input (NaN, infinities) must not poison the whole spectrogram's normalisation.
    std::vector<float> clean;
    // Copies only when needed; samples then views clean, which lives until the function returns.
    if (!std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); })) {
        clean.assign(samples.begin(), samples.end());
        for (float &v : clean)
            if (!std::isfinite(v))
                v = 0.0f;
        samples = clean;
    }
    EngineError::throwIfStopped(o.stop);
    const LogMel::Spectrogram spec = m_mel.compute(samples, m_net.threads());
    // contentFrames counts frames of the real audio and bounds seek, while frameCount also covers
    // the appended silence used to fill the last window.
    const int content = spec.contentFrames, nm = spec.melCount;
    const float duration = float(samples.size()) / float(LogMel::kSampleRate);
    const int windowFrames = WhisperNetwork::kFrames;
    std::vector<float> window(std::size_t(nm) * windowFrames), encoded;

    // allTokens is the conditioning history: the user prompt, then each kept segment's tokens;
    // promptResetSince marks where the next window's prompt starts.
    std::vector<int> allTokens(o.promptTokens.begin(), o.promptTokens.end());
    std::size_t promptResetSince = 0;
    int seek = 0;
    while (seek < content) {
        EngineError::throwIfStopped(o.stop);
        // The last window may hold fewer real frames; segmentSize bounds its fallback times and
        // the silence advance.
        const int segmentSize = std::min(windowFrames, content - seek);
        const float timeOffset = float(seek) * kSecondsPerFrame;
        // Frames past the audio come from the appended silence, as for a window of padded audio.
        for (int m = 0; m < nm; ++m)
            for (int f = 0; f < windowFrames; ++f)
                window[std::size_t(m) * windowFrames + std::size_t(f)] =
                    seek + f < spec.frameCount ? spec.at(m, seek + f) : spec.at(m, spec.frameCount - 1);
        m_net.encode(window.data(), encoded, o.stop);
        m_net.beginWindow(encoded, m_state, o.stop);
        // Detection runs on the first window only; later windows reuse its token.
        if (m_sp.multilingual && languageToken < 0) {
            languageToken = detectLanguage(result.languageProbability);
            result.language = std::string(Tokenizer::languageCodes()[std::size_t(languageToken - m_sp.firstLanguage)]);
        }

        const std::span<const int> prompt(allTokens.data() + promptResetSince, allTokens.size() - promptResetSince);
        const std::vector<int> initial = initialTokens(m_sp, prompt, languageToken, o.timestamps);
        // sotIndex locates start-of-transcript after any prompt, the row whose logits give the
        // no-speech probability.
        const int sotIndex = int(std::find(initial.begin(), initial.end(), m_sp.startOfTranscript) - initial.begin());

        Attempt a;
        // With the defaults this tries temperatures 0, 0.2, 0.4, 0.6, 0.8 and 1.0; a keeps the
        // last attempt made when none passes.
        for (int attempt = 0; attempt <= std::max(0, o.maxFallbacks); ++attempt) {
            const float temperature = o.temperature + float(attempt) * o.temperatureIncrement;
            a = decodeWindow(initial, sotIndex, temperature, attempt > 0);
            // An attempt that looks silent ends the retries at once, whatever its other scores.
            const bool silent = a.noSpeechProb > o.noSpeechThreshold && a.avgLogProb < o.logProbThreshold;
            const bool retry = a.compressionRatio > o.compressionRatioThreshold
                || a.avgLogProb < o.logProbThreshold || a.firstLogProb < o.firstTokenLogProbThreshold;
            if (silent || !retry)
                break;
        }

        // Segments share the attempt's scores; a zero-length or whitespace-only segment keeps its
        // times but loses text and tokens, so it adds nothing to the history.
        auto makeSegment = [&](float start, float end, std::span<const int> tokens) {
            Segment s;
            s.start = start;
            s.end = end;
            s.tokens.assign(tokens.begin(), tokens.end());
            s.text = text(tokens);
            s.noSpeechProb = a.noSpeechProb;
            s.avgLogProb = a.avgLogProb;
            s.temperature = a.temperature;
            s.compressionRatio = a.compressionRatio;
            const bool blank = std::all_of(s.text.begin(), s.text.end(),
                                           [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
            if (s.start == s.end || blank) {
                s.text.clear();
                s.tokens.clear();
            }
            // Timestamps may name times in the silence after the audio; report none past its end.
            s.start = std::min(s.start, duration);
            s.end = std::min(s.end, duration);
            return s;
        };

        // Uses not-above rather than below, so an average exactly at logProbThreshold still counts
        // as silence here.
        if (a.noSpeechProb > o.noSpeechThreshold && !(a.avgLogProb > o.logProbThreshold)) {
            // Silence: reported as one empty segment carrying the probability; the window's
            // guesses neither appear as text nor condition the next window.
            Segment s = makeSegment(timeOffset, timeOffset + float(segmentSize) * kSecondsPerFrame, {});
            result.segments.push_back(std::move(s));
            seek += segmentSize;
        } else {
            const std::size_t before = result.segments.size();
            const Cut c = cut(a.tokens, m_sp.timestampBegin, timeOffset, segmentSize, o.timestamps);
            for (const Cut::Piece &p : c.pieces)
                result.segments.push_back(makeSegment(
                    p.start, p.end, std::span<const int>(a.tokens.data() + p.first, p.last - p.first)));
            seek += c.advance;
            // Only this window's segments join the history, timestamp tokens included.
            for (std::size_t i = before; i < result.segments.size(); ++i) {
                const Segment &s = result.segments[i];
                allTokens.insert(allTokens.end(), s.tokens.begin(), s.tokens.end());
            }
            // After a hot attempt the history so far is left out of the next window's prompt, so a
            // poor guess does not condition it.
            if (a.temperature > 0.5f)
                promptResetSince = allTokens.size();
        }
        // seek can pass content when a timestamp advance overshoots, so the fraction is capped at
        // 1.
        if (o.progress)
            o.progress(std::min(1.0, double(seek) / double(content)));
    }
}

} // namespace tellwick::engine
