#include <QProcess>
#include <QTest>

#include <memory>

#include "PrivateKeyring.h"
#include "TestAwait.h"
#include "Models/KeychainError.h"
#include "Models/KeychainService.h"
#include "Models/TextTools.h"
#include "Services/System/AppDetectionService.h"
#include "platform/X11Connection.h"
#include "platform/X11Windows.h"

// The keyring's unlock prompt, as the desktop's prompter (gcr's, as GNOME has) shows it when a
// key is read from a locked keyring, takes the keyboard, yet it is no application to paste into:
// with it in front, no application is in front. The prompts show on an X server of the keyring's
// own, which this process uses as its display; it has no window manager, so the test gives the
// prompt the focus as a desktop would.
class UnlockPromptInFrontTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<PrivateKeyring> m_keyring;

    // The prompter's window on screen, as another X client finds it; 0 while none shows.
    static quint64 promptWindow()
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "Gcr-prompter"});
        search.waitForFinished();
        return search.readAllStandardOutput().trimmed().split('\n').first().toULongLong();
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the programs of scripts/test-services.sh (dbus-daemon, gnome-keyring, gcr, Xvfb, xdotool)");
        // before anything in this process talks to a session bus or an X server
        m_keyring = std::make_unique<PrivateKeyring>();
        QVERIFY(m_keyring->isRunning());
        // and the X server where the keyring's prompts show, as on a desktop
        QVERIFY(m_keyring->useInThisProcessWithItsDisplay());
        QVERIFY(X11Windows::instance());
        QVERIFY(m_keyring->startDaemon());
        QVERIFY(m_keyring->startPrompter());
    }
    void cleanupTestCase()
    {
        delete X11Connection::instance(); // closed before its server goes away
        m_keyring.reset();
    }

    void promptInFrontIsNoApplication()
    {
        const KeychainService keychain(QStringLiteral("io.tellwick.Tellwick.test-") + TextTools::newUuidText());
        TestAwait::result(keychain.save("OpenAIApiKey", "sk-stored"));
        QVERIFY(m_keyring->lockLoginCollection());
        auto reading = keychain.load("OpenAIApiKey"); // as a dictation reads its key
        quint64 prompt = 0;
        QTRY_VERIFY_WITH_TIMEOUT((prompt = promptWindow()) != 0, 20000);
        auto *windows = X11Windows::instance();
        QVERIFY(windows->activate(prompt));
        QTRY_COMPARE_WITH_TIMEOUT(windows->activeWindow(), prompt, 20000);
        QCOMPARE(windows->wmClass(prompt), qMakePair(QStringLiteral("gcr-prompter"), QStringLiteral("Gcr-prompter")));

        QVERIFY(!AppDetectionService().getCurrentAppInfo());
        QVERIFY_THROWS_EXCEPTION(KeychainError, TestAwait::result(std::move(reading)));
    }
};

QTEST_GUILESS_MAIN(UnlockPromptInFrontTest)
#include "tst_UnlockPromptInFront.moc"
