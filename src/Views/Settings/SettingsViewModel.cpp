/*
 * Holds the settings window's state as notifying properties and moves it between the settings
 * store, the keyring and the views. loadSettings fills every property from SettingsService and
 * then reads the provider keys asynchronously. saveSettings writes all of them back in one grouped
 * write, while each list edit (correction rules, instructions, launcher entries, dictionary)
 * stores only its own part. The word dictionary shares its list with the store through implicit
 * sharing: m_dictionaryBase is the stored list the window last saw, which tells the window's own
 * edits apart from another writer's. Keyring reads, model downloads and the connection test are
 * coroutines that check the shared m_alive flag after each suspension, because the view model may
 * be destroyed meanwhile.
 */
#include "SettingsViewModel.h"

#include "Models/Constants.h"
#include "Models/KeychainError.h"
#include "Models/KeychainWrites.h"
#include "Models/LlmProviderInfo.h"
#include "Models/Log.h"
#include "Models/SettingsFile.h"
#include "Models/WordDictionaryWrites.h"
#include "Models/TextTools.h"
#include "LlmConnectionProbe.h"
#include "Models/SettingsWrites.h"
#include "Services/System/KeyboardShortcuts.h"

#include <QFile>
#include <QPointer>
#include <QFileInfo>
#include "platform/AtomicFile.h"
#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroSignal>

#include <algorithm>

namespace {
// Keys of the settings file; loadSettings and saveSettings must use the same key for each
// property, or a saved value is never read back.
const QString kSelectedModel = QStringLiteral("SelectedModel");
const QString kLanguage = QStringLiteral("Language");
const QString kAutoCopy = QStringLiteral("AutoCopy");
const QString kSoundEnabled = QStringLiteral("SoundEnabled");
const QString kHotkeyEnabled = QStringLiteral("HotkeyEnabled");
const QString kAutoPaste = QStringLiteral("AutoPaste");
const QString kUseRightOptionHotkey = QStringLiteral("UseRightOptionHotkey");
const QString kRightOptionMode = QStringLiteral("RightOptionMode");
const QString kUseFnKeyHotkey = QStringLiteral("UseFnKeyHotkey");
const QString kFnKeyMode = QStringLiteral("FnKeyMode");
const QString kAiCommandHotkeyEnabled = QStringLiteral("AiCommandHotkeyEnabled");
const QString kFloatingWaveformEnabled = QStringLiteral("FloatingWaveformEnabled");
const QString kVoiceSearchEnabled = QStringLiteral("VoiceSearchEnabled");
const QString kAutoPunctuation = QStringLiteral("AutoPunctuation");
const QString kAutoNewLine = QStringLiteral("AutoNewLine");
const QString kVoiceCommandEnabled = QStringLiteral("VoiceCommandEnabled");
const QString kAutoCorrection = QStringLiteral("AutoCorrection");
const QString kAppModeEnabled = QStringLiteral("AppModeEnabled");
const QString kWordDictionaryEnabled = QStringLiteral("WordDictionaryEnabled");
const QString kVoiceLauncherEnabled = QStringLiteral("VoiceLauncherEnabled");
const QString kDownloadedModelIds = QStringLiteral("DownloadedModelIds");

// Header line written by exportWordDictionary. header() recognises the first two titles as display
// and reading, so a re-import skips this line and keeps the display first.
const QString kDictionaryHeader = QStringLiteral("表記\tよみ\tカテゴリ");

// Splits at every character TextTools::isLineBreak accepts, one character at a time. A
// two-character break such as CR LF, when both count as breaks, leaves an empty piece between
// them, which the import drops as blank. Text without a break gives one line, and empty text gives
// one empty line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (TextTools::isLineBreak(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The piece after the last break is always appended, even when it is empty.
    lines.append(text.mid(start));
    return lines;
}

// A field as it can stand in one column of one line: tabs and line breaks become spaces.
QString exportField(QString field)
{
    // So an exported entry never adds a column or a line, and a re-import reads it back as exactly
    // three columns.
    for (QChar &c : field) {
        if (c == QLatin1Char('\t') || TextTools::isLineBreak(c))
            c = QLatin1Char(' ');
    }
    return field;
}

// Characters that a dictionary field never means, which would only keep it from matching what
// the recognizer writes: controls and invisible format characters (zero-width space, word
// joiner, byte-order mark, direction marks, soft hyphen). A zero-width joiner or non-joiner
// between two characters, and the tag characters of emoji flags, belong to the sequence they
// stand in and stay.
QString withoutInvisibles(const QString &field)
{
    // The joiners and tag characters are excluded before the category test because they are format
    // characters too and would otherwise be dropped.
    const auto invisible = [](char32_t c) {
        if (c == 0x200C || c == 0x200D || (c >= 0xE0020 && c <= 0xE007F))
            return false;
        const QChar::Category category = QChar::category(c);
        return category == QChar::Other_Control || category == QChar::Other_Format;
    };
    const auto joiner = [](QChar c) { return c == QChar(0x200C) || c == QChar(0x200D); };
    QString out;
    bool changed = false;
    // Walks by code point: a valid surrogate pair is tested as one character, and a lone surrogate
    // is tested as its own unit.
    for (qsizetype i = 0; i < field.size(); ++i) {
        char32_t c = field.at(i).unicode();
        qsizetype units = 1;
        if (field.at(i).isHighSurrogate() && i + 1 < field.size() && field.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(field.at(i), field.at(i + 1));
            units = 2;
        }
        // out is only built once the first invisible character appears, seeded with everything
        // before it, so a field without invisibles costs no copy.
        if (invisible(c)) {
            if (!changed)
                out = field.left(i);
            changed = true;
        } else if (changed) {
            out += QStringView(field).mid(i, units);
        }
        // Skips the low surrogate of a pair that was just handled.
        i += units - 1;
    }
    if (!changed)
        out = field;
    // trimmed, and no joiner left at either end, where it joins nothing
    for (;;) {
        out = TextTools::trimmingWhitespace(out);
        if (!out.isEmpty() && joiner(out.front()))
            out.remove(0, 1);
        else if (!out.isEmpty() && joiner(out.back()))
            out.chop(1);
        else
            return out;
    }
}

// none: the field names no known column; other: a known title that names neither the display nor
// the reading.
enum class HeaderWord { none, display, reading, other };

// What a column title of a dictionary file names, after NFKC, lowercasing and without spaces,
// underscores, hyphens, dots and invisible characters: the system's own titles ("表記", "よみ",
// "カテゴリ") and the usual titles of other programs' exports ("Display Name", "読み仮名",
// "品詞", "備考", "Note", ...).
HeaderWord headerWord(const QString &field)
{
    // NFKC folds full-width Latin letters to plain ones, so a full-width "Ｗｏｒｄ" ends up as "word".
    QString word = field.normalized(QString::NormalizationForm_KC).toLower();
    // Separators are dropped, so "Display Name", "display_name" and "display-name" all become
    // "displayname".
    word.removeIf([](QChar c) {
        return c.isSpace() || c == u'_' || c == u'-' || c == u'.' || c == u'・' || c.category() == QChar::Other_Format
            || c.category() == QChar::Other_Control;
    });
    static const QSet<QString> display{
        QStringLiteral("表記"), QStringLiteral("単語"), QStringLiteral("語句"), QStringLiteral("見出し"),
        QStringLiteral("見出し語"), QStringLiteral("display"), QStringLiteral("displayname"),
        QStringLiteral("displaytext"), QStringLiteral("displayform"), QStringLiteral("word"), QStringLiteral("words"),
        QStringLiteral("surface"), QStringLiteral("surfaceform")};
    static const QSet<QString> reading{
        QStringLiteral("よみ"), QStringLiteral("読み"), QStringLiteral("ヨミ"), QStringLiteral("よみがな"),
        QStringLiteral("読みがな"), QStringLiteral("読み仮名"), QStringLiteral("ふりがな"), QStringLiteral("フリガナ"),
        QStringLiteral("よみかた"), QStringLiteral("読み方"), QStringLiteral("reading"), QStringLiteral("readingtext"),
        QStringLiteral("readings"), QStringLiteral("yomi"), QStringLiteral("yomigana"), QStringLiteral("kana"),
        QStringLiteral("pronunciation")};
    static const QSet<QString> other{
        QStringLiteral("カテゴリ"), QStringLiteral("カテゴリー"), QStringLiteral("分類"), QStringLiteral("品詞"),
        QStringLiteral("コメント"), QStringLiteral("備考"), QStringLiteral("メモ"), QStringLiteral("説明"),
        QStringLiteral("category"), QStringLiteral("partofspeech"), QStringLiteral("pos"), QStringLiteral("comment"),
        QStringLiteral("comments"), QStringLiteral("note"), QStringLiteral("notes"), QStringLiteral("memo"),
        QStringLiteral("description"), QStringLiteral("enabled"), QStringLiteral("useasprompt"), QStringLiteral("id")};
    if (display.contains(word))
        return HeaderWord::display;
    if (reading.contains(word))
        return HeaderWord::reading;
    if (other.contains(word))
        return HeaderWord::other;
    return HeaderWord::none;
}

