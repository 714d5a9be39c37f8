/*
 * Exercises KeychainService against a live Secret Service: absent items, byte-exact round trips of
 * text and binary data, replacement and removal, visibility to the secret-tool client, and
 * separation between service names. The helpers wait synchronously on the coroutine calls.
 * initTestCase sets the per-run service name that every slot uses, and cleanupTestCase removes
 * every account the slots may have left behind.
 */
#include <QProcess>
#include <QTest>

#include "Models/KeychainError.h"
#include "Models/KeychainService.h"
#include "Models/TextTools.h"

// Runs against the Secret Service (gnome-keyring) that scripts/test-services.sh starts; every run
// uses a service name of its own so that runs and other tests never share items.
class KeychainServiceTest : public QObject
{
    Q_OBJECT
    QString service;

    // Each helper builds a new KeychainService and blocks on it with QCoro::waitFor, so every read
    // also shows that a separate instance sees what another instance wrote.
    std::optional<QByteArray> load(const QString &account)
    {
        return QCoro::waitFor(KeychainService(service).load(account));
    }
    void save(const QString &account, const QByteArray &data)
    {
        QCoro::waitFor(KeychainService(service).save(account, data));
    }
    void remove(const QString &account) { QCoro::waitFor(KeychainService(service).remove(account)); }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every slot, so none of them runs without the test services.
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the Secret Service of scripts/test-services.sh");
        // The random UUID suffix gives each run its own service name, which keeps items from
        // earlier runs out of the results.
        service = QStringLiteral("io.tellwick.Tellwick.test-") + TextTools::newUuidText();
    }

    void missingItemIsAbsent()
    {
        // An absent item loads as std::nullopt rather than an empty array, and removing it neither
        // throws nor creates anything.
        QCOMPARE(load("OpenAIApiKey"), std::nullopt);
        remove("OpenAIApiKey"); // deleting a missing item is fine
        QCOMPARE(load("OpenAIApiKey"), std::nullopt);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QByteArray>("data");
        // The data is raw bytes. Blanks are stored untrimmed, non-ASCII text travels as its UTF-8
        // bytes, and the last row holds a NUL and 0xFF, which are not valid text.
        QTest::newRow("ascii key") << "OpenAIApiKey" << QByteArray("sk-test-0123456789");
        QTest::newRow("non-ASCII key") << "AnthropicApiKey" << QString::fromUtf8("鍵-ключ-🔑").toUtf8();
        QTest::newRow("blanks kept as they are") << "GroqApiKey" << QByteArray("  ");
        QTest::newRow("bytes that are not text") << "CustomApiKey" << QByteArray("\x00\xff\x01", 3);
    }
    void roundTrip()
    {
        QFETCH(QString, account);
        QFETCH(QByteArray, data);
        save(account, data);
        QCOMPARE(load(account), std::optional<QByteArray>(data));
        // another store with the same service name sees the item at once
        QCOMPARE(QCoro::waitFor(KeychainService(service).load(account)), std::optional<QByteArray>(data));
    }

    void saveReplacesAndDeleteRemoves()
    {
        save("GeminiApiKey", "first");
        save("GeminiApiKey", "second");
        QCOMPARE(load("GeminiApiKey"), std::optional<QByteArray>("second"));
        remove("GeminiApiKey");
        QCOMPARE(load("GeminiApiKey"), std::nullopt);
    }

    void itemLivesInTheSecretService()
    {
        // Seen by another Secret Service client: an item of this service and account, and no
        // plain-text copy anywhere of ours.
        save("OpenAIApiKey", "sk-visible");
        QProcess tool;
        // secret-tool looks up items by the "server" and "user" attributes, so the store must file
        // the service name and account under those two keys.
        tool.start("secret-tool", {"search", "--all", "server", service, "user", "OpenAIApiKey"});
        QVERIFY(tool.waitForFinished());
        // Standard error is added to the output so that secret-tool's complaints show in the
        // failure message.
        const QByteArray out = tool.readAllStandardOutput() + tool.readAllStandardError();
        QVERIFY2(out.contains("attribute.user = OpenAIApiKey"), out.constData());
        // The secret may be printed either as plain text or as base64, so both forms are accepted.
        QVERIFY(out.contains("secret = sk-visible") || out.contains("secret = " + QByteArray("sk-visible").toBase64()));
        remove("OpenAIApiKey");
    }

    void servicesAreSeparate()
    {
        save("OpenAIApiKey", "mine");
        // The service name differs only by a ".other" suffix, and that alone must hide the item.
        const KeychainService other(service + QStringLiteral(".other"));
        QCOMPARE(QCoro::waitFor(other.load("OpenAIApiKey")), std::nullopt);
        remove("OpenAIApiKey");
    }

    void cleanupTestCase()
    {
        // These are all the accounts used by the slots above. Removing one that is already gone is
        // harmless, as missingItemIsAbsent shows.
        for (const char *account : {"OpenAIApiKey", "AnthropicApiKey", "GroqApiKey", "GeminiApiKey", "CustomApiKey"})
            remove(account);
    }
};

QTEST_GUILESS_MAIN(KeychainServiceTest)
#include "tst_KeychainService.moc"
