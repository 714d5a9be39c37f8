#include "SettingsService.h"

#include "FileSignature.h"
#include "Json.h"
#include "Log.h"
#include "SettingsFile.h"
#include "SettingsWrites.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <algorithm>
#include <memory>

namespace {
QStringList filesWithWaitingValues();

// NativeFormat is the INI file ~/.config/Tellwick/Tellwick.conf on Linux. Qt shares the parsed
// file between the objects of a process and re-reads it when another process has changed it.
std::unique_ptr<QSettings> newStore()
{
    // Qt writes the values a file has not taken yet as soon as a new object is made on it: a
    // damaged file must be copied aside before that, as before any other write.
    for (const QString &fileName : filesWithWaitingValues())
        SettingsFile::keepDamagedCopy(fileName);
    auto make = [] {
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("Tellwick"), QStringLiteral("Tellwick"));
    };
    auto store = make();
    if (SettingsFile::secure(store->fileName()))
        store = make(); // the damaged file has gone aside: start from an empty store
    return store;
}

// The open write group of this thread. Any other QSettings object made on the file would write
// the group's pending keys at once, so the calls of this thread go through the group's object.
struct Group
{
    std::unique_ptr<QSettings> store;
    int depth = 0;
    bool dirty = false;
};
thread_local Group t_group;

// The store for one call: the group's object while a group is open, else one of its own, so
// that every thread uses its own object.
class Store
{
public:
    Store()
    {
        if (!t_group.store)
            m_own = newStore();
    }
    QSettings *operator->() const { return m_own ? m_own.get() : t_group.store.get(); }
    QSettings &operator*() const { return *operator->(); }
    bool grouped() const { return !m_own; }

private:
    std::unique_ptr<QSettings> m_own;
};

QMutex g_errorMutex;
QString g_lastWriteError; // guarded by g_errorMutex

// Values set that a file has not taken yet (a full disk, a read-only folder), by file. They are
// in force for every reader of this process, and every later write of the file, whoever makes
// it, writes them again with its own, so none is lost while the program runs.
struct Waiting
{
    std::optional<QVariant> value; // none: the key is removed
    quint64 order = 0;             // a newer set of the key replaces an older one
};
struct WaitingFile
{
    QMap<QString, Waiting> values;
    QString error; // why the last write of them failed
};
QMutex g_waitingMutex;
QHash<QString, WaitingFile> g_waiting; // guarded by g_waitingMutex
quint64 g_waitingOrder = 0;            // guarded by g_waitingMutex
// One write of the file at a time, so that an older value never lands after a newer one.
QMutex g_syncMutex;

// Sets (or, without a value, removes) a key in the store; it waits until a write of the file
// lands.
void put(QSettings &store, const QString &key, const std::optional<QVariant> &value)
{
    {
        QMutexLocker lock(&g_waitingMutex);
        g_waiting[store.fileName()].values.insert(key, {value, ++g_waitingOrder});
    }
    if (value)
        store.setValue(key, *value);
    else
        store.remove(key);
}

// The value set for a key that the file has not taken yet, if there is one.
std::optional<Waiting> waitingValue(const QString &fileName, const QString &key)
{
    QMutexLocker lock(&g_waitingMutex);
    const auto file = g_waiting.constFind(fileName);
    if (file == g_waiting.cend())
        return std::nullopt;
    const auto it = file->values.constFind(key);
    if (it == file->values.cend())
        return std::nullopt;
    return *it;
}

bool hasWaiting(const QString &fileName)
{
    QMutexLocker lock(&g_waitingMutex);
    return g_waiting.contains(fileName);
}

QStringList filesWithWaitingValues()
{
    QMutexLocker lock(&g_waitingMutex);
    return g_waiting.keys();
}

