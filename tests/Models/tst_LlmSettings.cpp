/*
 * Checks LlmSettings: when a provider counts as configured, which model id applies, and the JSON
 * record in which all nine keys are required. It also checks that SettingsService stores
 * everything except the API keys, and that KeychainService saves and loads the five keys through
 * the Secret Service. The keychain slot needs the test services and skips without them.
 */
#include <QTest>

#include "Models/Json.h"
#include "Models/KeychainService.h"
#include "Models/LlmSettings.h"
#include "Models/SettingsService.h"
#include "Models/TextTools.h"
#include "SettingsSandbox.h"

class LlmSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    // Provider none is never configured, whatever keys are set. Each key-based provider needs its
    // own non-empty key, and a blank " " counts because it is not trimmed. OpenAI-compatible needs
    // customBaseUrl rather than a key. effectiveModelId is modelId, except for OpenAI-compatible,
    // where it is customModelId: "gpt-4o" in modelId still gives an empty id there.
    void isConfigured_data()
    {
        QTest::addColumn<LlmSettings>("settings");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("effectiveModelId");

        // The same object is reused across rows, and "s = {}" resets it between groups so that
        // fields from earlier rows do not leak in.
        LlmSettings s;
        QTest::newRow("nothing saved") << s << false << QString();
        s.modelId = QStringLiteral("gpt-4o");
        s.openAIApiKey = QStringLiteral("k");
        QTest::newRow("none ignores keys") << s << false << QStringLiteral("gpt-4o");

        s = {};
        s.provider = LlmProviderType::openAI;
        s.anthropicApiKey = QStringLiteral("k");
        QTest::newRow("openAI needs its own key") << s << false << QString();
        s.openAIApiKey = QStringLiteral("k");
        QTest::newRow("openAI with key") << s << true << QString();

        s = {};
        s.provider = LlmProviderType::gemini;
        s.geminiApiKey = QStringLiteral(" ");
        QTest::newRow("a blank key counts, empty model") << s << true << QString();

        s = {};
        s.provider = LlmProviderType::groq;
        s.groqApiKey = QStringLiteral("g");
        s.modelId = QStringLiteral("llama");
        QTest::newRow("groq") << s << true << QStringLiteral("llama");
        // Only the provider changes: the groq key does not serve anthropic, but the model id stays
        // in effect.
        s.provider = LlmProviderType::anthropic;
        QTest::newRow("anthropic without its key") << s << false << QStringLiteral("llama");

        s = {};
        s.provider = LlmProviderType::openAICompatible;
        s.modelId = QStringLiteral("gpt-4o");
        s.customApiKey = QStringLiteral("k");
        QTest::newRow("compatible needs a base URL, not a key") << s << false << QString();
        s.customApiKey.clear();
        s.customBaseUrl = QStringLiteral("http://localhost:11434");
        s.customModelId = QStringLiteral("llama3");
        QTest::newRow("compatible with base URL only") << s << true << QStringLiteral("llama3");
    }
    void isConfigured()
    {
        QFETCH(LlmSettings, settings);
        QFETCH(bool, configured);
        QFETCH(QString, effectiveModelId);
        QCOMPARE(settings.isConfigured(), configured);
        QCOMPARE(settings.effectiveModelId(), effectiveModelId);
    }

    void jsonRoundTrip()
    {
        // Every field gets a distinct value, so a field swapped or dropped by the codec fails the
        // comparison.
        LlmSettings s;
        s.provider = LlmProviderType::openAICompatible;
        s.modelId = QStringLiteral("m");
        s.openAIApiKey = QStringLiteral("o");
        s.anthropicApiKey = QStringLiteral("a");
        s.groqApiKey = QStringLiteral("g");
        s.geminiApiKey = QStringLiteral("ジェ");
        s.customBaseUrl = QStringLiteral("http://h/");
        s.customApiKey = QStringLiteral("c");
        s.customModelId = QStringLiteral("cm");
        const QJsonObject o = s.toJson();
        QCOMPARE(o.value(QStringLiteral("provider")).toString(), QStringLiteral("OpenAICompatible"));
        // Nine keys: provider, modelId, the five API keys, customBaseUrl and customModelId.
        QCOMPARE(o.size(), 9);
        QCOMPARE(LlmSettings::fromJson(o), s);

        // Every key is required: removing any single one must make fromJson throw.
        for (const QString &key : o.keys()) {
            QJsonObject missing = o;
            missing.remove(key);
            bool threw = false;
            try {
                LlmSettings::fromJson(missing);
            } catch (const Json::Error &) {
                threw = true;
            }
            QVERIFY2(threw, qPrintable(key));
        }
        QJsonObject lower = o;
        // Provider raw names are case-sensitive in JSON too.
        lower.insert(QStringLiteral("provider"), QStringLiteral("openai"));
        QVERIFY_THROWS_EXCEPTION(Json::Error, LlmSettings::fromJson(lower));
    }

    void settingsStore()
    {
        SettingsSandbox sandbox;
        SettingsService store;
        // A fresh sandbox holds no stored values, so a new store reads back the default settings.
        QCOMPARE(store.llmSettings(), LlmSettings());

        LlmSettings s;
        s.provider = LlmProviderType::gemini;
        s.modelId = QStringLiteral("gemini-2.5-pro");
        s.geminiApiKey = QStringLiteral("AIza-secret-key");
        s.customApiKey = QStringLiteral("custom-secret-key");
        s.customBaseUrl = QStringLiteral("http://localhost:11434/");
        s.customModelId = QStringLiteral("llama3");
        store.setLlmSettings(s);

        // A second SettingsService reads back everything except the API keys, which come back
        // empty because they are never written to the settings file.
        LlmSettings expected = s;
        expected.geminiApiKey.clear();
        expected.customApiKey.clear();
        QCOMPARE(SettingsService().llmSettings(), expected);
        // keys never reach the settings file
        const QByteArray file = sandbox.readFile();
        QVERIFY(file.contains("gemini-2.5-pro"));
        QVERIFY(!file.contains("secret-key"));

        // Unlike fromJson, the store does not throw on an unknown stored provider name; it reads
        // as none.
        store.setValue(QStringLiteral("LlmProvider"), QStringLiteral("gemini"));
        QCOMPARE(store.llmSettings().provider, LlmProviderType::none);
    }

    void keychainKeys()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the Secret Service of scripts/test-services.sh");
        // A per-run service name keeps these items apart from those of other runs and tests.
        const KeychainService keychain(QStringLiteral("io.tellwick.Tellwick.test-") + TextTools::newUuidText());
        LlmSettings base;
        base.provider = LlmProviderType::openAI;
        base.modelId = QStringLiteral("gpt-4o");
        // With nothing stored, loadApiKeys returns the base settings unchanged.
        QCOMPARE(QCoro::waitFor(keychain.loadApiKeys(base)), base);

        LlmSettings keys = base;
        // Surrounding blanks and non-ASCII text are kept exactly as entered.
        keys.openAIApiKey = QStringLiteral(" sk-1 ");
        keys.anthropicApiKey = QStringLiteral("鍵");
        keys.groqApiKey = QStringLiteral("g");
        keys.geminiApiKey = QStringLiteral("m");
        keys.customApiKey = QStringLiteral("c");
        QCoro::waitFor(keychain.saveApiKeys(keys));
        // loadApiKeys fills the five key fields into a copy of the base, so the result must equal
        // the settings that were saved.
        QCOMPARE(QCoro::waitFor(keychain.loadApiKeys(base)), keys);

        // an emptied field removes its item
        keys.groqApiKey.clear();
        QCoro::waitFor(keychain.saveApiKeys(keys));
        // The Groq item is gone entirely rather than stored empty.
        QCOMPARE(QCoro::waitFor(keychain.load(QStringLiteral("GroqApiKey"))), std::nullopt);
        QCOMPARE(QCoro::waitFor(keychain.loadApiKeys(base)), keys);

        // bytes that are not UTF-8 read as no key
        QCoro::waitFor(keychain.save(QStringLiteral("GeminiApiKey"), QByteArray("\xff\xfe")));
        // The undecodable item gives an empty Gemini key instead of an exception or a partly
        // decoded text.
        QCOMPARE(QCoro::waitFor(keychain.loadApiKeys(base)).geminiApiKey, QString());

        LlmSettings none;
        // Settings with all keys empty remove every item, so loading again gives the bare base.
        QCoro::waitFor(keychain.saveApiKeys(none));
        QCOMPARE(QCoro::waitFor(keychain.loadApiKeys(base)), base);
    }
};

QTEST_GUILESS_MAIN(LlmSettingsTest)
#include "tst_LlmSettings.moc"
