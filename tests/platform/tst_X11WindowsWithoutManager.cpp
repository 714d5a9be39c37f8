#include <QTest>
#include <memory>

#include "ForeignWindow.h"
#include "PrivateDisplay.h"
#include "platform/X11Connection.h"
#include "platform/X11Windows.h"

// Window information on an X server of this test's own, where no window manager runs: the
// active window is the top-level window holding the focus, and activation sets the focus itself.
class X11WindowsWithoutManagerTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<PrivateDisplay> m_server;

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<PrivateDisplay>();
        if (!m_server->isRunning())
            QSKIP("Xvfb is not installed");
        // this process and the helpers it starts use the private server from here on
        qputenv("DISPLAY", m_server->name().toLatin1());
        qunsetenv("XAUTHORITY");
        qputenv("QT_QPA_PLATFORM", "xcb");
        QVERIFY(X11Windows::instance());
    }

    void cleanupTestCase()
    {
        delete X11Connection::instance(); // closed before its server goes away
        m_server.reset();
    }

    void focusStandsInForTheManager()
    {
        auto *windows = X11Windows::instance();
        QVERIFY(!windows->hasWindowManager());
        ForeignWindow first({QStringLiteral("first"), QStringLiteral("one,One"), {}, {}, true});
        QVERIFY(first.start());
        ForeignWindow second({QStringLiteral("second"), QStringLiteral("two,Two"), {}, {}, true});
        QVERIFY(second.start());
        QVERIFY(windows->clientWindows().isEmpty()); // no manager keeps a list

        QVERIFY(windows->activate(first.windowId()));
        QTRY_COMPARE_WITH_TIMEOUT(windows->activeWindow(), first.windowId(), 20000);
        QCOMPARE(windows->applicationId(windows->activeWindow()), QStringLiteral("One"));
        QCOMPARE(windows->title(windows->activeWindow()), QStringLiteral("first"));

        QVERIFY(windows->activate(second.windowId()));
        QTRY_COMPARE_WITH_TIMEOUT(windows->activeWindow(), second.windowId(), 20000);
        QCOMPARE(windows->pid(second.windowId()), second.pid());
    }
};

QTEST_GUILESS_MAIN(X11WindowsWithoutManagerTest)
#include "tst_X11WindowsWithoutManager.moc"
