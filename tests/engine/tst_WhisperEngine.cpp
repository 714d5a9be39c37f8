#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "SyntheticWhisperModel.h"
#include "engine/EngineError.h"
#include "engine/WhisperEngine.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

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

    // A stop ends a load or a transcription within a fraction of a second, where the load
    // (largest model) and the 30 s window under way take many seconds. Zero-weight models of
    // real widths stand in for real weights, which cannot exist here; they cost the same
    // arithmetic and decode every window to its end.
    void stopEndsTheWorkWithinASecond_data()
    {
        QTest::addColumn<bool>("load");
        QTest::addColumn<int>("afterMs"); // from the start of the work to the stop
        QTest::newRow("loading the largest model") << true << 50;
        QTest::newRow("transcribing, early in the window (encoder)") << false << 200;
        QTest::newRow("transcribing, later in the window (decoder)") << false << 4000;
    }
    void stopEndsTheWorkWithinASecond()
    {
        QFETCH(bool, load);
        QFETCH(int, afterMs);
        QTemporaryDir dir;
        const std::string path = dir.filePath("model.bin").toStdString();
        SyntheticWhisperModel::Shape shape = SyntheticWhisperModel::realShape("large-v3");
        if (!load) { // a window takes a second or two of encoding, then tens of seconds of decoding
            shape.audioLayers = 2;
            shape.textLayers = 8;
        }
        SyntheticWhisperModel::writeZeroWeights(shape, path);
        // reading a tokenizer is part of a load, when its fixture is there
        const QString fixture = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/whisper-large-v3.tokenizer.json");
        const std::string tokenizer = QFile::exists(fixture) ? fixture.toStdString() : std::string();

        std::unique_ptr<WhisperEngine> engine;
        if (!load)
            engine = std::make_unique<WhisperEngine>(path, std::string(), 0);
        std::stop_source stop;
        std::optional<EngineError::Kind> failure;
        TranscriptionResult result;
        std::atomic_bool done = false;
        std::thread work([&] {
            try {
                if (load) {
                    WhisperEngine loaded(path, tokenizer, 0, stop.get_token());
                } else {
                    TranscribeOptions o;
                    o.language = "en";
                    o.stop = stop.get_token();
                    result = engine->transcribe(std::vector<float>(16000 * 5, 0.01f), o);
                }
            } catch (const EngineError &e) {
                failure = e.kind;
            }
            done = true;
        });
        QTest::qSleep(afterMs);
        const bool endedEarly = done;
        QElapsedTimer clock;
        clock.start();
        stop.request_stop();
        work.join();
        const qint64 ms = clock.elapsed();
        QVERIFY2(!endedEarly, "the work ended before the stop: the model is too small to show anything");
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("%1 ms from the stop to the end").arg(ms)));
        if (load) {
            QCOMPARE(failure, std::optional(EngineError::Kind::Stopped));
        } else {
            QVERIFY(!failure);
            QVERIFY(result.cancelled);
            QVERIFY(result.segments.empty()); // the window under way says nothing
        }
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
