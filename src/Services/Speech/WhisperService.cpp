/*
 * Loads speech engines and runs transcriptions on a one-thread pool, with coroutines resuming on
 * the caller's side between steps. loadModel() downloads the model, prefetches tokenizer files,
 * builds the engine in the pool, then installs it in m_engine only if no newer load began and no
 * stop was asked. transcribe() and transcribeFile() wrap their input in a shared Request; run()
 * snapshots the current engine, fixes the decoding options and runs inference in the pool.
 * keptSegments() then drops silent and hallucinated segments before the text is returned.
 */
#include "WhisperService.h"

#include "HallucinationFilter.h"
#include "Models/Background.h"
#include "Models/Constants.h"
#include "Models/Log.h"
#include "Models/TextTools.h"
#include "WhisperServiceError.h"
#include "engine/EngineError.h"

#include <QDir>
#include <QFileInfo>

namespace engine = tellwick::engine;

// One transcription's input, shared with the pool job so the job keeps its own reference while it
// runs; file selects path over samples.
struct WhisperService::Request
{
    bool file = false;
    std::vector<float> samples;
    QString path;
    std::optional<QString> language;
    std::optional<QString> prompt;
};

// The default factory builds the real engine; setEngineFactory() can replace it before a load.
WhisperService::WhisperService(QObject *parent) : QObject(parent), m_factory(&SpeechEngine::create)
{
    m_pool.setMaxThreadCount(1); // the engine runs one job at a time anyway
}

WhisperService::~WhisperService()
{
    // Both stops are requested before waiting, so the pool's jobs can end early; waitForDone()
    // then ensures none still uses members being destroyed.
    m_transcriptionStop.request_stop();
    m_loadStop.request_stop();
    m_pool.waitForDone();
}

void WhisperService::cancelRunning()
{
    // Stopping the old source reaches every transcription whose options already hold its token;
    // the fresh source gives later run() calls an unstopped token.
    m_transcriptionStop.request_stop();
    m_transcriptionStop = std::stop_source();
}

QString WhisperService::tokenizerRepo(const QString &variant)
{
    static const QHash<QString, QString> repos = {
        {QStringLiteral("openai_whisper-tiny"), QStringLiteral("openai/whisper-tiny")},
        {QStringLiteral("openai_whisper-base"), QStringLiteral("openai/whisper-base")},
        {QStringLiteral("openai_whisper-small"), QStringLiteral("openai/whisper-small")},
        {QStringLiteral("openai_whisper-medium"), QStringLiteral("openai/whisper-medium")},
        {QStringLiteral("openai_whisper-large-v3_turbo"), QStringLiteral("openai/whisper-large-v3")},
        {QStringLiteral("openai_whisper-large-v3"), QStringLiteral("openai/whisper-large-v3")},
        {QStringLiteral("openai_whisper-large-v2"), QStringLiteral("openai/whisper-large-v2")},
    };
    return repos.value(variant, QStringLiteral("openai/whisper-large-v3"));
}

QString WhisperService::tokenizerFolder(const QString &variant)
{
    return Constants::appSupportDirectory() + QStringLiteral("/huggingface/models/")
           + tokenizerRepo(variant);
}

