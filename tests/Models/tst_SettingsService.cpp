/*
 * Tests the settings store through its public calls: defaults on a fresh store, values written by
 * other programs, undecodable JSON lists kept under ".undecodable" keys, write groups, damaged or
 * unreadable settings files, failed writes on small file systems, and the word dictionary's
 * separate JSON file. Each test function and data row runs against a fresh SettingsSandbox made in
 * init and dropped in cleanup, so no test sees another's file. The helpers in the anonymous
 * namespace map a list key to its getter and setter, which lets data-driven tests name a list by
 * its key. One-time reports such as takeMovedAside and takeCopiedAside are read here until they
 * come back empty.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>

#include "FileWriteCounter.h"
#include "Models/SettingsFile.h"
#include "Models/SettingsService.h"
#include "Models/SettingsWrites.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "TestRecords.h"
#include "Models/Json.h"
#include "Models/WordDictionaryStore.h"
#include "Models/WordDictionaryWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <unistd.h>

namespace {
using Getter = bool (SettingsService::*)() const;

// Maps each stored key whose flag reads true on a fresh store to the getter that reads it, so the
// two tests below can loop over key and getter together; the function-local static is built once,
// on the first call, and then shared.
const QHash<QString, Getter> &defaultTrueGetters()
{
    static const QHash<QString, Getter> getters{
        {"FloatingWaveformEnabled", &SettingsService::floatingWaveformEnabled},
        {"WordDictionaryEnabled", &SettingsService::wordDictionaryEnabled},
        {"VoiceSearchEnabled", &SettingsService::voiceSearchEnabled},
        {"AutoPaste", &SettingsService::autoPaste},
        {"HotkeyEnabled", &SettingsService::hotkeyEnabled},
        {"UseRightOptionHotkey", &SettingsService::useRightOptionHotkey},
        {"AiCommandHotkeyEnabled", &SettingsService::aiCommandHotkeyEnabled},
        {"AppModeEnabled", &SettingsService::appModeEnabled},
        {"SoundEnabled", &SettingsService::soundEnabled},
        {"AutoPunctuation", &SettingsService::autoPunctuation},
    };
    return getters;
}

// Length of every list getter's result, by key.
qsizetype listLength(const SettingsService &s, const QString &key)
{
    // Picks the list getter by comparing the key against each known list key in turn; the count is
    // taken from the decoded list, so an undecodable stored value reads as 0.
    if (key == "CorrectionRules")
        return s.correctionRules().size();
    if (key == "ProcessingModes")
        return s.processingModes().size();
    if (key == "AppModeMappings")
        return s.appModeMappings().size();
    if (key == "WordDictionary")
        return s.wordDictionaryEntries().size();
    if (key == "VoiceLauncherEntries")
        return s.voiceLauncherEntries().size();
    if (key == "CustomInstructions")
        return s.customInstructions().size();
    // Any key outside the six lists aborts the whole test run here, so a data row with a misspelt
    // key stops the run instead of passing quietly.
    qFatal("no list under %s", qPrintable(key));
}

// Saves a one-element list of the key's record kind.
void saveOne(SettingsService &s, const QString &key)
{
    // Unlike listLength, this has no failure branch: any key that matches nothing above falls
    // through to saving one custom instruction.
    if (key == "CorrectionRules")
        return s.setCorrectionRules({CorrectionRule()});
    if (key == "ProcessingModes")
        return s.setProcessingModes({ProcessingMode()});
    if (key == "AppModeMappings") {
        AppModeMapping m;
        // Gives the mapping the same mode id that storedMapping uses, so the saved record and the
        // broken data row start from the same base.
        m.processingModeId = ProcessingMode::smart().id;
        return s.setAppModeMappings({m});
    }
    if (key == "WordDictionary") {
        s.setWordDictionaryEntries({WordDictionaryEntry()});
        return;
    }
    if (key == "VoiceLauncherEntries")
        return s.setVoiceLauncherEntries({VoiceLauncherEntry()});
    s.setCustomInstructions({CustomInstruction()});
}

// Builds the bytes a stored one-element list would hold, in compact form; for example, {"a":1}
// becomes [{"a":1}].
QByteArray jsonList(QJsonObject element)
{
    return QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact);
}

// The object is taken by value, so each data row can derive its own broken copy from one shared
// base record.
QJsonObject without(QJsonObject o, const char *key)
{
    o.remove(QLatin1String(key));
    return o;
}

// Like without, this works on a copy; insert replaces the value if the key already exists, which
// is how a single field gets the wrong type or spelling.
QJsonObject with(QJsonObject o, const char *key, const QJsonValue &v)
{
    o.insert(QLatin1String(key), v);
    return o;
}

// A missing or unopenable file reads as an empty array, the same as an empty file.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first so the dictionary file can be placed before the store has made
// its folder; if the QVERIFY fails, it records the failure and leaves only this helper.
void putFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size());
}

// The dictionary as the file on disk holds it, decoded by the generic JSON reader.
QList<WordDictionaryEntry> dictionaryOnDisk()
{
    // If the file cannot be decoded, this returns one default entry instead of an empty list, so a
    // broken file never matches an expected empty list or an expected single encoded list.
    return Json::decodeList<WordDictionaryEntry>(fileContent(SettingsService::wordDictionaryFile()),
                                                 &WordDictionaryEntry::fromJson)
        .value_or(QList<WordDictionaryEntry>{WordDictionaryEntry()});
}

// Lists compared field by field, through their JSON.
QByteArray asJson(const QList<WordDictionaryEntry> &entries)
{
    // Encoding both sides to bytes compares every field, order included, without needing an
    // equality operator on the entry type.
    return Json::encodeList(entries, [](const WordDictionaryEntry &e) { return e.toJson(); });
}

QList<WordDictionaryEntry> someWords(int count)
{
    QList<WordDictionaryEntry> words;
    // Each entry gets the index as a suffix so all of them are distinct; for example, count 2
    // gives よみ0/語0 and よみ1/語1.
    for (int i = 0; i < count; ++i)
        words.append(TestRecords::dictionaryEntry(QStringLiteral("よみ%1").arg(i), QStringLiteral("語%1").arg(i)));
    return words;
}

QJsonObject storedMapping()
{
    // The stored form of a mapping pointing at the smart mode, used as the base for the mapping
    // data row.
    AppModeMapping m;
    m.processingModeId = ProcessingMode::smart().id;
    return m.toJson();
}
} // namespace

// Qt Test calls init before each test function or data row and cleanup after it, so each case owns
// a fresh sandbox.
class SettingsServiceTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> sandbox;

private slots:
    // The sandbox must exist before any SettingsService is made, since every store in a test reads
    // through it.
    void init() { sandbox = std::make_unique<SettingsSandbox>(); }
    // Resetting here destroys the sandbox before the next init makes a new one.
    void cleanup() { sandbox.reset(); }

    void freshUserDefaults()
    {
        // A const store proves that all of these reads work without writing anything.
        const SettingsService s;
        // The key is passed as the failure message, so a default that is wrong names its own key.
        for (auto it = defaultTrueGetters().begin(); it != defaultTrueGetters().end(); ++it)
            QVERIFY2((s.*it.value())(), qPrintable(it.key()));
        // These flags must read false when nothing is stored; boolValue reads the raw key with no
        // per-key default.
        for (const char *key : {"AutoCopy", "UseFnKeyHotkey", "AutoNewLine", "VoiceCommandEnabled",
                                "AutoCorrection", "VoiceLauncherEnabled"})
            QVERIFY2(!s.boolValue(key), key);
        // Every list reads as empty on a fresh store, through the same dispatcher the data-driven
        // tests use.
        for (const char *key : {"CorrectionRules", "ProcessingModes", "AppModeMappings", "WordDictionary",
                                "VoiceLauncherEntries", "CustomInstructions"})
            QCOMPARE(listLength(s, key), 0);
        // string returns the given default when the key is absent, so these checks pin the values
        // of the default constants themselves.
        QCOMPARE(s.string("SelectedModel", SettingsService::defaultSelectedModel), "openai_whisper-small");
        QCOMPARE(s.string("Language", SettingsService::defaultLanguage), "ja");
        QCOMPARE(s.string("RightOptionMode", SettingsService::defaultKeyMode), "hold");
        QCOMPARE(s.customTerms(), QStringList());
        QCOMPARE(s.stringList("DownloadedModelIds"), QStringList());
        // Nothing stored reads as empty here, which the ! test relies on.
        QVERIFY(!s.lastFolder());
        QVERIFY(!s.number("FloatingWaveformX"));
        // contains tells an absent key apart from one holding an empty value, which matters for
        // keys that have no default.
        QVERIFY(!s.contains("SelectedDeviceId"));
        const VoiceCommandSettings voice = s.voiceCommandSettings();
        QVERIFY(!voice.isEnabled);
        // The default command list has seven entries; voiceCommandSettingsFallback uses the same
        // count to recognise the fallback.
        QCOMPARE(voice.commands.size(), 7);
        // reading creates nothing
        QVERIFY(sandbox->readFile().isEmpty());
    }

    void defaultTrueKeyHoldingFalse()
    {
        // Every default-true flag must yield to an explicit false, which also checks that each key
        // string is the one its getter reads.
        SettingsService s;
        for (auto it = defaultTrueGetters().begin(); it != defaultTrueGetters().end(); ++it) {
            s.setValue(it.key(), false);
            QVERIFY2(!(s.*it.value())(), qPrintable(it.key()));
        }
    }

    // Values arrive as plain INI text, not as typed values: an empty LastFolder must read as no
    // folder, and a single model id must still read as a one-element list.
    void valuesWrittenByAnotherProgram()
    {
        // One-element lists and flags as a text editor or an older run leaves them in the file.
        sandbox->writeFile("[General]\nSoundEnabled=false\nAutoPaste=true\nDownloadedModelIds=openai_whisper-base\n"
                           "LastFolder=\nFloatingWaveformX=12.5\nCustomTerms=Tellwick||Qt\n");
        const SettingsService s;
        QVERIFY(!s.soundEnabled());
        QVERIFY(s.autoPaste());
        QCOMPARE(s.stringList("DownloadedModelIds"), QStringList{"openai_whisper-base"});
        QVERIFY(!s.lastFolder());
        QCOMPARE(s.number("FloatingWaveformX"), 12.5);
        // Custom terms are stored as one string joined with "||", so "a||b" splits into two terms.
        QCOMPARE(s.customTerms(), (QStringList{"Tellwick", "Qt"}));
    }

    // Each row stores a value that the list decoder must reject, under the key of the list it
    // belongs to; the stored value is kept as a QVariant so byte arrays and text can be compared
    // exactly after rescue.
    void undecodableListsReadEmptyAndSurviveTheNextSave_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        // Both rows start from a default record's JSON, so each broken row differs in exactly one
        // field.
        const auto rule = CorrectionRule().toJson();
        const auto mode = ProcessingMode().toJson();
        QTest::newRow("rule without a required key")
            << "CorrectionRules" << QVariant(jsonList(without(rule, "ignoreCase")));
        QTest::newRow("rule switch of the wrong type")
            << "CorrectionRules" << QVariant(jsonList(with(rule, "useRegex", "yes")));
        // The stored type name differs from the written one only by letter case, so a
        // case-sensitive decoder rejects it.
        QTest::newRow("mode type in lower case")
            << "ProcessingModes" << QVariant(jsonList(with(mode, "llmType", "grammarFix")));
        QTest::newRow("mode id not a UUID") << "ProcessingModes" << QVariant(jsonList(with(mode, "id", "42")));
        QTest::newRow("mapping match type in lower case")
            << "AppModeMappings" << QVariant(jsonList(with(storedMapping(), "matchType", "processName")));
        QTest::newRow("dictionary entry without category")
            << "WordDictionary" << QVariant(jsonList(without(WordDictionaryEntry().toJson(), "category")));
        QTest::newRow("launcher type by its label")
            << "VoiceLauncherEntries" << QVariant(jsonList(with(VoiceLauncherEntry().toJson(), "targetType", "App")));
        // The bytes are valid JSON, but they are stored as text instead of bytes; the row checks
        // that a value of the wrong kind is rescued as it was stored.
        QTest::newRow("instructions as a text value")
            << "CustomInstructions" << QVariant(QString::fromUtf8(jsonList(CustomInstruction().toJson())));
        // Truncated JSON stored as bytes, so decoding fails at the parser rather than at a field
        // check.
        QTest::newRow("malformed JSON") << "CustomInstructions" << QVariant(QByteArray("[{\"id\":"));
    }
    // Reading an undecodable list gives an empty list and writes nothing; only the first save
    // copies the stored value to "<key>.undecodable" before replacing the list, and the second
    // save finds a readable list, so it makes no "<key>.undecodable2".
    void undecodableListsReadEmptyAndSurviveTheNextSave()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        SettingsService s;
        s.setValue(key, stored);
        QCOMPARE(listLength(s, key), 0);
        QVERIFY(!s.contains(key + ".undecodable"));

        saveOne(s, key);
        QCOMPARE(listLength(s, key), 1);
        QCOMPARE(s.value(key + ".undecodable"), stored);
        // the saved list is readable, so a later save keeps nothing more
        saveOne(s, key);
        QCOMPARE(s.value(key + ".undecodable"), stored);
        QVERIFY(!s.contains(key + ".undecodable2"));
    }

    // Even saving an empty list rescues the undecodable value first; a second undecodable value
    // later takes the next free name, "<key>.undecodable2", so the first rescue stays in place.
    void secondRescueNeverReplacesTheFirst()
    {
        SettingsService s;
        s.setValue("WordDictionary", QByteArray("first"));
        s.setWordDictionaryEntries({});
        s.setValue("WordDictionary", QByteArray("second"));
        s.setWordDictionaryEntries({WordDictionaryEntry()});
        QCOMPARE(s.value("WordDictionary.undecodable"), QVariant(QByteArray("first")));
        QCOMPARE(s.value("WordDictionary.undecodable2"), QVariant(QByteArray("second")));
        QCOMPARE(s.wordDictionaryEntries().size(), 1);
    }

    // The list is saved in reverse order to show that the store keeps the caller's order; rule b
    // has a description and rule a does not.
    void listsKeepOrderAndOptionalKeys()
    {
        SettingsService s;
        CorrectionRule a, b;
        a.pattern = "a";
        b.pattern = "b";
        b.description = QStringLiteral("説明");
        s.setCorrectionRules({b, a});
        const auto rules = s.correctionRules();
        QCOMPARE(rules.size(), 2);
        QCOMPARE(rules.at(0).id, b.id);
        QCOMPARE(rules.at(0).description, b.description);
        QVERIFY(!rules.at(1).description);
        // The JSON sits inside a quoted INI value, so its quotes appear escaped in the file; this
        // checks that a missing description is left out instead of being written as null.
        QVERIFY(!sandbox->readFile().contains("description\\\":null"));
    }

    // The base record differs from the defaults in every checked field (enabled, hybrid mode, one
    // command), so any fallback to the defaults shows up in all three comparisons.
    void voiceCommandSettingsFallback_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("readsStored");
        VoiceCommandSettings custom;
        custom.isEnabled = true;
        custom.detectionMode = VoiceCommandDetectionMode::hybrid;
        custom.commands = {custom.commands.first()};
        const QJsonObject o = custom.toJson();
        const auto bytes = [](const QJsonObject &j) { return QVariant(QJsonDocument(j).toJson()); };
        QTest::newRow("stored record") << bytes(o) << true;
        // The literal text "hybrid" is not what toJson writes for that mode, so the reader treats
        // it as an unknown mode.
        QTest::newRow("unknown detection mode") << bytes(with(o, "detectionMode", "hybrid")) << false;
        QTest::newRow("no confidence threshold") << bytes(without(o, "confidenceThreshold")) << false;
        // An array where an object is expected must also fall back.
        QTest::newRow("an array") << QVariant(QByteArray("[]")) << false;
    }
    // Falling back is all or nothing: any bad field gives the whole default record (disabled,
    // seven commands, pause detection) instead of a partly read one.
    void voiceCommandSettingsFallback()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, readsStored);
        SettingsService s;
        s.setValue("VoiceCommandSettings", stored);
        const auto read = s.voiceCommandSettings();
        QCOMPARE(read.isEnabled, readsStored);
        QCOMPARE(read.commands.size(), readsStored ? 1 : 7);
        QCOMPARE(read.detectionMode,
                 readsStored ? VoiceCommandDetectionMode::hybrid : VoiceCommandDetectionMode::pauseDetection);
    }

    // Adding an id that is already present adds nothing, and removing an absent id changes
    // nothing; the list order is not promised, so it is sorted before the comparison.
    void downloadedModelIdsAreASet()
    {
        SettingsService s;
        s.addDownloadedModelId("openai_whisper-small");
        s.addDownloadedModelId("openai_whisper-base");
        s.addDownloadedModelId("openai_whisper-small");
        QStringList ids = s.stringList("DownloadedModelIds");
        ids.sort();
        QCOMPARE(ids, (QStringList{"openai_whisper-base", "openai_whisper-small"}));
        s.removeDownloadedModelId("openai_whisper-tiny");
        s.removeDownloadedModelId("openai_whisper-small");
        QCOMPARE(s.stringList("DownloadedModelIds"), QStringList{"openai_whisper-base"});
        s.removeDownloadedModelId("openai_whisper-base");
        QCOMPARE(s.stringList("DownloadedModelIds"), QStringList());
        // Removing the last id leaves the key present, holding an empty list, instead of removing
        // the key.
        QVERIFY(s.contains("DownloadedModelIds"));
    }

    // An empty string stored under LastFolder reads the same as no folder at all.
    void lastFolderAndCustomTerms()
    {
        SettingsService s;
        s.setValue("LastFolder", QString());
        QVERIFY(!s.lastFolder());
        s.setValue("LastFolder", "/home/u/Documents");
        QCOMPARE(s.lastFolder(), QStringLiteral("/home/u/Documents"));
        s.setCustomTerms({"Tellwick", "音声, 入力", "Qt"});
        QCOMPARE(s.customTerms(), (QStringList{"Tellwick", "音声, 入力", "Qt"}));
        // The "||" separator lets a term hold commas: the three terms are joined into one string,
        // and the term containing a comma is split back out whole.
        QCOMPARE(s.string("CustomTerms"), QString::fromUtf8("Tellwick||音声, 入力||Qt"));
    }

    // Two stores in one thread see each other's writes at once, without any sync call.
    void instancesAndThreadsSeeEachOthersWrites()
    {
        SettingsService first;
        const SettingsService second;
        first.setValue("Language", "en");
        QCOMPARE(second.string("Language"), "en");

        QStringList seenByThread;
        // The lambda captures by reference; seenByThread is read only after wait returns, so the
        // thread has finished writing it.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            SettingsService own;
            seenByThread = own.stringList("DownloadedModelIds");
            own.addDownloadedModelId("from-thread");
            WordDictionaryEntry e;
            e.setDisplay(QStringLiteral("辞書"));
            own.setWordDictionaryEntries({e});
        }));
        // This write happens before start, so the thread's first read must include "from-main".
        first.addDownloadedModelId("from-main");
        thread->start();
        QVERIFY(thread->wait());
        QCOMPARE(seenByThread, QStringList{"from-main"});
        // The thread's add goes onto the list that already holds "from-main" instead of replacing
        // it, and the order of the adds is kept.
        QCOMPARE(second.stringList("DownloadedModelIds"), (QStringList{"from-main", "from-thread"}));
        QCOMPARE(second.wordDictionaryEntries().first().display(), QString::fromUtf8("辞書"));
        // and everything reached the file
        QVERIFY(sandbox->readFile().contains("from-thread"));
    }

    void aWriteGroupReplacesTheFileOnce()
    {
        // take returns the number of file replacements since the last take and resets the count.
        FileWriteCounter writes(sandbox->fileName());
        SettingsService s;
        s.setValue("Language", "en");
        QCOMPARE(writes.take(), 1); // a lone write lands at once
        {
            // While a group is open, writes are held in memory; the file is written once, when the
            // outermost group commits.
            SettingsService::WriteGroup group;
            for (int i = 0; i < 20; ++i)
                s.setValue(QStringLiteral("Key%1").arg(i), i);
            WordDictionaryEntry e;
            e.setDisplay(QStringLiteral("辞書"));
            s.setWordDictionaryEntries({e});
            {
                SettingsService::WriteGroup inner; // ends without writing: the outer group holds on
                s.addDownloadedModelId("a");
            }
            QCOMPARE(writes.take(), 0);
            // reads within the group see what it holds
            QCOMPARE(SettingsService().string("Key7"), "7");
            QCOMPARE(s.stringList("DownloadedModelIds"), QStringList{"a"});
            // commit writes the file and reports success; because the group was already committed,
            // leaving its scope writes nothing more, which keeps the count below at 1.
            QVERIFY(group.commit());
            QCOMPARE(group.error(), QString());
        }
        QCOMPARE(writes.take(), 1);
        const QByteArray file = sandbox->readFile();
        QVERIFY(file.contains("Key19=19"));
        QVERIFY(file.contains("DownloadedModelIds=a"));
        // The dictionary entries set inside the group are visible to a new store once the group
        // has ended.
        QCOMPARE(SettingsService().wordDictionaryEntries().first().display(), QStringLiteral("辞書"));
    }

    // kind says how the damaged settings path is built: "file" writes the bytes, "folder" puts a
    // directory there, "loop" makes a symlink to itself, and "mode000" writes a readable file and
    // then removes every permission.
    void damagedFileIsKeptAsideBeforeFirstUse_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("list cut off") << "file"
                                      << QByteArray("[General]\nLanguage=en\nWordDictionary=\"@ByteArray([{\\\"display\\\":\\\"");
        QTest::newRow("typed value cut off") << "file" << QByteArray("[General]\nLanguage=en\nX=@ByteArray([1,2");
        QTest::newRow("line cut off") << "file" << QByteArray("[General]\nLanguage=en\nSoundEnab");
        QTest::newRow("section cut off") << "file" << QByteArray("[Gene");
        // The explicit length is needed because the literal holds NUL bytes, which would end a
        // QByteArray built from a plain C string early.
        QTest::newRow("binary garbage") << "file" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        // A "#" line is counted as damage here, even though the rest of the file is intact.
        QTest::newRow("a line Qt cannot read: a note") << "file" << QByteArray("[General]\nLanguage=en\n# note\n");
        QTest::newRow("last value inside an open quote") << "file" << QByteArray("[General]\nLanguage=en\nX=\"a, b");
        QTest::newRow("last list's typed element cut off")
            << "file" << QByteArray("[General]\nLanguage=en\nX=@ByteArray(a), @Size(1");
        QTest::newRow("a folder") << "folder" << QByteArray();
        QTest::newRow("unreadable: link to itself") << "loop" << QByteArray();
        QTest::newRow("unreadable: mode 000") << "mode000" << QByteArray("[General]\nLanguage=en\n");
    }
    // A damaged file is moved aside before the store reads anything from it, so the store starts
    // from its defaults and the first write makes a new file.
    void damagedFileIsKeptAsideBeforeFirstUse()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        const QString name = sandbox->fileName();
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(name));
            QFile inside(name + "/kept");
            QVERIFY(inside.open(QIODevice::WriteOnly));
        } else if (kind == "loop") {
            QVERIFY(QDir().mkpath(QFileInfo(name).path()));
            // A link pointing at itself cannot be opened, so reading fails without any file
            // content.
            QVERIFY(QFile::link(name, name));
        } else {
            sandbox->writeFile(content);
            if (kind == "mode000") {
                // Permission bits do not stop root from reading, so the row cannot fail the way it
                // is meant to when run as root.
                if (::geteuid() == 0)
                    QSKIP("root reads a file of mode 000");
                QVERIFY(QFile::setPermissions(name, {}));
            }
        }
        // The aside name is the settings path, then ".damaged-", then today's date in ISO form.
        const QString aside = name + ".damaged-" + QDate::currentDate().toString(Qt::ISODate);

        SettingsService s;
        QCOMPARE(s.string("Language", "ja"), "ja"); // defaults, not half of the old file
        // isSymLink covers the loop case, where exists follows the link, fails and returns false
        // even though the entry was moved.
        QVERIFY(QFileInfo(aside).exists() || QFileInfo(aside).isSymLink());
        if (kind == "folder")
            QVERIFY(QFileInfo::exists(aside + "/kept"));
        if (kind == "file") {
            QFile kept(aside);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), content);
        }
        // The moved-aside path is reported exactly once, which lets the caller tell the user one
        // time.
        QCOMPARE(SettingsFile::takeMovedAside(), std::optional<QString>(aside));
        QCOMPARE(SettingsFile::takeMovedAside(), std::nullopt); // told once

        s.setValue("Language", "en");
        QCOMPARE(SettingsService::lastWriteError(), QString());
        QVERIFY(sandbox->readFile().contains("Language=en"));
        if (kind == "file") {
            QFile kept(aside);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            // Writing the new settings file must not touch the file that was put aside.
            QCOMPARE(kept.readAll(), content); // never overwritten
        }
    }

    // Files QSettings wrote (and others it reads completely) are the user's settings, whatever
    // their values hold: nothing goes aside, every key reads as Qt reads it, and a save keeps them.
    void filesQtReadsAreKept_data()
    {
        // Every row must be read fully by Qt's INI reader; the first group comes from QSettings'
        // own writer, the second is written by hand.
        QTest::addColumn<QByteArray>("content");
        // what QSettings itself writes for the values
        const auto written = [](const QVariantMap &values) {
            QTemporaryDir dir;
            const QString path = dir.filePath("written.conf");
            {
                QSettings ini(path, QSettings::IniFormat);
                for (auto it = values.cbegin(); it != values.cend(); ++it)
                    ini.setValue(it.key(), it.value());
            }
            return fileContent(path);
        };
        // Text beginning with a no-break space followed by "@" and an open parenthesis, which
        // resembles the start of a typed value.
        QTest::newRow("model id: no-break space, then @x(")
            << written({{"LlmModelId", QStringLiteral("\u00A0@cf(llama")}, {"Language", "en"}});
        QTest::newRow("mixed list, typed first element")
            << written({{"Language", "en"}, {"X", QVariantList{QByteArray("raw"), QStringLiteral("text")}}});
        QTest::newRow("mixed list, a size and a quoted text")
            << written({{"Language", "en"}, {"X", QVariantList{QSize(1, 2), QStringLiteral("a,b")}}});
        QTest::newRow("rescued list value")
            << written({{"Language", "en"}, {"WordDictionary.undecodable", QVariantList{QByteArray("x"), QStringLiteral("y")}}});
        // A byte array whose text holds a comma and an open parenthesis, which stress the
        // typed-value syntax.
        QTest::newRow("typed value split by a comma")
            << written({{"Language", "en"}, {"X", QByteArray("a,b(")}});
        QTest::newRow("text that looks typed") << written({{"Language", "en"}, {"X", QStringLiteral("@ByteArray(")}});
        QTest::newRow("Unicode spaces at both ends")
            << written({{"Language", "en"}, {"Y", QStringLiteral("\u3000全角\u2003"),}, {"Z", QStringLiteral("\u00A0@x(")}});
        QTest::newRow("ASCII spaces and quotes")
            << written({{"Language", "en"}, {"Z", QStringLiteral(" \"quoted\", (open ")}});
        // written by hand or by other programs, read completely by Qt
        QTest::newRow("comment after a section header") << QByteArray("[General] ; from the installer\nLanguage=en\n");
        // Line ends written as a bare carriage return.
        QTest::newRow("CR line ends") << QByteArray("[General]\rLanguage=en\rAutoCopy=true\r");
        QTest::newRow("continued line") << QByteArray("[General]\nLanguage=e\\\nn\nAutoCopy=true\n");
        QTest::newRow("a byte that is not UTF-8") << QByteArray("[General]\nLanguage=en\nName=caf\xe9\n");
        QTest::newRow("comment after a value") << QByteArray("[General]\nLanguage=en ; chosen at setup\nX=@Size(1 2) ;\n");
    }
    // Besides checking that parses accepts the content, the store must not put the file aside,
    // must read every key exactly as QSettings reads it, and must keep all of those values through
    // a save.
    void filesQtReadsAreKept()
    {
        QFETCH(QByteArray, content);
        QVERIFY2(SettingsFile::parses(content), content.constData());
        sandbox->writeFile(content);
        QTemporaryDir dir;
        const QString copy = dir.filePath("copy.conf");
        putFile(copy, content);
        // The reference QSettings reads a separate copy, so the store's later writes cannot change
        // what the values are compared against.
        QSettings qt(copy, QSettings::IniFormat);

        SettingsService s;
        QCOMPARE(s.string("Language"), QStringLiteral("en"));
        QCOMPARE(SettingsFile::takeMovedAside(), std::nullopt);
        QVERIFY(QDir(QFileInfo(sandbox->fileName()).path()).entryList({"*.damaged-*"}).isEmpty());
        const QStringList keys = qt.allKeys();
        for (const QString &key : keys)
            QCOMPARE(s.value(key), qt.value(key));

        // Changing one unrelated key forces a full rewrite, which is what the preservation check
        // below needs.
        s.setValue("AutoPaste", false);
        QCOMPARE(SettingsService::lastWriteError(), QString());
        QSettings after(sandbox->fileName(), QSettings::IniFormat);
        for (const QString &key : keys)
            QCOMPARE(after.value(key), qt.value(key));
    }

    // A line another program adds while the program runs is what Qt cannot read: the save writes
    // every value (and says so), and the file as it was is kept beside it.
    void aSaveAfterAnotherProgramsNoteSaysWhatHappened()
    {
        SettingsService s;
        s.setValue("Language", "en");
        QCOMPARE(SettingsService::lastWriteError(), QString());
        QByteArray edited = sandbox->readFile();
        edited += "# note from another program\n";
        sandbox->writeFile(edited);

        s.setValue("AutoCopy", true);
        QCOMPARE(SettingsService::lastWriteError(), QString());
        QCOMPARE(SettingsService().string("Language"), "en");
        QCOMPARE(SettingsService().boolValue("AutoCopy"), true);
        // The save put a copy of the edited file aside before writing; the copy's path is reported
        // once, and its bytes must equal the edited file.
        const std::optional<QString> copy = SettingsFile::takeCopiedAside();
        QVERIFY(copy);
        QCOMPARE(fileContent(*copy), edited);
        QCOMPARE(SettingsFile::takeCopiedAside(), std::nullopt); // told once
        // After the rewrite, the file is the store's own again, so this save makes no copy.
        s.setValue("AutoCopy", false); // the file is whole again: no second copy
        QCOMPARE(SettingsFile::takeCopiedAside(), std::nullopt);
    }

    // A damaged file that cannot go aside at the start (its folder is read-only) is used as Qt
    // reads it; the first write that lands once the folder takes files again keeps a copy of it
    // first, and a write that cannot land before that leaves the copy for the next one.
    void aDamagedFileThatCouldNotGoAsideIsCopiedBeforeTheFirstWriteThatLands()
    {
        // A 256 KiB file system mounted at the settings folder lets the test make the folder
        // read-only; without one, the test is skipped.
        SmallFileSystem fs(QFileInfo(sandbox->fileName()).path(), 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        // The file holds both a line Qt cannot read and a cut-off list, so it counts as damaged.
        const QByteArray damaged("[General]\nLanguage=en\n# a line Qt cannot read\nWordDictionary=\"@ByteArray([{\\\"display");
        sandbox->writeFile(damaged);
        QVERIFY(fs.setReadOnly(true));

        SettingsService s;
        QCOMPARE(s.string("Language"), "en"); // what Qt could read is used meanwhile
        // With the folder read-only, the damaged file cannot be moved, so it stays in use and no
        // move is reported.
        QCOMPARE(SettingsFile::takeMovedAside(), std::nullopt);
        // The write fails, so it sets a pending error and no copy is taken yet: the copy is made
        // only by a write that lands.
        s.setValue("AutoCopy", true); // the folder takes nothing yet
        QVERIFY(!SettingsService::pendingError().isEmpty());
        QCOMPARE(SettingsFile::takeCopiedAside(), std::nullopt);

        QVERIFY(fs.setReadOnly(false));
        // The first write after the folder becomes writable keeps a copy of the damaged file, then
        // writes both the earlier failed value and this one.
        s.setValue("SoundEnabled", false);
        QCOMPARE(SettingsService::lastWriteError(), QString());
        const std::optional<QString> copy = SettingsFile::takeCopiedAside();
        QVERIFY2(copy, "the damaged file was rewritten with no copy of it");
        QCOMPARE(fileContent(*copy), damaged);
        QSettings file(sandbox->fileName(), QSettings::IniFormat);
        QCOMPARE(file.value("AutoCopy").toBool(), true);
        QCOMPARE(file.value("SoundEnabled").toBool(), false);
        // Once the store has replaced the file, a later save has nothing damaged to keep.
        s.setValue("SoundEnabled", true); // the file is the store's own now: no second copy
        QCOMPARE(SettingsFile::takeCopiedAside(), std::nullopt);
    }

    // secure is given the day explicitly, so the test can make the aside name for that day already
    // taken.
    void aSecondDamagedFileOfTheSameDayGetsItsOwnName()
    {
        const QString name = sandbox->fileName();
        sandbox->writeFile("[Gene");
        const QDate day(2026, 3, 1);
        QFile earlier(name + ".damaged-2026-03-01"); // kept by an earlier run of that day
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7);
        earlier.close();
        // The name that is already taken gets "-2" appended, and the earlier file's content stays
        // as it was.
        QCOMPARE(SettingsFile::secure(name, day), std::optional<QString>(name + ".damaged-2026-03-01-2"));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
        // Clears the one-time report that secure left, so it cannot reach a later test.
        SettingsFile::takeMovedAside();
    }

    // The values cover quotes, backslashes, newlines, lists, an empty list, JSON bytes, numbers, a
    // group key and a key with a space and a percent sign, all written by QSettings itself.
    void whatTheStoreWritesParses()
    {
        // the check must never take a file the store wrote itself for a damaged one
        QTemporaryDir dir;
        const QString path = dir.filePath("written.conf");
        {
            QSettings ini(path, QSettings::IniFormat);
            ini.setValue("Text", QStringLiteral("a \"quoted\", text; with = signs\\ and\nlines"));
            ini.setValue("Japanese", QStringLiteral("今日は「晴れ」"));
            ini.setValue("List", QStringList{"a", "b, c", "\"d\""});
            ini.setValue("Empty", QStringList{});
            ini.setValue("Json", QStringLiteral("[{\"display\":\"辞書\",\"reading\":\"じしょ \\\"x\\\" (y)\"}]").toUtf8());
            ini.setValue("Number", 0.25);
            ini.setValue("Flag", true);
            ini.setValue("Group/Key", "value");
            ini.setValue("Spaced key %", " padded ");
            ini.sync();
            // status is checked after sync so that any failure to write is reported before the
            // file is read back.
            QCOMPARE(ini.status(), QSettings::NoError);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(SettingsFile::parses(content), content.constData());
    }

    void aFileThatCannotBeWrittenSaysWhy()
    {
        // A 64 KiB file system that can be filled makes the write fail with ENOSPC.
        SmallFileSystem disk(QFileInfo(sandbox->fileName()).path(), 64 * 1024);
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        SettingsService s;
        s.setValue("Language", "en");
        QCOMPARE(SettingsService::lastWriteError(), QString());
        disk.fill();

        // Grouping the two writes means the single commit is the write that fails.
        SettingsService::WriteGroup group;
        s.setValue("Language", "fr");
        s.setValue("AutoCopy", true);
        QVERIFY(!group.commit());
        // The error message is a fixed prefix followed by the system's error text.
        QVERIFY2(group.error().startsWith(QStringLiteral("設定を保存できません: ")), qPrintable(group.error()));
        QVERIFY2(group.error().contains("No space left on device"), qPrintable(group.error()));
        // The group's error is also kept as the store-wide last write error.
        QCOMPARE(SettingsService::lastWriteError(), group.error());
        // A failed write leaves the earlier file whole, with no half-written content.
        QVERIFY(sandbox->readFile().contains("Language=en")); // the old file is whole

        // While the disk stays full, each later write fails with the same message.
        s.setValue("Language", "de"); // and so does every later write
        QCOMPARE(SettingsService::lastWriteError(), group.error());
    }

    // What the file does not take is not lost: it stays in force for every reader of this
    // process, from whatever thread it was set, every later write of the file takes it along,
    // and each write says how it ended.
    void valuesTheFileDidNotTakeGoWithTheNextWrite()
    {
        SmallFileSystem fs(QFileInfo(sandbox->fileName()).path(), 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        SettingsService s;
        s.setValue("Language", "en");
        s.setValue("AutoCopy", true);
        // The spy is attached before the folder turns read-only, so it counts only the two failing
        // writes below.
        QSignalSpy written(SettingsWrites::instance(), &SettingsWrites::written);
        QVERIFY(fs.setReadOnly(true));

        s.setValue("Language", "fr");
        // The removal runs on another thread and uses the static remove, without any store
        // instance.
        QThread *other = QThread::create([] { SettingsService::remove("AutoCopy"); });
        other->start();
        QVERIFY(other->wait(10000));
        delete other;
        // QTRY_COMPARE runs the event loop until both written emissions have been counted, or it
        // times out.
        QTRY_COMPARE(written.count(), 2);
        // The first argument of the last emission is the error text of that write attempt.
        const QString error = written.last().first().toString();
        QVERIFY2(error.startsWith(QStringLiteral("設定を保存できません: ")) && error.contains("Read-only file system"),
                 qPrintable(error));
        QCOMPARE(SettingsService::pendingError(), error);
        // Both unwritten keys are held, the removed one included, listed here in sorted order.
        QCOMPARE(SettingsService::pendingKeys(), QStringList({"AutoCopy", "Language"}));
        // New stores read the held values: Language is the unwritten "fr", and AutoCopy reads as
        // removed.
        QCOMPARE(SettingsService().string("Language"), "fr");
        QVERIFY(!SettingsService().contains("AutoCopy"));
        QVERIFY(sandbox->readFile().contains("Language=en"));
        // writePending retries the held keys on demand and returns the same error while the folder
        // stays read-only.
        QCOMPARE(SettingsService::writePending(), error); // still nothing lands

        QVERIFY(fs.setReadOnly(false));
        // The first write that lands carries every held key with it, so the pending list and the
        // error are both cleared.
        s.setValue("SoundEnabled", false);
        QCOMPARE(written.last().first().toString(), QString());
        QCOMPARE(SettingsService::pendingKeys(), QStringList());
        QCOMPARE(SettingsService::pendingError(), QString());
        QSettings file(sandbox->fileName(), QSettings::IniFormat);
        QCOMPARE(file.value("Language").toString(), "fr");
        // The held removal reached the file as well.
        QVERIFY(!file.contains("AutoCopy"));
        QCOMPARE(file.value("SoundEnabled").toBool(), false);
    }

    // --- the word dictionary's own file ---

    void dictionaryChangesLeaveTheSettingsFileAlone()
    {
        SettingsService s;
        s.setValue("Language", "en");
        // The counter is started after the Language write, so it counts only writes caused by the
        // dictionary.
        FileWriteCounter settingsWrites(sandbox->fileName());
        QList<WordDictionaryEntry> words = someWords(3);
        s.setWordDictionaryEntries(words);
        words[1].setEnabled(false);
        s.setWordDictionaryEntries(words);
        // A new store sees the edited list at once, before the dictionary file has been flushed.
        QCOMPARE(asJson(SettingsService().wordDictionaryEntries()), asJson(words)); // seen at once
        QString error;
        // flush waits until the dictionary writes have landed, so the file can then be read and
        // compared.
        QVERIFY2(WordDictionaryStore::flush(&error), qPrintable(error));
        QCOMPARE(settingsWrites.take(), 0);
        QVERIFY(!sandbox->readFile().contains("WordDictionary"));
        // The dictionary file sits beside the settings file, in the same folder.
        QCOMPARE(SettingsService::wordDictionaryFile(), QFileInfo(sandbox->fileName()).path() + "/WordDictionary.json");
        QCOMPARE(asJson(dictionaryOnDisk()), asJson(words));

        // storing the list just read writes nothing
        FileWriteCounter dictionaryWrites(SettingsService::wordDictionaryFile());
        // Saving the list that was just read leaves the stored list as it is, so flush has nothing
        // to write.
        s.setWordDictionaryEntries(s.wordDictionaryEntries());
        QVERIFY(WordDictionaryStore::flush());
        QCOMPARE(dictionaryWrites.take(), 0);
    }

    void theFileHoldsAnyTextExactly()
    {
        // The texts cover quotes, backslashes, tab and line ends, control characters, emoji with
        // joiners, a character outside the basic plane, a literal backslash-u sequence and an
        // empty string.
        const QStringList texts{QStringLiteral("\"quoted\" \\back\\slash\\"), QStringLiteral("tab\tline\nreturn\r"),
                                QString::fromUtf16(u"\u0001\u001f\u007f control"), QStringLiteral("絵文字 👩‍👩‍👧 𠮷野家"),
                                QStringLiteral("\\u0041 not an escape"), QString()};
        QList<WordDictionaryEntry> words;
        for (const QString &text : texts) {
            WordDictionaryEntry e = TestRecords::dictionaryEntry(text, text + "!");
            e.setCategory(text);
            e.setUseAsPrompt(false);
            words.append(e);
        }
        SettingsService().setWordDictionaryEntries(words);
        QVERIFY(WordDictionaryStore::flush());
        QCOMPARE(asJson(dictionaryOnDisk()), asJson(words));

        // halves of a surrogate pair on their own (a hand-edited file can hold them as escapes)
        // have no UTF-8 form: they stay escapes, never "?"
        const QString lone = QString(QChar(0xD83D)) + QLatin1Char('x') + QChar(0xDE00) + QChar(0xDC00) + QChar(0xD800);
        const QList<WordDictionaryEntry> odd{TestRecords::dictionaryEntry(lone, lone + QStringLiteral("🍣"))};
        SettingsService().setWordDictionaryEntries(odd);
        QVERIFY(WordDictionaryStore::flush());
        // Reading back must give the same UTF-16 units, which means they were stored as escapes
        // instead of being replaced.
        const QList<WordDictionaryEntry> back = dictionaryOnDisk();
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].reading(), lone);
        QCOMPARE(back[0].display(), lone + QStringLiteral("🍣"));
    }

    void aListKeptInTheSettingsFileMovesToItsOwn()
    {
        const QList<WordDictionaryEntry> words = someWords(2);
        // The list is written straight into the settings file under WordDictionary, the old
        // location.
        SettingsService().setValue("WordDictionary", asJson(words)); // as an earlier version stored it
        const SettingsService s;
        // The first read moves the list to the dictionary file and removes the settings key, and
        // nothing is rescued because the list decoded.
        QCOMPARE(asJson(s.wordDictionaryEntries()), asJson(words));
        QVERIFY(!s.contains("WordDictionary"));
        QVERIFY(!s.contains("WordDictionary.undecodable"));
        QCOMPARE(asJson(dictionaryOnDisk()), asJson(words));
    }

    // A folder that takes no file keeps the list where an earlier version stored it: every reader
    // gets that list (the same object while it is unchanged), the key stays, and the move is
    // tried again later, the key going only once the file holds the list.
    void aListThatCannotMoveIsUsedWhereItIs_data()
    {
        // The move fails in one of two ways: the folder is read-only, or the disk is full.
        QTest::addColumn<QString>("disk");
        QTest::newRow("read-only") << "read-only";
        QTest::newRow("full") << "full";
    }
    void aListThatCannotMoveIsUsedWhereItIs()
    {
        QFETCH(QString, disk);
        const QString folder = QFileInfo(sandbox->fileName()).path();
        SmallFileSystem fs(folder, 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        const QList<WordDictionaryEntry> words = someWords(3);
        // The list is written while the folder still takes files, before the disk is made
        // unwritable.
        SettingsService().setValue("WordDictionary", asJson(words)); // as an earlier version stored it
        if (disk == "full")
            fs.fill();
        else
            QVERIFY(fs.setReadOnly(true));

        const SettingsService s;
        // Entries is dereferenced to reach the list, and comparing two reads checks that the same
        // shared list comes back while nothing changes.
        const WordDictionaryStore::Entries read = s.wordDictionary();
        QCOMPARE(asJson(*read), asJson(words));
        QCOMPARE(s.wordDictionary(), read);
        QCOMPARE(asJson(SettingsService().wordDictionaryEntries()), asJson(words));
        QVERIFY(s.contains("WordDictionary"));
        // No dictionary file exists, because the move failed and the key still holds the list.
        QVERIFY(!QFile::exists(SettingsService::wordDictionaryFile()));

        if (disk == "full")
            QVERIFY(QFile::remove(folder + "/filler"));
        else
            QVERIFY(fs.setReadOnly(false));
        // a later read moves it
        QTRY_VERIFY_WITH_TIMEOUT((s.wordDictionary(), !s.contains("WordDictionary")),
                                 int(SettingsService::wordDictionaryMoveRetry.count()) + 5000);
        QCOMPARE(asJson(dictionaryOnDisk()), asJson(words));
        QCOMPARE(asJson(s.wordDictionaryEntries()), asJson(words));
    }

    void anUnreadableDictionaryFileIsKeptAside()
    {
        // The dictionary file holds truncated JSON, and the first rescue name is already taken.
        const QString file = SettingsService::wordDictionaryFile();
        putFile(file, "[{\"id\":");
        putFile(file + ".undecodable", "kept by an earlier run");
        SettingsService s;
        QVERIFY(s.wordDictionaryEntries().isEmpty());
        // Reading gives an empty list and leaves the broken file as it is.
        QCOMPARE(fileContent(file), QByteArray("[{\"id\":")); // reading changes nothing

        const QList<WordDictionaryEntry> words = someWords(1);
        s.setWordDictionaryEntries(words);
        QVERIFY(WordDictionaryStore::flush());
        // The first save puts the broken content under the next free name, ".undecodable2", and
        // keeps the earlier ".undecodable" file.
        QCOMPARE(fileContent(file + ".undecodable"), QByteArray("kept by an earlier run"));
        QCOMPARE(fileContent(file + ".undecodable2"), QByteArray("[{\"id\":"));
        QCOMPARE(asJson(dictionaryOnDisk()), asJson(words));
    }

    void aFileChangedByAnotherProgramIsReadAgain()
    {
        SettingsService s;
        s.setWordDictionaryEntries(someWords(1));
        QVERIFY(WordDictionaryStore::flush());
        // Two reads with no change in between return the same shared list.
        const WordDictionaryStore::Entries before = s.wordDictionary();
        QCOMPARE(s.wordDictionary(), before); // one object while nothing changes

        const QList<WordDictionaryEntry> edited = someWords(4);
        // The file is rewritten in place, as another program would do it, and the next read picks
        // up the new content.
        putFile(SettingsService::wordDictionaryFile(), asJson(edited)); // rewritten in place
        QCOMPARE(asJson(s.wordDictionaryEntries()), asJson(edited));
        QVERIFY(s.wordDictionary() != before);
    }

    void writesLandInOrderEachInItsOwnFolder()
    {
        SettingsService s;
        QList<WordDictionaryEntry> words;
        // Three hundred saves in a row, each one word longer, queue many writes for the same file.
        for (const WordDictionaryEntry &e : someWords(300)) {
            words.append(e);
            s.setWordDictionaryEntries(words);
        }
        const QString first = SettingsService::wordDictionaryFile();
        // a second settings folder while the first one's writes may still wait
        s.setWordDictionaryEntries(someWords(20000));
        {
            SettingsSandbox other;
            // The dictionary file's path follows the current sandbox, so the inner scope writes to
            // a different folder.
            QVERIFY(SettingsService::wordDictionaryFile() != first);
            QVERIFY(s.wordDictionaryEntries().isEmpty());
            s.setWordDictionaryEntries(someWords(1));
            // the first folder's newest list, whether its write has landed or not
            QCOMPARE(WordDictionaryStore::read(first).entries->size(), 20000);
            QVERIFY(WordDictionaryStore::flush());
            QCOMPARE(dictionaryOnDisk().size(), 1);
        }
        // After the inner sandbox ends, the first folder's file holds the full large list, so the
        // later folder's write did not replace it.
        QCOMPARE(Json::decodeList<WordDictionaryEntry>(fileContent(first), &WordDictionaryEntry::fromJson)->size(), 20000);
    }

    void aDictionaryThatCannotBeWrittenSaysWhy_data()
    {
        // words sets how big the failing list is, which decides where the full disk is met.
        QTest::addColumn<int>("words");
        QTest::newRow("a list larger than a write buffer") << 500;
        // a buffered write meets the full disk only when the file is closed
        QTest::newRow("a list within one write buffer") << 20;
    }
    // The first list is flushed before the disk is filled, so the old file exists and holds one
    // entry.
    void aDictionaryThatCannotBeWrittenSaysWhy()
    {
        QFETCH(int, words);
        SmallFileSystem disk(QFileInfo(sandbox->fileName()).path(), 64 * 1024);
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        SettingsService s;
        s.setWordDictionaryEntries(someWords(1));
        QVERIFY(WordDictionaryStore::flush());
        disk.fill();

        // landed carries the file path, the error text and whether this write was the newest one
        // for that file.
        QSignalSpy landed(WordDictionaryWrites::instance(), &WordDictionaryWrites::landed);
        s.setWordDictionaryEntries(someWords(words));
        QString error;
        QVERIFY(!WordDictionaryStore::flush(&error));
        QVERIFY2(error.startsWith(QStringLiteral("単語辞書を保存できません: ")), qPrintable(error));
        QVERIFY2(error.contains("No space left on device"), qPrintable(error));
        // The failed write leaves the old file whole.
        QCOMPARE(dictionaryOnDisk().size(), 1); // the old file is whole
        // and every reader gets it again: what is used is what is stored
        QCOMPARE(s.wordDictionaryEntries().size(), 1);
        QCOMPARE(landed.size(), 1);
        QCOMPARE(landed.first().at(0).toString(), SettingsService::wordDictionaryFile());
        QCOMPARE(landed.first().at(1).toString(), error);
        QCOMPARE(landed.first().at(2).toBool(), true); // the newest write
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed; the .moc include provides the
// meta-object code for the class defined in this file.
QTEST_GUILESS_MAIN(SettingsServiceTest)
#include "tst_SettingsService.moc"
