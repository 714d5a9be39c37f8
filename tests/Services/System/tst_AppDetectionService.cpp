// ctest-lock: x11keys
#include <QTest>
#include <QWidget>

#include "ForeignWindow.h"
#include "Services/System/AppDetectionService.h"
#include "platform/X11Windows.h"

// Registers AppModeMapping with the meta-type system so that a QTest data column can hold
// QList<AppModeMapping>, as modeResolution_data does.
Q_DECLARE_METATYPE(AppModeMapping)

namespace {
// Priority defaults to 100 and enabled to true, so a data row only spells these out when its case
// depends on ranking or on the switch.
AppModeMapping mapping(AppMatchType type, const QString &process, const QString &pattern, const QString &modeId,
                       qint64 priority = 100, bool enabled = true)
{
    AppModeMapping m;
    m.matchType = type;
    m.processName = process;
    m.windowTitlePattern = pattern;
    m.processingModeId = modeId;
    m.priority = priority;
    m.isEnabled = enabled;
    return m;
}

// Only the name is set; the id is whatever a default ProcessingMode carries, and modeResolution
// checks the result by name.
ProcessingMode userMode(const QString &name)
{
    ProcessingMode m;
    m.name = name;
    return m;
}
} // namespace

class AppDetectionServiceTest : public QObject
{
    Q_OBJECT
    AppDetectionService m_service;
    // Both modes live in the test object, so the ids that modeResolution_data puts into mappings
    // are the ids of the same modes that modeResolution passes to the service.
    const ProcessingMode m_a = userMode("A");
    const ProcessingMode m_b = userMode("B");

private slots:
    void frontmostWindowIdentityAndTitle()
    {
        // X11Windows::instance() is null without an X connection, and the test skips there instead
        // of failing.
        if (!X11Windows::instance())
            QSKIP("needs an X display (run under scripts/test-services.sh)");
        // The second argument is a WM_CLASS pair, instance then class; this window has no
        // application id of its own.
        ForeignWindow first({QStringLiteral("Inbox — Mail"), QStringLiteral("mailer,Mailer"), {}, {}});
        QVERIFY(first.start());
        // This window also carries an application id, which becomes bundleIdentifier ahead of the
        // WM_CLASS class, while localizedName still comes from the class, "Gedit".
        ForeignWindow second({QStringLiteral("報告書.txt - Editor"), QStringLiteral("gedit,Gedit"),
                              QStringLiteral("org.example.TextEditor"), {}});
        QVERIFY(second.start());
        // the window manager names the active window a moment after it gave the focus
        QTRY_COMPARE_WITH_TIMEOUT(X11Windows::instance()->activeWindow(), second.windowId(), 20000);

        // The second window was started last and is active by now, so its details are the ones
        // expected.
        auto info = m_service.getCurrentAppInfo();
        QVERIFY(info);
        QCOMPARE(info->bundleIdentifier, QStringLiteral("org.example.TextEditor"));
        QCOMPARE(info->localizedName, QStringLiteral("Gedit"));
        QCOMPARE(info->windowTitle, QStringLiteral("報告書.txt - Editor"));
        // processId is compared as qint32, so the helper's pid is narrowed to that width.
        QCOMPARE(info->processId, qint32(second.pid()));
        // The executable is found from the process id and must point at the helper program that
        // drew the window.
        QVERIFY(info->executableURL && info->executableURL->path().endsWith("/tellwick_test_window"));

        // bring the first back: its identity is its WM_CLASS class
        AppDetectionService::AppInfo target;
        // Only the window id is filled in; activation is expected to work from that alone.
        target.windowId = first.windowId();
        QVERIFY(m_service.activate(target));
        QTRY_COMPARE_WITH_TIMEOUT(X11Windows::instance()->activeWindow(), first.windowId(), 20000);
        info = m_service.getCurrentAppInfo();
        QVERIFY(info);
        // Without an application id the class "Mailer" is used, not the instance "mailer".
        QCOMPARE(info->bundleIdentifier, QStringLiteral("Mailer"));
        QCOMPARE(info->windowTitle, QStringLiteral("Inbox — Mail"));

        // the running applications hold both, once each
        ForeignWindow secondWindowOfFirst({QStringLiteral("Draft — Mail"), QStringLiteral("mailer,Mailer"), {}, {}});
        // A second window of the same class is opened so the listing has to fold windows by
        // identity; each id must appear exactly once.
        QVERIFY(secondWindowOfFirst.start());
        QStringList ids;
        for (const auto &app : m_service.runningApplications())
            ids << app.bundleIdentifier;
        QCOMPARE(ids.count("Mailer"), 1);
        QCOMPARE(ids.count("org.example.TextEditor"), 1);
    }