QCoro::Task<void> WhisperService::loadModel(QString variant, QString language,
                                            std::function<void(double)> progress)
{
    // Each call takes a new generation; after every co_await it is compared with m_loadGeneration
    // to learn whether a later loadModel() has started and now owns the outcome.
    const quint64 generation = ++m_loadGeneration;
    // Outlives the service: once a stop is requested, the service may be gone.
    const std::stop_token stop = m_loadStop.get_token();
    auto report = [&progress](double x) {
        if (progress)
            progress(x);
    };
    std::shared_ptr<SpeechEngine> loaded;
    try {
        report(0.01);
        // Scaling by 0.8 maps the download onto the first 80% of the bar, e.g. a half-done
        // download reports 0.4.
        auto onDownload = [progress](double x) {
            if (progress)
                progress(x * 0.8);
        };
        auto download = m_hub.downloadModel(variant, onDownload);
        const QString folder = co_await download;
        report(0.8);

        // Tokenizer failures are only logged inside prefetchTokenizer(), so they never abort the
        // load; the engine then loads without a tokenizer and prompts are skipped.
        auto prefetch = prefetchTokenizer(variant);
        co_await prefetch;
        report(0.9);
        report(0.93);

        // the hub knows the variant, or the download above would have thrown
        const std::string modelPath = (folder + u'/' + *ModelHub::modelFileName(variant)).toStdString();
        const std::string tokenizers = tokenizerFolder(variant).toStdString();
        // Captures copies of the factory, paths and stop token, so the pool job reads nothing from
        // the coroutine frame; the token lets creation end with a Stopped error when the
        // destructor asks.
        auto create = [factory = m_factory, modelPath, tokenizers, stop] {
            return std::shared_ptr<SpeechEngine>(factory(modelPath, tokenizers, stop));
        };
        auto creating = Background::run(&m_pool, std::move(create));
        try {
            loaded = co_await creating;
        } catch (const engine::EngineError &error) {
            // After a stop the service may already be destroyed, so the handler touches no member
            // and only rethrows.
            if (stop.stop_requested())
                throw;
            // A cut-off or damaged file would count as downloaded forever: remove it, so that
            // the model is offered and downloaded again.
            if (error.kind == engine::EngineError::Kind::InvalidData && generation == m_loadGeneration) {
                qCCritical(lcWhisper, "モデルファイルが壊れています。削除して再ダウンロードできるようにします: %s",
                           error.what());
                QDir(folder).removeRecursively();
            }
            throw;
        }
    } catch (...) {
        // Covers a failure of any step, including a ModelHubError from the download; every error
        // is rethrown unchanged after this bookkeeping.
        if (stop.stop_requested())
            throw;
        // the model asked for is not there: none is loaded, unless a later load has taken over
        if (generation == m_loadGeneration)
            m_engine.reset();
        throw;
    }
    // a later load has taken over and decides what is loaded, or the service is going away
    if (stop.stop_requested() || generation != m_loadGeneration)
        co_return;

    // Transcriptions under way keep the engine they started with.
    m_engine = loaded;
    // Variant and language are recorded only on success, so the language of the last successful
    // load stays the default for later transcriptions.
    m_currentModelVariant = variant;
    m_currentLanguage = language;
    if (loaded->hasTokenizer())
        qCInfo(lcWhisper, "モデル読み込み完了: tokenizer 利用可能");
    else
        qCCritical(lcWhisper, "モデル読み込み完了: tokenizer が nil — promptTokens は使用不可");
    report(1.0);
}

QCoro::Task<void> WhisperService::prefetchTokenizer(QString variant)
{
    const QString repo = tokenizerRepo(variant);
    const QString folder = tokenizerFolder(variant);
    // Only tokenizer.json is checked: when it is present, the other two files are not fetched even
    // if they are absent.
    if (QFileInfo::exists(folder + QStringLiteral("/tokenizer.json"))) {
        qCInfo(lcWhisper, "Tokenizer キャッシュ済み: %s", qUtf8Printable(folder));
        co_return;
    }
    qCInfo(lcWhisper, "Tokenizer を事前ダウンロード: %s", qUtf8Printable(repo));
    QDir().mkpath(folder);
    const QStringList names = {QStringLiteral("tokenizer.json"), QStringLiteral("tokenizer_config.json"),
                               QStringLiteral("config.json")};
    for (const QString &name : names) {
        const QString target = folder + u'/' + name;
        // Files already on disk are skipped, so after a partial earlier prefetch only the missing
        // ones are fetched.
        if (QFileInfo::exists(target))
            continue;
        const QUrl url = ModelHub::fileUrl(repo, name);
        if (!url.isValid())
            continue;
        auto fetching = m_hub.fetch(url, target);
        // The fetches run one after another; each outcome is only logged, so none stops the loop
        // or reaches the caller.
        const ModelHub::Fetch got = co_await fetching;
        using Outcome = ModelHub::Fetch::Outcome;
        if (got.outcome == Outcome::ok)
            qCInfo(lcWhisper, "Tokenizer ファイルダウンロード完了: %s", qUtf8Printable(name));
        else if (got.outcome == Outcome::httpStatus)
            qCCritical(lcWhisper, "Tokenizer ファイルダウンロード失敗: %s (HTTP %d)",
                       qUtf8Printable(name), got.httpStatus);
        else
            qCCritical(lcWhisper, "Tokenizer ファイルダウンロードエラー: %s - %s", qUtf8Printable(name),
                       qUtf8Printable(got.detail));
    }
}

