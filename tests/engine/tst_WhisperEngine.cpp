#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "SyntheticWhisperModel.h"
#include "engine/WhisperEngine.h"

#include <cstdlib>

using namespace tellwick::engine;

class WhisperEngineTest : public QObject {
    Q_OBJECT
private slots:
    // Where the engine finds tokenizer.json, and which files it refuses (then it has none).
    void findsTokenizer_data()
    {
        QTest::addColumn<QStringList>("files"); // fixture name -> relative destination
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("found");
        const QString tiny = "whisper-tiny.tokenizer.json", v3 = "whisper-large-v3.tokenizer.json";
        QTest::newRow("nothing given") << QStringList{tiny + ">tokenizer.json"} << "" << false;
        QTest::newRow("file") << QStringList{tiny + ">t.json"} << "t.json" << true;
        QTest::newRow("folder") << QStringList{tiny + ">tok/tokenizer.json"} << "tok" << true;
        QTest::newRow("hub cache, fitting one taken")
            << QStringList{v3 + ">huggingface/models/openai/whisper-large-v3/tokenizer.json",
                           tiny + ">huggingface/models/openai/whisper-tiny/tokenizer.json"}
            << "." << true;
        QTest::newRow("other vocabulary only")
            << QStringList{v3 + ">huggingface/models/openai/whisper-large-v3/tokenizer.json"} << "." << false;
        QTest::newRow("damaged") << QStringList{"SOURCES.md>tok/tokenizer.json"} << "tok" << false;
        QTest::newRow("missing folder") << QStringList{} << "absent" << false;
    }
    void findsTokenizer()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, given);
        QFETCH(bool, found);
        QTemporaryDir dir;
        const QString fixtures = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/");
        if (!QFile::exists(fixtures + "whisper-tiny.tokenizer.json"))
            QSKIP("the whisper fixtures folder is missing");
        for (const QString &f : files) {
            const QString dest = dir.filePath(f.section('>', 1));
            QVERIFY(QDir().mkpath(QFileInfo(dest).path()));
            QVERIFY(QFile::copy(fixtures + f.section('>', 0, 0), dest));
        }
        SyntheticWhisperModel model({}, 3); // multilingual vocabulary, as whisper-tiny's
        const std::string path = dir.filePath("model.bin").toStdString();
        model.write(path, tellwick::engine::TensorType::F16);
        WhisperEngine engine(path, given.isEmpty() ? std::string() : dir.filePath(given).toStdString(), 1);
        QCOMPARE(engine.hasTokenizer(), found);
        if (found)
            QCOMPARE(engine.encodeText(" Hello"), (std::vector<int>{2425}));
    }

    // Accuracy on real speech needs real weights, which cannot be downloaded here: this test runs
    // only when TELLWICK_TEST_MODEL names a ggml model file. Its tokenizer comes from
    // TELLWICK_TEST_TOKENIZER (a tokenizer.json or its folder), else from the fixture that fits.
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