// Writes the store's pending keys, and every value an earlier write could not store, to disk;
// the user-facing reason when that failed.
QString syncStore(QSettings &store)
{
    const QString fileName = store.fileName();
    QMutexLocker syncLock(&g_syncMutex);
    QMap<QString, Waiting> waiting;
    {
        QMutexLocker lock(&g_waitingMutex);
        waiting = g_waiting.value(fileName).values;
    }
    // this object may not hold what another one could not store: it goes with this write
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        if (it->value)
            store.setValue(it.key(), *it->value);
        else
            store.remove(it.key());
    }
    // a file another program left damaged is rewritten with what Qt could read of it: a copy of
    // it is kept first
    SettingsFile::keepDamagedCopy(fileName);
    const FileSignature before = FileSignature::of(fileName);
    store.sync();
    // The store keeps the first error it met: a format error from reading the file hides whether
    // the write went through, which a new version of the file then tells.
    const bool failed = store.status() == QSettings::AccessError
        || (store.status() == QSettings::FormatError && FileSignature::of(fileName) == before);
    QString error, cause;
    if (!failed) {
        SettingsFile::noteWritten(fileName);
    } else {
        cause = SettingsFile::writeFailure(store.fileName());
        if (cause.isEmpty())
            cause = QStringLiteral("書き込みが拒否されました");
        error = QStringLiteral("設定を保存できません: %1 (%2)").arg(cause, fileName);
    }
    QStringList stillWaiting;
    {
        QMutexLocker lock(&g_waitingMutex);
        WaitingFile &file = g_waiting[fileName];
        if (!failed) {
            // a key set again meanwhile waits for its own write
            for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
                const auto now = file.values.constFind(it.key());
                if (now != file.values.cend() && now->order == it->order)
                    file.values.erase(now);
            }
        }
        file.error = error;
        stillWaiting = file.values.keys();
        if (file.values.isEmpty())
            g_waiting.remove(fileName);
    }
    if (failed)
        qCCritical(lcSettings).noquote() << QStringLiteral("設定ファイルに書き込めません: %1 (%2)。次の書き込みでもう一度保存します: %3")
                                                .arg(fileName, cause, stillWaiting.join(QStringLiteral(", ")));
    {
        QMutexLocker lock(&g_errorMutex);
        g_lastWriteError = error;
    }
    syncLock.unlock();
    emit SettingsWrites::instance()->written(error);
    return error;
}

const QString kCorrectionRules = QStringLiteral("CorrectionRules");
const QString kProcessingModes = QStringLiteral("ProcessingModes");
const QString kAppModeMappings = QStringLiteral("AppModeMappings");
const QString kWordDictionary = QStringLiteral("WordDictionary");
const QString kVoiceLauncherEntries = QStringLiteral("VoiceLauncherEntries");
const QString kCustomInstructions = QStringLiteral("CustomInstructions");
const QString kDownloadedModelIds = QStringLiteral("DownloadedModelIds");
const QString kCustomTerms = QStringLiteral("CustomTerms");
const QString kTermSeparator = QStringLiteral("||");

// A list an earlier version kept in the settings file whose move to its own file failed: it is
// used from here (one object while the stored value is unchanged) and moved again at a read
// after `retry`, or by the next save of the list.
struct UnmovedDictionary
{
    QString file;
    QByteArray stored;
    WordDictionaryStore::Entries entries;
    QDeadlineTimer retry;
};
QMutex g_unmovedMutex;
UnmovedDictionary g_unmoved; // guarded by g_unmovedMutex

// Logs an unreadable stored value once per key and run, without its content (it is user data).
void reportUndecodable(const QString &key, bool keptOnSave)
{
    static QMutex mutex;
    static QSet<QString> reported;
    QMutexLocker lock(&mutex);
    if (reported.contains(key))
        return;
    reported.insert(key);
    const QString text = keptOnSave
        ? QStringLiteral("設定 %1 を読み込めません。空として扱い、次の保存の前に %1.undecodable へ退避します")
        : QStringLiteral("設定 %1 を読み込めません。既定値を使います");
    qCCritical(lcSettings).noquote() << text.arg(key);
}

template <typename T>
std::optional<QList<T>> decoded(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return Json::decodeList<T>(stored.toByteArray(), &T::fromJson);
}

// Nothing worth decoding or keeping: no value, or empty data, text or list.
bool isEmptyValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QByteArray:
        return v.toByteArray().isEmpty();
    case QMetaType::QString:
        return v.toString().isEmpty();
    case QMetaType::QStringList:
        return v.toStringList().isEmpty();
    default:
        return false;
    }
}

// Keeps an unreadable value beside its key before the key is overwritten. An earlier rescue under
// the same name is never replaced: a different value goes to the next free numbered name.
void rescue(QSettings &store, const QString &key, const QVariant &old)
{
    const QString base = key + QStringLiteral(".undecodable");
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base : base + QString::number(n);
        const QVariant there = store.value(name);
        if (there == old)
            return;
        if (!there.isValid() && !store.contains(name)) {
            put(store, name, old);
            t_group.dirty = true;
            qCCritical(lcSettings).noquote()
                << QStringLiteral("設定 %1 の読めないデータを %2 に退避しました").arg(key, name);
            return;
        }
    }
}
} // namespace