// The first line is a header when its first two columns, those that would become the display
// and the reading, both name a column and one of them names the display or the reading. A column
// that names nothing looks like data: "DisplayPort<tab>ディスプレイポート" and
// "表記<tab>ひょうき" are words, while titles after the second column ("備考", "Note",
// "enabled") never make a header data. A header that names the reading first says so.
struct Header
{
    // Whether the first line is skipped as a title row instead of being imported.
    bool present = false;
    // The column order used for the lines where the kana test cannot decide.
    bool readingFirst = false;
};

// Traces: "よみ<tab>表記" gives reading, display, so it is present and readingFirst. "備考<tab>Note"
// gives other, other and stays data. "Word<tab>DisplayPort" stays data because "displayport" names
// nothing.
Header header(const QString &line)
{
    Header result;
    if (line.size() > 1000) // no title row is that long; spare a giant line the title lookups
        return result;
    const QStringList fields = line.split(u'\t');
    // A one-column line cannot be a header; the import skips such a line as data too.
    if (fields.size() < 2)
        return result;
    const HeaderWord first = headerWord(fields.at(0));
    const HeaderWord second = headerWord(fields.at(1));
    if (first == HeaderWord::none || second == HeaderWord::none
        || (first == HeaderWord::other && second == HeaderWord::other))
        return result;
    result.present = true;
    // The reading comes first when the first title names it or the second names the display:
    // "よみ<tab>カテゴリ" (reading, other) and "メモ<tab>表記" (other, display) both set it.
    result.readingFirst = first == HeaderWord::reading || second == HeaderWord::display;
    return result;
}

// The whole file as UTF-8 text without a byte-order mark; nothing when it cannot be read, is
// too large, or is not text in UTF-8 (UTF-16 and Shift_JIS files among them).
std::optional<QString> readUtf8File(const QString &path, qint64 maximumSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumSize)
        return std::nullopt;
    // Reading one byte past the limit catches a file that grew after the size check, or reported
    // no size, without reading the whole of it.
    QByteArray bytes = file.read(maximumSize + 1);
    if (bytes.size() > maximumSize || file.error() != QFileDevice::NoError)
        return std::nullopt;
    // A leading UTF-8 byte-order mark is dropped so it does not stick to the first column title
    // and spoil the header test.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // hasError afterwards tells whether any byte sequence was invalid, so a file in another
    // encoding is refused rather than decoded with replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // NUL never appears in a text file, but UTF-16 text is full of it and may otherwise pass
    if (utf8.hasError() || text.contains(QChar(0)))
        return std::nullopt;
    return text;
}
} // namespace

// Only the keyring service name is set; every other member keeps the default Environment gives it.
SettingsViewModel::Environment SettingsViewModel::Environment::standard()
{
    Environment environment;
    environment.keychainServiceName = Constants::applicationId();
    return environment;
}

SettingsViewModel::SettingsViewModel(QObject *parent) : SettingsViewModel(Environment::standard(), parent) {}

