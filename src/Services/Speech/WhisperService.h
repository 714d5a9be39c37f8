#pragma once
#include "ModelHub.h"
#include "SpeechEngine.h"
#include "TranscriptionResult.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

// The speech service: loads a Whisper model (downloading it and its tokenizer files when they are
// missing) and turns 16 kHz mono samples or an audio file into text with timed segments, without
// the segments that are silent or that the recognizer invents on silence.
//
// The loaded model stays in use while another one loads, and is replaced only when the new one is
// ready; a failed load leaves none loaded. Download failures throw ModelHubError and engine
// failures tellwick::engine::EngineError, both unchanged.
class WhisperService : public QObject
{
    Q_OBJECT
public:
    using EngineFactory = std::function<std::unique_ptr<SpeechEngine>(
        const std::string &modelPath, const std::string &tokenizerFolder, const std::stop_token &stop)>;

    explicit WhisperService(QObject *parent = nullptr);
    // Stops a model load and the transcriptions under way (within a fraction of a second) and
    // waits for them to end, so that quitting never waits for a whole window or load.
    ~WhisperService() override;

    // progress receives 0.01, the download's fractions × 0.8, then 0.8, 0.9, 0.93 and 1.0.
    QCoro::Task<void> loadModel(QString variant, QString language,
                                std::function<void(double)> progress = {});
    // Fetches tokenizer.json, tokenizer_config.json and config.json of the variant's tokenizer
    // repository unless tokenizer.json is there already. Failures are only logged.
    QCoro::Task<void> prefetchTokenizer(QString variant);
    // "openai/whisper-small" and friends; large-v3 for turbo and for unknown ids.
    static QString tokenizerRepo(const QString &variant);
    // <data folder>/huggingface/models/<tokenizer repository>
    static QString tokenizerFolder(const QString &variant);

    // language: none (or empty) = the language of the last load; prompt: none or empty = none.
    QCoro::Task<TranscriptionResult> transcribe(std::vector<float> samples,
                                                std::optional<QString> language = std::nullopt,
                                                std::optional<QString> prompt = std::nullopt);
    QCoro::Task<TranscriptionResult> transcribeFile(QUrl file,
                                                    std::optional<QString> language = std::nullopt,
                                                    std::optional<QString> prompt = std::nullopt);

    // Ends the transcriptions under way within a decoder step or an encoder product; they throw
    // WhisperServiceError(transcriptionFailed). Later ones run normally. A model load goes on.
    void cancelRunning();

    bool isModelLoaded() const { return bool(m_engine); }
    // False without a loaded model or when the model loaded without its tokenizer.
    bool hasTokenizer() const { return m_engine && m_engine->hasTokenizer(); }
    QString currentModelVariant() const { return m_currentModelVariant; }
    QString currentLanguage() const { return m_currentLanguage; }

    // Tests only: what loading creates in place of the real engine, and the hub's stall limit.
    void setEngineFactory(EngineFactory factory) { m_factory = std::move(factory); }
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_hub.setTransferTimeout(timeout); }

private:
    struct Request;
    QCoro::Task<TranscriptionResult> run(std::shared_ptr<Request> request);
    static TranscriptionResult keptSegments(const tellwick::engine::TranscriptionResult &result,
                                            const QString &language, bool file);

    ModelHub m_hub;
    std::shared_ptr<SpeechEngine> m_engine;
    QString m_currentModelVariant;
    QString m_currentLanguage = QStringLiteral("ja");
    quint64 m_loadGeneration = 0;
    // Stops the transcriptions started since the last cancelRunning().
    std::stop_source m_transcriptionStop;
    // Stops the loads; only the destructor asks, and a load that sees it touches the service no
    // more (it may be gone by the time the load's coroutine resumes).
    std::stop_source m_loadStop;
    EngineFactory m_factory;
    QThreadPool m_pool; // engine creation and inference
};
