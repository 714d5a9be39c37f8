#pragma once
#include "Models/AppModeMapping.h"
#include "Models/CorrectionRule.h"
#include "Models/CustomInstruction.h"
#include "Models/KeychainService.h"
#include "Models/LlmEndpoints.h"
#include "Models/LlmProviderType.h"
#include "Models/ProcessingMode.h"
#include "Models/SettingsService.h"
#include "Models/VoiceLauncherEntry.h"
#include "Models/WordDictionaryEntry.h"
#include "Services/LLM/LlmHttpExchange.h"
#include "Services/Speech/ModelDownloadService.h"
#include "WordDictionaryCategories.h"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The settings window's state: one working copy of every setting and record list, loaded from
// the settings file and the keychain and written back by its operations. Main thread only. A
// setter notifies only on a change, except for the six record lists, which always notify.
//
// API keys: only the selected provider's key is held; it is written to its own keychain account
// when it differs from what that account holds, and the other accounts are never touched. The
// writes belong to the application (KeychainWrites), not to the window: they run one after
// another in the background, the newest value of an account winning, and go on after the window
// has gone. A write the keyring refuses or does not answer is told in apiKeySaveError (in every
// window opened while the key is still not stored) and tried again by the next save and when the
// window closes, besides the application's own retries.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(QString selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY selectedLanguageChanged)
    Q_PROPERTY(bool autoCopy READ autoCopy WRITE setAutoCopy NOTIFY autoCopyChanged)
    Q_PROPERTY(bool soundEnabled READ soundEnabled WRITE setSoundEnabled NOTIFY soundEnabledChanged)
    Q_PROPERTY(QStringList customTerms READ customTerms WRITE setCustomTerms NOTIFY customTermsChanged)
    Q_PROPERTY(bool hotkeyEnabled READ hotkeyEnabled WRITE setHotkeyEnabled NOTIFY hotkeyEnabledChanged)
    Q_PROPERTY(bool autoPaste READ autoPaste WRITE setAutoPaste NOTIFY autoPasteChanged)
    Q_PROPERTY(bool useRightOptionHotkey READ useRightOptionHotkey WRITE setUseRightOptionHotkey NOTIFY useRightOptionHotkeyChanged)
    Q_PROPERTY(QString rightOptionMode READ rightOptionMode WRITE setRightOptionMode NOTIFY rightOptionModeChanged)
    Q_PROPERTY(bool useFnKeyHotkey READ useFnKeyHotkey WRITE setUseFnKeyHotkey NOTIFY useFnKeyHotkeyChanged)
    Q_PROPERTY(QString fnKeyMode READ fnKeyMode WRITE setFnKeyMode NOTIFY fnKeyModeChanged)
    Q_PROPERTY(bool aiCommandHotkeyEnabled READ aiCommandHotkeyEnabled WRITE setAiCommandHotkeyEnabled NOTIFY aiCommandHotkeyEnabledChanged)
    Q_PROPERTY(bool floatingWaveformEnabled READ floatingWaveformEnabled WRITE setFloatingWaveformEnabled NOTIFY floatingWaveformEnabledChanged)
    Q_PROPERTY(bool voiceSearchEnabled READ voiceSearchEnabled WRITE setVoiceSearchEnabled NOTIFY voiceSearchEnabledChanged)
    Q_PROPERTY(bool autoPunctuation READ autoPunctuation WRITE setAutoPunctuation NOTIFY autoPunctuationChanged)
    Q_PROPERTY(bool autoNewLine READ autoNewLine WRITE setAutoNewLine NOTIFY autoNewLineChanged)
    Q_PROPERTY(bool voiceCommandEnabled READ voiceCommandEnabled WRITE setVoiceCommandEnabled NOTIFY voiceCommandEnabledChanged)
    Q_PROPERTY(bool autoCorrection READ autoCorrection WRITE setAutoCorrection NOTIFY autoCorrectionChanged)
    Q_PROPERTY(bool showCorrectionRuleEditor READ showCorrectionRuleEditor WRITE setShowCorrectionRuleEditor NOTIFY showCorrectionRuleEditorChanged)
    Q_PROPERTY(QString llmModelId READ llmModelId WRITE setLlmModelId NOTIFY llmModelIdChanged)
    Q_PROPERTY(QString llmApiKey READ llmApiKey WRITE setLlmApiKey NOTIFY llmApiKeyChanged)
    Q_PROPERTY(QString llmCustomBaseUrl READ llmCustomBaseUrl WRITE setLlmCustomBaseUrl NOTIFY llmCustomBaseUrlChanged)
    Q_PROPERTY(QString llmCustomModelId READ llmCustomModelId WRITE setLlmCustomModelId NOTIFY llmCustomModelIdChanged)
    Q_PROPERTY(QString llmCustomApiKey READ llmCustomApiKey WRITE setLlmCustomApiKey NOTIFY llmCustomApiKeyChanged)
    Q_PROPERTY(QString llmTestResult READ llmTestResult WRITE setLlmTestResult NOTIFY llmTestResultChanged)
    Q_PROPERTY(bool isTestingLlm READ isTestingLlm NOTIFY isTestingLlmChanged)
    Q_PROPERTY(QString apiKeySaveError READ apiKeySaveError NOTIFY apiKeySaveErrorChanged)
    Q_PROPERTY(bool appModeEnabled READ appModeEnabled WRITE setAppModeEnabled NOTIFY appModeEnabledChanged)
    Q_PROPERTY(bool wordDictionaryEnabled READ wordDictionaryEnabled WRITE setWordDictionaryEnabled NOTIFY wordDictionaryEnabledChanged)
    Q_PROPERTY(bool voiceLauncherEnabled READ voiceLauncherEnabled WRITE setVoiceLauncherEnabled NOTIFY voiceLauncherEnabledChanged)
    Q_PROPERTY(double modelDownloadProgress READ modelDownloadProgress NOTIFY modelDownloadProgressChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)