// The LLM exchange uses the connection-test timeout for both of its limits.
SettingsViewModel::SettingsViewModel(Environment environment, QObject *parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_llmExchange(std::make_shared<LlmHttpExchange>(
          LlmHttpExchange::Limits{m_environment.llmTestTimeout, m_environment.llmTestTimeout})),
      m_modelDownloadService(std::make_shared<ModelDownloadService>()),
      m_keychainService(m_environment.keychainServiceName),
      m_wordCategories(new WordDictionaryCategories(this)),
      m_dictionaryBase(WordDictionaryStore::empty())
{
    // readingIndexMade takes over a reading index that prepareReadingIndex had built on a worker
    // thread.
    connect(&m_readingIndexRun, &QFutureWatcher<QHash<QString, int>>::finished, this, &SettingsViewModel::readingIndexMade);
    // Dictionary writes from every window are reported here; dictionaryWritten keeps only reports
    // of the dictionary file that are not older than this window's own write.
    connect(WordDictionaryWrites::instance(), &WordDictionaryWrites::landed, this, &SettingsViewModel::dictionaryWritten);
    // Every part of the program writes the settings file (a recorded key combination, a
    // downloaded model): each failure shows here, and so does what an earlier write could not
    // store and still waits for the file.
    connect(SettingsWrites::instance(), &SettingsWrites::written, this, &SettingsViewModel::settingsWritten);
    m_settingsError = SettingsService::pendingError();
    // The dictionary error is still empty, so the shown error is just the pending settings error.
    updateSaveError();
    // a key typed in an earlier window may still wait for the keyring: its failure shows here too
    m_apiKeySaveError = KeychainWrites::instance()->failure(m_keychainService.serviceName());
    // Connected after the current failure is read, so each later end of a write refreshes it
    // through keyWriteEnded.
    connect(KeychainWrites::instance(), &KeychainWrites::writeEnded, this, &SettingsViewModel::keyWriteEnded);
}

// Coroutines that are still suspended hold their own share of m_alive and see false when they
// resume, so they return without touching this object.
SettingsViewModel::~SettingsViewModel()
{
    *m_alive = false;
}

// Emits the given change signal only when the value really differs, so a setter called with the
// value already held stays silent.
template <typename T>
void SettingsViewModel::assign(T &field, const T &value, void (SettingsViewModel::*signal)())
{
    if (field == value)
        return;
    field = value;
    emit(this->*signal)();
}

// --- loading and saving ---

QCoro::Task<void> SettingsViewModel::loadSettings()
{
    SettingsService &s = m_settingsService;
    // Scalar setters go through assign and notify only on change; the list setters always notify.
    setSelectedModel(s.string(kSelectedModel, SettingsService::defaultSelectedModel));
    setSelectedLanguage(s.string(kLanguage, SettingsService::defaultLanguage));
    setAutoCopy(s.boolValue(kAutoCopy));
    setSoundEnabled(s.soundEnabled());
    setCustomTerms(s.customTerms());
    setHotkeyEnabled(s.hotkeyEnabled());
    setAutoPaste(s.autoPaste());
    setUseRightOptionHotkey(s.useRightOptionHotkey());
    setRightOptionMode(s.string(kRightOptionMode, SettingsService::defaultKeyMode));
    setUseFnKeyHotkey(s.boolValue(kUseFnKeyHotkey));
    setFnKeyMode(s.string(kFnKeyMode, SettingsService::defaultKeyMode));
    setAiCommandHotkeyEnabled(s.aiCommandHotkeyEnabled());
    setFloatingWaveformEnabled(s.floatingWaveformEnabled());
    setVoiceSearchEnabled(s.voiceSearchEnabled());
    setAutoPunctuation(s.autoPunctuation());
    setAutoNewLine(s.boolValue(kAutoNewLine));
    setVoiceCommandEnabled(s.boolValue(kVoiceCommandEnabled));
    setAutoCorrection(s.boolValue(kAutoCorrection));
    setCorrectionRules(s.correctionRules());
    setAppModeEnabled(s.appModeEnabled());
    loadProcessingModes();

    // language-model settings; the keys follow below
    const LlmSettings llm = s.llmSettings();
    setLlmProvider(llm.provider);
    setLlmModelId(llm.effectiveModelId());
    // The custom base URL and model are read only for the OpenAI-compatible provider; an empty
    // stored URL falls back to defaultCustomBaseUrl.
    if (llm.provider == LlmProviderType::openAICompatible) {
        setLlmCustomBaseUrl(llm.customBaseUrl.isEmpty() ? defaultCustomBaseUrl : llm.customBaseUrl);
        setLlmCustomModelId(llm.customModelId);
    }

    setWordDictionaryEnabled(s.wordDictionaryEnabled());
    // Makes the stored list both the window's list and its base, so an unedited list is never
    // written back.
    showStoredDictionary(s.wordDictionary());
    // The unreadable file's name is handed out once; the message stays in m_dictionaryError until
    // a later dictionary write report replaces it.
    if (const auto unreadable = WordDictionaryStore::takeUnreadable()) {
        m_dictionaryError = QStringLiteral("単語辞書ファイル %1 を読み込めません。辞書は空として表示しています (ファイルは次の変更の前に別名で残します)")
                                .arg(*unreadable);
        updateSaveError();
    }
    setVoiceLauncherEnabled(s.boolValue(kVoiceLauncherEnabled));
    setVoiceLauncherEntries(s.voiceLauncherEntries());
    QList<CustomInstruction> instructions = s.customInstructions();
    // An empty stored list is replaced by the presets, which are written back at once so the file
    // holds them too.
    if (instructions.isEmpty()) {
        // an undecodable stored list is kept aside by the settings store before this write
        instructions = CustomInstruction::presets();
        storeSettings([&] { s.setCustomInstructions(instructions); });
    }
    setCustomInstructions(instructions);
    const QStringList downloaded = s.stringList(kDownloadedModelIds);
    // Stored as a list, held as a set so that membership tests are cheap.
    setDownloadedModelIds(QSet<QString>(downloaded.cbegin(), downloaded.cend()));
    qCInfo(lcSettings).noquote() << QStringLiteral("設定を読み込みました");

    // No provider means there is no key to read, so the keyring is not asked.
    if (llm.provider == LlmProviderType::none)
        co_return;
    // A later loadSettings that starts while this one awaits the keyring bumps the generation, and
    // then this call does not apply its key.
    const quint64 generation = ++m_loadGeneration;
    // A key typed while the keychain answers is the user's and stays.
    const QString heldBefore = heldApiKey();
    // false means the view model was destroyed during the read, so no member may be touched.
    if (!co_await readStoredKeys())
        co_return;
    // The key is applied only when no newer load started, the provider is unchanged, and nothing
    // was typed in the meantime. The keys that were read stay in m_storedKeys either way.
    if (generation == m_loadGeneration && m_llmProvider == llm.provider && heldApiKey() == heldBefore)
        applyStoredKey();
}

void SettingsViewModel::loadProcessingModes()
{
    // Presets come first, then the stored modes; saveProcessingModes stores only the non-preset
    // modes, so presets are never doubled.
    QList<ProcessingMode> modes = ProcessingMode::presets();
    modes.append(m_settingsService.processingModes());
    setProcessingModes(modes);
    setAppModeMappings(m_settingsService.appModeMappings());
}

void SettingsViewModel::saveSettings()
{
    SettingsService &s = m_settingsService;
    // one replacement of the file for the whole save
    const bool saved = storeSettings([&] {
        s.setValue(kSelectedModel, m_selectedModel);
        s.setValue(kLanguage, m_selectedLanguage);
        s.setValue(kAutoCopy, m_autoCopy);
        s.setValue(kSoundEnabled, m_soundEnabled);
        s.setCustomTerms(m_customTerms);
        s.setValue(kHotkeyEnabled, m_hotkeyEnabled);
        s.setValue(kAutoPaste, m_autoPaste);
        s.setValue(kUseRightOptionHotkey, m_useRightOptionHotkey);
        s.setValue(kRightOptionMode, m_rightOptionMode);
        s.setValue(kUseFnKeyHotkey, m_useFnKeyHotkey);
        s.setValue(kFnKeyMode, m_fnKeyMode);
        s.setValue(kAiCommandHotkeyEnabled, m_aiCommandHotkeyEnabled);
        s.setValue(kFloatingWaveformEnabled, m_floatingWaveformEnabled);
        s.setValue(kVoiceSearchEnabled, m_voiceSearchEnabled);
        s.setValue(kAutoPunctuation, m_autoPunctuation);
        s.setValue(kAutoNewLine, m_autoNewLine);
        s.setValue(kVoiceCommandEnabled, m_voiceCommandEnabled);
        s.setValue(kAutoCorrection, m_autoCorrection);
        s.setCorrectionRules(m_correctionRules);
        s.setValue(kAppModeEnabled, m_appModeEnabled);
        // saveProcessingModes and storeChangedDictionary write inside the same group, so they land
        // in this one replacement of the file as well.
        saveProcessingModes();
        s.setValue(kWordDictionaryEnabled, m_wordDictionaryEnabled);
        storeChangedDictionary();
        s.setValue(kVoiceLauncherEnabled, m_voiceLauncherEnabled);
        s.setVoiceLauncherEntries(m_voiceLauncherEntries);
        s.setCustomInstructions(m_customInstructions);
        // Besides the LLM record, this may queue a keyring write, which is carried out by
        // KeychainWrites and not by the file's group.
        saveLlmSettings();
    });
    // Logged only when the group commits; a failure is shown through settingsWritten instead.
    if (saved)
        qCInfo(lcSettings).noquote() << QStringLiteral("設定を保存しました");
}

// The setters that write calls are gathered by the group, and commit writes them as one
// replacement of the file and returns whether that succeeded.
bool SettingsViewModel::storeSettings(const std::function<void()> &write)
{
    // its outcome, as every write's, reaches settingsWritten
    SettingsService::WriteGroup group;
    write();
    return group.commit();
}

void SettingsViewModel::settingsWritten(const QString &error)
{
    // An empty error means success and clears the settings error that was shown.
    m_settingsError = error;
    // a file another program had left damaged was rewritten with what could be read of it
    if (const auto copy = SettingsFile::takeCopiedAside(); error.isEmpty() && copy)
        m_settingsError = QStringLiteral("設定ファイルに読めない部分がありました。保存の前に元のファイルを %1 として残しました").arg(*copy);
    // a new failure is told also when its text is the one already shown
    const QString before = m_saveError;
    updateSaveError();
    // When the disk stays full across two saves, for example, m_saveError keeps the same text and
    // assign stays silent; this emit tells the view about the new failure anyway.
    if (!error.isEmpty() && m_saveError == before)
        emit saveErrorChanged();
}

// The dictionary error comes first, then the settings error, one per line; the result is empty
// when neither is set.
void SettingsViewModel::updateSaveError()
{
    QStringList lines;
    for (const QString *error : {&m_dictionaryError, &m_settingsError}) {
        if (!error->isEmpty())
            lines.append(*error);
    }
    assign(m_saveError, lines.join(QLatin1Char('\n')), &SettingsViewModel::saveErrorChanged);
}

void SettingsViewModel::saveProcessingModes()
{
    // Presets are rebuilt from ProcessingMode::presets at every load, so only the user's own modes
    // are stored.
    QList<ProcessingMode> custom;
    std::copy_if(m_processingModes.cbegin(), m_processingModes.cend(), std::back_inserter(custom),
                 [](const ProcessingMode &m) { return !m.isPreset; });
    m_settingsService.setProcessingModes(custom);
    m_settingsService.setAppModeMappings(m_appModeMappings);
}

void SettingsViewModel::saveLlmSettings()
{
    // Starts from the stored record, so the fields this window does not edit are kept.
    LlmSettings record = m_settingsService.llmSettings();
    record.provider = m_llmProvider;
    record.modelId = m_llmModelId;
    // For any other provider, the stored custom URL and model stay as they were.
    if (m_llmProvider == LlmProviderType::openAICompatible) {
        record.customBaseUrl = m_llmCustomBaseUrl;
        record.customModelId = m_llmCustomModelId;
    }
    m_settingsService.setLlmSettings(record);

    // Only the selected provider's account, and only when its key changed; an account that was
    // never read is not cleared, since what it holds is unknown. A key the keyring did not take
    // is tried again with every save.
    const QString account = KeychainService::account(m_llmProvider);
    if (!account.isEmpty()) {
        const QString key = heldApiKey();
        const std::optional<QString> known = knownKey(account);
        // known is the key last read or asked for. The key is written when the held key differs
        // from it, or, when nothing is known, only when the held key is not empty. An account
        // never read with an empty field queues nothing, so the keyring is not cleared.
        if (known ? *known != key : !key.isEmpty())
            queueKeyWrite(account, key);
    }
    retryFailedKeyWrites();
}

// The OpenAI-compatible provider has a key field of its own; every other provider shares
// m_llmApiKey.
QString SettingsViewModel::heldApiKey() const
{
    return m_llmProvider == LlmProviderType::openAICompatible ? m_llmCustomApiKey : m_llmApiKey;
}

// Asked keys win over read ones, because a write this window queued is newer than the keyring's
// last answer. nullopt means the account was neither read nor written.
std::optional<QString> SettingsViewModel::knownKey(const QString &account) const
{
    if (const auto asked = m_askedKeys.constFind(account); asked != m_askedKeys.cend())
        return *asked;
    if (const auto stored = m_storedKeys.constFind(account); stored != m_storedKeys.cend())
        return *stored;
    return std::nullopt;
}

QCoro::Task<bool> SettingsViewModel::readStoredKeys()
{
    // Copied before the first suspension: the alive flag by share and the keychain by value, so
    // the loop needs nothing of this object while it waits.
    const std::shared_ptr<bool> alive = m_alive;
    const KeychainService keychain = m_keychainService;
    // Counted so that waitForKeychain also waits for this read.
    ++m_pendingKeyReads;
    // each account on its own: one that cannot be read (its collection locked, say) leaves the
    // others shown; the keychain store has logged why
    QHash<QString, QString> read;
    for (const LlmProviderType provider : LlmProviderType::allCases()) {
        const QString account = KeychainService::account(provider);
        if (account.isEmpty())
            continue;
        try {
            // A missing key reads as empty text, so that account counts as known to be empty; an
            // account whose read threw is left out and stays unknown.
            read.insert(account, (co_await keychain.loadApiKey(account)).value_or(QString()));
        } catch (const KeychainError &) {
        }
        // Checked after each read: when the view model is gone, return at once without touching
        // members.
        if (!*alive)
            co_return false;
    }
    --m_pendingKeyReads;
    // Merged only after every account is done. A key queued meanwhile still wins in knownKey
    // through m_askedKeys.
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        m_storedKeys.insert(it.key(), it.value());
    // The read count is back to zero, so keychainSettled may be emitted now.
    settleKeychain();
    co_return true;
}

void SettingsViewModel::applyStoredKey()
{
    const QString account = KeychainService::account(m_llmProvider);
    if (account.isEmpty())
        return;
    // a key this window asked the keyring for is newer than what the keyring answered
    const QString key = knownKey(account).value_or(QString());
    if (m_llmProvider == LlmProviderType::openAICompatible)
        setLlmCustomApiKey(key);
    else
        setLlmApiKey(key);
}

// Recorded as asked before the write starts, so knownKey returns it at once and the next save does
// not queue it again.
void SettingsViewModel::queueKeyWrite(const QString &account, const QString &key)
{
    m_askedKeys.insert(account, key);
    KeychainWrites::instance()->write(m_keychainService.serviceName(), account, key);
}

void SettingsViewModel::retryFailedKeyWrites()
{
    KeychainWrites::instance()->retryFailed();
}

bool SettingsViewModel::isWritingKeys() const
{
    return KeychainWrites::instance()->isWriting(m_keychainService.serviceName());
}

void SettingsViewModel::keyWriteEnded()
{
    // Shows whatever failure the shared writer now holds for this service, then checks whether the
    // keychain has settled.
    assign(m_apiKeySaveError, KeychainWrites::instance()->failure(m_keychainService.serviceName()),
           &SettingsViewModel::apiKeySaveErrorChanged);
    settleKeychain();
}

void SettingsViewModel::settleKeychain()
{
    // Both writes and reads must be idle; either kind of end calls this.
    if (!isWritingKeys() && m_pendingKeyReads == 0)
        emit keychainSettled();
}

QCoro::Task<void> SettingsViewModel::waitForKeychain()
{
    // Loops because new work may start before this resumes; every wake-up checks both conditions
    // again.
    while (isWritingKeys() || m_pendingKeyReads > 0)
        co_await qCoro(this, &SettingsViewModel::keychainSettled);
}

QCoro::Task<void> SettingsViewModel::selectProvider(LlmProviderType provider)
{
    // Choosing the provider already selected changes nothing, not even the test result.
    if (provider == m_llmProvider)
        co_return;
    setLlmProvider(provider);
    // The model becomes the provider's default model, or its first model when none is flagged; a
    // provider without a model list keeps the current model id.
    if (const auto info = LlmProviderInfo::info(provider); info && !info->availableModels.isEmpty()) {
        const auto &models = info->availableModels;
        const auto preferred = std::find_if(models.cbegin(), models.cend(), [](const LlmModelInfo &m) { return m.isDefault; });
        setLlmModelId(preferred != models.cend() ? preferred->id : models.first().id);
    }
    // The shared key field is cleared so the old provider's key is not shown for the new one; the
    // OpenAI-compatible key lives in its own field.
    if (provider != LlmProviderType::openAICompatible)
        setLlmApiKey({});
    // Fills the field with the known key for the new account, or leaves it empty when the account
    // was never read.
    applyStoredKey();
    setLlmTestResult({});
    // Saved before the keyring is asked. With an unknown account and an empty field,
    // saveLlmSettings queues no key write, so the stored key is not overwritten.
    saveSettings();

    const QString account = KeychainService::account(provider);
    // The keyring is asked only when this account's key is unknown; the read covers every account.
    if (account.isEmpty() || knownKey(account))
        co_return;
    const QString heldBefore = heldApiKey();
    if (!co_await readStoredKeys())
        co_return;
    // Applied unless the provider was switched again or a key was typed during the read.
    if (m_llmProvider == provider && heldApiKey() == heldBefore)
        applyStoredKey();
}

// --- list editing ---

void SettingsViewModel::addMode(const ProcessingMode &mode)
{
    QList<ProcessingMode> modes = m_processingModes;
    modes.append(mode);
    setProcessingModes(modes);
    // saveSettings writes the whole settings, not only the modes.
    saveSettings();
}

void SettingsViewModel::updateMode(const ProcessingMode &mode)
{
    // Presets are never edited, and an unknown id changes nothing.
    if (mode.isPreset)
        return;
    const auto at = std::find_if(m_processingModes.cbegin(), m_processingModes.cend(),
                                 [&](const ProcessingMode &m) { return m.id == mode.id; });
    if (at == m_processingModes.cend())
        return;
    QList<ProcessingMode> modes = m_processingModes;
    ProcessingMode &target = modes[at - m_processingModes.cbegin()];
    const auto keptRules = target.modeSpecificRules;
    target = mode;
    // an editor that does not show the mode's own rules hands none back; they stay
    if (!target.modeSpecificRules)
        target.modeSpecificRules = keptRules;
    setProcessingModes(modes);
    saveSettings();
}

void SettingsViewModel::deleteMode(const QString &id)
{
    const auto at = std::find_if(m_processingModes.cbegin(), m_processingModes.cend(),
                                 [&](const ProcessingMode &m) { return m.id == id; });
    if (at == m_processingModes.cend() || at->isPreset)
        return;
    QList<ProcessingMode> modes = m_processingModes;
    // Every mode with this id goes, and so does every mapping that points at it, so no app is left
    // mapped to a missing mode.
    modes.removeIf([&](const ProcessingMode &m) { return m.id == id; });
    setProcessingModes(modes);
    QList<AppModeMapping> mappings = m_appModeMappings;
    mappings.removeIf([&](const AppModeMapping &m) { return m.processingModeId == id; });
    setAppModeMappings(mappings);
    saveSettings();
}

QString SettingsViewModel::modeDisplayName(const QString &id) const
{
    for (const ProcessingMode &m : m_processingModes) {
        if (m.id == id)
            return m.icon + QLatin1Char(' ') + m.name;
    }
    // Fallback text for an id that matches no mode.
    return QStringLiteral("不明");
}

void SettingsViewModel::addMapping(const AppModeMapping &mapping)
{
    QList<AppModeMapping> mappings = m_appModeMappings;
    mappings.append(mapping);
    setAppModeMappings(mappings);
    saveSettings();
}

void SettingsViewModel::deleteMapping(const QString &id)
{
    QList<AppModeMapping> mappings = m_appModeMappings;
    mappings.removeIf([&](const AppModeMapping &m) { return m.id == id; });
    setAppModeMappings(mappings);
    saveSettings();
}

CorrectionRule SettingsViewModel::addCorrectionRule()
{
    // A new rule ignores case by default. Only the rules are stored, in their own group, and the
    // new rule is returned to the caller.
    CorrectionRule rule;
    rule.ignoreCase = true;
    QList<CorrectionRule> rules = m_correctionRules;
    rules.append(rule);
    setCorrectionRules(rules);
    storeSettings([this] { m_settingsService.setCorrectionRules(m_correctionRules); });
    return rule;
}

void SettingsViewModel::deleteCorrectionRule(const QString &id)
{
    QList<CorrectionRule> rules = m_correctionRules;
    rules.removeIf([&](const CorrectionRule &r) { return r.id == id; });
    setCorrectionRules(rules);
    storeSettings([this] { m_settingsService.setCorrectionRules(m_correctionRules); });
}

void SettingsViewModel::moveCorrectionRules(const QList<int> &sourceOffsets, int destination)
{
    // The offsets are sorted, made unique and cut to the list's range; destination is clamped to
    // 0..size, where size means the end.
    QList<int> sources = sourceOffsets;
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    sources.removeIf([&](int i) { return i < 0 || i >= m_correctionRules.size(); });
    destination = std::clamp(destination, 0, int(m_correctionRules.size()));

    QList<CorrectionRule> moved;
    QList<CorrectionRule> rest;
    int before = 0; // moved rules that stood before the destination
    for (int i = 0; i < m_correctionRules.size(); ++i) {
        if (sources.contains(i)) {
            moved.append(m_correctionRules.at(i));
            if (i < destination)
                ++before;
        } else {
            rest.append(m_correctionRules.at(i));
        }
    }
    // With rules A B C D E, sources {1, 3} and destination 4: B and D are moved, before is 2, the
    // rest is A C E, insertAt is 2, and the result is A C B D E, with the moved rules keeping
    // their order.
    const int insertAt = destination - before;
    for (int i = 0; i < moved.size(); ++i)
        rest.insert(insertAt + i, moved.at(i));
    setCorrectionRules(rest);
    storeSettings([this] { m_settingsService.setCorrectionRules(m_correctionRules); });
}

void SettingsViewModel::storeCorrectionRules()
{
    // Stores the rules as they stand, for example after replaceCorrectionRule, which does not
    // store.
    storeSettings([this] { m_settingsService.setCorrectionRules(m_correctionRules); });
}

void SettingsViewModel::replaceCorrectionRule(const CorrectionRule &rule)
{
    const auto at = std::find_if(m_correctionRules.cbegin(), m_correctionRules.cend(),
                                 [&](const CorrectionRule &r) { return r.id == rule.id; });
    if (at == m_correctionRules.cend())
        return;
    QList<CorrectionRule> rules = m_correctionRules;
    rules[at - m_correctionRules.cbegin()] = rule;
    // Not stored here; storeCorrectionRules must follow for the change to reach the file.
    setCorrectionRules(rules);
}

bool SettingsViewModel::addCustomInstruction(const CustomInstruction &instruction)
{
    // At maximumCount the list is full: nothing changes, and false tells the caller so.
    if (m_customInstructions.size() >= CustomInstruction::maximumCount)
        return false;
    QList<CustomInstruction> instructions = m_customInstructions;
    instructions.append(instruction);
    setCustomInstructions(instructions);
    storeSettings([this] { m_settingsService.setCustomInstructions(m_customInstructions); });
    return true;
}

void SettingsViewModel::updateCustomInstruction(const CustomInstruction &instruction)
{
    const auto at = std::find_if(m_customInstructions.cbegin(), m_customInstructions.cend(),
                                 [&](const CustomInstruction &i) { return i.id == instruction.id; });
    if (at == m_customInstructions.cend())
        return;
    QList<CustomInstruction> instructions = m_customInstructions;
    instructions[at - m_customInstructions.cbegin()] = instruction;
    setCustomInstructions(instructions);
    storeSettings([this] { m_settingsService.setCustomInstructions(m_customInstructions); });
}

void SettingsViewModel::deleteCustomInstruction(const QString &id)
{
    const auto at = std::find_if(m_customInstructions.cbegin(), m_customInstructions.cend(),
                                 [&](const CustomInstruction &i) { return i.id == id; });
    if (at == m_customInstructions.cend() || at->isPreset)
        return;
    // Taken while at is still valid: setCustomInstructions replaces the list it points into.
    const QString shortcutName = at->shortcutName();
    QList<CustomInstruction> instructions = m_customInstructions;
    instructions.removeIf([&](const CustomInstruction &i) { return i.id == id; });
    setCustomInstructions(instructions);
    storeSettings([this] { m_settingsService.setCustomInstructions(m_customInstructions); });
    // its shortcut would otherwise stay stored, and grabbed at the next registration
    if (auto *shortcuts = KeyboardShortcuts::instance())
        shortcuts->setShortcut(shortcutName, std::nullopt);
}

void SettingsViewModel::addWordDictionaryEntry(const WordDictionaryEntry &entry)
{
    // Adopts the stored list first, so an edit never builds on a list that another program has
    // since replaced.
    adoptStoredDictionary();
    // Counts the entry in before the append: its reading goes into the index, its category into
    // the counter, and it joins the prompt count if it qualifies.
    indexEntry(entry, +1);
    m_wordDictionaryEntries.append(entry);
    // Views get the precise edit, one row appended at the end, before the general change signal.
    emit wordDictionaryEntriesEdited({ListEdit::append, m_wordDictionaryEntries.size() - 1, 1});
    emit wordDictionaryEntriesChanged();
    saveWordDictionary();
}

void SettingsViewModel::updateWordDictionaryEntry(const WordDictionaryEntry &entry)
{
    adoptStoredDictionary();
    const auto at = std::find_if(m_wordDictionaryEntries.cbegin(), m_wordDictionaryEntries.cend(),
                                 [&](const WordDictionaryEntry &e) { return e.id() == entry.id(); });
    if (at == m_wordDictionaryEntries.cend())
        return;
    const qsizetype index = at - m_wordDictionaryEntries.cbegin();
    // a switch leaves the category: its picker item is not taken out and put back
    const bool category = at->category() != entry.category();
    // The old entry is counted out and the new one in: a changed reading moves its count, and an
    // unchanged reading nets to zero. Category counts change only when the category does.
    indexEntry(*at, -1, category);
    indexEntry(entry, +1, category);
    m_wordDictionaryEntries[index] = entry;
    emit wordDictionaryEntriesEdited({ListEdit::replace, index, 1});
    emit wordDictionaryEntriesChanged();
    saveWordDictionary();
}

void SettingsViewModel::deleteWordDictionaryEntry(const QString &idToDelete)
{
    const QString id = idToDelete; // the caller's text may live in the list
    adoptStoredDictionary();
    const auto matches = [&](const WordDictionaryEntry &e) { return e.id() == id; };
    const auto at = std::find_if(m_wordDictionaryEntries.cbegin(), m_wordDictionaryEntries.cend(), matches);
    if (at != m_wordDictionaryEntries.cend()) {
        const qsizetype index = at - m_wordDictionaryEntries.cbegin();
        // Every matching entry from the first match on is counted out, since removeIf removes them
        // all.
        for (auto it = at; it != m_wordDictionaryEntries.cend(); ++it) {
            if (matches(*it))
                indexEntry(*it, -1);
        }
        const qsizetype removed = m_wordDictionaryEntries.removeIf(matches);
        // ids are unique unless the stored list was edited by hand; then the view starts over
        emit wordDictionaryEntriesEdited(removed == 1 ? ListEdit{ListEdit::remove, index, 1} : ListEdit{});
        emit wordDictionaryEntriesChanged();
    }
    // Saved even when nothing matched; storeChangedDictionary then finds the list shared with its
    // base and writes nothing.
    saveWordDictionary();
}

namespace {
// Counts the entries for each canonical reading. A count rather than a flag keeps a reading known
// when only one of two entries with it is deleted.
QHash<QString, int> readingIndex(const QList<WordDictionaryEntry> &entries)
{
    QHash<QString, int> index;
    index.reserve(entries.size());
    for (const WordDictionaryEntry &e : entries)
        ++index[TextTools::canonical(e.reading())];
    return index;
}
} // namespace

bool SettingsViewModel::hasWordReading(const QString &reading) const
{
    // Built on first use when there is no index, synchronously from the current list.
    if (!m_readingIndex)
        m_readingIndex = readingIndex(m_wordDictionaryEntries);
    return m_readingIndex->value(TextTools::canonical(reading)) > 0;
}

void SettingsViewModel::prepareReadingIndex()
{
    // Every reset bumps the version, so readingIndexMade ignores a run that was started for an
    // older list.
    m_readingIndex.reset();
    ++m_readingIndexVersion;
    // a large list's index is made on a worker thread while the window opens, from the list as
    // it is now; an edit before it lands makes it stale, and the first question makes it anew
    if (m_wordDictionaryEntries.size() <= WordDictionaryCategories::countedAtOnce)
        return;
    // The run remembers the version it was built for.
    m_readingIndexRunVersion = m_readingIndexVersion;
    // The lambda holds its own implicitly shared copy of the list, so an edit on the main thread
    // detaches its list instead of changing the one the worker reads.
    m_readingIndexRun.setFuture(QtConcurrent::run([entries = m_wordDictionaryEntries] { return readingIndex(entries); }));
}

void SettingsViewModel::readingIndexMade()
{
    // Taken only if no edit bumped the version since the run started and no index was built
    // synchronously in the meantime.
    if (m_readingIndexRunVersion == m_readingIndexVersion && !m_readingIndex)
        m_readingIndex = m_readingIndexRun.future().takeResult(); // taken, not shared: an edit must not copy it
}


void SettingsViewModel::indexEntry(const WordDictionaryEntry &entry, int delta, bool category)
{
    // With an index, the count is adjusted and a key that reaches zero is dropped, so value() > 0
    // means some entry has that reading. Two entries read "かな": the count is 2, after one deletion
    // 1, and after both the key is gone.
    if (m_readingIndex) {
        const QString key = TextTools::canonical(entry.reading());
        int &count = (*m_readingIndex)[key];
        count += delta;
        if (count <= 0)
            m_readingIndex->remove(key);
    } else {
        ++m_readingIndexVersion; // an index under way is of the list before this edit
    }
    // With category false the category counter is left alone, as an update within one category and
    // the import (counted in bulk by countAdded) need.
    if (category)
        m_wordCategories->count(entry.category(), delta);
    // Only enabled entries used as prompts count toward m_wordPromptCount.
    m_wordPromptCount += (entry.useAsPrompt() && entry.isEnabled()) ? delta : 0;
}

void SettingsViewModel::saveWordDictionary()
{
    storeSettings([this] {
        storeChangedDictionary();
        // an edit of an entry leaves the switch as it is: the settings file is not rewritten for it
        if (!m_settingsService.contains(kWordDictionaryEnabled)
            || m_settingsService.wordDictionaryEnabled() != m_wordDictionaryEnabled)
            m_settingsService.setValue(kWordDictionaryEnabled, m_wordDictionaryEnabled);
    });
}

void SettingsViewModel::storeChangedDictionary()
{
    if (m_wordDictionaryEntries.isSharedWith(*m_dictionaryBase)) {
        // the window changed nothing: what another program may have written is shown, not undone
        adoptStoredDictionary();
        return;
    }
    // The store's current list, compared with the base this window started from.
    WordDictionaryStore::Entries stored = m_settingsService.wordDictionary();
    if (stored != m_dictionaryBase) {
        // The file changed since the window read it, and the window's list was set without an
        // edit of this view model (which adopts the file first): the file's newer list wins.
        qCWarning(lcSettings).noquote() << QStringLiteral("単語辞書ファイルが他のプログラムで変更されていたため、読み直しました");
        showStoredDictionary(stored);
        return;
    }
    // It is the base, let go of below on a worker: held here to the end, it would be the last
    // holder and free a large version in the middle of the edit.
    stored.reset();
    // the list the store holds now (and writes in the background) is the window's own: should
    // its write fail, the store goes back to the file's list, which then differs from it
    quint64 write = 0;
    // The store's new list becomes the base, and the old base goes to release. write receives the
    // number of the background write; the store leaves it at zero when it reports none.
    WordDictionaryStore::release(
        std::exchange(m_dictionaryBase, m_settingsService.setWordDictionaryEntries(m_wordDictionaryEntries, &write)));
    // Remembered so that dictionaryWritten can tell this window's write from earlier ones.
    if (write != 0)
        m_dictionaryWrite = write;
}

void SettingsViewModel::adoptStoredDictionary()
{
    const WordDictionaryStore::Entries stored = m_settingsService.wordDictionary();
    // The window's list is replaced only when the store now holds another list than the base; any
    // unsaved change of the window gives way to it.
    if (stored != m_dictionaryBase)
        showStoredDictionary(stored);
}

void SettingsViewModel::showStoredDictionary(const WordDictionaryStore::Entries &stored)
{
    if (stored == m_dictionaryBase && m_wordDictionaryEntries.isSharedWith(*stored)) {
        // unchanged: its observers hear of it again, nothing is counted again
        emit wordDictionaryEntriesEdited({});
        emit wordDictionaryEntriesChanged();
        return;
    }
    // The old base is released as in storeChangedDictionary, then the list is replaced and every
    // count is rebuilt.
    WordDictionaryStore::release(std::exchange(m_dictionaryBase, stored));
    setWordDictionaryEntries(*stored);
}

void SettingsViewModel::dictionaryWritten(const QString &path, const QString &error, bool newest, quint64 write)
{
    // a later write of the window's own tells its end
    if (path != SettingsService::wordDictionaryFile() || write < m_dictionaryWrite)
        return;
    // With no own write pending, every report of the file passes the test above. settled marks the
    // first report at or after the window's own write; clearing the number means it is told only
    // once.
    const bool settled = std::exchange(m_dictionaryWrite, 0) != 0;
    // a later write of another one's (not yet landed) tells what the file holds
    if (newest) {
        m_dictionaryError = error;
        updateSaveError();
        // the store gives what the file holds again: the window shows what is stored
        if (!error.isEmpty())
            adoptStoredDictionary();
    }
    // wordDictionaryStored is emitted once per own write, carrying the error text, which is empty
    // on success.
    if (settled)
        emit wordDictionaryStored(error);
}

void SettingsViewModel::addVoiceLauncherEntry(const VoiceLauncherEntry &entry)
{
    QList<VoiceLauncherEntry> entries = m_voiceLauncherEntries;
    entries.append(entry);
    setVoiceLauncherEntries(entries);
    // Stored at once, together with the switch, through saveVoiceLauncher.
    saveVoiceLauncher();
}

void SettingsViewModel::updateVoiceLauncherEntry(const VoiceLauncherEntry &entry)
{
    const auto at = std::find_if(m_voiceLauncherEntries.cbegin(), m_voiceLauncherEntries.cend(),
                                 [&](const VoiceLauncherEntry &e) { return e.id == entry.id; });
    if (at == m_voiceLauncherEntries.cend())
        return;
    QList<VoiceLauncherEntry> entries = m_voiceLauncherEntries;
    entries[at - m_voiceLauncherEntries.cbegin()] = entry;
    setVoiceLauncherEntries(entries);
    saveVoiceLauncher();
}

void SettingsViewModel::saveVoiceLauncher()
{
    // The entries and the switch go into one group, so they land in one replacement of the file.
    storeSettings([this] {
        m_settingsService.setVoiceLauncherEntries(m_voiceLauncherEntries);
        m_settingsService.setValue(kVoiceLauncherEnabled, m_voiceLauncherEnabled);
    });
}

// --- correction-rule preset groups ---

void SettingsViewModel::addCorrectionPreset(const QString &name, const QList<CorrectionRule> &rules)
{
    // Patterns already in the list are skipped, so applying the same preset again adds nothing.
    QSet<QString> present;
    for (const CorrectionRule &r : std::as_const(m_correctionRules))
        present.insert(r.pattern);
    int added = 0;
    for (const CorrectionRule &rule : rules) {
        if (present.contains(rule.pattern))
            continue;
        // The list is replaced once per added rule, so correctionRulesChanged fires for each rule;
        // storing happens once, after the loop.
        QList<CorrectionRule> list = m_correctionRules;
        list.append(rule);
        setCorrectionRules(list);
        ++added;
    }
    // The rules are stored only when something was added; either way the outcome is logged.
    if (added > 0) {
        storeSettings([this] { m_settingsService.setCorrectionRules(m_correctionRules); });
        qCInfo(lcSettings).noquote() << QStringLiteral("プリセット「%1」: %2件追加").arg(name).arg(added);
    } else {
        qCInfo(lcSettings).noquote() << QStringLiteral("プリセット「%1」: すべて登録済み").arg(name);
    }
}

// --- word-dictionary file ---

bool SettingsViewModel::isMostlyKana(const QString &text)
{
    qsizetype kana = 0;
    for (const QChar c : text) {
        // UTF-16 units in the range U+3040..U+30FF count as kana.
        if (c.unicode() >= 0x3040 && c.unicode() <= 0x30FF)
            ++kana;
    }
    // Characters are never more than UTF-16 units: without kana, or with more kana than half the
    // units, the answer is known without counting characters (an import asks for every field).
    if (kana == 0)
        return false;
    if (kana > text.size() / 2)
        return true;
    // Characters are counted only in between: three kana and two emoji make 7 units, and 3 is not
    // more than 3, but they make 5 characters, and 3 > 2, so the text is mostly kana.
    return kana > TextTools::characterCount(text) / 2;
}

int SettingsViewModel::importWordDictionary(const QString &path)
{
    return importWordDictionaryFile(path).added;
}

SettingsViewModel::DictionaryImport SettingsViewModel::importWordDictionaryFile(const QString &path)
{
    DictionaryImport outcome;
    // Checked before reading, so that a huge file fails as tooLarge and not as unreadable;
    // readUtf8File enforces the limit again.
    if (QFileInfo(path).size() > maximumDictionaryFileSize) {
        qCCritical(lcSettings).noquote()
            << QStringLiteral("辞書インポート失敗: ファイルが大きすぎます（%1 MiBまで）").arg(maximumDictionaryFileSize >> 20);
        outcome.failure = DictionaryImport::tooLarge;
        return outcome;
    }
    const std::optional<QString> text = readUtf8File(path, maximumDictionaryFileSize);
    if (!text) {
        qCCritical(lcSettings).noquote() << QStringLiteral("辞書インポート失敗: ファイル読み込みエラー");
        outcome.failure = DictionaryImport::unreadable;
        return outcome;
    }
    QStringList lines = splitLines(*text);
    // Lines that are empty once invisibles are removed and whitespace is trimmed are dropped
    // before the header test, so a blank first line does not hide the header.
    lines.removeIf([](const QString &line) { return withoutInvisibles(line).isEmpty(); });
    // A file of only blank lines adds nothing and reports no failure.
    if (lines.isEmpty())
        return outcome;

    // Adopted before the duplicate checks, so readings are compared with the list the store holds
    // now.
    adoptStoredDictionary();
    const Header head = header(lines.first());
    outcome.headerSkipped = head.present;

    // The whole file becomes one append and one save: the list and its views change once.
    QList<WordDictionaryEntry> added;
    for (qsizetype i = head.present ? 1 : 0; i < lines.size(); ++i) {
        // columns first, then each trimmed: an empty first column stays a column
        const QStringList columns = lines.at(i).split(QLatin1Char('\t'));
        // A line without a tab is skipped.
        if (columns.size() < 2)
            continue;
        const QString first = withoutInvisibles(columns.at(0));
        const QString second = withoutInvisibles(columns.at(1));
        // The display and the reading are both required; the category may be empty.
        if (first.isEmpty() || second.isEmpty())
            continue;
        const QString category = columns.size() >= 3 ? withoutInvisibles(columns.at(2)) : QString();
        // Lengths are counted in UTF-16 units after cleaning; such a line is counted in tooLong
        // and not imported.
        if (std::max({first.size(), second.size(), category.size()}) > maximumDictionaryFieldLength) {
            ++outcome.tooLong;
            continue;
        }
        // the column that is mostly kana is the reading, line by line; where both or neither
        // are, the header's order holds (display first without one)
        const bool firstKana = isMostlyKana(first);
        // "DisplayPort<tab>でぃすぷれいぽーと" has kana only in its second column, so swap is false; the
        // reverse line swaps. When both or neither column is kana, the header's order decides, and
        // without a header the display comes first.
        const bool swap = firstKana != isMostlyKana(second) ? firstKana : head.readingFirst;
        WordDictionaryEntry entry;
        entry.setDisplay(swap ? second : first);
        entry.setReading(swap ? first : second);
        entry.setCategory(category);
        // Imported entries are enabled and used as prompts.
        entry.setUseAsPrompt(true);
        entry.setEnabled(true);
        // A line is skipped when an entry with the same canonical reading is already in the
        // dictionary.
        if (hasWordReading(entry.reading()))
            continue;
        added.append(std::move(entry));
    }
    if (outcome.tooLong > 0)
        qCWarning(lcSettings).noquote() << QStringLiteral("辞書インポート: %1行を除外（%2文字を超える項目）")
                                               .arg(outcome.tooLong)
                                               .arg(maximumDictionaryFieldLength);
    outcome.added = int(added.size());
    if (added.isEmpty())
        return outcome;
    // Index where the appended block starts, told to views as a single append.
    const qsizetype first = m_wordDictionaryEntries.size();
    for (const WordDictionaryEntry &e : std::as_const(added))
        indexEntry(e, +1, false);
    m_wordCategories->countAdded(added);
    m_wordDictionaryEntries.append(std::move(added));
    emit wordDictionaryEntriesEdited({ListEdit::append, first, outcome.added});
    emit wordDictionaryEntriesChanged();
    saveWordDictionary();
    qCInfo(lcSettings).noquote() << QStringLiteral("辞書インポート: %1件追加").arg(outcome.added);
    return outcome;
}

bool SettingsViewModel::exportWordDictionary(const QString &path) const
{
    // The header comes first, so the file imports back with its header skipped; lines are joined
    // by LF, with no break after the last one.
    QStringList lines{kDictionaryHeader};
    for (const WordDictionaryEntry &e : std::as_const(m_wordDictionaryEntries))
        lines.append(exportField(e.display()) + QLatin1Char('\t') + exportField(e.reading()) + QLatin1Char('\t')
                     + exportField(e.category()));
    // An empty return means the file was written.
    const QString error = AtomicFile::write(path, lines.join(QLatin1Char('\n')).toUtf8());
    if (!error.isEmpty()) {
        qCCritical(lcSettings).noquote() << QStringLiteral("辞書エクスポート失敗: %1").arg(error);
        return false;
    }
    qCInfo(lcSettings).noquote() << QStringLiteral("辞書エクスポート: %1件").arg(m_wordDictionaryEntries.size());
    return true;
}

// --- model download ---

void SettingsViewModel::downloadModel(const QString &modelId)
{
    // Only one download at a time; a call while one runs is ignored.
    if (m_downloadingModelId)
        return;
    setDownloadingModelId(modelId);
    setModelDownloadProgress(0);
    setModelDownloadError(std::nullopt);
    // A fresh run token: callbacks of an earlier run compare their own token with m_downloadRun
    // and drop out.
    m_downloadRun = std::make_shared<DownloadRun>();
    // The returned task is not kept; the coroutine runs on by itself and reports through the
    // properties.
    runDownload(m_downloadRun, modelId);
}

QCoro::Task<void> SettingsViewModel::runDownload(std::shared_ptr<DownloadRun> run, QString modelId)
{
    const std::shared_ptr<bool> alive = m_alive;
    // the service outlives a window closed meanwhile, until its download has ended
    const std::shared_ptr<ModelDownloadService> service = m_modelDownloadService;
    // The QPointer goes null if the view model is destroyed, which the queued progress updates
    // check.
    const QPointer<SettingsViewModel> self(this);
    // each report reaches the main thread as a small task of its own
    const auto progress = [self, run](double fraction, const QString &) {
        QMetaObject::invokeMethod(
            self, [self, run, fraction] {
                // Progress from a run that is no longer current, or that was cancelled, is
                // dropped.
                if (self && self->m_downloadRun == run && !run->cancelled)
                    self->setModelDownloadProgress(fraction);
            },
            Qt::QueuedConnection);
    };
    try {
        co_await service->downloadModel(modelId, progress);
        // alive is checked before any member is touched after the await.
        if (!*alive)
            co_return;
        // A cancelled run ends silently: no id is added and no error is shown.
        if (!run->cancelled) {
            QSet<QString> ids = m_downloadedModelIds;
            ids.insert(modelId);
            setDownloadedModelIds(ids); // the service has stored it already
            qCInfo(lcSettings).noquote() << QStringLiteral("モデルダウンロード完了 (設定画面): %1").arg(modelId);
        }
    } catch (const std::exception &error) {
        if (!*alive)
            co_return;
        if (!run->cancelled) {
            const QString description = QString::fromUtf8(error.what());
            setModelDownloadError(description);
            qCCritical(lcSettings).noquote() << QStringLiteral("モデルダウンロードエラー (設定画面): %1").arg(description);
        }
    }
    // Reached after success or failure, but not once the view model is gone; finishDownload
    // ignores a run that is no longer current.
    finishDownload(run);
}

void SettingsViewModel::finishDownload(const std::shared_ptr<DownloadRun> &run)
{
    // A newer run, started after a cancel, is left alone.
    if (m_downloadRun != run)
        return;
    m_downloadRun.reset();
    setDownloadingModelId(std::nullopt);
    setModelDownloadProgress(0);
}

void SettingsViewModel::cancelModelDownload()
{
    if (m_downloadRun) {
        // The run is marked first, so its late progress and results are ignored, then the service
        // is asked to stop.
        m_downloadRun->cancelled = true;
        m_modelDownloadService->cancel();
    }
    // The state is cleared at once, so downloadModel accepts a new download without waiting for
    // the old coroutine to end.
    m_downloadRun.reset();
    setDownloadingModelId(std::nullopt);
    setModelDownloadProgress(0);
    qCInfo(lcSettings).noquote() << QStringLiteral("モデルダウンロードをキャンセルしました");
}

// --- connection test ---

QCoro::Task<void> SettingsViewModel::testLlmConnection()
{
    // The old result is cleared first, so it never shows beside a test that is running.
    setIsTestingLlm(true);
    setLlmTestResult({});
    if (m_llmProvider == LlmProviderType::none) {
        setLlmTestResult(QStringLiteral("プロバイダが選択されていません"));
        setIsTestingLlm(false);
        co_return;
    }

    const std::shared_ptr<bool> alive = m_alive;
    // The exchange is held by share, so it outlives the view model while the request runs.
    const std::shared_ptr<LlmHttpExchange> exchange = m_llmExchange;
    const QString failure = QStringLiteral("接続失敗: ");
    QString outcome;
    try {
        // The key and model come from the OpenAI-compatible fields for that provider and from the
        // common fields otherwise; the custom base URL is passed for every provider.
        const LlmConnectionProbe probe = LlmConnectionProbe::build(
            m_llmProvider, m_environment.llmEndpoints,
            m_llmProvider == LlmProviderType::openAICompatible ? m_llmCustomApiKey : m_llmApiKey,
            m_llmProvider == LlmProviderType::openAICompatible ? m_llmCustomModelId : m_llmModelId, m_llmCustomBaseUrl);
        const int status = co_await probe.send(*exchange);
        if (!*alive)
            co_return;
        // Any 2xx status counts as success; a 401, for example, shows as an HTTP error with its
        // number.
        outcome = status >= 200 && status <= 299 ? QStringLiteral("OK - 接続成功")
                                                 : QStringLiteral("エラー: HTTP ") + QString::number(status);
    } catch (const std::exception &error) {
        if (!*alive)
            co_return;
        const QString description = LlmConnectionProbe::describe(error);
        outcome = failure + description;
        qCCritical(lcSettings).noquote() << QStringLiteral("LLM接続テスト失敗: %1").arg(description);
    }
    setLlmTestResult(outcome);
    setIsTestingLlm(false);
}

// --- properties ---

void SettingsViewModel::setSelectedModel(const QString &v) { assign(m_selectedModel, v, &SettingsViewModel::selectedModelChanged); }
void SettingsViewModel::setSelectedLanguage(const QString &v) { assign(m_selectedLanguage, v, &SettingsViewModel::selectedLanguageChanged); }
void SettingsViewModel::setAutoCopy(bool v) { assign(m_autoCopy, v, &SettingsViewModel::autoCopyChanged); }
void SettingsViewModel::setSoundEnabled(bool v) { assign(m_soundEnabled, v, &SettingsViewModel::soundEnabledChanged); }
void SettingsViewModel::setCustomTerms(const QStringList &v) { assign(m_customTerms, v, &SettingsViewModel::customTermsChanged); }
void SettingsViewModel::setHotkeyEnabled(bool v) { assign(m_hotkeyEnabled, v, &SettingsViewModel::hotkeyEnabledChanged); }
void SettingsViewModel::setAutoPaste(bool v) { assign(m_autoPaste, v, &SettingsViewModel::autoPasteChanged); }
void SettingsViewModel::setUseRightOptionHotkey(bool v) { assign(m_useRightOptionHotkey, v, &SettingsViewModel::useRightOptionHotkeyChanged); }
void SettingsViewModel::setRightOptionMode(const QString &v) { assign(m_rightOptionMode, v, &SettingsViewModel::rightOptionModeChanged); }
void SettingsViewModel::setUseFnKeyHotkey(bool v) { assign(m_useFnKeyHotkey, v, &SettingsViewModel::useFnKeyHotkeyChanged); }
void SettingsViewModel::setFnKeyMode(const QString &v) { assign(m_fnKeyMode, v, &SettingsViewModel::fnKeyModeChanged); }
void SettingsViewModel::setAiCommandHotkeyEnabled(bool v) { assign(m_aiCommandHotkeyEnabled, v, &SettingsViewModel::aiCommandHotkeyEnabledChanged); }
void SettingsViewModel::setFloatingWaveformEnabled(bool v) { assign(m_floatingWaveformEnabled, v, &SettingsViewModel::floatingWaveformEnabledChanged); }
void SettingsViewModel::setVoiceSearchEnabled(bool v) { assign(m_voiceSearchEnabled, v, &SettingsViewModel::voiceSearchEnabledChanged); }
void SettingsViewModel::setAutoPunctuation(bool v) { assign(m_autoPunctuation, v, &SettingsViewModel::autoPunctuationChanged); }
void SettingsViewModel::setAutoNewLine(bool v) { assign(m_autoNewLine, v, &SettingsViewModel::autoNewLineChanged); }
void SettingsViewModel::setVoiceCommandEnabled(bool v) { assign(m_voiceCommandEnabled, v, &SettingsViewModel::voiceCommandEnabledChanged); }
void SettingsViewModel::setAutoCorrection(bool v) { assign(m_autoCorrection, v, &SettingsViewModel::autoCorrectionChanged); }
void SettingsViewModel::setShowCorrectionRuleEditor(bool v) { assign(m_showCorrectionRuleEditor, v, &SettingsViewModel::showCorrectionRuleEditorChanged); }
// Written out instead of using assign, with the same rule: the signal is emitted only on change.
void SettingsViewModel::setLlmProvider(LlmProviderType v)
{
    if (m_llmProvider == v)
        return;
    m_llmProvider = v;
    emit llmProviderChanged();
}
void SettingsViewModel::setLlmModelId(const QString &v) { assign(m_llmModelId, v, &SettingsViewModel::llmModelIdChanged); }
void SettingsViewModel::setLlmApiKey(const QString &v) { assign(m_llmApiKey, v, &SettingsViewModel::llmApiKeyChanged); }
void SettingsViewModel::setLlmCustomBaseUrl(const QString &v) { assign(m_llmCustomBaseUrl, v, &SettingsViewModel::llmCustomBaseUrlChanged); }
void SettingsViewModel::setLlmCustomModelId(const QString &v) { assign(m_llmCustomModelId, v, &SettingsViewModel::llmCustomModelIdChanged); }
void SettingsViewModel::setLlmCustomApiKey(const QString &v) { assign(m_llmCustomApiKey, v, &SettingsViewModel::llmCustomApiKeyChanged); }
void SettingsViewModel::setLlmTestResult(const QString &v) { assign(m_llmTestResult, v, &SettingsViewModel::llmTestResultChanged); }
void SettingsViewModel::setIsTestingLlm(bool v) { assign(m_isTestingLlm, v, &SettingsViewModel::isTestingLlmChanged); }
void SettingsViewModel::setAppModeEnabled(bool v) { assign(m_appModeEnabled, v, &SettingsViewModel::appModeEnabledChanged); }
void SettingsViewModel::setWordDictionaryEnabled(bool v) { assign(m_wordDictionaryEnabled, v, &SettingsViewModel::wordDictionaryEnabledChanged); }
void SettingsViewModel::setVoiceLauncherEnabled(bool v) { assign(m_voiceLauncherEnabled, v, &SettingsViewModel::voiceLauncherEnabledChanged); }
void SettingsViewModel::setDownloadingModelId(const std::optional<QString> &v) { assign(m_downloadingModelId, v, &SettingsViewModel::downloadingModelIdChanged); }
void SettingsViewModel::setModelDownloadProgress(double v) { assign(m_modelDownloadProgress, v, &SettingsViewModel::modelDownloadProgressChanged); }
void SettingsViewModel::setModelDownloadError(const std::optional<QString> &v) { assign(m_modelDownloadError, v, &SettingsViewModel::modelDownloadErrorChanged); }
void SettingsViewModel::setDownloadedModelIds(const QSet<QString> &v) { assign(m_downloadedModelIds, v, &SettingsViewModel::downloadedModelIdsChanged); }

// The record lists notify on every assignment.
void SettingsViewModel::setCorrectionRules(const QList<CorrectionRule> &v)
{
    m_correctionRules = v;
    emit correctionRulesChanged();
}
void SettingsViewModel::setProcessingModes(const QList<ProcessingMode> &v)
{
    m_processingModes = v;
    emit processingModesChanged();
}
void SettingsViewModel::setAppModeMappings(const QList<AppModeMapping> &v)
{
    m_appModeMappings = v;
    emit appModeMappingsChanged();
}
void SettingsViewModel::setWordDictionaryEntries(const QList<WordDictionaryEntry> &v)
{
    m_wordDictionaryEntries = v;
    // A new list drops the reading index and, for a large list, starts building one on a worker.
    prepareReadingIndex();
    // counted with the list, so that the tab showing it never counts
    m_wordCategories->reset(m_wordDictionaryEntries);
    // The prompt count is recounted from scratch: enabled entries used as prompts.
    m_wordPromptCount = 0;
    for (const WordDictionaryEntry &e : std::as_const(m_wordDictionaryEntries))
        m_wordPromptCount += e.useAsPrompt() && e.isEnabled();
    // An empty edit tells the views to reload the whole list.
    emit wordDictionaryEntriesEdited({});
    emit wordDictionaryEntriesChanged();
}
void SettingsViewModel::setVoiceLauncherEntries(const QList<VoiceLauncherEntry> &v)
{
    m_voiceLauncherEntries = v;
    emit voiceLauncherEntriesChanged();
}
void SettingsViewModel::setCustomInstructions(const QList<CustomInstruction> &v)
{
    m_customInstructions = v;
    emit customInstructionsChanged();
}
