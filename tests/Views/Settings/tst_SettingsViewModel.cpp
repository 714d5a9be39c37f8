/*
 * Exercises SettingsViewModel against a sandboxed settings file, a temporary folder for import and
 * export files, and a keychain service whose name is unique to this run. Most tests build a loaded
 * view model and change it through setters or list edits. They then read back through a fresh
 * SettingsService or the keychain to see what actually landed, often comparing the file's raw
 * bytes to prove that a step wrote nothing. SmallFileSystem provides a small filesystem that can
 * be filled or made read-only to provoke save errors. SignalCounter records which signals an
 * action emitted. The whole suite is skipped unless the test-services environment variable is set.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Models/Json.h"
#include "Models/KeychainService.h"
#include "Models/WordDictionaryStore.h"
#include "Models/TextTools.h"
#include "Services/System/KeyboardShortcuts.h"
#include "FileWriteCounter.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "TestAwait.h"
#include "Views/Settings/SettingsViewModel.h"

namespace {
using Entry = std::tuple<QString, QString, QString>; // display, reading, category

// Flattens entries into tuples of display, reading and category, dropping ids and flags, so lists
// from different sources compare on their text alone.
QList<Entry> entries(const QList<WordDictionaryEntry> &list)
{
    QList<Entry> result;
    for (const WordDictionaryEntry &e : list)
        result.append({e.display(), e.reading(), e.category()});
    return result;
}

// Patterns in list order, used to check the order after moves and deletes.
QStringList patterns(const QList<CorrectionRule> &rules)
{
    QStringList result;
    for (const CorrectionRule &r : rules)
        result.append(r.pattern);
    return result;
}

// A word with only display and reading set. Category, flags and id keep their defaults.
WordDictionaryEntry word(const QString &display, const QString &reading)
{
    WordDictionaryEntry e;
    e.setDisplay(display);
    e.setReading(reading);
    return e;
}

// A rule with only its pattern set. Every other field keeps the CorrectionRule default.
CorrectionRule rule(const QString &pattern)
{
    CorrectionRule r;
    r.pattern = pattern;
    return r;
}

// Counts the emissions of every signal of an object.
class SignalCounter
{
public:
    // Starts at methodOffset, so only signals declared by the object's most derived class are
    // spied on, not those it inherits such as QObject's.
    explicit SignalCounter(QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies.emplace_back(method.name(), std::make_unique<QSignalSpy>(object, method));
        }
    }
    // Names of the signals emitted at least once since construction. Repeats count once, and the
    // names are sorted so a test can compare against a fixed list whatever the emission order.
    QStringList fired() const
    {
        QStringList names;
        for (const auto &[name, spy] : m_spies) {
            if (spy->count() > 0)
                names.append(QString::fromLatin1(name));
        }
        names.sort();
        return names;
    }

private:
    // One spy per signal, each owned by the counter together with the signal's name.
    std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> m_spies;
};
} // namespace

// The view model against a private settings file and the Secret Service of
// scripts/test-services.sh (a keychain service name of this run's own).
class SettingsViewModelTest : public QObject
{
    Q_OBJECT

    QString m_service;
    // Recreated for every test in init and dropped in cleanup.
    std::unique_ptr<SettingsSandbox> m_sandbox;
    // Folder for the files written by import and export tests. It lives for the whole run, and
    // writeFile truncates any earlier file of the same name.
    QTemporaryDir m_files;

    // Points the keychain at this run's service name, so test keys stay apart from any other
    // items.
    std::unique_ptr<SettingsViewModel> makeViewModel()
    {
        SettingsViewModel::Environment environment;
        environment.keychainServiceName = m_service;
        return std::make_unique<SettingsViewModel>(environment);
    }
    // Awaits the load, so it has finished before a test reads or changes anything.
    std::unique_ptr<SettingsViewModel> loaded()
    {
        auto vm = makeViewModel();
        TestAwait::result(vm->loadSettings());
        return vm;
    }
    KeychainService keychain() const { return KeychainService(m_service); }
    QString storedKey(const QString &account) const
    {
        const auto data = TestAwait::result(keychain().load(account));
        return data ? QString::fromUtf8(*data) : QStringLiteral("<none>");
    }
    void storeKey(const QString &account, const QString &key) const
    {
        TestAwait::result(keychain().save(account, key.toUtf8()));
    }
    // Reads a raw value back through a fresh service.
    QVariant stored(const QString &key) const { return SettingsService().value(key); }
    // A failed open ends the whole run through qFatal. The QFile closes at the end of the
    // function, so the bytes are flushed before the path is used.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        // Keys go to a real Secret Service, so without the test services there is nothing to test
        // against.
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the Secret Service of scripts/test-services.sh");
        // A new uuid for each run keeps keys from earlier runs and other programs apart.
        m_service = QStringLiteral("io.tellwick.Tellwick.test-") + TextTools::newUuidText();
    }

    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        // The keychain lives outside the sandbox, so every provider's account is cleared before
        // each test. Otherwise keys would carry from test to test.
        for (const char *account : {"OpenAIApiKey", "AnthropicApiKey", "GroqApiKey", "GeminiApiKey", "CustomApiKey"})
            TestAwait::result(keychain().remove(QString::fromLatin1(account)));
    }
    void cleanup() { m_sandbox.reset(); }

    // --- loading and saving ---

    void aSaveReplacesTheFileOnce()
    {
        auto vm = loaded();
        // Counts writes to the settings file from here on. Several setters followed by one save
        // must make exactly one write.
        FileWriteCounter writes(m_sandbox->fileName());
        vm->setSelectedLanguage("en");
        vm->setAutoCopy(true);
        vm->saveSettings();
        QCOMPARE(writes.take(), 1);
        QCOMPARE(SettingsService().string("Language"), "en");
        QCOMPARE(SettingsService().boolValue("AutoCopy"), true);
        QCOMPARE(vm->saveError(), QString());
    }

    void aSaveThatDoesNotReachTheDiskIsShownUntilOneDoes()
    {
        // A 64 KiB filesystem over the sandbox folder. The test is skipped where it cannot be set
        // up.
        SmallFileSystem disk(QFileInfo(m_sandbox->fileName()).path(), 64 * 1024);
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        auto vm = loaded();
        // The first save happens while there is room, so a whole settings file exists before the
        // disk fills.
        vm->saveSettings();
        QCOMPARE(vm->saveError(), QString());
        disk.fill();
        vm->setSelectedLanguage("en");
        vm->saveSettings();
        // The error carries the system's own cause text.
        QVERIFY2(vm->saveError().contains("No space left on device"), qPrintable(vm->saveError()));
        QVERIFY(m_sandbox->readFile().contains("Language=ja")); // the file on disk is the old, whole one
        vm->saveSettings();
        QVERIFY(!vm->saveError().isEmpty()); // every later save too

        // Removing the filler frees the space again. The next save clears the message and writes
        // the language that failed before.
        QVERIFY(QFile::remove(QFileInfo(m_sandbox->fileName()).path() + "/filler"));
        vm->saveSettings();
        QCOMPARE(vm->saveError(), QString());
        QCOMPARE(SettingsService().string("Language"), "en");
    }

    // A line another program added to the settings file is not Qt's: the save writes every value,
    // says so, and tells where the file as it was is kept.
    void aSaveAfterAnotherProgramsNoteIsHonest()
    {
        auto vm = loaded();
        // A save first, so the file has the form the service writes. One foreign line is then
        // appended by hand.
        vm->saveSettings();
        QFile file(m_sandbox->fileName());
        QVERIFY(file.open(QIODevice::Append));
        file.write("# added by hand\n");
        file.close();
        vm->setSelectedLanguage("en");
        vm->saveSettings();
        // The message names the copy kept aside by its ".damaged-" part and excludes the other
        // text checked here. The new language is still written in full.
        QVERIFY2(vm->saveError().contains(".damaged-") && !vm->saveError().contains("拒否"), qPrintable(vm->saveError()));
        QCOMPARE(SettingsService().string("Language"), "en");
        vm->saveSettings(); // nothing kept aside this time
        QCOMPARE(vm->saveError(), QString());
    }

    void loadingNothingGivesTheLoadDefaults()
    {
        auto vm = loaded();
        QCOMPARE(vm->selectedModel(), "openai_whisper-small");
        QCOMPARE(vm->selectedLanguage(), "ja");
        QCOMPARE(vm->rightOptionMode(), "hold");
        QCOMPARE(vm->fnKeyMode(), "hold");
        // Ten switches load on by default and the six below load off.
        for (bool on : {vm->autoPaste(), vm->autoPunctuation(), vm->soundEnabled(), vm->hotkeyEnabled(),
                        vm->useRightOptionHotkey(), vm->aiCommandHotkeyEnabled(), vm->floatingWaveformEnabled(),
                        vm->voiceSearchEnabled(), vm->appModeEnabled(), vm->wordDictionaryEnabled()})
            QVERIFY(on);
        for (bool off : {vm->autoCopy(), vm->useFnKeyHotkey(), vm->autoNewLine(), vm->voiceCommandEnabled(),
                         vm->autoCorrection(), vm->voiceLauncherEnabled()})
            QVERIFY(!off);
        QCOMPARE(vm->llmProvider(), LlmProviderType::none);
        // With nothing stored, only the seven built-in modes are listed.
        QCOMPARE(vm->processingModes().size(), 7);
        QVERIFY(vm->customTerms().isEmpty() && vm->correctionRules().isEmpty() && vm->appModeMappings().isEmpty());
        QVERIFY(vm->wordDictionaryEntries().isEmpty() && vm->voiceLauncherEntries().isEmpty());
        QVERIFY(vm->downloadedModelIds().isEmpty());
        // The load supplies four custom instructions when none are stored.
        QCOMPARE(vm->customInstructions().size(), 4);
        QCOMPARE(SettingsService().customInstructions().size(), 4); // stored at once
        // The custom base URL starts at the class default rather than empty.
        QCOMPARE(vm->llmCustomBaseUrl(), SettingsViewModel::defaultCustomBaseUrl);
    }

    void everySettingRoundTrips()
    {
        auto vm = loaded();
        vm->setSelectedModel("openai_whisper-medium");
        vm->setSelectedLanguage("en");
        vm->setAutoCopy(true);
        vm->setSoundEnabled(false);
        vm->setCustomTerms({"Tellwick", "東京"});
        vm->setHotkeyEnabled(false);
        vm->setAutoPaste(false);
        vm->setUseRightOptionHotkey(false);
        vm->setRightOptionMode("tap");
        vm->setUseFnKeyHotkey(true);
        vm->setFnKeyMode("tap");
        vm->setAiCommandHotkeyEnabled(false);
        vm->setFloatingWaveformEnabled(false);
        vm->setVoiceSearchEnabled(false);
        vm->setAutoPunctuation(false);
        vm->setAutoNewLine(true);
        vm->setVoiceCommandEnabled(true);
        vm->setAutoCorrection(true);
        vm->setCorrectionRules({rule("ウィスパー")});
        vm->setAppModeEnabled(false);
        ProcessingMode mine;
        mine.name = "Mine";
        // Copies the current list, so the built-ins stay in front and the new mode is appended
        // after them.
        vm->setProcessingModes(QList<ProcessingMode>(vm->processingModes()) << mine);
        AppModeMapping mapping;
        mapping.processingModeId = mine.id;
        vm->setAppModeMappings({mapping});
        vm->setWordDictionaryEnabled(false);
        WordDictionaryEntry word;
        word.setDisplay("東京");
        word.setReading("とうきょう");
        vm->setWordDictionaryEntries({word});
        vm->setVoiceLauncherEnabled(true);
        VoiceLauncherEntry launch;
        launch.keyword = "メモ";
        vm->setVoiceLauncherEntries({launch});
        // Keeps the first two of the four default instructions.
        vm->setCustomInstructions(vm->customInstructions().mid(0, 2));
        vm->setLlmProvider(LlmProviderType::groq);
        vm->setLlmModelId("llama-3.3-70b-versatile");
        vm->setLlmApiKey("gsk-secret");
        vm->saveSettings();
        // The key goes to the keychain asynchronously, so the test waits for those writes before a
        // second view model loads.
        TestAwait::result(vm->waitForKeychain());

        auto again = loaded();
        const QMetaObject *meta = again->metaObject();
        // Every property declared by SettingsViewModel itself, starting from propertyOffset, must
        // read the same after a fresh load. This covers each setter above without naming them one
        // by one.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            QCOMPARE(p.read(again.get()), p.read(vm.get()));
        }
        // Ids survive the round trip, not just the patterns.
        QCOMPARE(again->correctionRules().first().id, vm->correctionRules().first().id);
        // The seven built-ins plus the user mode make eight.
        QCOMPARE(again->processingModes().size(), 8);
        QCOMPARE(again->processingModes().last().name, "Mine");
        QCOMPARE(again->appModeMappings().first().processingModeId, mine.id);
        QCOMPARE(entries(again->wordDictionaryEntries()), entries(vm->wordDictionaryEntries()));
        QCOMPARE(again->voiceLauncherEntries().first().keyword, "メモ");
        QCOMPARE(again->customInstructions().size(), 2);
        QCOMPARE(again->llmProvider(), LlmProviderType::groq);
        QCOMPARE(storedKey("GroqApiKey"), "gsk-secret");
        // the key lives in the keychain only
        QVERIFY(!m_sandbox->readFile().contains("gsk-secret"));
    }

    void customTerms_data()
    {
        // Terms are stored as one string joined by "||". The rows check the split on load and that
        // a save writes the same text back.
        QTest::addColumn<QString>("storedText");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("empty text") << "" << QStringList();
        QTest::newRow("two terms") << "東京||大阪" << QStringList{"東京", "大阪"};
        // Four bars are two separators with nothing between them. The empty term is kept rather
        // than dropped, so the save rejoins the list to exactly "a||||b".
        QTest::newRow("empty term between separators") << "a||||b" << QStringList{"a", "", "b"};
        QTest::newRow("no separator") << "one term" << QStringList{"one term"};
    }
    void customTerms()
    {
        QFETCH(QString, storedText);
        QFETCH(QStringList, terms);
        // Stored as raw text under CustomTerms, without using the service's list setter.
        SettingsService().setValue("CustomTerms", storedText);
        auto vm = loaded();
        QCOMPARE(vm->customTerms(), terms);
        vm->saveSettings();
        QCOMPARE(stored("CustomTerms").toString(), storedText);
    }

    void storedCustomInstructionsAreKept()
    {
        CustomInstruction mine;
        mine.name = "Mine";
        // A stored list of one instruction replaces the four defaults rather than being merged
        // with them.
        SettingsService().setCustomInstructions({mine});
        auto vm = loaded();
        QCOMPARE(vm->customInstructions().size(), 1);
        QCOMPARE(vm->customInstructions().first().id, mine.id);
    }

    void undecodableListsAreKeptAside()
    {
        // Lists that do not decode load as empty; the bytes survive every later write.
        SettingsService s;
        // Truncated JSON for the instructions and plain text for the dictionary.
        s.setValue("CustomInstructions", QByteArray("[{\"broken\":"));
        s.setValue("WordDictionary", QByteArray("not json"));
        auto vm = loaded();
        // Undecodable instructions load as the four defaults, and their raw bytes are moved under
        // the ".undecodable" key.
        QCOMPARE(vm->customInstructions().size(), 4);
        QCOMPARE(s.value("CustomInstructions.undecodable").toByteArray(), QByteArray("[{\"broken\":"));
        QVERIFY(vm->wordDictionaryEntries().isEmpty());
        vm->saveSettings(); // the window changed no word: the dictionary is not written
        QCOMPARE(s.value("WordDictionary").toByteArray(), QByteArray("not json"));
        WordDictionaryEntry word;
        word.setDisplay("語");
        word.setReading("ご");
        // The first real edit writes the dictionary. The broken bytes are moved under
        // "WordDictionary.undecodable", and the stored list then holds only the new word.
        vm->addWordDictionaryEntry(word);
        QCOMPARE(s.value("WordDictionary.undecodable").toByteArray(), QByteArray("not json"));
        QCOMPARE(s.wordDictionaryEntries().size(), 1);
    }

    void customModesFollowTheBuiltInOnes()
    {
        ProcessingMode a, b;
        a.name = "A";
        b.name = "B";
        // Two user modes are stored. Loading puts the seven built-ins first, so A lands at index 7
        // and B at 8.
        SettingsService().setProcessingModes({a, b});
        auto vm = loaded();
        QCOMPARE(vm->processingModes().size(), 9);
        QCOMPARE(vm->processingModes().at(0).id, ProcessingMode::smart().id);
        QCOMPARE(vm->processingModes().at(7).name, "A");
        // only the modes without the preset mark are written, wherever they stand
        QList<ProcessingMode> modes = vm->processingModes();
        // B is moved to the very front, ahead of the built-ins. The save still writes only A and
        // B, now with B first.
        modes.move(8, 0);
        vm->setProcessingModes(modes);
        vm->saveSettings();
        const QList<ProcessingMode> written = SettingsService().processingModes();
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(0).name, "B");
    }

    void openAICompatibleServer()
    {
        SettingsService s;
        s.setValue("LlmProvider", "OpenAICompatible");
        // For this provider the model id is taken from LlmCustomModelId, and the plain LlmModelId
        // value is ignored.
        s.setValue("LlmModelId", "gpt-4o");
        s.setValue("LlmCustomModelId", "llama3.2");
        // An empty base URL loads as the default, and the save writes that default back.
        s.setValue("LlmCustomBaseUrl", "");
        storeKey("CustomApiKey", "local-key");
        auto vm = loaded();
        QCOMPARE(vm->llmModelId(), "llama3.2");
        QCOMPARE(vm->llmCustomModelId(), "llama3.2");
        QCOMPARE(vm->llmCustomBaseUrl(), SettingsViewModel::defaultCustomBaseUrl);
        QCOMPARE(vm->llmCustomApiKey(), "local-key");
        vm->saveSettings();
        QCOMPARE(s.value("LlmCustomBaseUrl").toString(), SettingsViewModel::defaultCustomBaseUrl);
    }

    void unknownProviderLoadsAsNone()
    {
        // An unrecognised provider name falls back to none, and no provider's key is read even
        // though an OpenAI key is stored.
        SettingsService().setValue("LlmProvider", "Mistral");
        storeKey("OpenAIApiKey", "sk-1");
        auto vm = loaded();
        QCOMPARE(vm->llmProvider(), LlmProviderType::none);
        QCOMPARE(vm->llmApiKey(), "");
    }

    void loadingAgainNotifiesOnlyTheRecordLists()
    {
        auto vm = loaded();
        SignalCounter counter(vm.get());
        // A second load emits only the record-list signals, plus the dictionary's edited signal.
        // The scalar settings, unchanged here, emit nothing.
        TestAwait::result(vm->loadSettings());
        QCOMPARE(counter.fired(), (QStringList{"appModeMappingsChanged", "correctionRulesChanged",
                                              "customInstructionsChanged", "processingModesChanged",
                                              "voiceLauncherEntriesChanged", "wordDictionaryEntriesChanged",
                                              "wordDictionaryEntriesEdited"}));
    }

    void downloadedModelsAreReadNeverWritten()
    {
        auto vm = loaded();
        // A model id is added through the service after the view model has loaded.
        SettingsService().addDownloadedModelId("openai_whisper-medium");
        // The view model's own set is never saved. The stored list keeps only what the service
        // added, and a reload reads it back.
        vm->setDownloadedModelIds({"x"});
        vm->saveSettings();
        QCOMPARE(SettingsService().stringList("DownloadedModelIds"), QStringList{"openai_whisper-medium"});
        TestAwait::result(vm->loadSettings());
        QCOMPARE(vm->downloadedModelIds(), QSet<QString>{"openai_whisper-medium"});
    }

    // --- API keys ---

    void savingWritesOnlyTheSelectedProvidersChangedKey()
    {
        storeKey("OpenAIApiKey", "sk-old");
        storeKey("AnthropicApiKey", "ant-1");
        storeKey("GeminiApiKey", "gem-1");
        SettingsService().setValue("LlmProvider", "OpenAI");
        auto vm = loaded();
        QCOMPARE(vm->llmApiKey(), "sk-old");

        vm->saveSettings(); // nothing changed: nothing written
        // No keychain write was started, because the key still equals the one that was loaded.
        QVERIFY(!vm->isWritingKeys());

        vm->setLlmApiKey("sk-new");
        vm->saveSettings();
        TestAwait::result(vm->waitForKeychain());
        QCOMPARE(storedKey("OpenAIApiKey"), "sk-new");
        QCOMPARE(storedKey("AnthropicApiKey"), "ant-1");
        QCOMPARE(storedKey("GeminiApiKey"), "gem-1");

        // an emptied key removes that provider's item only
        vm->setLlmApiKey("");
        vm->saveSettings();
        TestAwait::result(vm->waitForKeychain());
        QCOMPARE(storedKey("OpenAIApiKey"), "<none>");
        QCOMPARE(storedKey("AnthropicApiKey"), "ant-1");
    }

    void keystrokesEndWithTheLastKey()
    {
        SettingsService().setValue("LlmProvider", "OpenAI");
        auto vm = loaded();
        // Each keystroke saves, so keychain writes may still be running when the next one starts.
        // Once all are done, the keychain must hold the last typed value.
        for (const char *typed : {"s", "sk", "sk-", "sk-9"}) {
            vm->setLlmApiKey(typed);
            vm->saveSettings();
        }
        TestAwait::result(vm->waitForKeychain());
        QCOMPARE(storedKey("OpenAIApiKey"), "sk-9");
    }

    void switchingProviderShowsItsOwnKey()
    {
        storeKey("OpenAIApiKey", "sk-open");
        storeKey("AnthropicApiKey", "ant-key");
        SettingsService().setValue("LlmProvider", "OpenAI");
        auto vm = loaded();
        QCOMPARE(vm->llmApiKey(), "sk-open");

        // selectProvider reads the new provider's key, sets that provider's model and stores the
        // choice, while the other providers' keys stay as they were.
        TestAwait::result(vm->selectProvider(LlmProviderType::anthropic));
        TestAwait::result(vm->waitForKeychain());
        QCOMPARE(vm->llmApiKey(), "ant-key");
        QCOMPARE(vm->llmModelId(), "claude-sonnet-4-5-20250929");
        QCOMPARE(SettingsService().value("LlmProvider").toString(), "Anthropic");
        QCOMPARE(storedKey("AnthropicApiKey"), "ant-key");
        QCOMPARE(storedKey("OpenAIApiKey"), "sk-open");

        // a provider without a stored key shows an empty field and removes nothing
        TestAwait::result(vm->selectProvider(LlmProviderType::groq));
        TestAwait::result(vm->waitForKeychain());
        QCOMPARE(vm->llmApiKey(), "");
        QCOMPARE(storedKey("AnthropicApiKey"), "ant-key");
        QCOMPARE(storedKey("OpenAIApiKey"), "sk-open");
    }

    void keysUnreadAtLoadAreReadOnSwitching()
    {
        // With no provider nothing is read at load; choosing one reads its key then.
        storeKey("GeminiApiKey", "gem-key");
        auto vm = loaded();
        // A stale test result is cleared by the switch.
        vm->setLlmTestResult("old result");
        TestAwait::result(vm->selectProvider(LlmProviderType::gemini));
        QCOMPARE(vm->llmApiKey(), "gem-key");
        QCOMPARE(vm->llmTestResult(), "");
        // Reading a key on the switch starts no write.
        QVERIFY(!vm->isWritingKeys());
        QCOMPARE(storedKey("GeminiApiKey"), "gem-key");
    }

    void settingTheProviderChangesNothingElse()
    {
        SettingsService().setValue("LlmProvider", "OpenAI");
        storeKey("OpenAIApiKey", "sk-1");
        auto vm = loaded();
        vm->setLlmModelId("gpt-4o");
        SignalCounter counter(vm.get());
        // setLlmProvider alone changes only the provider. No key is read, the model id stays, and
        // only llmProviderChanged fires, whereas selectProvider is the path that loads a key.
        vm->setLlmProvider(LlmProviderType::groq);
        QCOMPARE(counter.fired(), QStringList{"llmProviderChanged"});
        QCOMPARE(vm->llmApiKey(), "sk-1");
    }

    // --- list editing ---

    void modesAndMappings()
    {
        auto vm = loaded();
        // The built-in smart mode can be neither deleted nor updated. Both calls leave the file
        // byte for byte as it was.
        const QByteArray before = m_sandbox->readFile();
        vm->deleteMode(ProcessingMode::smart().id);
        vm->updateMode(ProcessingMode::smart());
        QCOMPARE(m_sandbox->readFile(), before); // built-in modes are never changed
        QCOMPARE(vm->processingModes().size(), 7);

        ProcessingMode mine;
        mine.name = "Mine";
        mine.icon = "🎯";
        mine.modeSpecificRules = QList<CorrectionRule>{rule("x")};
        vm->addMode(mine);
        AppModeMapping toMine, toSmart;
        toMine.processingModeId = mine.id;
        toSmart.processingModeId = ProcessingMode::smart().id;
        // One mapping points at the new mode and one at a built-in, so the delete below shows
        // which mappings go with the mode.
        vm->addMapping(toMine);
        vm->addMapping(toSmart);
        // The display name is the icon, a space, then the name.
        QCOMPARE(vm->modeDisplayName(mine.id), "🎯 Mine");

        // an edited mode handed back without its rules keeps them
        ProcessingMode edited = mine;
        edited.name = "Renamed";
        // An empty optional means no rules were handed back. The update keeps the stored rules
        // instead of clearing them.
        edited.modeSpecificRules.reset();
        vm->updateMode(edited);
        QCOMPARE(SettingsService().processingModes().first().name, "Renamed");
        QCOMPARE(SettingsService().processingModes().first().modeSpecificRules->size(), 1);

        // Deleting the mode also drops every mapping to it, leaving only the one to the built-in.
        // Asking for the name of the gone id then yields the fallback text.
        vm->deleteMode(mine.id);
        QCOMPARE(vm->processingModes().size(), 7);
        QCOMPARE(vm->appModeMappings().size(), 1);
        QCOMPARE(SettingsService().appModeMappings().first().id, toSmart.id);
        QCOMPARE(vm->modeDisplayName(mine.id), "不明");

        // deleting an unknown mapping still saves every setting
        vm->setAutoCopy(true);
        // deleteMapping saves all settings even when no mapping matched, so the pending AutoCopy
        // change lands.
        vm->deleteMapping("no such id");
        QCOMPARE(SettingsService().boolValue("AutoCopy"), true);
    }

    void correctionRules()
    {
        auto vm = loaded();
        // A new rule is stored at once, first in the list, with a 36-character id and empty texts.
        const CorrectionRule added = vm->addCorrectionRule();
        QCOMPARE(added.id.size(), 36);
        QVERIFY(added.pattern.isEmpty() && added.replacement.isEmpty());
        QVERIFY(!added.useRegex && added.ignoreCase && added.isEnabled && !added.description);
        QCOMPARE(SettingsService().correctionRules().first().id, added.id);

        vm->setCorrectionRules({rule("a"), rule("b"), rule("c"), rule("d")});
        // Rows move to just before the target index counted in the old list. From a b c d, moving
        // row 0 to 3 gives b c a d. Moving rows 0 and 2 (b, a) to 4 sends them to the end in their
        // order, giving c d b a. Moving row 3 to 0 brings a to the front.
        vm->moveCorrectionRules({0}, 3);
        QCOMPARE(patterns(vm->correctionRules()), (QStringList{"b", "c", "a", "d"}));
        vm->moveCorrectionRules({0, 2}, 4);
        QCOMPARE(patterns(vm->correctionRules()), (QStringList{"c", "d", "b", "a"}));
        vm->moveCorrectionRules({3}, 0);
        QCOMPARE(patterns(SettingsService().correctionRules()), (QStringList{"a", "c", "d", "b"}));

        // two rules with one id go together
        QList<CorrectionRule> rules = vm->correctionRules();
        // The second rule, c, takes the first one's id. One delete by that id removes both a and
        // c, leaving d b.
        rules[1].id = rules[0].id;
        vm->setCorrectionRules(rules);
        vm->deleteCorrectionRule(rules[0].id);
        QCOMPARE(patterns(SettingsService().correctionRules()), (QStringList{"d", "b"}));
    }

    void customInstructions()
    {
        auto vm = loaded();
        QList<CustomInstruction> list = vm->customInstructions();
        const QString presetId = list.first().id;
        // Deleting a preset instruction is refused, so the count stays at four.
        vm->deleteCustomInstruction(presetId);
        QCOMPARE(vm->customInstructions().size(), 4);

        // Adds until the list holds twenty. The next add returns false and leaves the file
        // untouched.
        while (vm->customInstructions().size() < 20)
            QVERIFY(vm->addCustomInstruction(CustomInstruction()));
        const QByteArray before = m_sandbox->readFile();
        QVERIFY(!vm->addCustomInstruction(CustomInstruction()));
        QCOMPARE(vm->customInstructions().size(), 20);
        QCOMPARE(m_sandbox->readFile(), before);

        // deleting one also forgets its shortcut
        const CustomInstruction last = vm->customInstructions().last();
        // A shortcut is set for the last instruction so its removal can be observed.
        KeyboardShortcuts::instance()->setShortcut(last.shortcutName(), KeyboardShortcuts::Shortcut{49, 4096});
        QVERIFY(KeyboardShortcuts::instance()->shortcut(last.shortcutName()));
        vm->deleteCustomInstruction(last.id);
        QCOMPARE(KeyboardShortcuts::instance()->shortcut(last.shortcutName()), std::nullopt);
        // The deleted id appears nowhere in the settings file afterwards.
        QVERIFY(!m_sandbox->readFile().contains(last.id.toLatin1()));

        // a preset is replaced whole; it stays a preset only when the new one says so
        CustomInstruction replaced = vm->customInstructions().first();
        replaced.isPreset = false;
        replaced.name = "Mine now";
        // The former preset is replaced by a non-preset copy, which can then be deleted. Twenty,
        // less the earlier delete and this one, leaves eighteen.
        vm->updateCustomInstruction(replaced);
        QCOMPARE(SettingsService().customInstructions().first().name, "Mine now");
        vm->deleteCustomInstruction(presetId);
        QCOMPARE(SettingsService().customInstructions().size(), 18);
    }

    void dictionaryAndLauncherEntries()
    {
        auto vm = loaded();
        vm->setWordDictionaryEnabled(false);
        WordDictionaryEntry word;
        word.setDisplay("東京");
        word.setReading("とうきょう");
        // Adding a word saves, and the same save stores the dictionary switch turned off just
        // before.
        vm->addWordDictionaryEntry(word);
        QCOMPARE(SettingsService().wordDictionaryEntries().size(), 1);
        QCOMPARE(SettingsService().wordDictionaryEnabled(), false);

        const QByteArray before = m_sandbox->readFile();
        // Updates whose ids match no entry in the list are ignored without any write.
        vm->updateWordDictionaryEntry(WordDictionaryEntry());
        VoiceLauncherEntry unknown;
        vm->updateVoiceLauncherEntry(unknown);
        QCOMPARE(m_sandbox->readFile(), before);

        vm->setVoiceLauncherEnabled(true);
        VoiceLauncherEntry launch;
        launch.keyword = "メモ";
        vm->addVoiceLauncherEntry(launch);
        launch.keyword = "ノート";
        // The update finds the entry by id: launch keeps its id while its keyword changes.
        vm->updateVoiceLauncherEntry(launch);
        QCOMPARE(SettingsService().voiceLauncherEntries().first().keyword, "ノート");
        QCOMPARE(SettingsService().boolValue("VoiceLauncherEnabled"), true);
    }

    // --- what is stored, and what cannot be ---

    // On a full disk or a read-only one, every list edit and every import says why it was not
    // stored, in the window, and the dictionary shows what is stored; once the disk takes data
    // again the next edits are stored and the message goes.
    void editsThatCannotBeStoredSayWhy_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("store"); // the message's head
        // Message heads for the dictionary's own file and for the settings file.
        const QString dictionary = QStringLiteral("単語辞書を保存できません: ");
        const QString settings = QStringLiteral("設定を保存できません: ");
        // Each of the nine edits runs once on a full disk and once on a read-only one, eighteen
        // rows in all.
        for (const char *disk : {"full", "read-only"}) {
            QTest::addRow("%s: add a word", disk) << disk << "add a word" << dictionary;
            QTest::addRow("%s: switch a word off", disk) << disk << "switch a word off" << dictionary;
            QTest::addRow("%s: delete a word", disk) << disk << "delete a word" << dictionary;
            QTest::addRow("%s: import", disk) << disk << "import" << dictionary;
            QTest::addRow("%s: dictionary switch", disk) << disk << "dictionary switch" << settings;
            QTest::addRow("%s: launcher entry", disk) << disk << "launcher entry" << settings;
            QTest::addRow("%s: correction rule", disk) << disk << "correction rule" << settings;
            QTest::addRow("%s: custom instruction", disk) << disk << "custom instruction" << settings;
            QTest::addRow("%s: processing mode", disk) << disk << "processing mode" << settings;
        }
    }
    void editsThatCannotBeStoredSayWhy()
    {
        QFETCH(QString, disk);
        QFETCH(QString, edit);
        QFETCH(QString, store);
        const QString folder = QFileInfo(m_sandbox->fileName()).path();
        // A 256 KiB filesystem over the sandbox folder, large enough for the seed words before it
        // is spoiled.
        SmallFileSystem fs(folder, 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        {
            // A separate view model seeds two words and is destroyed at the end of the block.
            // flush waits for the background write, so both words are on disk before the disk is
            // filled or locked.
            auto seed = loaded();
            seed->addWordDictionaryEntry(word("東京", "とうきょう"));
            seed->addWordDictionaryEntry(word("大阪", "おおさか"));
            QVERIFY(WordDictionaryStore::flush());
        }
        auto vm = loaded();
        QCOMPARE(vm->saveError(), QString());
        // Written while the disk still takes data.
        const QString three = writeFile("three.txt", "京都\tきょうと\n奈良\tなら\n神戸\tこうべ\n");
        if (disk == "full")
            fs.fill();
        else
            QVERIFY(fs.setReadOnly(true));

        if (edit == "add a word") {
            vm->addWordDictionaryEntry(word("名古屋", "なごや"));
        } else if (edit == "switch a word off") {
            WordDictionaryEntry off = vm->wordDictionaryEntries().first();
            off.setEnabled(false);
            vm->updateWordDictionaryEntry(off);
        } else if (edit == "delete a word") {
            vm->deleteWordDictionaryEntry(vm->wordDictionaryEntries().first().id());
        } else if (edit == "import") {
            // The import still reports three words added, even though they cannot be stored.
            QCOMPARE(vm->importWordDictionary(three), 3);
        } else if (edit == "dictionary switch") {
            vm->setWordDictionaryEnabled(false);
            vm->saveWordDictionary();
        } else if (edit == "launcher entry") {
            VoiceLauncherEntry launch;
            launch.keyword = "メモ";
            vm->addVoiceLauncherEntry(launch);
        } else if (edit == "correction rule") {
            vm->addCorrectionRule();
        } else if (edit == "custom instruction") {
            CustomInstruction instruction;
            instruction.name = "要約";
            QVERIFY(vm->addCustomInstruction(instruction));
        } else if (edit == "processing mode") {
            ProcessingMode mode;
            mode.name = "Mine";
            vm->addMode(mode);
        }

        // the dictionary is written in the background: its failure comes a moment later
        QTRY_VERIFY(!vm->saveError().isEmpty());
        // The expected cause depends on how the disk was spoiled.
        const QString cause = disk == "full" ? QStringLiteral("No space left on device") : QStringLiteral("Read-only file system");
        QVERIFY2(vm->saveError().startsWith(store) && vm->saveError().contains(cause), qPrintable(vm->saveError()));
        // The cause must be the system's own text, not a generic one.
        QVERIFY(!vm->saveError().contains("Unknown error"));
        // what the window shows of the dictionary is what is stored
        QTRY_COMPARE(vm->wordDictionaryEntries().size(), 2);
        // For the switch-off edit, the word shows enabled again.
        QVERIFY(vm->wordDictionaryEntries().first().isEnabled());
        QCOMPARE(SettingsService().wordDictionaryEntries().size(), 2);

        // Frees the disk in the same way it was spoiled.
        if (disk == "full")
            QVERIFY(QFile::remove(folder + "/filler"));
        else
            QVERIFY(fs.setReadOnly(false));
        // One more word and one settings save clear both messages. The list then holds the two
        // seeds plus this word, because the edit under test was never stored.
        vm->addWordDictionaryEntry(word("札幌", "さっぽろ"));
        vm->saveSettings();
        QTRY_COMPARE(vm->saveError(), QString());
        QVERIFY(WordDictionaryStore::flush());
        QCOMPARE(vm->wordDictionaryEntries().size(), 3);
    }

    // Deleting an instruction clears its shortcut: while the settings file takes nothing, the
    // shortcut is gone for this run and the save-error line tells; the next save that lands
    // removes it from the file.
    void aDeletedInstructionsShortcutGoesWithTheNextSaveThatLands()
    {
        SmallFileSystem fs(QFileInfo(m_sandbox->fileName()).path(), 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        auto vm = loaded();
        CustomInstruction mine;
        mine.id = QStringLiteral("mine");
        mine.name = QStringLiteral("Mine");
        mine.prompt = QStringLiteral("Shorter.");
        QVERIFY(vm->addCustomInstruction(mine));
        auto *shortcuts = KeyboardShortcuts::instance();
        // An empty string from setShortcut means the shortcut was accepted.
        QCOMPARE(shortcuts->setShortcut(mine.shortcutName(), KeyboardShortcuts::Shortcut{1, 6144}), QString());
        QVERIFY(fs.setReadOnly(true));

        // The delete saves at once. Its failure shows the settings head with the file path in
        // parentheses at the end.
        vm->deleteCustomInstruction(mine.id);
        QVERIFY2(vm->saveError().startsWith(QStringLiteral("設定を保存できません: "))
                     && vm->saveError().endsWith(QStringLiteral(" (%1)").arg(m_sandbox->fileName())),
                 qPrintable(vm->saveError()));
        // The shortcut is gone for this run even though the save failed.
        QCOMPARE(shortcuts->shortcut(mine.shortcutName()), std::nullopt);

        QVERIFY(fs.setReadOnly(false));
        // The next save writes both the delete and the cleared shortcut, leaving the four default
        // instructions.
        vm->saveSettings();
        QCOMPARE(vm->saveError(), QString());
        QVERIFY(!SettingsService().contains(KeyboardShortcuts::settingsKey(mine.shortcutName())));
        QCOMPARE(SettingsService().customInstructions().size(), 4);
    }

    // The save-error line tells of every file whose last write failed, and each message goes with
    // the next write of its own file that succeeds, not with a write of the other one.
    void eachFilesFailureIsShownUntilThatFileIsWritten()
    {
        SmallFileSystem fs(QFileInfo(m_sandbox->fileName()).path(), 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        const QString dictionary = QStringLiteral("単語辞書を保存できません: ");
        const QString settings = QStringLiteral("設定を保存できません: ");
        auto vm = loaded();
        QVERIFY(fs.setReadOnly(true));
        vm->addWordDictionaryEntry(word("東京", "とうきょう"));
        // The dictionary write fails in the background, hence the wait.
        QTRY_VERIFY2(vm->saveError().startsWith(dictionary), qPrintable(vm->saveError()));
        vm->setSelectedLanguage("en");
        // A settings save fails too. Both messages now show, one per line, with the dictionary
        // first.
        vm->saveSettings();
        QVERIFY2(vm->saveError().contains(dictionary) && vm->saveError().contains(settings), qPrintable(vm->saveError()));
        // each line names its file, so the user knows where to look
        const QStringList lines = vm->saveError().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].endsWith(QStringLiteral(" (%1)").arg(SettingsService::wordDictionaryFile())), qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(QStringLiteral(" (%1)").arg(m_sandbox->fileName())), qPrintable(lines[1]));

        QVERIFY(fs.setReadOnly(false));
        vm->addWordDictionaryEntry(word("東京", "とうきょう")); // writes the dictionary's file only
        // The dictionary's message goes once its own write lands. The settings message stays,
        // because only a settings write can clear it.
        QTRY_VERIFY2(!vm->saveError().contains(dictionary), qPrintable(vm->saveError()));
        QVERIFY2(vm->saveError().startsWith(settings), qPrintable(vm->saveError()));
        // Writes the language that was set while the disk was read-only.
        vm->saveSettings();
        QCOMPARE(vm->saveError(), QString());
        QCOMPARE(SettingsService().string("Language"), "en");
        // The failed first add left the list empty, so the same word is added anew and one entry
        // ends up stored.
        QCOMPARE(SettingsService().wordDictionaryEntries().size(), 1);
    }

    // Another program rewrote the dictionary's file: a save of other settings leaves it, the
    // window shows it, and an edit is made to the list the file holds.
    void aDictionaryChangedByAnotherProgramIsReadNeverWrittenOver()
    {
        auto vm = loaded();
        for (const char *reading : {"あ", "い", "う"}) {
            WordDictionaryEntry e;
            e.setDisplay(QString::fromUtf8(reading) + "!");
            e.setReading(QString::fromUtf8(reading));
            vm->addWordDictionaryEntry(e);
        }
        // Waits for the background write of the three words.
        QVERIFY(WordDictionaryStore::flush());
        // the other program's list (an entry keeps its id from one version to the next)
        QList<WordDictionaryEntry> theirs;
        for (int i = 0; i < 6; ++i) {
            WordDictionaryEntry e;
            e.setDisplay(QStringLiteral("語%1").arg(i));
            e.setReading(QStringLiteral("ご%1").arg(i));
            theirs.append(e);
        }
        // Overwrites the dictionary file directly with the first count entries of theirs.
        const auto otherProgramWrites = [&](int count) {
            QFile file(SettingsService::wordDictionaryFile());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(WordDictionaryStore::encode(theirs.mid(0, count)));
        };
        // Decodes the file as it is now. A file that cannot be opened or decoded reads as empty.
        const auto onDisk = [] {
            QFile file(SettingsService::wordDictionaryFile());
            return file.open(QIODevice::ReadOnly)
                ? Json::decodeList<WordDictionaryEntry>(file.readAll(), &WordDictionaryEntry::fromJson).value_or(QList<WordDictionaryEntry>{})
                : QList<WordDictionaryEntry>{};
        };
        // With five of theirs in the file, a save of other settings must not write the view
        // model's three back, and the view model picks up the five.
        otherProgramWrites(5);
        vm->setAutoCopy(true);
        vm->saveSettings();
        QVERIFY(WordDictionaryStore::flush());
        QCOMPARE(onDisk().size(), 5);
        QCOMPARE(vm->wordDictionaryEntries().size(), 5);

        // The file now holds six while the view still shows five. The switch-off is applied to the
        // file's list by id, so the sixth entry survives and the third is the one turned off.
        otherProgramWrites(6);
        WordDictionaryEntry off = vm->wordDictionaryEntries().at(2); // as the window showed it
        off.setEnabled(false);
        vm->updateWordDictionaryEntry(off);
        QVERIFY(WordDictionaryStore::flush());
        const QList<WordDictionaryEntry> stored = onDisk();
        QCOMPARE(stored.size(), 6);
        QCOMPARE(vm->wordDictionaryEntries().size(), 6);
        QCOMPARE(stored.at(2).reading(), QStringLiteral("ご2"));
        QVERIFY(!stored.at(2).isEnabled());
    }

    // A dictionary file that cannot be read is told once, left as it is, and kept aside before
    // the first write.
    void anUnreadableDictionaryIsToldOnce()
    {
        const QString file = SettingsService::wordDictionaryFile();
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // Truncated JSON that cannot be decoded.
        damaged.write("[{\"id\":");
        damaged.close();
        auto vm = loaded();
        // The first load reports the file by its path.
        QVERIFY2(vm->saveError().contains(file), qPrintable(vm->saveError()));
        QVERIFY(vm->wordDictionaryEntries().isEmpty());
        QCOMPARE(loaded()->saveError(), QString()); // told once

        WordDictionaryEntry word;
        word.setDisplay("語");
        word.setReading("ご");
        // The first write keeps the broken bytes in a ".undecodable" copy next to the file, then
        // stores the new word and clears the message.
        vm->addWordDictionaryEntry(word);
        QVERIFY(WordDictionaryStore::flush());
        QTRY_COMPARE(vm->saveError(), QString());
        QFile kept(file + ".undecodable");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("[{\"id\":"));
        QCOMPARE(SettingsService().wordDictionaryEntries().size(), 1);
    }

    // --- correction-rule preset groups ---

    void presetGroups()
    {
        auto vm = loaded();
        const CorrectionRule::Preset &tech = CorrectionRule::techTermsPreset();
        QCOMPARE(tech.rules.size(), 15);

        // a user rule with the same pattern keeps the preset's rule out; another case does not
        CorrectionRule same = rule(tech.rules.at(0).pattern);
        same.replacement = "mine";
        // The second preset pattern in lower case. The next check makes sure lowering actually
        // changed it.
        CorrectionRule otherCase = rule(tech.rules.at(1).pattern.toLower());
        QVERIFY(otherCase.pattern != tech.rules.at(1).pattern);
        vm->setCorrectionRules({same, otherCase});
        // Matching is case-sensitive. The first preset rule is kept out by the user's identical
        // pattern and the second is still added, so 2 + 14 = 16.
        vm->addCorrectionPreset(tech.name, tech.rules);
        QCOMPARE(vm->correctionRules().size(), 16);
        // Index 2 is the first preset rule added. It keeps the group's own id rather than a new
        // one.
        QCOMPARE(vm->correctionRules().at(2).id, tech.rules.at(1).id); // the group's own ids
        QCOMPARE(SettingsService().correctionRules().size(), 16);

        const QByteArray before = m_sandbox->readFile();
        // Adding the same group again adds nothing and does not write.
        vm->addCorrectionPreset(tech.name, tech.rules);
        QCOMPARE(vm->correctionRules().size(), 16);
        QCOMPARE(m_sandbox->readFile(), before);

        // deleted rules of a group come back at the end
        vm->deleteCorrectionRule(tech.rules.at(3).id);
        vm->deleteCorrectionRule(tech.rules.at(5).id);
        // Deleting rules 3 and 5 leaves fourteen. Re-adding the group appends just those two, in
        // group order, at indices 14 and 15.
        vm->addCorrectionPreset(tech.name, tech.rules);
        QCOMPARE(vm->correctionRules().size(), 16);
        QCOMPARE(vm->correctionRules().at(14).id, tech.rules.at(3).id);
        QCOMPARE(vm->correctionRules().at(15).id, tech.rules.at(5).id);
    }

    // --- word-dictionary file ---

    void importDictionary_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<Entry>>("expected");
        const QList<Entry> tokyo{{"東京", "とうきょう", "地名"}};

        // The export's own header line is recognised and skipped.
        QTest::newRow("own export") << QByteArray("表記\tよみ\tカテゴリ\n東京\tとうきょう\t地名") << tokyo;
        QTest::newRow("CRLF and blank lines") << QByteArray("\r\n東京\tとうきょう\t地名\r\n  \r\n\r\n") << tokyo;
        QTest::newRow("CR only") << QByteArray("東京\tとうきょう\t地名\rX\tえっくす") << QList<Entry>{tokyo.first(), {"X", "えっくす", ""}};
        QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF表記\tよみ\n東京\tとうきょう\t地名") << tokyo;
        // The first column is kana and the second is not, so the columns are swapped.
        QTest::newRow("reading first, by kana") << QByteArray("とうきょう\t東京\t地名") << tokyo;
        QTest::newRow("both mostly kana keep their order")
            << QByteArray("トウキョウ\tとうきょう") << QList<Entry>{{"トウキョウ", "とうきょう", ""}};
        // Kana share is counted per character. カナA has two kana of three, more than half, so it is
        // the reading and the row swaps. アA has one of two, not more than half, so it stays.
        QTest::newRow("kana share counts characters")
            << QByteArray("カナA\tabc\nアA\tdef") << QList<Entry>{{"abc", "カナA", ""}, {"アA", "def", ""}};
        QTest::newRow("header naming the reading first")
            << QByteArray("よみ\t表記\t品詞\nすまほ\tスマホ\t名詞") << QList<Entry>{{"スマホ", "すまほ", "名詞"}};
        // Under an English header the kana check still decides each row: スマホ with sumaho swaps,
        // while あ with い, both kana, keeps its order.
        QTest::newRow("the kana check holds under a header")
            << QByteArray("Display\tReading\nスマホ\tsumaho\nあ\tい") << QList<Entry>{{"sumaho", "スマホ", ""}, {"あ", "い", ""}};
        QTest::newRow("a word merely containing a header word is data")
            << QByteArray("DisplayPort\tディスプレイポート") << QList<Entry>{{"DisplayPort", "ディスプレイポート", ""}};
        // A line starting with a tab has an empty display and is dropped, rather than being read
        // from the next columns.
        QTest::newRow("leading empty column is skipped, not shifted")
            << QByteArray("\t東京\tとうきょう\nA\tえー") << QList<Entry>{{"A", "えー", ""}};
        QTest::newRow("surrounding blanks and ideographic spaces trimmed")
            << QByteArray("  東京\u3000\t とうきょう \t 地名 ") << tokyo;
        QTest::newRow("fourth column ignored, trailing tab gives empty category")
            << QByteArray("東京\tとうきょう\t地名\textra\n大阪\tおおさか\t")
            << QList<Entry>{tokyo.first(), {"大阪", "おおさか", ""}};
        // Rows with one column or a blank field are dropped, so only the last row survives.
        QTest::newRow("too few columns or an empty field")
            << QByteArray("東京\n\tとうきょう\n東京\t \n名古屋\tなごや") << QList<Entry>{{"名古屋", "なごや", ""}};
        // Readings already in the dictionary are skipped. The comparison is case-sensitive, so the
        // stored Abc blocks Abc but not abc.
        QTest::newRow("existing reading skipped, case matters")
            << QByteArray("別\tきょうと\nX\tAbc\nY\tabc") << QList<Entry>{{"Y", "abc", ""}};
        // The second row's reading equals the stored が once canonically normalised, so it is
        // skipped, while きよう is new and added.
        QTest::newRow("canonically equal reading is the same reading")
            << QByteArray("京\tきよう\nX\t\xE3\x81\x8B\xE3\x82\x99") << QList<Entry>{{"京", "きよう", ""}};
        QTest::newRow("repeats within one file are both added")
            << QByteArray("一\tいち\n壱\tいち") << QList<Entry>{{"一", "いち", ""}, {"壱", "いち", ""}};
        QTest::newRow("header variants")
            << QByteArray("Display Name\tReading Text\nスマホ\tsumaho") << QList<Entry>{{"sumaho", "スマホ", ""}};
        // a header's titles after the second column are whatever the other program wrote
        QTest::newRow("header: 表記, よみ, 備考")
            << QByteArray("表記\tよみ\t備考\n東京\tとうきょう\t地名") << tokyo;
        QTest::newRow("header: 表記, よみ, カテゴリ, メモ")
            << QByteArray("表記\tよみ\tカテゴリ\tメモ\n東京\tとうきょう\t地名\t首都") << tokyo;
        QTest::newRow("header: Word, Reading, Note")
            << QByteArray("Word\tReading\tNote\n東京\tとうきょう\t地名") << tokyo;
        QTest::newRow("header: display, reading, category, enabled")
            << QByteArray("display\treading\tcategory\tenabled\n東京\tとうきょう\t地名\ttrue") << tokyo;
        // Zero-width spaces inside the header words do not stop the header from being recognised.
        QTest::newRow("header with a zero-width space")
            << QByteArray("\xE2\x80\x8B表記\tよ\xE2\x80\x8Bみ\n東京\tとうきょう\t地名") << tokyo;
        QTest::newRow("a word whose reading is no title is data")
            << QByteArray("表記\tひょうき") << QList<Entry>{{"表記", "ひょうき", ""}};
        // Control and invisible characters are removed from each field. The joiner between two
        // emoji stays, while the one ending the field goes.
        QTest::newRow("controls and invisible characters leave the fields")
            << QByteArray("\xE2\x80\x8B東\x07京\xEF\xBB\xBF\tとう\x01きょう\xE2\x80\x8E\t地\xC2\xAD名\n"
                          "👩\xE2\x80\x8D💻\xE2\x80\x8D\tえんじにあ")
            << QList<Entry>{tokyo.first(), {"👩\u200D💻", "えんじにあ", ""}};
        QTest::newRow("input-method header, reading first")
            << QByteArray("読み\t単語\t品詞\nすまほ\tスマホ\t名詞") << QList<Entry>{{"スマホ", "すまほ", "名詞"}};
        QTest::newRow("a first line with a column that is no title is data")
            << QByteArray("Word\tわーど") << QList<Entry>{{"Word", "わーど", ""}};
        // 257 bytes is over the field limit. Both the line with the long display and the line with
        // the long category are refused, while the line between them is taken.
        QTest::newRow("a field over the limit refuses its line only")
            << QByteArray(257, 'x').append("\tよみ\nA\tえー\nB\tびー\t").append(QByteArray(257, 'c'))
            << QList<Entry>{{"A", "えー", ""}};
        QTest::newRow("a field at the limit is taken")
            << QByteArray(256, 'x').append("\tよみ") << QList<Entry>{{QString(256, 'x'), "よみ", ""}};
        QTest::newRow("only a header") << QByteArray("表記\tよみ\tカテゴリ\n") << QList<Entry>{};
        QTest::newRow("empty file") << QByteArray() << QList<Entry>{};
        // Bytes that are not UTF-8 are refused, and nothing is added.
        QTest::newRow("Shift_JIS is refused") << QByteArray("\x93\x8C\x8B\x9E\t\x82\xC6\x82\xA4") << QList<Entry>{};
        // A BOM plus eight little-endian UTF-16 code units, refused like other non-UTF-8 input.
        QTest::newRow("UTF-16 is refused")
            << QByteArray("\xFF\xFE").append(QByteArray(reinterpret_cast<const char *>(QString("東京\tとうきょう").utf16()), 2 * 8))
            << QList<Entry>{};
        QTest::newRow("UTF-16 without BOM is refused")
            << QByteArray("A\x00\t\x00" "B\x00", 6) << QList<Entry>{};
    }
    void importDictionary()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<Entry>, expected);
        auto vm = loaded();
        // The existing words provide a reading the file repeats, a mixed-case reading for the case
        // row, and a precomposed reading for the canonical row.
        WordDictionaryEntry kyoto, upper, ga;
        kyoto.setDisplay("京都");
        kyoto.setReading("きょうと");
        upper.setDisplay("ABC");
        upper.setReading("Abc");
        ga.setDisplay("蛾");
        ga.setReading("が"); // precomposed; the file writes か + combining mark
        vm->setWordDictionaryEntries({kyoto, upper, ga});
        const QByteArray before = m_sandbox->readFile();

        // Returns the number added. The new words follow the three existing ones, hence mid(3).
        const int added = vm->importWordDictionary(writeFile("dict.txt", bytes));
        QCOMPARE(added, expected.size());
        QCOMPARE(entries(vm->wordDictionaryEntries().mid(3)), expected);
        // Each imported word gets a 36-character id and starts enabled and used as prompt.
        for (const WordDictionaryEntry &e : vm->wordDictionaryEntries().mid(3)) {
            QCOMPARE(e.id().size(), 36);
            QVERIFY(e.useAsPrompt() && e.isEnabled());
        }
        // An import that adds nothing must not write the settings file at all.
        if (added == 0)
            QCOMPARE(m_sandbox->readFile(), before); // nothing stored
        else
            QCOMPARE(entries(SettingsService().wordDictionaryEntries()), entries(vm->wordDictionaryEntries()));
    }

    void importRefusesMissingAndHugeFiles()
    {
        auto vm = loaded();
        // A missing file adds nothing.
        QCOMPARE(vm->importWordDictionary(m_files.filePath("missing.txt")), 0);
        // The prepended line makes the file larger than the maximum, so it is refused as tooLarge
        // and nothing is added, not even that valid first line.
        QByteArray big(SettingsViewModel::maximumDictionaryFileSize, 'a');
        big.prepend("東京\tとうきょう\n");
        QCOMPARE(vm->importWordDictionaryFile(writeFile("big.txt", big)).failure,
                 SettingsViewModel::DictionaryImport::tooLarge);
        QVERIFY(vm->wordDictionaryEntries().isEmpty());
    }

    // A large file is one change of the list and one save, and says what it refused.
    void importIsOneChange()
    {
        auto vm = loaded();
        QByteArray bytes("表記\tよみ\n");
        for (int i = 0; i < 5000; ++i)
            bytes += QStringLiteral("語%1\tご%1\n").arg(i).toUtf8();
        // The last line's reading is 300 bytes, over the limit, so it is counted in tooLong rather
        // than added.
        bytes += "long\t" + QByteArray(300, 'y');
        // One change signal for five thousand words shows that the list is replaced once, not once
        // per line.
        QSignalSpy changed(vm.get(), &SettingsViewModel::wordDictionaryEntriesChanged);
        const auto outcome = vm->importWordDictionaryFile(writeFile("many.txt", bytes));
        QCOMPARE(outcome.added, 5000);
        QCOMPARE(outcome.tooLong, 1);
        QVERIFY(outcome.headerSkipped);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(SettingsService().wordDictionaryEntries().size(), 5000);
        QCOMPARE(vm->wordDictionaryEntries().last().reading(), "ご4999");
    }

    void knownReadingsAndCountsFollowEveryEdit()
    {
        auto vm = loaded();
        // the counts kept by the edits equal the counts made afresh
        const auto countsAreFresh = [&] {
            QSet<QString> distinct;
            qsizetype prompt = 0;
            for (const WordDictionaryEntry &e : vm->wordDictionaryEntries()) {
                if (!e.category().isEmpty())
                    distinct.insert(e.category());
                // Only entries that are both enabled and marked as prompt count.
                prompt += e.useAsPrompt() && e.isEnabled();
            }
            QStringList categories(distinct.cbegin(), distinct.cend());
            // Sorted by code point, the order the categories object is compared in.
            std::sort(categories.begin(), categories.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
            return vm->wordDictionaryCategories()->categories() == categories && vm->wordDictionaryPromptCount() == prompt;
        };
        WordDictionaryEntry kana, colour;
        kana.setDisplay(QStringLiteral("仮名"));
        kana.setReading(QStringLiteral("かな"));
        kana.setCategory(QStringLiteral("文字"));
        colour.setDisplay(QStringLiteral("色"));
        colour.setReading(QStringLiteral("いろ"));
        colour.setUseAsPrompt(false);
        vm->setWordDictionaryEntries({kana, colour});
        QVERIFY(vm->hasWordReading(QStringLiteral("かな")));
        // A decomposed reading that was never stored is not reported as known.
        QVERIFY(!vm->hasWordReading(QStringLiteral("がな").normalized(QString::NormalizationForm_D)));
        QVERIFY(countsAreFresh());

        WordDictionaryEntry renamed = kana;
        renamed.setReading(QStringLiteral("かたかな"));
        renamed.setCategory(QStringLiteral("表記"));
        renamed.setEnabled(false);
        // Changing the reading and category and switching the word off moves its reading, drops
        // the now-empty 文字 category and lowers the prompt count.
        vm->updateWordDictionaryEntry(renamed);
        QVERIFY(!vm->hasWordReading(QStringLiteral("かな")));
        QVERIFY(vm->hasWordReading(QStringLiteral("かたかな")));
        QVERIFY(countsAreFresh());
        QVERIFY(!vm->wordDictionaryCategories()->categories().contains(QStringLiteral("文字")));
        vm->deleteWordDictionaryEntry(colour.id());
        QVERIFY(!vm->hasWordReading(QStringLiteral("いろ")));
        QVERIFY(countsAreFresh());
        WordDictionaryEntry sky;
        sky.setDisplay(QStringLiteral("空"));
        sky.setReading(QStringLiteral("そら"));
        vm->addWordDictionaryEntry(sky);
        QVERIFY(vm->hasWordReading(QStringLiteral("そら")));
        QVERIFY(countsAreFresh());
        // an import skips what is known and makes its own words known
        QCOMPARE(vm->importWordDictionary(writeFile("two.txt", "天\tそら\n海\tうみ\t自然\n")), 1);
        QVERIFY(vm->hasWordReading(QStringLiteral("うみ")));
        QVERIFY(countsAreFresh());
        // Clearing the list forgets every reading and category.
        vm->setWordDictionaryEntries({});
        QVERIFY(!vm->hasWordReading(QStringLiteral("かたかな")));
        QVERIFY(countsAreFresh());
    }

    // A list too large to count at once is counted on a worker while the window opens; the edits
    // made meanwhile count all the same.
    void aLargeListIsCountedInTheBackground()
    {
        auto vm = loaded();
        QList<WordDictionaryEntry> many;
        // countedAtOnce + 1 entries, one more than is counted directly, so counting moves to a
        // worker.
        for (qsizetype i = 0; i <= WordDictionaryCategories::countedAtOnce; ++i) {
            WordDictionaryEntry e;
            e.setDisplay(QStringLiteral("語%1").arg(i));
            e.setReading(QStringLiteral("よみ%1").arg(i));
            // Three categories, chosen by i mod 3.
            e.setCategory(QStringLiteral("分類%1").arg(i % 3));
            many.append(e);
        }
        vm->setWordDictionaryEntries(many);
        QVERIFY(vm->wordDictionaryCategories()->isCounting());
        WordDictionaryEntry fresh;
        fresh.setDisplay("新");
        fresh.setReading("しん");
        fresh.setCategory("新分類");
        // An add and a delete made while the worker counts must both show once it finishes.
        vm->addWordDictionaryEntry(fresh);
        vm->deleteWordDictionaryEntry(many.first().id());
        QTRY_VERIFY(!vm->wordDictionaryCategories()->isCounting());
        QCOMPARE(vm->wordDictionaryCategories()->categories(), (QStringList{"分類0", "分類1", "分類2", "新分類"}));
        QVERIFY(vm->hasWordReading("しん"));
        QVERIFY(vm->hasWordReading("よみ7"));
        QVERIFY(!vm->hasWordReading("よみ0"));
        QCOMPARE(vm->wordDictionaryPromptCount(), many.size()); // every word on and marked; one in, one out
    }

    void exportWritesTheTable()
    {
        auto vm = loaded();
        const QString path = m_files.filePath("out.txt");
        QVERIFY(vm->exportWordDictionary(path));
        QFile empty(path);
        QVERIFY(empty.open(QIODevice::ReadOnly));
        // An empty dictionary exports just the header, with no trailing line break.
        QCOMPARE(empty.readAll(), QByteArray("表記\tよみ\tカテゴリ"));
        empty.close();

        WordDictionaryEntry a, b, c;
        a.setDisplay("東京");
        a.setReading("とうきょう");
        a.setCategory("地名");
        // A disabled word is still exported. The table has no enabled column.
        a.setEnabled(false);
        b.setDisplay("スマホ"); // mostly kana and its reading not: it comes back swapped
        b.setReading("sumaho");
        // Tabs and line breaks in a field become spaces, one per character, so "\r\n" becomes two
        // spaces.
        c.setDisplay("tab\tinside");
        c.setReading("line\nbreak");
        c.setCategory("cr\r\nlf");
        vm->setWordDictionaryEntries({a, b, c});
        QVERIFY(vm->exportWordDictionary(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("表記\tよみ\tカテゴリ\n東京\tとうきょう\t地名\nスマホ\tsumaho\t\n"
                                            "tab inside\tline break\tcr  lf"));

        auto other = loaded();
        // A fresh view model reads three words back, with スマホ and sumaho swapped because the kana
        // column is taken as the reading.
        QCOMPARE(other->importWordDictionary(path), 3);
        QCOMPARE(entries(other->wordDictionaryEntries()),
                 (QList<Entry>{{"東京", "とうきょう", "地名"}, {"sumaho", "スマホ", ""}, {"tab inside", "line break", "cr  lf"}}));
        // importing into the dictionary it came from adds nothing
        QCOMPARE(other->importWordDictionary(path), 0);
    }

    void exportFailureLeavesTheDestination()
    {
        auto vm = loaded();
        // a destination inside a regular file cannot be written (tests may run as root, so a
        // read-only folder would not stop them)
        const QString blocker = writeFile("blocker", "old");
        // Fails because the parent path is a regular file, and the blocker keeps its contents.
        QVERIFY(!vm->exportWordDictionary(blocker + "/dict.txt"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));

        // a full disk: a small export would fit one write buffer, and must still fail
        SmallFileSystem disk(m_files.filePath("small"), 64 * 1024);
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        // Written before the fill, so an earlier target file exists.
        const QString target = writeFile("small/dict.tsv", "old");
        disk.fill();
        WordDictionaryEntry word;
        word.setDisplay("語");
        word.setReading("ご");
        vm->setWordDictionaryEntries({word});
        // The export fails on the full disk and leaves the earlier file with its old contents.
        QVERIFY(!vm->exportWordDictionary(target));
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
    }
};

// Runs with a non-GUI application object, since only the view model is tested.
QTEST_GUILESS_MAIN(SettingsViewModelTest)
#include "tst_SettingsViewModel.moc"