QCoro::Task<TranscriptionResult> WhisperService::transcribe(std::vector<float> samples,
                                                            std::optional<QString> language,
                                                            std::optional<QString> prompt)
{
    auto request = std::make_shared<Request>();
    request->samples = std::move(samples);
    request->language = std::move(language);
    request->prompt = std::move(prompt);
    auto running = run(request);
    co_return co_await running;
}

QCoro::Task<TranscriptionResult> WhisperService::transcribeFile(QUrl file,
                                                                std::optional<QString> language,
                                                                std::optional<QString> prompt)
{
    auto request = std::make_shared<Request>();
    request->file = true;
    request->path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    request->language = std::move(language);
    request->prompt = std::move(prompt);
    auto running = run(request);
    co_return co_await running;
}

QCoro::Task<TranscriptionResult> WhisperService::run(std::shared_ptr<Request> request)
{
    // The shared pointer is copied first, so a load that replaces m_engine meanwhile does not
    // destroy the engine this transcription uses.
    const std::shared_ptr<SpeechEngine> engine = m_engine;
    if (!engine)
        throw WhisperServiceError(WhisperServiceError::Case::modelNotLoaded);
    const bool file = request->file;
    // An empty language counts as none: with language "" and a last load of "ja", decoding uses
    // "ja".
    const QString language = request->language && !request->language->isEmpty() ? *request->language
                                                                                 : m_currentLanguage;
    // All decoding settings are fixed per call; only the language, the prompt tokens and the stop
    // token vary.
    engine::TranscribeOptions options;
    options.language = language.toStdString();
    options.temperature = 0.0f;
    options.temperatureIncrement = 0.2f;
    options.maxFallbacks = 5;
    options.sampleLength = 224;
    options.topK = 5;
    options.timestamps = true;
    options.maxInitialTimestamp = -1.0f;
    options.suppressBlank = false;
    options.compressionRatioThreshold = 2.4f;
    options.logProbThreshold = -1.0f;
    options.firstTokenLogProbThreshold = -1.5f;
    options.noSpeechThreshold = 0.6f;
    // The token is taken at this point, so cancelRunning() stops this run only if it comes after
    // this line.
    options.stop = m_transcriptionStop.get_token();

    const QString prompt = request->prompt.value_or(QString());
    if (!prompt.isEmpty()) {
        // A prompt is encoded only when the engine has a tokenizer; otherwise it is dropped with
        // an error log and decoding goes on without it.
        if (engine->hasTokenizer()) {
            options.promptTokens = engine->encodeText(prompt.toStdString());
            qCInfo(lcWhisper, "%spromptTokens 設定: %lld トークン, テキスト: %s",
                   file ? "[File] " : "", qlonglong(options.promptTokens.size()),
                   qUtf8Printable(Log::userText(lcWhisper(), prompt)));
        } else if (file) {
            qCCritical(lcWhisper, "[File] tokenizer が nil — promptTokens をスキップします。");
        } else {
            qCCritical(lcWhisper, "tokenizer が nil — promptTokens をスキップします。"
                                  "モデルが正常に読み込まれていない可能性があります。");
        }
    }

    if (!file)
        qCInfo(lcWhisper, "Whisper エンジンで認識開始: %lld サンプル (%.1f 秒)",
               qlonglong(request->samples.size()), double(request->samples.size()) / 16000.0);
    // Options and request are captured by value and the engine by shared_ptr, so the job owns
    // everything it reads on the pool thread.
    auto work = [engine, request, options] {
        if (request->file)
            return engine->transcribeFile(request->path.toStdString(), options);
        return engine->transcribe(request->samples, options);
    };
    auto transcribing = Background::run(&m_pool, std::move(work));
    const engine::TranscriptionResult result = co_await transcribing;
    if (result.cancelled)
        throw WhisperServiceError(WhisperServiceError::Case::transcriptionFailed, QStringLiteral("cancelled"));
    if (!file)
        qCInfo(lcWhisper, "Whisper エンジン認識完了: 1 件の結果");
    co_return keptSegments(result, language, file);
}