SettingsService::WriteGroup::WriteGroup()
{
    if (t_group.depth++ == 0) {
        t_group.store = newStore();
        t_group.dirty = false;
    }
}

SettingsService::WriteGroup::~WriteGroup()
{
    if (--t_group.depth == 0) {
        if (t_group.dirty)
            syncStore(*t_group.store);
        t_group.store.reset();
    }
}

bool SettingsService::WriteGroup::commit()
{
    m_error.clear();
    m_wrote = t_group.dirty;
    if (t_group.dirty) {
        m_error = syncStore(*t_group.store);
        t_group.dirty = false;
    }
    return m_error.isEmpty();
}

void SettingsService::checkFile()
{
    newStore();
}

QString SettingsService::lastWriteError()
{
    QMutexLocker lock(&g_errorMutex);
    return g_lastWriteError;
}

QVariant SettingsService::value(const QString &key) const
{
    const Store store;
    if (const auto waiting = waitingValue(store->fileName(), key))
        return waiting->value.value_or(QVariant());
    return store->value(key);
}

bool SettingsService::contains(const QString &key) const
{
    const Store store;
    if (const auto waiting = waitingValue(store->fileName(), key))
        return waiting->value.has_value();
    return store->contains(key);
}

void SettingsService::setValue(const QString &key, const QVariant &value)
{
    write(key, value);
}

void SettingsService::write(const QString &key, const std::optional<QVariant> &value)
{
    Store store;
    put(*store, key, value);
    if (store.grouped())
        t_group.dirty = true;
    else
        syncStore(*store);
}

void SettingsService::remove(const QString &key)
{
    write(key, std::nullopt);
}

QStringList SettingsService::pendingKeys()
{
    const QString fileName = Store()->fileName();
    QMutexLocker lock(&g_waitingMutex);
    return g_waiting.value(fileName).values.keys();
}

QString SettingsService::pendingError()
{
    const QString fileName = Store()->fileName();
    QMutexLocker lock(&g_waitingMutex);
    return g_waiting.value(fileName).error;
}

QString SettingsService::writePending()
{
    Store store;
    if (!hasWaiting(store->fileName()))
        return {};
    if (store.grouped()) {
        t_group.dirty = true;
        return {};
    }
    return syncStore(*store);
}

bool SettingsService::boolValue(const QString &key) const
{
    return value(key).toBool();
}

bool SettingsService::boolDefaultTrue(const QString &key) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toBool() : true;
}

QString SettingsService::string(const QString &key, const QString &fallback) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : fallback;
}

std::optional<QString> SettingsService::optionalString(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

QStringList SettingsService::stringList(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // The INI file cannot tell a one-element list from a text: "a" reads back as a text.
    if (v.typeId() == QMetaType::QString && !v.toString().isEmpty())
        return {v.toString()};
    return {};
}

std::optional<double> SettingsService::number(const QString &key) const
{
    const QVariant v = value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!v.isValid() || !ok)
        return std::nullopt;
    return d;
}

LlmSettings SettingsService::llmSettings() const
{
    LlmSettings s;
    s.provider = LlmProviderType::fromRawValue(string(QStringLiteral("LlmProvider"))).value_or(LlmProviderType::none);
    s.modelId = string(QStringLiteral("LlmModelId"));
    s.customBaseUrl = string(QStringLiteral("LlmCustomBaseUrl"));
    s.customModelId = string(QStringLiteral("LlmCustomModelId"));
    return s;
}

void SettingsService::setLlmSettings(const LlmSettings &settings)
{
    WriteGroup group;
    setValue(QStringLiteral("LlmProvider"), settings.provider.rawValue());
    setValue(QStringLiteral("LlmModelId"), settings.modelId);
    setValue(QStringLiteral("LlmCustomBaseUrl"), settings.customBaseUrl);
    setValue(QStringLiteral("LlmCustomModelId"), settings.customModelId);
}

QStringList SettingsService::customTerms() const
{
    const QString joined = string(kCustomTerms);
    return joined.isEmpty() ? QStringList() : joined.split(kTermSeparator);
}

void SettingsService::setCustomTerms(const QStringList &terms)
{
    setValue(kCustomTerms, terms.join(kTermSeparator));
}

std::optional<QString> SettingsService::lastFolder() const
{
    return optionalString(QStringLiteral("LastFolder"));
}

