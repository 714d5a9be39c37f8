/*
 * Tests Transcriber's pure helpers first: the initial decoder tokens, cutting sampled tokens into
 * timed pieces, and the compression ratio. It then runs WhisperEngine end to end on
 * RiggedWhisperModel models whose next tokens are scripted per position. Those cases cover
 * timestamped segments, language detection, temperature fallback on repetitive text, no-speech
 * windows with progress and stop requests, and bad input. Each rigged model is written into a
 * temporary directory and loaded with the real tokenizer file. initTestCase must run first, since
 * single() and m_sp rely on the tokenizer it loads.
 */
#include <QTemporaryDir>
#include <QTest>

#include "RiggedWhisperModel.h"
#include "SyntheticWhisperModel.h"
#include "engine/EngineError.h"
#include "engine/Tokenizer.h"
#include "engine/Transcriber.h"
#include "engine/WhisperEngine.h"

#include <cmath>
#include <cstdlib>
#include <random>

using namespace tellwick::engine;

namespace {

const QString kFixtures = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/");
constexpr int kVocab = 51865;

// The fixed seed repeats the same audio on every call, at 16000 samples per second; 5.0 s gives
// 80000 samples.
std::vector<float> noise(double seconds)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    std::vector<float> s(std::size_t(seconds * 16000));
    for (float &v : s)
        v = u(rng);
    return s;
}

} // namespace

class TranscriberTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // When the fixtures are missing the whole test is skipped, since every case needs
        // m_tokenizer or the tokenizer file.
        if (!QFile::exists(kFixtures + "whisper-tiny.tokenizer.json"))
            QSKIP("the whisper fixtures folder is missing");
        m_tokenizer.emplace(Tokenizer::fromFile((kFixtures + "whisper-tiny.tokenizer.json").toStdString()));
        m_sp = m_tokenizer->specials();
    }

    void initialTokens_data()
    {
        QTest::addColumn<int>("vocabulary");
        QTest::addColumn<int>("promptLength");
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<int>("expectedLength");
        // Three tokens are start-of-transcript, language and transcribe. Five prompt tokens add
        // start-of-prev to give 1+5+3 = 9, and 300 are cut to 1+223+3 = 227.
        QTest::newRow("no prompt") << 51865 << 0 << true << 3;
        QTest::newRow("prompt") << 51865 << 5 << true << 9;
        QTest::newRow("long prompt keeps the last 223") << 51865 << 300 << true << 227;
        // Without timestamps, a no-timestamps token is appended, giving 3+1 = 4.
        QTest::newRow("no timestamps") << 51865 << 0 << false << 4;
        // English-only vocabularies take no language or task token, so start-of-prev, 2 prompt
        // tokens and start-of-transcript make 4.
        QTest::newRow("english-only") << 51864 << 2 << true << 4;
    }
    void initialTokens()
    {
        QFETCH(int, vocabulary);
        QFETCH(int, promptLength);
        QFETCH(bool, timestamps);
        QFETCH(int, expectedLength);
        const auto sp = Tokenizer::Specials::forVocabularySize(vocabulary);
        std::vector<int> prompt;
        for (int i = 0; i < promptLength; ++i)
            prompt.push_back(1000 + i);
        // firstLanguage+7 is the ja id looked up in tst_Tokenizer.
        const int ja = sp.firstLanguage + 7;
        const auto t = Transcriber::initialTokens(sp, prompt, ja, timestamps);
        QCOMPARE(int(t.size()), expectedLength);
        std::size_t i = 0;
        if (promptLength > 0) {
            QCOMPARE(t[i++], sp.startOfPrev);
            // With 300 prompt tokens only the last 223 remain, so the first kept one is 1000+77 =
            // 1077.
            QCOMPARE(t[i], 1000 + std::max(0, promptLength - 223)); // oldest kept prompt token
            i += std::size_t(std::min(promptLength, 223));
            QCOMPARE(t[i - 1], 1000 + promptLength - 1);
        }
        QCOMPARE(t[i++], sp.startOfTranscript);
        if (sp.multilingual) {
            QCOMPARE(t[i++], ja);
            QCOMPARE(t[i++], sp.transcribe);
        }
        if (!timestamps)
            QCOMPARE(t[i++], sp.noTimestamps);
        QCOMPARE(i, t.size());
    }

    // Timestamp pairs split segments; the seek follows the last closing timestamp unless the
    // window ends on a lone timestamp.
    void cutsSegments_data()
    {
        QTest::addColumn<QList<int>>("tokens"); // timestamps written as 10000 + index
        QTest::addColumn<QList<float>>("times"); // start, end per segment
        QTest::addColumn<int>("advance");
        QTest::newRow("pairs, lone ending") << QList<int>{10000, 1, 2, 10100, 10100, 3, 4, 10200}
                                            << QList<float>{0, 2, 2, 4} << 3000;
        QTest::newRow("pair ending: seek to it") << QList<int>{10000, 1, 10050, 10050, 2, 10150, 10150, 3}
                                                 << QList<float>{0, 1, 1, 3} << 300;
        QTest::newRow("single timestamp ending") << QList<int>{10000, 1, 2, 10125}
                                                 << QList<float>{0, 2.5f} << 3000;
        // With no timestamps, the single piece spans the whole 2000-frame window, 20 s.
        QTest::newRow("no timestamps") << QList<int>{1, 2} << QList<float>{0, 20} << 2000;
        QTest::newRow("only the zero timestamp") << QList<int>{10000, 1, 2} << QList<float>{0, 20} << 2000;
    }
    void cutsSegments()
    {
        QFETCH(QList<int>, tokens);
        QFETCH(QList<float>, times);
        QFETCH(int, advance);
        std::vector<int> tok(tokens.begin(), tokens.end());
        // Rows expecting an advance of 3000 or below 2000 run on a full 3000-frame window. The two
        // rows expecting 2000 use a 2000-frame window, where the advance is the whole window.
        const int frames = advance == 3000 || advance < 2000 ? 3000 : 2000;
        // Times are offset by the 10 s window start; for example, 10100 is index 100, so 10.0 +
        // 2.0 s.
        const auto c = Transcriber::cut(tok, 10000, 10.0f, frames, true);
        QCOMPARE(c.advance, advance);
        QCOMPARE(int(c.pieces.size()) * 2, int(times.size()));
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            QCOMPARE(c.pieces[i].start, 10.0f + times[qsizetype(2 * i)]);
            QCOMPARE(c.pieces[i].end, 10.0f + times[qsizetype(2 * i + 1)]);
        }
    }

    void compressionRatio()
    {
        // The expected values fit text bytes divided by compressed bytes: 2 over 10 for "ok", 107
        // over 79 for the sentence, and 220 over 22 for 20 repeats of an 11-byte phrase. Empty
        // text gives 0.
        QCOMPARE(Transcriber::compressionRatio(""), 0.0f);
        QCOMPARE(Transcriber::compressionRatio("ok"), 0.2f);
        QCOMPARE(Transcriber::compressionRatio("And so my fellow Americans, ask not what your country can do "
                                               "for you, ask what you can do for your country."),
                 107.0f / 79.0f);
        std::string thanks;
        for (int i = 0; i < 20; ++i)
            thanks += "Thank you. ";
        QCOMPARE(Transcriber::compressionRatio(thanks), 10.0f);
    }

    // The scripted tokens come out as timestamped segments at temperature 0.
    void timestampsBecomeSegments()
    {
        const int tsb = m_sp.timestampBegin;
        const int hello = single(" Hello"), world = single(" world"), again = single(" again");
        RiggedWhisperModel rig;
        // Initial tokens: sot, en, transcribe; the first sampled token follows position 2.
        rig.script(2, {tsb, hello, world, tsb + 50, tsb + 50, again, tsb + 125, m_sp.endOfText});
        QTemporaryDir dir;
        WhisperEngine engine(rig.write(dir), (kFixtures + "whisper-tiny.tokenizer.json").toStdString(), 2);
        QVERIFY(engine.hasTokenizer());
        TranscribeOptions o;
        o.language = "en";
        // Five seconds of audio with "en" given, so no language detection runs.
        const auto r = engine.transcribe(noise(5.0), o);
        QCOMPARE(r.language, std::string("en"));
        QCOMPARE(r.segments.size(), std::size_t(2));
        QCOMPARE(r.segments[0].text, std::string(" Hello world"));
        QCOMPARE(r.segments[0].start, 0.0f);
        QCOMPARE(r.segments[0].end, 1.0f);
        QCOMPARE(r.segments[1].text, std::string(" again"));
        QCOMPARE(r.segments[1].start, 1.0f);
        QCOMPARE(r.segments[1].end, 2.5f);
        QCOMPARE(r.text, std::string(" Hello world again"));
        // On a shorter recording the times stop at its end.
        const auto shortRun = engine.transcribe(noise(2.0), o);
        QCOMPARE(shortRun.segments.size(), std::size_t(2));
        QCOMPARE(shortRun.segments[1].text, std::string(" again"));
        // On 2 s of audio the second segment's scripted 2.5 s end is limited to 2.0.
        QCOMPARE(shortRun.segments[1].end, 2.0f);

        for (const Segment &s : r.segments) {
            QCOMPARE(s.temperature, 0.0f);
            // Scripted tokens are taken with near certainty, so the average log probability stays
            // close to 0 and the no-speech probability stays low.
            QVERIFY(s.avgLogProb > -0.1f);
            QVERIFY(s.noSpeechProb < 0.1f);
        }

        // The same script behind a prompt: start-of-prev and the prompt come first.
        RiggedWhisperModel prompted;
        const std::vector<int> prompt = m_tokenizer->encode("Tellwick dictation");
        // The script position moves by the prompt length plus one for start-of-prev.
        const int shift = int(prompt.size()) + 1;
        prompted.script(2 + shift, {tsb, hello, world, tsb + 50, tsb + 50, again, tsb + 125, m_sp.endOfText});
        QTemporaryDir dir2;
        WhisperEngine engine2(prompted.write(dir2), (kFixtures + "whisper-tiny.tokenizer.json").toStdString(), 2);
        o.promptTokens = engine2.encodeText("Tellwick dictation");
        QCOMPARE(o.promptTokens, prompt);
        const auto r2 = engine2.transcribe(noise(5.0), o);
        QCOMPARE(r2.text, std::string(" Hello world again"));
    }

    void detectsLanguage()
    {
        const int tsb = m_sp.timestampBegin;
        RiggedWhisperModel rig;
        rig.at(0, {m_sp.firstLanguage + 2}); // "de" after start-of-transcript
        rig.script(2, {tsb, single(" Hallo"), tsb + 40, m_sp.endOfText});
        QTemporaryDir dir;
        WhisperEngine engine(rig.write(dir), (kFixtures + "whisper-tiny.tokenizer.json").toStdString(), 2);
        // Empty options leave the language unset, so the engine detects it from the token scripted
        // at position 0.
        const auto r = engine.transcribe(noise(2.0), {});
        QCOMPARE(r.language, std::string("de"));
        QVERIFY(r.languageProbability > 0.9f);
        QCOMPARE(r.text, std::string(" Hallo"));
    }

    // A repetitive text is retried hotter until the attempts run out; the last one is kept.
    void repetitionFallsBack()
    {
        const int tsb = m_sp.timestampBegin;
        std::vector<int> script{tsb};
        const int thank = single(" Thank"), you = single(" you"), dot = single(".");
        for (int i = 0; i < 20; ++i)
            script.insert(script.end(), {thank, you, dot});
        script.insert(script.end(), {tsb + 150, m_sp.endOfText});
        RiggedWhisperModel rig;
        rig.script(2, script);
        QTemporaryDir dir;
        WhisperEngine engine(rig.write(dir), (kFixtures + "whisper-tiny.tokenizer.json").toStdString(), 2);
        TranscribeOptions o;
        o.language = "en";
        const auto r = engine.transcribe(noise(4.0), o);
        QCOMPARE(r.segments.size(), std::size_t(1));
        // The scripted text repeats at every temperature, so each attempt fails the ratio check
        // and the last one is kept. Two fallbacks end at 0.4, consistent with steps of 0.2 from 0,
        // which reach 1.0 by default.
        QVERIFY(r.segments[0].compressionRatio > 2.4f);
        QCOMPARE(r.segments[0].temperature, 1.0f);
        // The closing timestamp tsb+150 gives 3.0 s.
        QCOMPARE(r.segments[0].end, 3.0f);

        o.maxFallbacks = 2;
        QCOMPARE(engine.transcribe(noise(4.0), o).segments[0].temperature, 0.4f);
        // A threshold of 100 is never exceeded, so the first attempt at temperature 0 is kept.
        o.compressionRatioThreshold = 100.0f;
        QCOMPARE(engine.transcribe(noise(4.0), o).segments[0].temperature, 0.0f);
    }

    // Likely silence with unsure text: reported as one empty segment with its no-speech
    // probability, not retried.
    void noSpeechWindowIsReported()
    {
        const int tsb = m_sp.timestampBegin;
        std::vector<int> words;
        for (const char *w : {" a", " b", " c", " d", " e", " f", " g", " h", " i", " j"})
            words.push_back(single(w));
        RiggedWhisperModel rig;
        rig.at(0, {m_sp.noSpeech});
        // Positions 2 to 4 offer five tokens each instead of one; the assertions below expect this
        // to leave avgLogProb under -1.
        rig.at(2, {tsb, tsb + 1, tsb + 2, tsb + 3, tsb + 4});
        rig.at(3, {words[0], words[1], words[2], words[3], words[4]});
        rig.at(4, {words[5], words[6], words[7], words[8], words[9]});
        rig.at(5, {m_sp.endOfText});
        QTemporaryDir dir;
        WhisperEngine engine(rig.write(dir), (kFixtures + "whisper-tiny.tokenizer.json").toStdString(), 2);
        TranscribeOptions o;
        o.language = "en";
        const auto r = engine.transcribe(noise(3.0), o);
        QCOMPARE(r.segments.size(), std::size_t(1));
        QVERIFY(r.segments[0].noSpeechProb > 0.9f);
        QVERIFY(r.segments[0].avgLogProb < -1.0f);
        QCOMPARE(r.segments[0].temperature, 0.0f);
        QCOMPARE(r.segments[0].text, std::string());
        QCOMPARE(r.segments[0].start, 0.0f);
        QCOMPARE(r.segments[0].end, 3.0f);

        // Silent windows leave the prompt alone, so every window of a long recording decodes
        // the same way: one report per 30 s window, progress after each, and a stop on request
        // that keeps the finished windows.
        std::vector<double> fractions;
        o.progress = [&](double f) { fractions.push_back(f); };
        // 65 s is 6500 frames, so windows start at frames 0, 3000 and 6000, and progress is
        // reported after each.
        const auto longRun = engine.transcribe(noise(65.0), o);
        QCOMPARE(longRun.segments.size(), std::size_t(3));
        QCOMPARE(longRun.segments[1].start, 30.0f);
        QCOMPARE(longRun.segments[2].end, 65.0f);
        QCOMPARE(fractions, (std::vector<double>{3000.0 / 6500, 6000.0 / 6500, 1.0}));
        QVERIFY(!longRun.cancelled);
        std::stop_source stop;
        o.stop = stop.get_token();
        // The stop is requested in the first progress callback, so only the first window's segment
        // is returned.
        o.progress = [&](double) { stop.request_stop(); };
        const auto stopped = engine.transcribe(noise(65.0), o);
        QVERIFY(stopped.cancelled);
        QCOMPARE(stopped.segments.size(), std::size_t(1));
    }

    void refusesBadInput()
    {
        RiggedWhisperModel rig;
        QTemporaryDir dir;
        // With an empty tokenizer path the engine loads without a tokenizer, so encodeText must
        // throw.
        WhisperEngine engine(rig.write(dir), {}, 1);
        QVERIFY(!engine.hasTokenizer());
        QVERIFY_THROWS_EXCEPTION(EngineError, engine.encodeText("x"));
        TranscribeOptions o;
        o.language = "xx";
        QVERIFY_THROWS_EXCEPTION(EngineError, engine.transcribe(noise(1.0), o));
        o.language = "en";
        // A control token inside the prompt must be refused.
        o.promptTokens = {m_sp.endOfText};
        QVERIFY_THROWS_EXCEPTION(EngineError, engine.transcribe(noise(1.0), o));
        o.promptTokens.clear();
        // Empty audio yields no segments rather than an error.
        QVERIFY(engine.transcribe({}, o).segments.empty());
        std::vector<float> damaged = noise(1.0);
        // NaN and infinity in the samples must not carry through into avgLogProb.
        damaged[100] = NAN;
        damaged[200] = INFINITY;
        const auto r = engine.transcribe(damaged, o);
        QVERIFY(!r.segments.empty());
        QVERIFY(std::isfinite(r.segments[0].avgLogProb));

        // Files go through the audio reader; one that is not audio is refused.
        QVERIFY(!engine.transcribeFile((kFixtures + "jfk.wav").toStdString(), o).segments.empty());
        QVERIFY_THROWS_EXCEPTION(EngineError, engine.transcribeFile((kFixtures + "SOURCES.md").toStdString(), o));
    }

private:
    // qFatal stops the run if the text is not exactly one token, because the rigged scripts need
    // single ids.
    int single(const char *text)
    {
        const auto ids = m_tokenizer->encode(text);
        if (ids.size() != 1)
            qFatal("'%s' is not a single token", text);
        return ids[0];
    }

    std::optional<Tokenizer> m_tokenizer;
    // Filled in initTestCase from the tokenizer file.
    Tokenizer::Specials m_sp;
};

QTEST_GUILESS_MAIN(TranscriberTest)
#include "tst_Transcriber.moc"
