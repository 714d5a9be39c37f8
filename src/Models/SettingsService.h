#pragma once
#include "AppModeMapping.h"
#include "CorrectionRule.h"
#include "CustomInstruction.h"
#include "LlmSettings.h"
#include "ProcessingMode.h"
#include "VoiceCommandSettings.h"
#include "VoiceLauncherEntry.h"
#include "WordDictionaryEntry.h"
#include "WordDictionaryStore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <optional>

class QSettings;

// Typed access to the user's settings in ~/.config/Tellwick/Tellwick.conf. It keeps no state:
// every call opens the store on the calling thread and reads or writes it at that moment, so any
// number of instances on any threads see the same data. Every default lives in the reader.
//
// Lists of records are stored as JSON data; a list that is missing or does not decode as a whole
// reads as empty. The word dictionary, which can be large, has a file of its own beside this one
// (WordDictionaryStore); a list an earlier version kept in this file under "WordDictionary" moves
// there at the first read, and the key goes once the file holds it. While the folder takes no
// file, that list is read from memory and the move is tried again later. Undecodable data is
// never lost silently: the next write of that list first keeps the old value under
// "<Key>.undecodable". A settings file that does not parse or cannot be read is kept aside before
// the first write (SettingsFile).
//
// Each write outside a WriteGroup replaces the file atomically at once. Code that writes several
// keys as one logical save opens a WriteGroup, so the file is replaced once for all of them.
class SettingsService final
{
public:
    // Groups every settings write this thread makes while it lives (through any SettingsService)
    // into one atomic replacement of the file, made by commit() or when the outermost group ends.
    // Reads on this thread within the group see the grouped writes.
    class WriteGroup
    {
    public:
        WriteGroup();
        ~WriteGroup();
        WriteGroup(const WriteGroup &) = delete;
        WriteGroup &operator=(const WriteGroup &) = delete;

        // Writes what the group holds now. False when the file could not be written; error()
        // then says why in the user's words.
        bool commit();
        QString error() const { return m_error; }
        // Whether the last commit() had anything to write (and so tells of the file).
        bool wroteFile() const { return m_wrote; }

    private:
        QString m_error;
        bool m_wrote = false;
    };

    // Moves a damaged settings file aside now (the first use does it anyway). The application
    // calls it before any other code, such as the shortcut facility, opens the file by itself.
    static void checkFile();

    // Why the last write on any thread failed ("設定を保存できません: ..."), or empty when it succeeded.
    static QString lastWriteError();

    // A value the file does not take (a full disk, a read-only folder) is not lost: it stays in
    // force for every reader of this process and is written again with every later write of the
    // file, by any part of the program (SettingsWrites tells of each). The keys still waiting,
    // and why the file did not take them; both empty when the file holds everything set.
    static QStringList pendingKeys();
    static QString pendingError();
    // Writes what waits now (inside a WriteGroup: with the group); why the file did not take it,
    // or empty.
    static QString writePending();

    // Defaults of the keys that are read by key.
    static inline const QString defaultSelectedModel = QStringLiteral("openai_whisper-small");
    static inline const QString defaultLanguage = QStringLiteral("ja");
    static inline const QString defaultKeyMode = QStringLiteral("hold");

    // --- by key: the keys that the parts using them read and write directly ---
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    static void remove(const QString &key);
    // The value's boolean reading; a missing key reads false.
    bool boolValue(const QString &key) const;
    // True when the key holds no value at all, otherwise the value's boolean reading.
    bool boolDefaultTrue(const QString &key) const;
    // The stored text, or fallback when the key is missing.
    QString string(const QString &key, const QString &fallback = {}) const;
    // Absent when the key is missing or holds the empty text.
    std::optional<QString> optionalString(const QString &key) const;
    // Empty when the key is missing or holds no list of texts.
    QStringList stringList(const QString &key) const;
    // Absent when the key is missing or holds no number.
    std::optional<double> number(const QString &key) const;

    // "CustomTerms": the recognition-prompt terms, stored joined with "||".
    QStringList customTerms() const;
    void setCustomTerms(const QStringList &terms);

    // --- typed accessors ---
    std::optional<QString> lastFolder() const;
    bool floatingWaveformEnabled() const;
    bool wordDictionaryEnabled() const;
    bool voiceSearchEnabled() const;
    bool autoPaste() const;
    bool hotkeyEnabled() const;
    bool useRightOptionHotkey() const;
    bool aiCommandHotkeyEnabled() const;
    bool appModeEnabled() const;
    bool soundEnabled() const;
    bool autoPunctuation() const;

    QList<CorrectionRule> correctionRules() const;
    QList<ProcessingMode> processingModes() const;
    QList<AppModeMapping> appModeMappings() const;
    QList<WordDictionaryEntry> wordDictionaryEntries() const;
    // The same list as one unchanging object, the same one until the list changes: a caller can
    // keep what it derived from it and compare the pointer.
    WordDictionaryStore::Entries wordDictionary() const;
    QList<VoiceLauncherEntry> voiceLauncherEntries() const;
    QList<CustomInstruction> customInstructions() const;
    void setCorrectionRules(const QList<CorrectionRule> &rules);
    void setProcessingModes(const QList<ProcessingMode> &modes);
    void setAppModeMappings(const QList<AppModeMapping> &mappings);
    // Every reader sees the new list at once; the file is written in the background
    // (WordDictionaryStore::flush waits for it). Storing the list just read writes nothing. The
    // list object readers get from now on (until the file changes, or its write fails); `write`
    // gets the number of the file's write (WordDictionaryWrites tells its end), or 0 when
    // nothing was written.
    WordDictionaryStore::Entries setWordDictionaryEntries(const QList<WordDictionaryEntry> &entries,
                                                          quint64 *write = nullptr);
    // WordDictionary.json in the settings folder.
    static QString wordDictionaryFile();
    // A list kept in the settings file that could not move to its own file is read from memory;
    // a read this long after the failed move tries it again (a save of the list always does).
    static constexpr std::chrono::milliseconds wordDictionaryMoveRetry{2000};
    void setVoiceLauncherEntries(const QList<VoiceLauncherEntry> &entries);
    void setCustomInstructions(const QList<CustomInstruction> &instructions);

    // The stored record, or the default record when nothing readable is stored.
    VoiceCommandSettings voiceCommandSettings() const;

    // Provider, model ids and server address; the key fields stay empty (keys live in the
    // keychain) and an unknown provider text reads as none.
    LlmSettings llmSettings() const;
    // Writes the same four values; keys are never written here.
    void setLlmSettings(const LlmSettings &settings);

    // "DownloadedModelIds" is a set: adding a present id or removing an absent one changes nothing
    // but the stored order.
    void addDownloadedModelId(const QString &modelId);
    void removeDownloadedModelId(const QString &modelId);

private:
    template <typename T>
    QList<T> readList(const QString &key) const;
    template <typename T>
    void writeList(const QString &key, const QList<T> &items);
    // Sets the key, or removes it without a value.
    static void write(const QString &key, const std::optional<QVariant> &value);
    // Moves a list an earlier version kept in the settings file to the dictionary's file.
    WordDictionaryStore::Read migrateWordDictionary(const QString &file) const;
};