bool SettingsService::floatingWaveformEnabled() const
{
    return boolDefaultTrue(QStringLiteral("FloatingWaveformEnabled"));
}

bool SettingsService::wordDictionaryEnabled() const
{
    return boolDefaultTrue(QStringLiteral("WordDictionaryEnabled"));
}

bool SettingsService::voiceSearchEnabled() const
{
    return boolDefaultTrue(QStringLiteral("VoiceSearchEnabled"));
}

bool SettingsService::autoPaste() const
{
    return boolDefaultTrue(QStringLiteral("AutoPaste"));
}

bool SettingsService::hotkeyEnabled() const
{
    return boolDefaultTrue(QStringLiteral("HotkeyEnabled"));
}

bool SettingsService::useRightOptionHotkey() const
{
    return boolDefaultTrue(QStringLiteral("UseRightOptionHotkey"));
}

bool SettingsService::aiCommandHotkeyEnabled() const
{
    return boolDefaultTrue(QStringLiteral("AiCommandHotkeyEnabled"));
}

bool SettingsService::appModeEnabled() const
{
    return boolDefaultTrue(QStringLiteral("AppModeEnabled"));
}

bool SettingsService::soundEnabled() const
{
    return boolDefaultTrue(QStringLiteral("SoundEnabled"));
}

bool SettingsService::autoPunctuation() const
{
    return boolDefaultTrue(QStringLiteral("AutoPunctuation"));
}

template <typename T>
QList<T> SettingsService::readList(const QString &key) const
{
    const QVariant stored = value(key);
    if (isEmptyValue(stored))
        return {};
    if (auto list = decoded<T>(stored))
        return *list;
    reportUndecodable(key, true);
    return {};
}

template <typename T>
void SettingsService::writeList(const QString &key, const QList<T> &items)
{
    WriteGroup group; // the rescued old value and the new one land together
    const QVariant old = value(key);
    if (!isEmptyValue(old) && !decoded<T>(old))
        rescue(*Store(), key, old);
    write(key, Json::encodeList(items, [](const T &item) { return item.toJson(); }));
}

QList<CorrectionRule> SettingsService::correctionRules() const
{
    return readList<CorrectionRule>(kCorrectionRules);
}

QList<ProcessingMode> SettingsService::processingModes() const
{
    return readList<ProcessingMode>(kProcessingModes);
}

QList<AppModeMapping> SettingsService::appModeMappings() const
{
    return readList<AppModeMapping>(kAppModeMappings);
}

QList<WordDictionaryEntry> SettingsService::wordDictionaryEntries() const
{
    return *wordDictionary();
}

QString SettingsService::wordDictionaryFile()
{
    return QFileInfo(Store()->fileName()).absolutePath() + QStringLiteral("/WordDictionary.json");
}

WordDictionaryStore::Entries SettingsService::wordDictionary() const
{
    const QString file = wordDictionaryFile();
    WordDictionaryStore::Read stored = WordDictionaryStore::read(file);
    if (stored.state == WordDictionaryStore::State::absent)
        stored = migrateWordDictionary(file);
    if (stored.state == WordDictionaryStore::State::undecodable)
        reportUndecodable(file, true);
    return stored.entries;
}

WordDictionaryStore::Read SettingsService::migrateWordDictionary(const QString &file) const
{
    const QVariant legacy = value(kWordDictionary);
    if (isEmptyValue(legacy))
        return {WordDictionaryStore::State::absent, WordDictionaryStore::empty()};
    QMutexLocker lock(&g_unmovedMutex);
    const bool known = g_unmoved.entries && g_unmoved.file == file && legacy.typeId() == QMetaType::QByteArray
        && g_unmoved.stored == legacy.toByteArray();
    // Every read would otherwise write (and fail) again: the pipeline reads on every dictation,
    // and the window reads again when it hears of the failed write.
    if (known && !g_unmoved.retry.hasExpired())
        return {WordDictionaryStore::State::loaded, g_unmoved.entries};
    WordDictionaryStore::Entries list = known ? g_unmoved.entries : nullptr;
    if (!list) {
        std::optional<QList<WordDictionaryEntry>> read = decoded<WordDictionaryEntry>(legacy);
        if (!read) {
            // kept where it is until the next save rescues it
            reportUndecodable(kWordDictionary, true);
            return {WordDictionaryStore::State::absent, WordDictionaryStore::empty()};
        }
        list = std::make_shared<const QList<WordDictionaryEntry>>(std::move(*read));
    }
    WordDictionaryStore::write(file, list);
    // the old copy goes only once the new file holds the list
    QString error;
    if (WordDictionaryStore::flush(&error)) {
        g_unmoved = {};
        remove(kWordDictionary);
        qCInfo(lcSettings).noquote() << QStringLiteral("単語辞書を %1 へ移しました").arg(file);
        return WordDictionaryStore::read(file);
    }
    // The list is where it was, whole: it is used from memory, so that what exists is never
    // read as empty, and the move is tried again later.
    g_unmoved = {file, legacy.toByteArray(), list, QDeadlineTimer(wordDictionaryMoveRetry)};
    qCWarning(lcSettings).noquote()
        << QStringLiteral("単語辞書を %1 へ移せません。設定ファイルにある一覧を使い、後で移し直します (%2)").arg(file, error);
    return {WordDictionaryStore::State::loaded, list};
}