public:
    // Where the window's network operations go and which keychain service it uses; tests point
    // them at a loopback server and a keychain service of their own.
    struct Environment
    {
        QString keychainServiceName;
        LlmEndpoints llmEndpoints = LlmEndpoints::publicHosts();
        std::chrono::milliseconds llmTestTimeout = std::chrono::seconds(15);

        static Environment standard();
    };

    // Base URL of a local OpenAI-compatible server (Ollama's port).
    static inline const QString defaultCustomBaseUrl = QStringLiteral("http://localhost:11434");
    // Word-dictionary files larger than this are refused.
    static constexpr qint64 maximumDictionaryFileSize = 32 * 1024 * 1024;
    // A dictionary field (display, reading, category) longer than this many characters is
    // refused: such a text is no word, and every stored one costs every save and every prompt.
    static constexpr qsizetype maximumDictionaryFieldLength = 256;

    // One change of a record list, announced just before the list's change notification so that
    // a list view can follow it without rebuilding: `count` entries from `first`.
    struct ListEdit
    {
        enum Kind { reset, append, replace, remove };
        Kind kind = reset;
        qsizetype first = 0;
        qsizetype count = 0;
    };

    // What a dictionary import did.
    struct DictionaryImport
    {
        enum Failure { none, unreadable, tooLarge };
        Failure failure = none;
        int added = 0;
        // Lines refused because a field is longer than maximumDictionaryFieldLength.
        int tooLong = 0;
        // The first line was taken as a column header.
        bool headerSkipped = false;
    };

    explicit SettingsViewModel(QObject *parent = nullptr);
    explicit SettingsViewModel(Environment environment, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    SettingsService &settingsService() { return m_settingsService; }
    const KeychainService &keychainService() const { return m_keychainService; }

    // --- loading and saving ---
    // Replaces the working copy with what is stored. Everything but the API keys is in place
    // when the call returns; the keys follow once the keychain has answered.
    QCoro::Task<void> loadSettings();
    void saveSettings();
    // Waits until the keychain reads and writes started so far have ended.
    QCoro::Task<void> waitForKeychain();
    // A write of one of this window's keychain service's keys is queued or under way.
    bool isWritingKeys() const;
    // Writes again each key the keyring did not take; the window does so when it closes.
    void retryFailedKeyWrites();

    // The AI tab's provider choice: shows the new provider's stored key (never carrying the
    // previous provider's key over), picks its default model, clears the test result and saves.
    QCoro::Task<void> selectProvider(LlmProviderType provider);

    // --- list editing (each stores before it returns) ---
    void addMode(const ProcessingMode &mode);
    void updateMode(const ProcessingMode &mode);
    void deleteMode(const QString &id);
    QString modeDisplayName(const QString &id) const;
    void addMapping(const AppModeMapping &mapping);
    void deleteMapping(const QString &id);
    CorrectionRule addCorrectionRule();
    void deleteCorrectionRule(const QString &id);
    // A list move: the rules at the offsets, in their order, go just before the rule that stood
    // at destination (destination == count: the end).
    void moveCorrectionRules(const QList<int> &sourceOffsets, int destination);
    // Stores the rules as they are now (after in-place edits of the rule editor).
    void storeCorrectionRules();
    // Replaces the rule with the same id in the working list, without storing.
    void replaceCorrectionRule(const CorrectionRule &rule);
    bool addCustomInstruction(const CustomInstruction &instruction);
    void updateCustomInstruction(const CustomInstruction &instruction);
    void deleteCustomInstruction(const QString &id);
    void addWordDictionaryEntry(const WordDictionaryEntry &entry);
    void updateWordDictionaryEntry(const WordDictionaryEntry &entry);
    // Removes every entry with that id and stores the dictionary.
    void deleteWordDictionaryEntry(const QString &id);
    // Whether an entry has this reading, canonically equal spellings counting as one.
    bool hasWordReading(const QString &reading) const;
    // The categories of the entries as the dictionary tab's picker lists them, kept by every edit.
    WordDictionaryCategories *wordDictionaryCategories() const { return m_wordCategories; }
    // How many entries are switched on and marked for the prompt.
    qsizetype wordDictionaryPromptCount() const { return m_wordPromptCount; }
    // Stores the dictionary when the window changed it, and the switch. The list is written in the
    // background: a write that fails is shown in saveError, and the list goes back to what the
    // file holds. A file another program changed is read, never written over unseen.
    // wordDictionaryStored tells when the window's writes have ended.
    void saveWordDictionary();
    // A write of the window's dictionary has not ended yet.
    bool isStoringWordDictionary() const { return m_dictionaryWrite != 0; }
    void addVoiceLauncherEntry(const VoiceLauncherEntry &entry);
    void updateVoiceLauncherEntry(const VoiceLauncherEntry &entry);
    void saveVoiceLauncher();

    // --- correction-rule preset groups ---
    void addCorrectionPreset(const QString &name, const QList<CorrectionRule> &rules);

    // --- word-dictionary file ---
    // Number of entries added; 0 when the file cannot be read (also: not UTF-8, too large).
    int importWordDictionary(const QString &path);
    // The same import, telling what was refused.
    DictionaryImport importWordDictionaryFile(const QString &path);
    bool exportWordDictionary(const QString &path) const;
    static bool isMostlyKana(const QString &text);

    // --- model download ---
    // Downloads a speech model through the window's own download service; ignored while one
    // runs. A finished model is recorded in downloadedModelIds and in "DownloadedModelIds".
    void downloadModel(const QString &modelId);
    // Stops the running download; it records nothing and leaves no model folder.
    void cancelModelDownload();
    ModelDownloadService &modelDownloadService() { return *m_modelDownloadService; }

    // --- connection test ---
    // One minimal request to the selected provider with the values shown now (saved or not);
    // the outcome is a text in llmTestResult, judged by the HTTP status alone.
    QCoro::Task<void> testLlmConnection();

    // --- properties ---
    QString selectedModel() const { return m_selectedModel; }
    void setSelectedModel(const QString &v);
    QString selectedLanguage() const { return m_selectedLanguage; }
    void setSelectedLanguage(const QString &v);
    bool autoCopy() const { return m_autoCopy; }
    void setAutoCopy(bool v);
    bool soundEnabled() const { return m_soundEnabled; }
    void setSoundEnabled(bool v);
    QStringList customTerms() const { return m_customTerms; }
    void setCustomTerms(const QStringList &v);
    bool hotkeyEnabled() const { return m_hotkeyEnabled; }
    void setHotkeyEnabled(bool v);
    bool autoPaste() const { return m_autoPaste; }
    void setAutoPaste(bool v);
    bool useRightOptionHotkey() const { return m_useRightOptionHotkey; }
    void setUseRightOptionHotkey(bool v);
    QString rightOptionMode() const { return m_rightOptionMode; }
    void setRightOptionMode(const QString &v);
    bool useFnKeyHotkey() const { return m_useFnKeyHotkey; }
    void setUseFnKeyHotkey(bool v);
    QString fnKeyMode() const { return m_fnKeyMode; }
    void setFnKeyMode(const QString &v);
    bool aiCommandHotkeyEnabled() const { return m_aiCommandHotkeyEnabled; }
    void setAiCommandHotkeyEnabled(bool v);
    bool floatingWaveformEnabled() const { return m_floatingWaveformEnabled; }
    void setFloatingWaveformEnabled(bool v);
    bool voiceSearchEnabled() const { return m_voiceSearchEnabled; }
    void setVoiceSearchEnabled(bool v);
    bool autoPunctuation() const { return m_autoPunctuation; }
    void setAutoPunctuation(bool v);
    bool autoNewLine() const { return m_autoNewLine; }
    void setAutoNewLine(bool v);
    bool voiceCommandEnabled() const { return m_voiceCommandEnabled; }
    void setVoiceCommandEnabled(bool v);
    bool autoCorrection() const { return m_autoCorrection; }
    void setAutoCorrection(bool v);
    const QList<CorrectionRule> &correctionRules() const { return m_correctionRules; }
    void setCorrectionRules(const QList<CorrectionRule> &v);
    bool showCorrectionRuleEditor() const { return m_showCorrectionRuleEditor; }
    void setShowCorrectionRuleEditor(bool v);
    LlmProviderType llmProvider() const { return m_llmProvider; }
    void setLlmProvider(LlmProviderType v);
    QString llmModelId() const { return m_llmModelId; }
    void setLlmModelId(const QString &v);
    QString llmApiKey() const { return m_llmApiKey; }
    void setLlmApiKey(const QString &v);
    QString llmCustomBaseUrl() const { return m_llmCustomBaseUrl; }
    void setLlmCustomBaseUrl(const QString &v);
    QString llmCustomModelId() const { return m_llmCustomModelId; }
    void setLlmCustomModelId(const QString &v);
    QString llmCustomApiKey() const { return m_llmCustomApiKey; }
    void setLlmCustomApiKey(const QString &v);
    QString llmTestResult() const { return m_llmTestResult; }
    void setLlmTestResult(const QString &v);
    bool isTestingLlm() const { return m_isTestingLlm; }
    // Why a typed API key is not in the keyring (the newest such failure, with its cause, never
    // the key); empty once every key has been stored.
    QString apiKeySaveError() const { return m_apiKeySaveError; }
    bool appModeEnabled() const { return m_appModeEnabled; }
    void setAppModeEnabled(bool v);
    const QList<ProcessingMode> &processingModes() const { return m_processingModes; }
    void setProcessingModes(const QList<ProcessingMode> &v);
    const QList<AppModeMapping> &appModeMappings() const { return m_appModeMappings; }
    void setAppModeMappings(const QList<AppModeMapping> &v);
    bool wordDictionaryEnabled() const { return m_wordDictionaryEnabled; }
    void setWordDictionaryEnabled(bool v);
    const QList<WordDictionaryEntry> &wordDictionaryEntries() const { return m_wordDictionaryEntries; }
    void setWordDictionaryEntries(const QList<WordDictionaryEntry> &v);
    bool voiceLauncherEnabled() const { return m_voiceLauncherEnabled; }
    void setVoiceLauncherEnabled(bool v);
    const QList<VoiceLauncherEntry> &voiceLauncherEntries() const { return m_voiceLauncherEntries; }
    void setVoiceLauncherEntries(const QList<VoiceLauncherEntry> &v);
    const QList<CustomInstruction> &customInstructions() const { return m_customInstructions; }
    void setCustomInstructions(const QList<CustomInstruction> &v);
    const QSet<QString> &downloadedModelIds() const { return m_downloadedModelIds; }
    void setDownloadedModelIds(const QSet<QString> &v);
    std::optional<QString> downloadingModelId() const { return m_downloadingModelId; }
    double modelDownloadProgress() const { return m_modelDownloadProgress; }
    std::optional<QString> modelDownloadError() const { return m_modelDownloadError; }
    // Why what the window shows is not what is stored, in the user's words, one line per file:
    // the last write of the dictionary's file when it failed (cleared by its next write that
    // succeeds), the settings file while any part of the program has set values it did not take
    // (cleared once a write of it lands), a dictionary file that cannot be read, or a settings file
    // another program had left damaged and that was kept aside. saveErrorChanged comes with every
    // new failure, also one with the text already shown.
    QString saveError() const { return m_saveError; }

signals:
    void selectedModelChanged();
    void selectedLanguageChanged();
    void autoCopyChanged();
    void soundEnabledChanged();
    void customTermsChanged();
    void hotkeyEnabledChanged();
    void autoPasteChanged();
    void useRightOptionHotkeyChanged();
    void rightOptionModeChanged();
    void useFnKeyHotkeyChanged();
    void fnKeyModeChanged();
    void aiCommandHotkeyEnabledChanged();
    void floatingWaveformEnabledChanged();
    void voiceSearchEnabledChanged();
    void autoPunctuationChanged();
    void autoNewLineChanged();
    void voiceCommandEnabledChanged();
    void autoCorrectionChanged();
    void correctionRulesChanged();
    void showCorrectionRuleEditorChanged();
    void llmProviderChanged();
    void llmModelIdChanged();
    void llmApiKeyChanged();
    void llmCustomBaseUrlChanged();
    void llmCustomModelIdChanged();
    void llmCustomApiKeyChanged();
    void llmTestResultChanged();
    void isTestingLlmChanged();
    void apiKeySaveErrorChanged();
    void appModeEnabledChanged();
    void processingModesChanged();
    void appModeMappingsChanged();
    void wordDictionaryEnabledChanged();
    void wordDictionaryEntriesChanged();
    void wordDictionaryEntriesEdited(const SettingsViewModel::ListEdit &edit);
    void voiceLauncherEnabledChanged();
    void voiceLauncherEntriesChanged();
    void customInstructionsChanged();
    void downloadedModelIdsChanged();
    void downloadingModelIdChanged();
    void modelDownloadProgressChanged();
    void modelDownloadErrorChanged();
    void saveErrorChanged();
    // The dictionary writes of this window have ended: `error` is empty when the file holds the
    // window's list, else why not (the list then shows what the file holds).
    void wordDictionaryStored(const QString &error);
    // The keychain reads and writes have ended.
    void keychainSettled();

private:
    template <typename T>
    void assign(T &field, const T &value, void (SettingsViewModel::*signal)());
    void setIsTestingLlm(bool v);
    void setDownloadingModelId(const std::optional<QString> &v);
    void setModelDownloadProgress(double v);
    void setModelDownloadError(const std::optional<QString> &v);
    struct DownloadRun
    {
        bool cancelled = false;
    };
    QCoro::Task<void> runDownload(std::shared_ptr<DownloadRun> run, QString modelId);
    // The end of a download resets the shared state only when no newer download has started.
    void finishDownload(const std::shared_ptr<DownloadRun> &run);

    // Writes what `write` writes as one replacement of the settings file (with whatever an
    // earlier write could not store). False when the file could not be written.
    bool storeSettings(const std::function<void()> &write);
    // The outcome of any write of the settings file, by this window or any other part of the
    // program: a failure shows on the save-error line (every time, also with the same text) until
    // a write lands and nothing waits for the file any more.
    void settingsWritten(const QString &error);
    void updateSaveError();
    // Writes the dictionary's list when the window changed it.
    void storeChangedDictionary();
    // When the file holds another list than the one the window's came from (another program
    // wrote it, or a failed write fell back), the window takes that list.
    void adoptStoredDictionary();
    void showStoredDictionary(const WordDictionaryStore::Entries &stored);
    void dictionaryWritten(const QString &path, const QString &error, bool newest, quint64 write);

    void loadProcessingModes();
    void saveProcessingModes();
    void saveLlmSettings();
    QString heldApiKey() const;
    // The newest key this view model asked the keyring to store for the account, else the key
    // read from it; nothing when the account was never read.
    std::optional<QString> knownKey(const QString &account) const;
    // Reads the five accounts into m_storedKeys (an account that cannot be read stays out of
    // it); false when the view model went away meanwhile.
    QCoro::Task<bool> readStoredKeys();
    void applyStoredKey();
    void queueKeyWrite(const QString &account, const QString &key);
    // Follows the end of a key write: the failure shown, and whether the keychain has settled.
    void keyWriteEnded();

    Environment m_environment;
    std::shared_ptr<LlmHttpExchange> m_llmExchange;
    std::shared_ptr<ModelDownloadService> m_modelDownloadService;
    std::shared_ptr<DownloadRun> m_downloadRun;
    SettingsService m_settingsService;
    KeychainService m_keychainService;
    // Keys as the application's reads answered them (a key still on its way to the keyring
    // included), by account; an account that was not read yet is absent.
    QHash<QString, QString> m_storedKeys;
    // The newest key this view model asked to store, by account: what a read answers later
    // may be older.
    QHash<QString, QString> m_askedKeys;
    QString m_apiKeySaveError;
    int m_pendingKeyReads = 0;
    void settleKeychain();
    // Guards the coroutines that outlive their start against a destroyed view model.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    quint64 m_loadGeneration = 0;

    QString m_selectedModel = SettingsService::defaultSelectedModel;
    QString m_selectedLanguage = SettingsService::defaultLanguage;
    bool m_autoCopy = false;
    bool m_soundEnabled = true;
    QStringList m_customTerms;
    bool m_hotkeyEnabled = true;
    bool m_autoPaste = false;
    bool m_useRightOptionHotkey = true;
    QString m_rightOptionMode = SettingsService::defaultKeyMode;
    bool m_useFnKeyHotkey = false;
    QString m_fnKeyMode = SettingsService::defaultKeyMode;
    bool m_aiCommandHotkeyEnabled = true;
    bool m_floatingWaveformEnabled = true;
    bool m_voiceSearchEnabled = true;
    bool m_autoPunctuation = false;
    bool m_autoNewLine = false;
    bool m_voiceCommandEnabled = false;
    bool m_autoCorrection = false;
    QList<CorrectionRule> m_correctionRules;
    bool m_showCorrectionRuleEditor = false;
    LlmProviderType m_llmProvider = LlmProviderType::none;
    QString m_llmModelId;
    QString m_llmApiKey;
    QString m_llmCustomBaseUrl = defaultCustomBaseUrl;
    QString m_llmCustomModelId;
    QString m_llmCustomApiKey;
    QString m_llmTestResult;
    bool m_isTestingLlm = false;
    bool m_appModeEnabled = true;
    QList<ProcessingMode> m_processingModes = ProcessingMode::presets();
    QList<AppModeMapping> m_appModeMappings;
    bool m_wordDictionaryEnabled = true;
    QList<WordDictionaryEntry> m_wordDictionaryEntries;
    // Canonical reading -> how many entries have it (made on a worker for a large list, else at
    // the first question after the list was replaced), and the categories and prompt count (made
    // with the list); each is then kept by every edit, so that adding, switching or showing a
    // word does not look at every entry.
    mutable std::optional<QHash<QString, int>> m_readingIndex;
    quint64 m_readingIndexVersion = 0;
    quint64 m_readingIndexRunVersion = 0;
    QFutureWatcher<QHash<QString, int>> m_readingIndexRun;
    void prepareReadingIndex();
    void readingIndexMade();
    WordDictionaryCategories *m_wordCategories;
    qsizetype m_wordPromptCount = 0;
    // Counts the entry in (delta +1) or out (-1); its category too unless told not to.
    void indexEntry(const WordDictionaryEntry &entry, int delta, bool category = true);
    bool m_voiceLauncherEnabled = false;
    QList<VoiceLauncherEntry> m_voiceLauncherEntries;
    QList<CustomInstruction> m_customInstructions;
    QSet<QString> m_downloadedModelIds;
    std::optional<QString> m_downloadingModelId;
    double m_modelDownloadProgress = 0;
    std::optional<QString> m_modelDownloadError;
    // The stored list the window's dictionary came from, or that it was last written as.
    WordDictionaryStore::Entries m_dictionaryBase;
    // The number of the window's last dictionary write while it has not ended, else 0.
    quint64 m_dictionaryWrite = 0;
    QString m_settingsError;
    QString m_dictionaryError;
    QString m_saveError;
};