    // A client of another machine names a process id that means nothing here.
    void remoteWindowHasNoLocalProcess()
    {
        if (!X11Windows::instance())
            QSKIP("needs an X display (run under scripts/test-services.sh)");
        // The last field gives another machine as the window's client host, so the service must
        // not resolve a local process from it: pid 0 and no executable.
        ForeignWindow remote({QStringLiteral("remote"), QStringLiteral("remote,Remote"), {}, {}, false, false, {},
                              QStringLiteral("elsewhere.example")});
        QVERIFY(remote.start());
        QTRY_COMPARE_WITH_TIMEOUT(X11Windows::instance()->activeWindow(), remote.windowId(), 20000);
        const auto info = m_service.getCurrentAppInfo();
        QVERIFY(info);
        QCOMPARE(info->bundleIdentifier, QStringLiteral("Remote"));
        QCOMPARE(info->processId, 0);
        QVERIFY(!info->executableURL);
    }

    void ownWindowIsRecognised()
    {
        // A QWidget's winId is an X window id only under the xcb platform, and the comparison with
        // activeWindow needs that.
        if (!X11Windows::instance() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display and the xcb platform");
        QWidget own;
        own.setWindowTitle(QStringLiteral("Settings"));
        own.show();
        own.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&own));
        QTRY_COMPARE_WITH_TIMEOUT(X11Windows::instance()->activeWindow(), quint64(own.winId()), 20000);
        const auto info = m_service.getCurrentAppInfo();
        QVERIFY(info);
        // The program's own window is identified by X11Windows::ownApplicationId rather than by a
        // WM_CLASS lookup.
        QCOMPARE(info->bundleIdentifier, X11Windows::ownApplicationId());
    }

    void vanishedWindowGivesEmptyAnswers()
    {
        if (!X11Windows::instance())
            QSKIP("needs an X display");
        // The window is destroyed at the end of the inner scope; only its id outlives it.
        quint64 gone = 0;
        {
            ForeignWindow window({QStringLiteral("short-lived"), {}, {}, {}});
            QVERIFY(window.start());
            gone = window.windowId();
        }
        // Once the id is gone from the client list, queries on it must come back empty and
        // activation must fail rather than act on a stale window.
        QTRY_VERIFY_WITH_TIMEOUT(!X11Windows::instance()->clientWindows().contains(gone), 20000);
        QCOMPARE(X11Windows::instance()->title(gone), QString());
        QCOMPARE(X11Windows::instance()->applicationId(gone), QString());
        QVERIFY(!X11Windows::instance()->activate(gone));
    }

    void processName_data()
    {
        // A name matches the whole bundle id or its last dot-separated piece, or the localized
        // name, ignoring case; a middle piece or an empty name does not.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("whole id, other case") << "ORG.Example.TextEditor" << true;
        QTest::newRow("last piece") << "texteditor" << true;
        QTest::newRow("display name") << "gedit" << true;
        QTest::newRow("middle piece") << "example" << false;
        QTest::newRow("empty") << "" << false;
        // A decomposed e plus combining acute accent must match the precomposed "café" set for
        // this row, so names are compared after normalization as well as case folding.
        QTest::newRow("canonically equivalent") << QString::fromUtf8("Cafe\u0301") << true;
    }
    void processName()
    {
        QFETCH(QString, name);
        QFETCH(bool, matches);
        AppDetectionService::AppInfo app;
        app.bundleIdentifier = QStringLiteral("org.example.TextEditor");
        app.localizedName = QStringLiteral("Gedit");
        // Only this row swaps in an accented localizedName; every other row tests against "Gedit".
        if (QTest::currentDataTag() == QLatin1String("canonically equivalent"))
            app.localizedName = QString::fromUtf8("café");
        QCOMPARE(AppDetectionService::matchesProcessName(name, app), matches);
    }

    void trailingDotIdentifierUsesLastPiece()
    {
        AppDetectionService::AppInfo app;
        // With a trailing dot the empty last piece is skipped, so "app" is the piece compared, and
        // "App" matches it ignoring case.
        app.bundleIdentifier = QStringLiteral("com.example.app.");
        QVERIFY(AppDetectionService::matchesProcessName(QStringLiteral("App"), app));
    }

    void title_data()
    {
        // A pattern is first tried as a case-insensitive regular expression and, when that finds
        // nothing or does not compile, as a case-insensitive substring.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("matches");
        QTest::newRow("regex, any case") << "slack|teams" << "Team chat - SLACK" << true;
        // "a+b" is a valid expression that finds nothing in "A+B notes", yet the literal text
        // "A+B" is there, so the substring fallback matches.
        QTest::newRow("valid regex without a match falls back to the text") << "a+b" << "A+B notes" << true;
        QTest::newRow("invalid regex is a substring") << "(" << "f(x) - Calc" << true;
        QTest::newRow("invalid regex absent") << "(" << "plain" << false;
        // An empty title or an empty pattern gives false before any matching, so even ".*" fails.
        QTest::newRow("empty title never matches") << ".*" << "" << false;
        QTest::newRow("empty pattern never matches") << "" << "anything" << false;
        QTest::newRow("no match") << "^mail" << "Calendar" << false;
    }
    void title()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, title);
        QFETCH(bool, matches);
        QCOMPARE(AppDetectionService::matchesTitle(pattern, title), matches);
    }

    void modeResolution_data()
    {
        const ProcessingMode &a = m_a, &b = m_b;
        QTest::addColumn<QList<AppModeMapping>>("mappings");
        QTest::addColumn<QString>("expected"); // mode name, "" for none
        // The id of a built-in preset, found among ProcessingMode::presets() in the pool the test
        // passes.
        const QString pmode = ProcessingMode::business().id;
        QTest::newRow("by process") << QList{mapping(AppMatchType::processName, "gedit", "", a.id)} << "A";
        QTest::newRow("by title") << QList{mapping(AppMatchType::windowTitle, "", "報告書", b.id)} << "B";
        // processAndTitle needs both the process name and the title pattern to hold; "\\.txt"
        // matches the title here, while "mail" in the next row does not.
        QTest::newRow("process and title, both hold")
            << QList{mapping(AppMatchType::processAndTitle, "texteditor", "\\.txt", a.id)} << "A";
        QTest::newRow("process and title, title fails")
            << QList{mapping(AppMatchType::processAndTitle, "texteditor", "mail", a.id)} << "";
        // The higher priority number wins: 50 beats 10 even though it comes second in the list.
        QTest::newRow("higher priority first")
            << QList{mapping(AppMatchType::processName, "gedit", "", a.id, 10),
                     mapping(AppMatchType::windowTitle, "", "editor", b.id, 50)} << "B";
        QTest::newRow("equal priority keeps list order")
            << QList{mapping(AppMatchType::windowTitle, "", "editor", b.id),
                     mapping(AppMatchType::processName, "gedit", "", a.id)} << "B";
        // A disabled mapping is skipped whatever its priority, so priority 1 wins over 1000.
        QTest::newRow("disabled never matches")
            << QList{mapping(AppMatchType::processName, "gedit", "", a.id, 1000, false),
                     mapping(AppMatchType::processName, "gedit", "", b.id, 1)} << "B";
        // A mapping whose mode id names no mode in the pool is passed over, and the search goes on
        // to the next ranked mapping instead of returning nothing.
        QTest::newRow("deleted mode passed over")
            << QList{mapping(AppMatchType::processName, "gedit", "", QStringLiteral("00000000-0000-0000-0000-0000000000FF"), 100),
                     mapping(AppMatchType::processName, "gedit", "", a.id, 50)} << "A";
        QTest::newRow("built-in mode") << QList{mapping(AppMatchType::processName, "gedit", "", pmode)} << "Business";
        QTest::newRow("no mappings") << QList<AppModeMapping>{} << "";
    }
    void modeResolution()
    {
        QFETCH(QList<AppModeMapping>, mappings);
        QFETCH(QString, expected);
        AppDetectionService::AppInfo app;
        app.bundleIdentifier = QStringLiteral("org.example.TextEditor");
        app.localizedName = QStringLiteral("Gedit");
        app.windowTitle = QStringLiteral("報告書.txt - Editor");
        // The pool is the presets plus the two user modes; the result is optional, and an empty
        // name stands for no match.
        const auto found = m_service.findProcessingMode(app, mappings, ProcessingMode::presets() + QList{m_a, m_b});
        QCOMPARE(found ? found->name : QString(), expected);
    }
};

QTEST_MAIN(AppDetectionServiceTest)
#include "tst_AppDetectionService.moc"