QList<VoiceLauncherEntry> SettingsService::voiceLauncherEntries() const
{
    return readList<VoiceLauncherEntry>(kVoiceLauncherEntries);
}

QList<CustomInstruction> SettingsService::customInstructions() const
{
    return readList<CustomInstruction>(kCustomInstructions);
}

void SettingsService::setCorrectionRules(const QList<CorrectionRule> &rules)
{
    writeList(kCorrectionRules, rules);
}

void SettingsService::setProcessingModes(const QList<ProcessingMode> &modes)
{
    writeList(kProcessingModes, modes);
}

void SettingsService::setAppModeMappings(const QList<AppModeMapping> &mappings)
{
    writeList(kAppModeMappings, mappings);
}

WordDictionaryStore::Entries SettingsService::setWordDictionaryEntries(const QList<WordDictionaryEntry> &entries,
                                                                       quint64 *write)
{
    if (write)
        *write = 0;
    const QString file = wordDictionaryFile();
    const WordDictionaryStore::Read now = WordDictionaryStore::read(file);
    if (now.state == WordDictionaryStore::State::loaded && now.entries->isSharedWith(entries))
        return now.entries;
    if (now.state == WordDictionaryStore::State::undecodable)
        WordDictionaryStore::moveAside(file);
    // a list an earlier version left in the settings file: an unreadable one is kept aside, a
    // readable one stays until the new file holds the new list
    const QVariant legacy = value(kWordDictionary);
    const bool hasLegacy = !isEmptyValue(legacy);
    if (hasLegacy && !decoded<WordDictionaryEntry>(legacy)) {
        WriteGroup group;
        rescue(*Store(), kWordDictionary, legacy);
    }
    auto list = std::make_shared<const QList<WordDictionaryEntry>>(entries);
    const quint64 number = WordDictionaryStore::write(file, list);
    if (write)
        *write = number;
    if (hasLegacy && WordDictionaryStore::flush()) {
        remove(kWordDictionary);
        QMutexLocker lock(&g_unmovedMutex);
        g_unmoved = {};
    }
    return list;
}

void SettingsService::setVoiceLauncherEntries(const QList<VoiceLauncherEntry> &entries)
{
    writeList(kVoiceLauncherEntries, entries);
}

void SettingsService::setCustomInstructions(const QList<CustomInstruction> &instructions)
{
    writeList(kCustomInstructions, instructions);
}

VoiceCommandSettings SettingsService::voiceCommandSettings() const
{
    const QString key = QStringLiteral("VoiceCommandSettings");
    const QVariant stored = value(key);
    if (isEmptyValue(stored))
        return {};
    if (stored.typeId() == QMetaType::QByteArray) {
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(stored.toByteArray(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            try {
                return VoiceCommandSettings::fromJson(doc.object());
            } catch (const Json::Error &) {
            }
        }
    }
    reportUndecodable(key, false);
    return {};
}

void SettingsService::addDownloadedModelId(const QString &modelId)
{
    QStringList ids = stringList(kDownloadedModelIds);
    if (!ids.contains(modelId))
        ids.append(modelId);
    ids.removeDuplicates();
    std::sort(ids.begin(), ids.end());
    setValue(kDownloadedModelIds, ids);
}

void SettingsService::removeDownloadedModelId(const QString &modelId)
{
    QStringList ids = stringList(kDownloadedModelIds);
    ids.removeAll(modelId);
    ids.removeDuplicates();
    std::sort(ids.begin(), ids.end());
    setValue(kDownloadedModelIds, ids);
}
