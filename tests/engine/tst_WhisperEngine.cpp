#include <QTest>

#include "engine/WhisperEngine.h"

#include <cstdlib>

using namespace tellwick::engine;

// Accuracy on real speech needs real weights, which cannot be downloaded here: this test runs
// only when TELLWICK_TEST_MODEL names a ggml model file. Its tokenizer comes from
// TELLWICK_TEST_TOKENIZER (a tokenizer.json or its folder), else from the fixture that fits.
class WhisperEngineTest : public QObject {
    Q_OBJECT
private slots:
    void transcribesRealSpeech()
    {
        const char *model = std::getenv("TELLWICK_TEST_MODEL");
        if (!model || !*model)
            QSKIP("TELLWICK_TEST_MODEL does not name a real Whisper model file; no real weights here");
        const QString fixtures = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/");
        std::string tokenizer;
        if (const char *t = std::getenv("TELLWICK_TEST_TOKENIZER"))
            tokenizer = t;
        WhisperEngine probe(model, {}, 0);
        if (tokenizer.empty())
            tokenizer = (fixtures + (probe.info().vocabularySize == 51866 ? "whisper-large-v3.tokenizer.json"
                                                                            : "whisper-tiny.tokenizer.json"))
                            .toStdString();
        WhisperEngine engine(model, tokenizer, 0);

        TranscribeOptions o;
        const auto r = engine.transcribeFile((fixtures + "jfk.wav").toStdString(), o);
        const QString text = QString::fromStdString(r.text).toLower();
        QVERIFY2(text.contains("ask not what your country can do for you"), qPrintable(text));
        QCOMPARE(r.language, std::string("en"));
        QVERIFY(!r.segments.empty());
        QCOMPARE(r.segments.front().start, 0.0f);
        QVERIFY(r.segments.back().end > 10.0f && r.segments.back().end <= 11.1f);
        for (const Segment &s : r.segments)
            QVERIFY(s.noSpeechProb < 0.5f);

        // A prompt conditions the window without changing what was said.
        if (engine.hasTokenizer()) {
            o.language = "en";
            o.promptTokens = engine.encodeText("President Kennedy's inaugural address.");
            const auto prompted = engine.transcribeFile((fixtures + "jfk.wav").toStdString(), o);
            const QString again = QString::fromStdString(prompted.text).toLower();
            QVERIFY2(again.contains("ask not what your country can do for you"), qPrintable(again));
        }
    }
};

QTEST_GUILESS_MAIN(WhisperEngineTest)
#include "tst_WhisperEngine.moc"