TranscriptionResult WhisperService::keptSegments(const engine::TranscriptionResult &result,
                                                 const QString &language, bool file)
{
    // Each segment is first dropped when its no-speech probability is above 0.6, then cleaned by
    // HallucinationFilter::removingBrackets() and dropped if the cleaned text counts as a
    // hallucination; the segments that remain are appended in order.
    TranscriptionResult out;
    out.language = language;
    qsizetype seen = 0, dropped = 0;
    QString joined;
    if (!file)
        qCInfo(lcWhisper, "Result[0]: %lld segments", qlonglong(result.segments.size()));
    for (const auto &segment : result.segments) {
        const qsizetype n = ++seen;
        const QString raw = QString::fromStdString(segment.text);
        // float against float: a probability of exactly 0.6 stays
        if (segment.noSpeechProb > 0.6f) {
            ++dropped;
            if (file)
                qCInfo(lcWhisper, "[File] Segment FILTERED (noSpeechProb=%.3f) = \"%s\"",
                       double(segment.noSpeechProb), qUtf8Printable(Log::userText(lcWhisper(), raw)));
            else
                qCInfo(lcWhisper, "Segment[%lld]: FILTERED (noSpeechProb=%.3f) = \"%s\"", qlonglong(n),
                       double(segment.noSpeechProb), qUtf8Printable(Log::userText(lcWhisper(), raw)));
            continue;
        }
        // The hallucination check runs on the cleaned text, and the cleaned text is what is kept.
        const QString cleaned = HallucinationFilter::removingBrackets(raw);
        if (HallucinationFilter::isHallucination(cleaned)) {
            ++dropped;
            if (!file)
                qCInfo(lcWhisper, "Segment[%lld]: FILTERED (hallucination) = \"%s\"", qlonglong(n),
                       qUtf8Printable(Log::userText(lcWhisper(), raw)));
            continue;
        }
        out.segments.append({double(segment.start), double(segment.end), cleaned});
        // Segment texts are joined with no separator, so any spacing comes only from the segments'
        // own text.
        joined += cleaned;
        // The duration is the largest end, not the last one: ends of 3.2 and then 2.9 give 3.2,
        // and with no kept segment it stays 0.
        out.duration = std::max(out.duration, double(segment.end));
        if (!file)
            qCDebug(lcWhisper, "Segment[%lld]: %f-%fs noSpeech=%.3f avgLogprob=%.3f = \"%s\"",
                    qlonglong(n), double(segment.start), double(segment.end),
                    double(segment.noSpeechProb), double(segment.avgLogProb), qUtf8Printable(cleaned));
    }
    if (!file)
        qCInfo(lcWhisper, "認識結果サマリ: 総セグメント=%lld, フィルタ済=%lld, 有効=%lld", qlonglong(seen),
               qlonglong(dropped), qlonglong(seen - dropped));
    // Trimming is applied once to the joined text, so only the first segment's leading space and
    // the last segment's trailing space are removed.
    out.text = TextTools::trimmingWhitespaceAndNewlines(joined);
    if (out.text.isEmpty() && !file)
        qCCritical(lcWhisper, "認識結果テキストが空です");
    return out;
}
