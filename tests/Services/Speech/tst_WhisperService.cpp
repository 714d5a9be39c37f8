/*
 * Checks the Whisper service: which tokenizer repository a variant uses, and how loading fetches
 * weights and tokenizer files from a loopback hub with staged progress. It also covers what a
 * failed or abandoned load and a cancelled transcription leave behind, how results are filtered
 * and shaped, and which decoding options and prompt tokens reach the engine. Most tests plug in a
 * scripted engine whose shared state scripts segments and records engine creations and calls; the
 * last two run the real engine on generated model files. Each test starts with an empty app
 * folder, a cleared request log and new engine state.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "FakeModelHub.h"
#include "ScriptedSpeechEngine.h"
#include "Services/Speech/HallucinationFilter.h"
#include "Services/Speech/ModelHubError.h"
#include "Services/Speech/WhisperService.h"
#include "Services/Speech/WhisperServiceError.h"
#include "RiggedWhisperModel.h"
#include "SmallFileSystem.h"
#include "SyntheticWhisperModel.h"
#include "engine/Tokenizer.h"
#include "TestAwait.h"

#include <cmath>

using namespace std::chrono_literals;

namespace {
// One scripted segment: start and end in seconds, text, and the no-speech probability the filter
// compares with 0.6.
struct Seg
{
    float start;
    float end;
    QString text;
    float noSpeech;
};
using Segs = QList<Seg>;

// Creates the parent folders first; true only if the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}
} // namespace
// Registers Segs so segmentFilter_data can use it as a column type.
Q_DECLARE_METATYPE(Segs)

class WhisperServiceTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_data;
    std::unique_ptr<FakeModelHub> m_hub;
    // Shared with the engines made by ScriptedSpeechEngine::factory(m_engine): tests script output
    // through it and read back creations and calls.
    std::shared_ptr<ScriptedSpeechEngine::State> m_engine;

    QString app() const { return m_data.filePath(QStringLiteral("Tellwick")); }
    QString tokenizers(const QString &repo) const
    {
        // Local folder in which the service keeps a tokenizer repository's files.
        return app() + QStringLiteral("/huggingface/models/") + repo;
    }
    // A model on disk, as an earlier download leaves it; the weights are scripted.
    void placeModel(const QString &id, const QString &file)
    {
        QVERIFY(writeFile(app() + QStringLiteral("/models/ggerganov/whisper.cpp/") + id + u'/' + file,
                          "weights"));
    }
    void placeTokenizer(const QString &repo)
    {
        QVERIFY(writeFile(tokenizers(repo) + QStringLiteral("/tokenizer.json"), "{}"));
    }
    // A service with the scripted engine and a loaded model.
    std::unique_ptr<WhisperService> loadedService(const QString &language = QStringLiteral("ja"))
    {
        // Weights and tokenizer.json are both on disk, so this load needs nothing from the hub.
        placeModel(QStringLiteral("openai_whisper-small"), QStringLiteral("ggml-small.bin"));
        placeTokenizer(QStringLiteral("openai/whisper-small"));
        auto service = std::make_unique<WhisperService>();
        service->setEngineFactory(ScriptedSpeechEngine::factory(m_engine));
        // The language argument, ja by default, becomes the service's current language.
        TestAwait::result(service->loadModel(QStringLiteral("openai_whisper-small"), language));
        return service;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        // the model hub cannot be reached from here: a loopback server plays it
        m_hub = std::make_unique<FakeModelHub>();
        // Unlike the download test, this endpoint ends in a slash.
        qputenv("HF_ENDPOINT", (m_hub->endpoint() + u'/').toUtf8());
    }
    void cleanupTestCase() { m_hub.reset(); }
    void init()
    {
        QDir(app()).removeRecursively();
        m_hub->clearRequests();
        // New engine state per test, so scripted segments and recorded calls never carry over.
        m_engine = std::make_shared<ScriptedSpeechEngine::State>();
    }

    void tokenizerRepository_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("repo");
        QTest::newRow("tiny") << "openai_whisper-tiny" << "openai/whisper-tiny";
        QTest::newRow("base") << "openai_whisper-base" << "openai/whisper-base";
        QTest::newRow("small") << "openai_whisper-small" << "openai/whisper-small";
        QTest::newRow("medium") << "openai_whisper-medium" << "openai/whisper-medium";
        // The turbo variant uses the large-v3 tokenizer.
        QTest::newRow("turbo") << "openai_whisper-large-v3_turbo" << "openai/whisper-large-v3";
        QTest::newRow("large-v3") << "openai_whisper-large-v3" << "openai/whisper-large-v3";
        QTest::newRow("large-v2") << "openai_whisper-large-v2" << "openai/whisper-large-v2";
        // An id not in the table falls back to large-v3, even one that starts with a listed id, as
        // in the .en row.
        QTest::newRow("unknown") << "distil-whisper" << "openai/whisper-large-v3";
        QTest::newRow("prefix only") << "openai_whisper-small.en" << "openai/whisper-large-v3";
    }
    void tokenizerRepository()
    {
        QFETCH(QString, variant);
        QFETCH(QString, repo);
        QCOMPARE(WhisperService::tokenizerRepo(variant), repo);
    }

    void loadDownloadsModelAndTokenizerWithProgress()
    {
        // Nothing is on disk, so the load must download the weights and all three tokenizer files.
        QByteArray weights(300 * 1024, 'w');
        m_hub->setFile(QStringLiteral("ggerganov/whisper.cpp/ggml-large-v3-turbo.bin"), weights);
        const QString repo = QStringLiteral("openai/whisper-large-v3");
        m_hub->setFile(repo + QStringLiteral("/tokenizer.json"), "{\"model\":{}}");
        m_hub->setFile(repo + QStringLiteral("/tokenizer_config.json"), "{\"a\":1}");
        m_hub->setFile(repo + QStringLiteral("/config.json"), "{\"b\":2}");

        WhisperService service;
        service.setEngineFactory(ScriptedSpeechEngine::factory(m_engine));
        QList<double> steps;
        TestAwait::result(service.loadModel(QStringLiteral("openai_whisper-large-v3_turbo"),
                                            QStringLiteral("en"), [&](double x) { steps << x; }));

        QVERIFY(service.isModelLoaded());
        QCOMPARE(service.currentModelVariant(), QStringLiteral("openai_whisper-large-v3_turbo"));
        QCOMPARE(service.currentLanguage(), QStringLiteral("en"));
        // 0.01, the download scaled into (0, 0.8], then 0.8, 0.9, 0.93, 1.0
        QVERIFY(steps.size() >= 6);
        QCOMPARE(steps.first(), 0.01);
        QCOMPARE(steps.mid(steps.size() - 4), (QList<double>{0.8, 0.9, 0.93, 1.0}));
        // Checks the steps between the first and the last four: each inside (0, 0.8] and none
        // lower than the one before.
        for (qsizetype i = 1; i < steps.size() - 4; ++i) {
            QVERIFY(steps[i] > 0 && steps[i] <= 0.8);
            QVERIFY(steps[i] >= steps[i - 1]);
        }
        QFile tok(tokenizers(repo) + QStringLiteral("/tokenizer_config.json"));
        QVERIFY(tok.open(QIODevice::ReadOnly));
        // The saved file matches what the hub served, byte for byte.
        QCOMPARE(tok.readAll(), QByteArray("{\"a\":1}"));
        QVERIFY(QFileInfo::exists(tokenizers(repo) + QStringLiteral("/config.json")));
        const QString modelFile = app()
                                  + QStringLiteral("/models/ggerganov/whisper.cpp/"
                                                   "openai_whisper-large-v3_turbo/ggml-large-v3-turbo.bin");
        // One engine creation, from the model file and the tokenizer folder joined with '|'.
        QCOMPARE(m_engine->created,
                 (std::vector<std::string>{(modelFile + u'|' + tokenizers(repo)).toStdString()}));

        // everything on disk now: a second load sends no request at all
        m_hub->clearRequests();
        TestAwait::result(service.loadModel(QStringLiteral("openai_whisper-large-v3_turbo"),
                                            QStringLiteral("ja")));
        QVERIFY(m_hub->requests().isEmpty());
        // Reloading with another language changes the current language.
        QCOMPARE(service.currentLanguage(), QStringLiteral("ja"));
    }

    void tokenizerPrefetch_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("fetched");
        // With tokenizer.json present nothing is fetched, not even the absent config files.
        QTest::newRow("tokenizer.json present") << QStringList{"tokenizer.json"} << QStringList{};
        // Without tokenizer.json the missing files are fetched, but a present config.json is not.
        QTest::newRow("only config.json present")
            << QStringList{"config.json"} << QStringList{"tokenizer.json", "tokenizer_config.json"};
        QTest::newRow("nothing present")
            << QStringList{} << QStringList{"tokenizer.json", "tokenizer_config.json", "config.json"};
    }
    void tokenizerPrefetch()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, fetched);
        const QString repo = QStringLiteral("openai/whisper-small");
        for (const char *name : {"tokenizer.json", "tokenizer_config.json", "config.json"})
            m_hub->setFile(repo + u'/' + QLatin1String(name), "{}");
        for (const QString &name : present)
            QVERIFY(writeFile(tokenizers(repo) + u'/' + name, "local"));

        WhisperService service;
        TestAwait::result(service.prefetchTokenizer(QStringLiteral("openai_whisper-small")));
        QStringList expected;
        for (const QString &name : fetched)
            expected << repo + u'/' + name;
        // Compared in order, so the fetch order is tokenizer.json, tokenizer_config.json,
        // config.json.
        QCOMPARE(m_hub->requests(), expected);
        for (const QString &name : present) { // never refreshed
            QFile f(tokenizers(repo) + u'/' + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("local"));
        }
    }

    void missingTokenizerFileIsLoggedAndTheLoadGoesOn()
    {
        placeModel(QStringLiteral("openai_whisper-medium"), QStringLiteral("ggml-medium.bin"));
        const QString repo = QStringLiteral("openai/whisper-medium");
        m_hub->setFile(repo + QStringLiteral("/tokenizer.json"), "{}");
        m_hub->setFile(repo + QStringLiteral("/config.json"), "{}");
        // tokenizer_config.json is not on the hub: 404
        QTest::ignoreMessage(QtCriticalMsg,
                             "Tokenizer ファイルダウンロード失敗: tokenizer_config.json (HTTP 404)");
        WhisperService service;
        service.setEngineFactory(ScriptedSpeechEngine::factory(m_engine));
        // The load succeeds despite the 404.
        TestAwait::result(service.loadModel(QStringLiteral("openai_whisper-medium"), QStringLiteral("ja")));
        QVERIFY(service.isModelLoaded());
        QVERIFY(QFileInfo::exists(tokenizers(repo) + QStringLiteral("/tokenizer.json")));
        // The missing file is not created, while the other two are saved.
        QVERIFY(!QFileInfo::exists(tokenizers(repo) + QStringLiteral("/tokenizer_config.json")));
        QVERIFY(QFileInfo::exists(tokenizers(repo) + QStringLiteral("/config.json")));
    }

    void transcriptionDuringALoadUsesThePreviousModel()
    {
        // Small is loaded first; its scripted segment is what the old model answers.
        auto service = loadedService();
        m_engine->segments.push_back(ScriptedSpeechEngine::segment(0, 1, "まだ使える"));
        placeTokenizer(QStringLiteral("openai/whisper-base"));
        // The base weights stall, so the load stays in its download stage.
        m_hub->setFile(QStringLiteral("ggerganov/whisper.cpp/ggml-base.bin"), QByteArray(256 * 1024, 'b'),
                       FakeModelHub::Mode::stall);
        // Long enough that the stall does not turn into a timeout while the test transcribes.
        service->setTransferTimeout(10s);
        // The callback only notes the download's progress: the transcription runs from here,
        // not inside a callback the download is still calling.
        bool downloading = false;
        auto load = service->loadModel(QStringLiteral("openai_whisper-base"), QStringLiteral("en"),
                                       [&downloading](double x) { downloading |= x > 0.01 && x < 0.8; });
        // Waits up to 10 s for a progress value strictly inside the download range (0.01, 0.8).
        QTRY_VERIFY_WITH_TIMEOUT(downloading, 10000);
        // the download stalls half-way: the old model still answers
        QCOMPARE(TestAwait::result(service->transcribe({0.1f})).text, QStringLiteral("まだ使える"));
        // The load is still pending after the old model transcribed.
        QVERIFY(!load.isReady());
        m_hub->release();
        // After release the load must fail with a hub error.
        QVERIFY_THROWS_EXCEPTION(ModelHubError, TestAwait::result(std::move(load)));
        // The transcription above ran on the small model's file.
        QVERIFY(m_engine->calls.front().modelPath.ends_with("ggml-small.bin"));
        // a failed load leaves no model, and the last good load's names
        QVERIFY(!service->isModelLoaded());
        QCOMPARE(service->currentModelVariant(), QStringLiteral("openai_whisper-small"));
        QCOMPARE(service->currentLanguage(), QStringLiteral("ja"));
        try {
            TestAwait::result(service->transcribe({0.1f}));
            QFAIL("transcribed without a model");
        } catch (const WhisperServiceError &e) {
            QCOMPARE(e.localizedDescription(),
                     QStringLiteral("モデルが読み込まれていません。先にモデルを読み込んでください。"));
        }
    }

    // Quitting during a recognition: it is stopped, not run out.
    void cancelStopsTheRunningTranscription()
    {
        auto service = loadedService();
        // 100 windows of 20 ms each: about 2 s if run to the end.
        m_engine->windows = 100;
        m_engine->windowMs = 20;
        auto running = service->transcribe({0.1f});
        // Cancels only once the engine has finished a window.
        QTRY_VERIFY(m_engine->windowsDone > 0);
        service->cancelRunning();
        QVERIFY_THROWS_EXCEPTION(WhisperServiceError, TestAwait::result(std::move(running)));
        // Stopped before all 100 windows.
        QVERIFY(m_engine->windowsDone < 100);
        // later transcriptions run normally
        m_engine->windows = 2;
        TestAwait::result(service->transcribe({0.1f}));

        // destroying the service stops one under way instead of waiting for its end
        m_engine->windows = 100;
        // Counts from zero again, so the check below covers only this run.
        m_engine->windowsDone = 0;
        auto abandoned = service->transcribe({0.1f});
        QTRY_VERIFY(m_engine->windowsDone > 0);
        // Destroys the service while this transcription runs, without awaiting it.
        service.reset();
        QVERIFY(m_engine->windowsDone < 100);
    }

    // Quitting during a model load: the service is destroyed at once, not after the load; and
    // a cancel of recognitions leaves a load alone.
    void destroyingTheServiceStopsALoad()
    {
        placeModel(QStringLiteral("openai_whisper-small"), QStringLiteral("ggml-small.bin"));
        placeTokenizer(QStringLiteral("openai/whisper-small"));
        // A 2 s engine creation keeps the load running while cancelRunning is called.
        m_engine->createMs = 2000;
        auto service = std::make_unique<WhisperService>();
        service->setEngineFactory(ScriptedSpeechEngine::factory(m_engine));
        auto first = service->loadModel(QStringLiteral("openai_whisper-small"), QStringLiteral("ja"));
        QTRY_VERIFY(m_engine->creating);
        service->cancelRunning();
        // The load still completes; the cancel had no effect on it.
        TestAwait::result(std::move(first));
        QVERIFY(service->isModelLoaded());

        // A 10 s creation; the service must be gone in under 1 s, a tenth of that.
        m_engine->createMs = 10000;
        auto abandoned = service->loadModel(QStringLiteral("openai_whisper-small"), QStringLiteral("ja"));
        QTRY_VERIFY(m_engine->creating);
        QElapsedTimer clock;
        clock.start();
        service.reset();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        // The engine creation was stopped, not left running.
        QVERIFY(!m_engine->creating);
        QTest::qWait(100); // the abandoned load, should it resume, touches nothing of the service
    }

    void segmentFilter_data()
    {
        QTest::addColumn<Segs>("segments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<double>("duration");
        // One segment from 0 to 2 s with no-speech 0.1 unless given, so a kept single segment
        // gives duration 2.0.
        auto one = [](const QString &t, float noSpeech = 0.1f) { return Segs{{0, 2, t, noSpeech}}; };

        // The no-speech limit is inclusive: 0.6 is kept and 0.61 dropped, so the duration is the
        // kept segment's end, 1.0.
        QTest::newRow("no-speech 0.6 stays, 0.61 goes")
            << Segs{{0, 1, "はい", 0.6f}, {1, 2, "いいえ", 0.61f}} << "はい" << QStringList{"はい"} << 1.0;
        QTest::newRow("annotation removed") << one("（笑）なるほど") << "なるほど" << QStringList{"なるほど"} << 2.0;
        // Opening and closing brackets may differ in width, and each bracketed part is removed.
        QTest::newRow("mixed widths") << one("(拍手）【BGM】はい［音楽]") << "はい" << QStringList{"はい"} << 2.0;
        QTest::newRow("only an annotation") << one("[音楽]") << "" << QStringList{} << 0.0;
        QTest::newRow("unclosed bracket stays")
            << one("（笑いながら話す") << "（笑いながら話す" << QStringList{"（笑いながら話す"} << 2.0;
        // Brackets are removed within one segment only; a pair split over two segments stays.
        QTest::newRow("bracket across segments stays")
            << Segs{{0, 1, "（これは", 0.1f}, {1, 2, "続き）", 0.1f}} << "（これは続き）"
            << QStringList{"（これは", "続き）"} << 2.0;
        QTest::newRow("invented phrase with stop") << one("ご視聴ありがとうございました。") << ""
                                                   << QStringList{} << 0.0;
        QTest::newRow("invented English") << one(" Thank you for watching!") << "" << QStringList{} << 0.0;
        QTest::newRow("case ignored") << one("SUBTITLES") << "" << QStringList{} << 0.0;
        // A listed phrase is dropped only when it is the whole text.
        QTest::newRow("phrase inside a longer text")
            << one("ありがとうございました、みなさん") << "ありがとうございました、みなさん"
            << QStringList{"ありがとうございました、みなさん"} << 2.0;
        QTest::newRow("two letters") << one("はい") << "はい" << QStringList{"はい"} << 2.0;
        // The rows from "two letters" to "combining letter" fix which short texts are dropped:
        // digits and notes go, while a single letter, dots or ideographic stops stay.
        QTest::newRow("two digits") << one("12") << "" << QStringList{} << 0.0;
        QTest::newRow("a note") << one("♪") << "" << QStringList{} << 0.0;
        QTest::newRow("one letter") << one("A") << "A" << QStringList{"A"} << 2.0;
        QTest::newRow("dots") << one("...") << "..." << QStringList{"..."} << 2.0;
        QTest::newRow("ideographic stops") << one("。。。") << "。。。" << QStringList{"。。。"} << 2.0;
        QTest::newRow("note in ellipses") << one("…♪…") << "" << QStringList{} << 0.0;
        QTest::newRow("combining letter") << one("か\u3099") << "か\u3099" << QStringList{"か\u3099"} << 2.0;
        // Each text is trimmed and the texts are joined with nothing between; the duration of 3.25
        // is the last end, longer than the one-second input.
        QTest::newRow("trimmed and joined without separator")
            << Segs{{0, 1.5f, " Hello", 0.1f}, {1.5f, 3.25f, " world\n", 0.2f}} << "Helloworld"
            << QStringList{"Hello", "world"} << 3.25;
        // The dropped second segment's end of 30 does not count, so the duration is 4.0.
        QTest::newRow("duration is the latest kept end, not the audio")
            << Segs{{0, 4, "前半", 0.1f}, {4, 30, "字幕", 0.1f}} << "前半" << QStringList{"前半"} << 4.0;
        // Both segments are dropped, the second by its no-speech of 0.9, so the duration falls to
        // 0.
        QTest::newRow("nothing kept of a long recording")
            << Segs{{0, 30, "終わり", 0.1f}, {30, 60, "x", 0.9f}} << "" << QStringList{} << 0.0;
    }
    void segmentFilter()
    {
        QFETCH(Segs, segments);
        QFETCH(QString, text);
        QFETCH(QStringList, kept);
        QFETCH(double, duration);
        for (const auto &s : segments)
            m_engine->segments.push_back(ScriptedSpeechEngine::segment(s.start, s.end, s.text, s.noSpeech));
        auto service = loadedService();
        // 16000 zero samples, one second at 16 kHz; the segments come from the script, not the
        // audio.
        const TranscriptionResult result = TestAwait::result(service->transcribe(std::vector<float>(16000)));
        QCOMPARE(result.text, text);
        QStringList texts;
        for (const auto &s : result.segments)
            texts << s.text;
        QCOMPARE(texts, kept);
        QCOMPARE(result.duration, duration);
        // the test the filter applies, on its own
        if (segments.size() == 1 && segments.first().noSpeech <= 0.6f) {
            const QString cleaned = HallucinationFilter::removingBrackets(segments.first().text);
            QCOMPARE(HallucinationFilter::isHallucination(cleaned), kept.isEmpty());
        }
        // an audio file goes through the same filter
        const TranscriptionResult fromFile =
            TestAwait::result(service->transcribeFile(QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))));
        QCOMPARE(fromFile.text, text);
        QCOMPARE(fromFile.duration, duration);
        // The file path reaches the engine unchanged.
        QCOMPARE(m_engine->calls.back().path, std::string("/tmp/a.wav"));
    }

    void languageAndPrompt()
    {
        m_engine->segments.push_back(ScriptedSpeechEngine::segment(0, 1, "ok"));
        // Loaded with en, which a transcription without a language argument uses.
        auto service = loadedService(QStringLiteral("en"));
        const std::vector<float> samples(8000, 0.0f);

        auto r = TestAwait::result(service->transcribe(samples));
        QCOMPARE(r.language, QStringLiteral("en"));
        const auto &plain = m_engine->calls.back();
        QCOMPARE(plain.options.language, std::string("en"));
        QVERIFY(plain.options.promptTokens.empty());
        QCOMPARE(plain.sampleCount, size_t(8000));
        // Decoding options the service passes on each call, checked value by value.
        QCOMPARE(plain.options.temperature, 0.0f);
        QCOMPARE(plain.options.temperatureIncrement, 0.2f);
        QCOMPARE(plain.options.maxFallbacks, 5);
        QCOMPARE(plain.options.sampleLength, 224);
        QCOMPARE(plain.options.topK, 5);
        QVERIFY(plain.options.timestamps);
        QCOMPARE(plain.options.noSpeechThreshold, 0.6f);
        QCOMPARE(plain.options.logProbThreshold, -1.0f);
        QCOMPARE(plain.options.firstTokenLogProbThreshold, -1.5f);
        QCOMPARE(plain.options.compressionRatioThreshold, 2.4f);

        // A per-call language overrides the loaded one.
        r = TestAwait::result(service->transcribe(samples, QStringLiteral("ja"), QStringLiteral("東京、大阪")));
        QCOMPARE(r.language, QStringLiteral("ja"));
        const std::string prompt = QStringLiteral("東京、大阪").toStdString();
        // One int per char of the UTF-8 string, so the five characters of the prompt give 15
        // entries.
        QCOMPARE(m_engine->calls.back().options.promptTokens, std::vector<int>(prompt.begin(), prompt.end()));

        TestAwait::result(service->transcribe(samples, QStringLiteral("ja"), QString()));
        QVERIFY(m_engine->calls.back().options.promptTokens.empty()); // empty prompt = none

        // Without a tokenizer the prompt cannot be encoded: an error is logged and the call runs
        // with no prompt tokens.
        m_engine->hasTokenizer = false;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^tokenizer が nil"));
        TestAwait::result(service->transcribe(samples, std::nullopt, QStringLiteral("東京")));
        QVERIFY(m_engine->calls.back().options.promptTokens.empty());
    }

    void aTokenizerThatCannotBeSavedLeavesRecognitionWorking()
    {
        using namespace tellwick::engine;
        const QString fixture = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/whisper-tiny.tokenizer.json");
        if (!QFileInfo::exists(fixture))
            QSKIP("whisper-tiny.tokenizer.json is not under TELLWICK_FIXTURES_DIR");
        // A 64 KiB file system over the huggingface folder, filled below so no tokenizer file fits
        // there.
        SmallFileSystem disk(app() + QStringLiteral("/huggingface"), 64 * 1024);
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        disk.fill(); // the tokenizer's folder is on a full disk
        QFile tokenizerFile(fixture);
        QVERIFY(tokenizerFile.open(QIODevice::ReadOnly));
        // The hub serves the real tokenizer, which the service then cannot save.
        m_hub->setFile(QStringLiteral("openai/whisper-tiny/tokenizer.json"), tokenizerFile.readAll());

        // real weights cannot exist here: a rigged model that always says one sentence, with
        // the token bytes a real model file carries
        const Tokenizer tokenizer = Tokenizer::fromFile(fixture.toStdString());
        const auto sp = Tokenizer::Specials::forVocabularySize(tokenizer.vocabularySize());
        const QString sentence = QStringLiteral("今日はいい天気です");
        RiggedWhisperModel rig;
        rig.say(tokenizer, sentence.toStdString());
        // A vocabulary entry for each id below end-of-text, each id decoded on its own.
        for (int id = 0; id < sp.endOfText; ++id)
            rig.vocabulary().push_back(tokenizer.decode(std::vector<int>{id}));
        const QString folder = app() + QStringLiteral("/models/ggerganov/whisper.cpp/openai_whisper-tiny");
        QVERIFY(QDir().mkpath(folder));
        rig.writeTo((folder + QStringLiteral("/ggml-tiny.bin")).toStdString());

        WhisperService service; // the real engine
        TestAwait::result(service.loadModel(QStringLiteral("openai_whisper-tiny"), QStringLiteral("ja")));
        QVERIFY(service.isModelLoaded());
        // Loaded without a tokenizer, and no tokenizer file is left on the full disk.
        QVERIFY(!service.hasTokenizer());
        QVERIFY(!QFileInfo::exists(tokenizers(QStringLiteral("openai/whisper-tiny")) + QStringLiteral("/tokenizer.json")));

        const ::TranscriptionResult result = TestAwait::result(
            service.transcribe(std::vector<float>(16000, 0.0f), std::nullopt, QStringLiteral("用語")));
        QCOMPARE(result.text, sentence);
    }

    void syntheticModelEndToEnd()
    {
        const QString tokenizer = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/whisper-tiny.tokenizer.json");
        if (!QFileInfo::exists(tokenizer))
            QSKIP("whisper-tiny.tokenizer.json is not under TELLWICK_FIXTURES_DIR");
        // real weights cannot exist here: a random-weight model of the tiny vocabulary
        const QString folder = app() + QStringLiteral("/models/ggerganov/whisper.cpp/openai_whisper-tiny");
        QVERIFY(QDir().mkpath(folder));
        SyntheticWhisperModel::Shape shape;
        SyntheticWhisperModel model(shape, 3);
        // random weights decode until the sample length, six times over; steer the decoder's
        // output towards end-of-text so the run stays short
        const int endOfText = 50257;
        auto &embedding = model.tensor("decoder.token_embedding.weight");
        auto &bias = model.tensor("decoder.ln.bias");
        // With the final layer norm's weight at zero, its output is its bias whatever the input.
        std::fill(model.tensor("decoder.ln.weight").begin(), model.tensor("decoder.ln.weight").end(), 0.0f);
        // Scales the end-of-text embedding row by 8 and copies it into that bias, so the decoder's
        // final state lies along that row.
        for (int j = 0; j < shape.state; ++j) {
            float &e = embedding[size_t(endOfText) * size_t(shape.state) + size_t(j)];
            e *= 8.0f;
            bias[size_t(j)] = e;
        }
        // Saved as F16 weights at the tiny model's path.
        model.write((folder + QStringLiteral("/ggml-tiny.bin")).toStdString(),
                    tellwick::engine::TensorType::F16);
        const QString repoFolder = tokenizers(QStringLiteral("openai/whisper-tiny"));
        QVERIFY(QDir().mkpath(repoFolder));
        // The tokenizer is placed locally, so the load needs no hub.
        QVERIFY(QFile::copy(tokenizer, repoFolder + QStringLiteral("/tokenizer.json")));

        WhisperService service; // the real engine
        QList<double> steps;
        TestAwait::result(service.loadModel(QStringLiteral("openai_whisper-tiny"), QStringLiteral("ja"),
                                            [&](double x) { steps << x; }));
        QVERIFY(m_hub->requests().isEmpty());
        // With nothing to download, the steps jump from 0.01 straight to 0.8.
        QCOMPARE(steps, (QList<double>{0.01, 0.8, 0.9, 0.93, 1.0}));

        // A 2 s, 440 Hz tone with amplitude 0.3 at 16 kHz: 32000 samples.
        std::vector<float> tone(16000 * 2);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / 16000));
        const TranscriptionResult result =
            TestAwait::result(service.transcribe(tone, std::nullopt, QStringLiteral("テスト")));
        QCOMPARE(result.language, QStringLiteral("ja"));
        QCOMPARE(result.text, result.text.trimmed());
        double latest = 0;
        // Each kept segment has a valid time span, and none is text the filter drops.
        for (const auto &s : result.segments) {
            QVERIFY(s.start >= 0 && s.end >= s.start);
            QVERIFY(!HallucinationFilter::isHallucination(s.text));
            latest = std::max(latest, s.end);
        }
        // The duration is the latest kept end, or 0 if no segment is kept.
        QCOMPARE(result.duration, latest);
    }
};

QTEST_GUILESS_MAIN(WhisperServiceTest)
#include "tst_WhisperService.moc"
