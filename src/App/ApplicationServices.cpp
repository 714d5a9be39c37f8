#include "ApplicationServices.h"

#include <QGuiApplication>

#include <stdexcept>

namespace {
[[noreturn]] void refuse()
{
    throw std::runtime_error("このビルドには音声サービスがまだ組み込まれていません");
}

struct NoAudio : DictationServices::Audio
{
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return true; }
    QCoro::Task<void> startRecording(std::optional<QString>) override
    {
        refuse();
        co_return;
    }
    QCoro::Task<std::vector<float>> stopRecording() override { co_return std::vector<float>{}; }
    QCoro::Task<void> cancelRecording() override { co_return; }
    float currentLevel() const override { return 0; }
    qint64 sampleCount() const override { return 0; }
    QList<AudioDevice> inputDevices() override { return {}; }
};

struct NoSpeech : DictationServices::Speech
{
    QCoro::Task<void> loadModel(QString, QString, std::function<void(double)>) override
    {
        refuse();
        co_return;
    }
    QCoro::Task<TranscriptionResult> transcribe(std::vector<float>, QString, std::optional<QString>) override
    {
        refuse();
        co_return TranscriptionResult{};
    }
    bool isModelMissingLocally(const QString &) const override { return false; }
};

struct NoDownload : DictationServices::ModelDownload
{
    QCoro::Task<void> downloadModel(QString, std::function<void(double, QString)>) override
    {
        refuse();
        co_return;
    }
};

struct NoHotkeys : DictationServices::Hotkeys
{
    void enable() override {}
    void disable() override {}
    void enableRightOptionMonitor() override {}
    void disableRightOptionMonitor() override {}
    void setRightOptionHoldMode(bool) override {}
    void enableFnKeyMonitor() override {}
    void disableFnKeyMonitor() override {}
    void setFnKeyHoldMode(bool) override {}
    void enableAiCommand() override {}
    void disableAiCommand() override {}
    void registerCustomInstructions(const QList<CustomInstruction> &) override {}
    void unregisterCustomInstructions() override {}
    QString hotkeyDisplayString() const override { return QString(); }
    void resetKeyMonitors() override {}
};

struct NoTextInput : DictationServices::TextInput
{
    QCoro::Task<bool> pasteText(QString) override { co_return false; }
    QCoro::Task<std::optional<QString>> grabSelectedText() override { co_return std::nullopt; }
};

struct NoDesktop : DictationServices::Desktop
{
    std::optional<DictationServices::RunningApp> frontmostApplication() override { return std::nullopt; }
    bool activate(const DictationServices::RunningApp &) override { return false; }
    std::optional<ProcessingMode> findProcessingMode(const DictationServices::RunningApp &, const QList<AppModeMapping> &,
                                                     const QList<ProcessingMode> &) override
    {
        return std::nullopt;
    }
    bool isAccessibilityTrusted() override { return QGuiApplication::platformName() == QLatin1String("xcb"); }
    QString ownApplicationId() const override { return QStringLiteral("io.tellwick.Tellwick"); }
};

struct NoPipeline : DictationServices::Pipeline
{
    QCoro::Task<QString> process(QString text, QList<SegmentData>, std::optional<ProcessingMode>) override
    {
        co_return text;
    }
};

struct NoLanguageModel : DictationServices::LanguageModel
{
    QCoro::Task<bool> isConfigured() override { co_return false; }
    QCoro::Task<QString> processAiCommand(QString, QString) override
    {
        refuse();
        co_return QString();
    }
    QCoro::Task<QString> processCustomInstruction(QString, QString) override
    {
        refuse();
        co_return QString();
    }
};

struct NoLauncher : DictationServices::Launcher
{
    DictationServices::LaunchResult matchAndLaunch(const QString &) override { return {}; }
    std::optional<QString> detectAndSearch(const QString &) override { return std::nullopt; }
};

struct NoSounds : DictationServices::Sounds
{
    void play(const QString &) override {}
};

struct NoBatchTranscriber : BatchTranscriber
{
    QCoro::Task<void> loadModel(QString, QString) override
    {
        refuse();
        co_return;
    }
    QCoro::Task<TranscriptionResult> transcribeFile(QUrl, QString, std::optional<QString>) override
    {
        refuse();
        co_return TranscriptionResult{};
    }
};
} // namespace

DictationServices ApplicationServices::dictation()
{
    DictationServices s;
    s.audio = std::make_unique<NoAudio>();
    s.speech = std::make_unique<NoSpeech>();
    s.modelDownload = std::make_unique<NoDownload>();
    s.hotkeys = std::make_unique<NoHotkeys>();
    s.textInput = std::make_unique<NoTextInput>();
    s.desktop = std::make_unique<NoDesktop>();
    s.pipeline = std::make_unique<NoPipeline>();
    s.languageModel = std::make_unique<NoLanguageModel>();
    s.launcher = std::make_unique<NoLauncher>();
    s.sounds = std::make_unique<NoSounds>();
    return s;
}

std::unique_ptr<BatchTranscriber> ApplicationServices::batchTranscriber()
{
    return std::make_unique<NoBatchTranscriber>();
}
