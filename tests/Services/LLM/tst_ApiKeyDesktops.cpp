#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include "LoopbackHttpServer.h"
#include "PrivateKeyring.h"
#include "PrivateSessionBus.h"
#include "PrivateWallet.h"
#include "TestAwait.h"
#include "Models/KeychainService.h"
#include "Models/TextTools.h"
#include "Services/LLM/LlmService.h"
#include "Views/Settings/SettingsViewModel.h"

// A language-model request and the settings window on the desktops a user has: a running GNOME
// keyring, no Secret Service at all, KDE's wallet (Debian's kwalletd5, with no Secret Service
// beside it), and a keyring where one account lies in another, locked collection, also on a
// desktop that shows unlock prompts (gcr's prompter, nobody answering them). Each row is a
// program of its own (this test run again as a child), since the keychain library picks its
// store once per process; each has a session bus of its own. Only the provider is a stand-in:
// a loopback server, as the internet cannot be reached here.

namespace {
enum class Desktop { gnomeKeyring, noSecretService, kdeWallet, lockedAccount, lockedAccountPrompting };

const QString kText = QStringLiteral("えーと明日の会議");
const QString kFormatted = QStringLiteral("明日の会議");
const QString kHead = QStringLiteral("キーチェーンからAPIキーを読み取れませんでした: ");

// The child: stores the row's keys through the desktop's store, runs one formatting request and
// loads the settings window's view model; prints what came of it as one JSON line.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString service = qEnvironmentVariable("TELLWICK_KEY_SERVICE");
    const KeychainService keychain(service);
    for (const QString &pair : qEnvironmentVariable("TELLWICK_KEY_STORE").split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        TestAwait::result(keychain.save(pair.left(eq), pair.mid(eq + 1).toUtf8()));
    }
    LlmService llm(LlmEndpoints::atOrigin(QUrl(qEnvironmentVariable("TELLWICK_KEY_ORIGIN"))),
                   LlmHttpExchange::Limits{std::chrono::seconds(10), std::chrono::seconds(10)}, service);
    const LlmService::FormatOutcome outcome = TestAwait::result(llm.formatOutcome(kText, LlmProcessingType::grammarFix));

    SettingsViewModel::Environment environment;
    environment.keychainServiceName = service;
    SettingsViewModel window(environment);
    TestAwait::result(window.loadSettings());
    TestAwait::result(window.waitForKeychain());
    const QString shown = window.llmProvider() == LlmProviderType::openAICompatible ? window.llmCustomApiKey()
                                                                                   : window.llmApiKey();
    const QJsonObject result{{"text", outcome.text.value_or(kText)}, {"failure", outcome.failure}, {"shown", shown}};
    const QByteArray line = QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return 0;
}
} // namespace

Q_DECLARE_METATYPE(Desktop)

class ApiKeyDesktopsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the programs of scripts/test-services.sh (dbus-daemon, gnome-keyring, kwalletd5)");
    }

    void keysOnEachDesktop_data()
    {
        QTest::addColumn<Desktop>("desktop");
        QTest::addColumn<LlmProviderType>("provider");
        QTest::addColumn<QString>("stored");        // "Account=key;..." as the user stored them
        QTest::addColumn<QByteArray>("sentKey");    // the request's Authorization; "-": no request
        QTest::addColumn<QString>("failure");       // what the dictation is told; empty: nothing
        QTest::addColumn<QString>("shown");         // the key the settings window shows
        const LlmProviderType openAI = LlmProviderType::openAI;
        const LlmProviderType compatible = LlmProviderType::openAICompatible;
        const LlmProviderType groq = LlmProviderType::groq;

        QTest::newRow("GNOME keyring: the chosen provider's key")
            << Desktop::gnomeKeyring << openAI << "OpenAIApiKey=sk-openai;GeminiApiKey=g" << QByteArray("Bearer sk-openai")
            << QString() << "sk-openai";
        QTest::newRow("GNOME keyring: a local server without a key")
            << Desktop::gnomeKeyring << compatible << "OpenAIApiKey=sk-openai" << QByteArray() << QString() << QString();
        QTest::newRow("no Secret Service: a local server without a key")
            << Desktop::noSecretService << compatible << "" << QByteArray() << QString() << QString();
        QTest::newRow("no Secret Service: a provider that needs a key")
            << Desktop::noSecretService << openAI << "" << QByteArray("-")
            << kHead + QStringLiteral("キーリング (Secret Service) が見つかりません") << QString();
        QTest::newRow("KDE wallet: only the key in use stored")
            << Desktop::kdeWallet << openAI << "OpenAIApiKey=sk-wallet" << QByteArray("Bearer sk-wallet") << QString()
            << "sk-wallet";
        QTest::newRow("KDE wallet: the chosen provider's key never stored")
            << Desktop::kdeWallet << openAI << "GroqApiKey=gsk" << QByteArray("-") << QString() << QString();
        QTest::newRow("KDE wallet: a local server without a key")
            << Desktop::kdeWallet << compatible << "" << QByteArray() << QString() << QString();
        QTest::newRow("one account unreadable: another provider chosen")
            << Desktop::lockedAccount << openAI << "OpenAIApiKey=sk-openai" << QByteArray("Bearer sk-openai") << QString()
            << "sk-openai";
        QTest::newRow("one account unreadable: that provider chosen")
            << Desktop::lockedAccount << groq << "OpenAIApiKey=sk-openai" << QByteArray("-")
            << kHead + QStringLiteral("キーリングがロックされています") << QString();
        QTest::newRow("one account unreadable, prompts shown: that provider chosen")
            << Desktop::lockedAccountPrompting << groq << "OpenAIApiKey=sk-openai" << QByteArray("-")
            << kHead + QStringLiteral("キーリングがロックされています") << QString();
    }
    void keysOnEachDesktop()
    {
        QFETCH(Desktop, desktop);
        QFETCH(LlmProviderType, provider);
        QFETCH(QString, stored);
        QFETCH(QByteArray, sentKey);
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        const QString service = QStringLiteral("io.tellwick.Tellwick.test-") + TextTools::newUuidText();

        // the desktop
        std::unique_ptr<PrivateKeyring> keyring;
        std::unique_ptr<PrivateWallet> wallet;
        std::unique_ptr<PrivateSessionBus> bare;
        QProcessEnvironment env;
        switch (desktop) {
        case Desktop::gnomeKeyring:
        case Desktop::lockedAccount:
        case Desktop::lockedAccountPrompting:
            keyring = std::make_unique<PrivateKeyring>();
            QVERIFY(keyring->startDaemon());
            if (desktop == Desktop::lockedAccountPrompting)
                QVERIFY(keyring->startPrompter());
            env = keyring->environment();
            break;
        case Desktop::noSecretService:
            bare = std::make_unique<PrivateSessionBus>();
            QVERIFY(bare->isRunning());
            env = bare->environment();
            break;
        case Desktop::kdeWallet:
            wallet = std::make_unique<PrivateWallet>();
            QVERIFY2(wallet->isRunning(), qPrintable(wallet->reason()));
            env = wallet->environment();
            break;
        }
        if (desktop == Desktop::lockedAccount || desktop == Desktop::lockedAccountPrompting) {
            // the Groq key as the keychain library stores it, but in a second keyring, locked
            QVERIFY(keyring->storeInLockedCollection({{"user", "GroqApiKey"},
                                                      {"server", service},
                                                      {"type", "plaintext"},
                                                      {"xdg:schema", "org.qt.keychain"}},
                                                     "gsk-locked"));
        }
        if (desktop != Desktop::kdeWallet) {
            for (const char *name : {"XDG_CURRENT_DESKTOP", "KDE_SESSION_VERSION", "KDE_FULL_SESSION", "DESKTOP_SESSION"})
                env.remove(QString::fromLatin1(name));
        }

        // the provider, and the settings the user chose
        LoopbackHttpServer server;
        server.setReply(LoopbackHttpServer::chatReply(kFormatted));
        QTemporaryDir config;
        {
            QSettings settings(config.filePath("Tellwick/Tellwick.conf"), QSettings::IniFormat);
            settings.setValue("LlmProvider", provider.rawValue());
            settings.setValue("LlmModelId", "model");
            if (provider == LlmProviderType::openAICompatible) {
                settings.setValue("LlmCustomBaseUrl", server.url(QStringLiteral("/v1")).toString());
                settings.setValue("LlmCustomModelId", "local-model");
            }
        }
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("TELLWICK_KEY_CHILD", "1");
        env.insert("TELLWICK_KEY_SERVICE", service);
        env.insert("TELLWICK_KEY_STORE", stored);
        env.insert("TELLWICK_KEY_ORIGIN", server.url().toString());

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QByteArray out = child.readAllStandardOutput().trimmed();
        const QJsonObject result = QJsonDocument::fromJson(out.mid(out.lastIndexOf('\n') + 1)).object();
        QVERIFY2(!result.isEmpty(), out.constData());

        const auto requests = server.requests();
        if (sentKey == "-") {
            QCOMPARE(requests.size(), 0);
            QCOMPARE(result.value("text").toString(), kText);
        } else {
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.first().header("Authorization"), sentKey);
            QCOMPARE(requests.first().hasHeader("Authorization"), !sentKey.isEmpty());
            QCOMPARE(result.value("text").toString(), kFormatted);
        }
        QCOMPARE(result.value("failure").toString(), failure);
        QCOMPARE(result.value("shown").toString(), shown);
        if (desktop == Desktop::kdeWallet && stored.startsWith("OpenAIApiKey"))
            QVERIFY(wallet->hasEntry(service, "OpenAIApiKey")); // the key lives in the wallet
        if (desktop == Desktop::lockedAccountPrompting)
            QCOMPARE(keyring->mostPromptsOpenAtOnce(), 1); // ours, for the user to unlock that keyring
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TELLWICK_KEY_CHILD"))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    ApiKeyDesktopsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ApiKeyDesktops.moc"
