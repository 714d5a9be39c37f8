#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>
#include <memory>

#include "Models/SettingsService.h"
#include "SettingsSandbox.h"

namespace {
using Getter = bool (SettingsService::*)() const;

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
    qFatal("no list under %s", qPrintable(key));
}

// Saves a one-element list of the key's record kind.
void saveOne(SettingsService &s, const QString &key)
{
    if (key == "CorrectionRules")
        return s.setCorrectionRules({CorrectionRule()});
    if (key == "ProcessingModes")
        return s.setProcessingModes({ProcessingMode()});
    if (key == "AppModeMappings") {
        AppModeMapping m;
        m.processingModeId = ProcessingMode::smart().id;
        return s.setAppModeMappings({m});
    }
    if (key == "WordDictionary")
        return s.setWordDictionaryEntries({WordDictionaryEntry()});
    if (key == "VoiceLauncherEntries")
        return s.setVoiceLauncherEntries({VoiceLauncherEntry()});
    s.setCustomInstructions({CustomInstruction()});
}

QByteArray jsonList(QJsonObject element)
{
    return QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact);
}

QJsonObject without(QJsonObject o, const char *key)
{
    o.remove(QLatin1String(key));
    return o;
}

QJsonObject with(QJsonObject o, const char *key, const QJsonValue &v)
{
    o.insert(QLatin1String(key), v);
    return o;
}

QJsonObject storedMapping()
{
    AppModeMapping m;
    m.processingModeId = ProcessingMode::smart().id;
    return m.toJson();
}
} // namespace

class SettingsServiceTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> sandbox;

private slots:
    void init() { sandbox = std::make_unique<SettingsSandbox>(); }
    void cleanup() { sandbox.reset(); }

    void freshUserDefaults()
    {
        const SettingsService s;
        for (auto it = defaultTrueGetters().begin(); it != defaultTrueGetters().end(); ++it)
            QVERIFY2((s.*it.value())(), qPrintable(it.key()));
        for (const char *key : {"AutoCopy", "UseFnKeyHotkey", "AutoNewLine", "VoiceCommandEnabled",
                                "AutoCorrection", "VoiceLauncherEnabled"})
            QVERIFY2(!s.boolValue(key), key);
        for (const char *key : {"CorrectionRules", "ProcessingModes", "AppModeMappings", "WordDictionary",
                                "VoiceLauncherEntries", "CustomInstructions"})
            QCOMPARE(listLength(s, key), 0);
        QCOMPARE(s.string("SelectedModel", SettingsService::defaultSelectedModel), "openai_whisper-small");
        QCOMPARE(s.string("Language", SettingsService::defaultLanguage), "ja");
        QCOMPARE(s.string("RightOptionMode", SettingsService::defaultKeyMode), "hold");
        QCOMPARE(s.customTerms(), QStringList());
        QCOMPARE(s.stringList("DownloadedModelIds"), QStringList());
        QVERIFY(!s.lastFolder());
        QVERIFY(!s.number("FloatingWaveformX"));
        QVERIFY(!s.contains("SelectedDeviceId"));
        const VoiceCommandSettings voice = s.voiceCommandSettings();
        QVERIFY(!voice.isEnabled);
        QCOMPARE(voice.commands.size(), 7);
        // reading creates nothing
        QVERIFY(sandbox->readFile().isEmpty());
    }

    void defaultTrueKeyHoldingFalse()
    {
        SettingsService s;
        for (auto it = defaultTrueGetters().begin(); it != defaultTrueGetters().end(); ++it) {
            s.setValue(it.key(), false);
            QVERIFY2(!(s.*it.value())(), qPrintable(it.key()));
        }
    }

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
        QCOMPARE(s.customTerms(), (QStringList{"Tellwick", "Qt"}));
    }

    void undecodableListsReadEmptyAndSurviveTheNextSave_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        const auto rule = CorrectionRule().toJson();
        const auto mode = ProcessingMode().toJson();
        QTest::newRow("rule without a required key")
            << "CorrectionRules" << QVariant(jsonList(without(rule, "ignoreCase")));
        QTest::newRow("rule switch of the wrong type")
            << "CorrectionRules" << QVariant(jsonList(with(rule, "useRegex", "yes")));
        QTest::newRow("mode type in lower case")
            << "ProcessingModes" << QVariant(jsonList(with(mode, "llmType", "grammarFix")));
        QTest::newRow("mode id not a UUID") << "ProcessingModes" << QVariant(jsonList(with(mode, "id", "42")));
        QTest::newRow("mapping match type in lower case")
            << "AppModeMappings" << QVariant(jsonList(with(storedMapping(), "matchType", "processName")));
        QTest::newRow("dictionary entry without category")
            << "WordDictionary" << QVariant(jsonList(without(WordDictionaryEntry().toJson(), "category")));
        QTest::newRow("launcher type by its label")
            << "VoiceLauncherEntries" << QVariant(jsonList(with(VoiceLauncherEntry().toJson(), "targetType", "App")));
        QTest::newRow("instructions as a text value")
            << "CustomInstructions" << QVariant(QString::fromUtf8(jsonList(CustomInstruction().toJson())));
        QTest::newRow("malformed JSON") << "CustomInstructions" << QVariant(QByteArray("[{\"id\":"));
    }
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
        QVERIFY(!sandbox->readFile().contains("description\\\":null"));
    }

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
        QTest::newRow("unknown detection mode") << bytes(with(o, "detectionMode", "hybrid")) << false;
        QTest::newRow("no confidence threshold") << bytes(without(o, "confidenceThreshold")) << false;
        QTest::newRow("an array") << QVariant(QByteArray("[]")) << false;
    }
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
        QVERIFY(s.contains("DownloadedModelIds"));
    }

    void lastFolderAndCustomTerms()
    {
        SettingsService s;
        s.setValue("LastFolder", QString());
        QVERIFY(!s.lastFolder());
        s.setValue("LastFolder", "/home/u/Documents");
        QCOMPARE(s.lastFolder(), QStringLiteral("/home/u/Documents"));
        s.setCustomTerms({"Tellwick", "音声, 入力", "Qt"});
        QCOMPARE(s.customTerms(), (QStringList{"Tellwick", "音声, 入力", "Qt"}));
        QCOMPARE(s.string("CustomTerms"), QString::fromUtf8("Tellwick||音声, 入力||Qt"));
    }

    void instancesAndThreadsSeeEachOthersWrites()
    {
        SettingsService first;
        const SettingsService second;
        first.setValue("Language", "en");
        QCOMPARE(second.string("Language"), "en");

        QStringList seenByThread;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            SettingsService own;
            seenByThread = own.stringList("DownloadedModelIds");
            own.addDownloadedModelId("from-thread");
            WordDictionaryEntry e;
            e.display = QStringLiteral("辞書");
            own.setWordDictionaryEntries({e});
        }));
        first.addDownloadedModelId("from-main");
        thread->start();
        QVERIFY(thread->wait());
        QCOMPARE(seenByThread, QStringList{"from-main"});
        QCOMPARE(second.stringList("DownloadedModelIds"), (QStringList{"from-main", "from-thread"}));
        QCOMPARE(second.wordDictionaryEntries().first().display, QString::fromUtf8("辞書"));
        // and everything reached the file
        QVERIFY(sandbox->readFile().contains("from-thread"));
    }
};

QTEST_GUILESS_MAIN(SettingsServiceTest)
#include "tst_SettingsService.moc"
