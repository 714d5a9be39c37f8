/*
 * Tests VoiceLauncherService by storing a list of entries through SettingsService, building a
 * fresh service, calling matchAndLaunch with a spoken text and awaiting the result through
 * TestAwait. Each test then checks the result's matched, launched and errorMessage fields against
 * what actually happened outside the process: the addresses DesktopOpener recorded, or a marker
 * file written by a script that a launched desktop entry runs. The SettingsSandbox and the
 * temporary directory are members, so they live for the whole test object and are shared by every
 * test. Each test must store its entries before it calls matchAndLaunch.
 */
#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "DesktopOpener.h"
#include "PrivatePath.h"
#include "SettingsSandbox.h"
#include "Services/System/VoiceLauncherService.h"
#include "TestAwait.h"

// These declarations let QTest::addColumn and QFETCH carry a single entry and a list of entries
// through the data tables below.
Q_DECLARE_METATYPE(VoiceLauncherEntry)
Q_DECLARE_METATYPE(QList<VoiceLauncherEntry>)

namespace {
// Only the row that checks disabled entries passes enabled as false; every other entry is built
// enabled.
VoiceLauncherEntry entry(const QString &keyword, const QString &target, LaunchTargetType type, bool enabled = true)
{
    VoiceLauncherEntry e;
    e.keyword = keyword;
    e.targetPath = target;
    e.targetType = type;
    e.isEnabled = enabled;
    return e;
}

// The scripts and desktop entries the launches below run; false when the file could not be written.
bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile f(path);
    // Truncate matters because the same path can be written more than once, as the terminal script
    // is in each terminalEntries row. A short write counts as a failure just like a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    // The owner's execute bit is added to the file's existing permissions. A file not marked
    // executable returns true without its permissions being touched.
    return !executable || f.setPermissions(f.permissions() | QFile::ExeOwner);
}
} // namespace

// URLs, folders and documents are opened by the real xdg-open in a stand-in browser that records
// them (DesktopOpener); applications are started for real.
class VoiceLauncherServiceTest : public QObject
{
    Q_OBJECT
    SettingsSandbox m_sandbox;
    // One directory serves all tests: the folder target, the documents, the scripts and the
    // desktop entries. targetsThatDoNotOpen_data already writes its files here while it builds its
    // table.
    QTemporaryDir m_dir;

private slots:

    // The rows pin down how a keyword is compared with the spoken text. Case, surrounding spaces
    // and a trailing 。 or ！ do not matter: " Mail " matches "  mail。". The whole text must equal
    // the keyword, so "open mail now" does not match. When several entries qualify, the earliest
    // enabled one with a non-empty keyword wins.
    void matching_data()
    {
        QTest::addColumn<QList<VoiceLauncherEntry>>("entries");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("opened"); // "" when nothing matches
        const auto url = LaunchTargetType::url;
        QTest::newRow("case, spaces and trailing punctuation")
            << QList{entry(" Mail ", "https://mail.example.com/", url)} << "  mail。" << "https://mail.example.com/";
        QTest::newRow("fullwidth exclamation") << QList{entry("ニュース", "https://news.example.com/", url)}
                                               << "ニュース！" << "https://news.example.com/";
        QTest::newRow("first of two equal keywords")
            << QList{entry("Docs", "https://one.example.com/", url), entry("docs", "https://two.example.com/", url)}
            << "docs" << "https://one.example.com/";
        QTest::newRow("disabled and empty keywords never match")
            << QList{entry("docs", "https://off.example.com/", url, false), entry("", "https://empty.example.com/", url),
                     entry("docs", "https://on.example.com/", url)}
            << "docs" << "https://on.example.com/";
        QTest::newRow("keyword inside a longer text") << QList{entry("mail", "https://mail.example.com/", url)}
                                                      << "open mail now" << "";
        QTest::newRow("punctuation only") << QList{entry("。", "https://x.example.com/", url)} << " 。！ " << "";
        QTest::newRow("keyword ending in a full stop never matches")
            << QList{entry("メール。", "https://mail.example.com/", url)} << "メール。" << "";
        QTest::newRow("no entries") << QList<VoiceLauncherEntry>{} << "mail" << "";
    }
    void matching()
    {
        QFETCH(QList<VoiceLauncherEntry>, entries);
        QFETCH(QString, spoken);
        QFETCH(QString, opened);
        // Each row gets its own DesktopOpener, and the row is skipped when it reports a missing
        // program.
        const DesktopOpener opener(DesktopOpener::Setup::browserOpens);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        SettingsService().setVoiceLauncherEntries(entries);
        const auto result = TestAwait::result(VoiceLauncherService().matchAndLaunch(spoken));
        // A match with no opener error counts as launched, so matched and launched both follow
        // whether a URL is expected. errorMessage stays empty even when nothing matched at all.
        QCOMPARE(result.matched, !opened.isEmpty());
        QCOMPARE(result.launched, !opened.isEmpty());
        QCOMPARE(result.errorMessage, std::nullopt);
        // The opener must have received exactly the one expected address, or nothing at all.
        QCOMPARE(opener.addresses(), opened.isEmpty() ? QStringList{} : QStringList{opened});
        if (!opened.isEmpty())
            QCOMPARE(result.entry->targetPath, opened);
    }

    // These entries all match the spoken "x" but fail before anything reaches the opener. One URL
    // has a space in its host, one has no scheme, and two point at paths that do not exist.
    void failures_data()
    {
        QTest::addColumn<VoiceLauncherEntry>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("invalid url") << entry("x", "https://exa mple.com/", LaunchTargetType::url)
                                     << "起動失敗: 無効なURL: https://exa mple.com/";
        QTest::newRow("url without scheme") << entry("x", "example.com", LaunchTargetType::url)
                                            << "起動失敗: 無効なURL: example.com";
        QTest::newRow("missing application") << entry("x", "/nowhere/app.desktop", LaunchTargetType::application)
                                             << "起動失敗: ファイルが見つかりません: /nowhere/app.desktop";
        QTest::newRow("missing document") << entry("x", "/nowhere/report.pdf", LaunchTargetType::document)
                                          << "起動失敗: ファイルが見つかりません: /nowhere/report.pdf";
    }
    void failures()
    {
        QFETCH(VoiceLauncherEntry, target);
        QFETCH(QString, message);
        const DesktopOpener opener(DesktopOpener::Setup::browserOpens);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        SettingsService().setVoiceLauncherEntries({target});
        // The failure is logged at critical level with the same text that comes back in
        // errorMessage. The test fails if that message is never logged.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
        const auto result = TestAwait::result(VoiceLauncherService().matchAndLaunch(QStringLiteral("x")));
        QVERIFY(result.matched);
        QVERIFY(!result.launched);
        QCOMPARE(result.errorMessage, std::optional<QString>(message));
        // An empty address list shows that nothing was handed to the opener.
        QVERIFY(opener.addresses().isEmpty());
    }

    // Whatever goes through the desktop's opener (a web address, folder, document, or an
    // application file that is no program) and does not open is told with why: no xdg-open at
    // all, or xdg-open's own failure (3: nothing took it, 4: the program that took it failed).
    void targetsThatDoNotOpen_data()
    {
        QTest::addColumn<VoiceLauncherEntry>("target");
        QTest::addColumn<DesktopOpener::Setup>("setup");
        QTest::addColumn<QString>("reason");
        // The files are created here, at data time, because the rows below need their paths. The
        // folder row uses the directory itself.
        const QString folder = m_dir.path();
        const QString document = m_dir.filePath(QStringLiteral("notes.txt"));
        const QString noProgram = m_dir.filePath(QStringLiteral("readme.txt"));
        writeFile(document, "notes\n");
        writeFile(noProgram, "not a program\n");
        // There are only two reason texts. A missing xdg-open and exit code 3 share "nothing",
        // while exit code 4 maps to "failed".
        const QString nothing = QStringLiteral("開くアプリケーションがありません");
        const QString failed = QStringLiteral("開いたアプリケーションが失敗しました");
        using Setup = DesktopOpener::Setup;
        QTest::newRow("folder, no xdg-open") << entry("x", folder, LaunchTargetType::folder) << Setup::none << nothing;
        QTest::newRow("folder, xdg-open exits 3") << entry("x", folder, LaunchTargetType::folder) << Setup::browserFails
                                                  << nothing;
        QTest::newRow("folder, xdg-open exits 4")
            << entry("x", folder, LaunchTargetType::folder) << Setup::defaultApplicationFails << failed;
        QTest::newRow("document, xdg-open exits 4")
            << entry("x", document, LaunchTargetType::document) << Setup::defaultApplicationFails << failed;
        QTest::newRow("url, xdg-open exits 4")
            << entry("x", "https://mail.example.com/", LaunchTargetType::url) << Setup::defaultApplicationFails << failed;
        QTest::newRow("application that is no program, xdg-open exits 4")
            << entry("x", noProgram, LaunchTargetType::application) << Setup::defaultApplicationFails << failed;
    }
    void targetsThatDoNotOpen()
    {
        QFETCH(VoiceLauncherEntry, target);
        QFETCH(DesktopOpener::Setup, setup);
        QFETCH(QString, reason);
        const DesktopOpener opener(setup);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        SettingsService().setVoiceLauncherEntries({target});
        // The expected message wraps the entry's target path and the row's reason in the 起動失敗
        // format. For example, with a folder and Setup::none it ends in （開くアプリケーションがありません）.
        const QString message = QStringLiteral("起動失敗: 開けませんでした: %1（%2）").arg(target.targetPath, reason);
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
        const auto result = TestAwait::result(VoiceLauncherService().matchAndLaunch(QStringLiteral("x")));
        QVERIFY(result.matched);
        QVERIFY(!result.launched);
        QCOMPARE(result.errorMessage, std::optional<QString>(message));
    }

    void applicationFromDesktopEntryRunsForReal()
    {
        // a private XDG_DATA_HOME/applications with an entry whose program writes a marker file
        const QString apps = m_dir.filePath(QStringLiteral("data/applications"));
        QVERIFY(QDir().mkpath(apps));
        const QString script = m_dir.filePath(QStringLiteral("write marker.sh"));
        const QString marker = m_dir.filePath(QStringLiteral("marker"));
        // The script writes its arguments to MARKER.tmp and then moves that file into place. This
        // way the marker only ever appears complete, and the QTRY below can poll for it.
        QVERIFY(writeFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$MARKER.tmp\" && mv \"$MARKER.tmp\" \"$MARKER\"\n",
                          true));
        const QString desktop = apps + QStringLiteral("/org.example.Marker.desktop");
        // QString::arg replaces only %1, so 100%% and %U reach the file unchanged. The launcher
        // must turn %% into %, drop %U because there are no URLs, and replace %c with the entry's
        // Name. That gives "first arg|100%|--name=Marker|", and the quoted script path keeps its
        // space.
        QVERIFY(writeFile(desktop, QStringLiteral("[Desktop Entry]\nType=Application\nName=Marker\n"
                                                  "Exec=\"%1\" \"first arg\" 100%% %U --name=%c\n")
                                       .arg(script)
                                       .toUtf8()));
        // The script reads MARKER, so the variable has to be in the environment the launched
        // program inherits.
        qputenv("MARKER", QFile::encodeName(marker));
        SettingsService().setVoiceLauncherEntries({entry(QStringLiteral("マーカー"), desktop, LaunchTargetType::application)});
        // The name in the success log is the desktop file's base name, the same rule that
        // displayNames checks.
        QTest::ignoreMessage(QtInfoMsg, "起動成功: org.example.Marker");
        // The spoken text ends in a full stop that the keyword lacks, which is a match case from
        // matching_data.
        const auto result = TestAwait::result(VoiceLauncherService().matchAndLaunch(QStringLiteral("マーカー。")));
        QVERIFY(result.launched);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QFile f(marker);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("first arg|100%|--name=Marker|"));
    }

    void applicationThatCannotStartIsNotLaunched()
    {
        const QString desktop = m_dir.filePath(QStringLiteral("broken.desktop"));
        // The entry itself exists, but its Exec program does not. The result therefore counts as
        // matched but not launched, and the reason names the missing program rather than the
        // entry.
        QVERIFY(writeFile(desktop, "[Desktop Entry]\nType=Application\nName=Broken\nExec=/nonexistent/program --x\n"));
        SettingsService().setVoiceLauncherEntries({entry(QStringLiteral("broken"), desktop, LaunchTargetType::application)});
        const QString message =
            QStringLiteral("起動失敗: 開けませんでした: %1（プログラムを起動できません: /nonexistent/program）").arg(desktop);
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
        const auto result = TestAwait::result(VoiceLauncherService().matchAndLaunch(QStringLiteral("Broken")));
        QVERIFY(result.matched);
        QVERIFY(!result.launched);
        QCOMPARE(result.errorMessage, std::optional<QString>(message));
    }

    // Terminal=true: the program runs inside a real terminal (it finds a tty there); with no
    // terminal on PATH the entry is not reported as launched, and the message says why.
    void terminalEntries_data()
    {
        QTest::addColumn<QString>("terminalOnPath"); // "*": the whole PATH; else linked into an empty PATH
        QTest::addColumn<bool>("launched");
        QTest::newRow("the system's x-terminal-emulator") << "*" << true;
        QTest::newRow("a known terminal when no alternative is set") << "xterm" << true;
        QTest::newRow("no terminal at all") << "" << false;
    }
    void terminalEntries()
    {
        const auto message = [](const QString &desktop) {
            return QStringLiteral("起動失敗: 開けませんでした: %1（端末で動くアプリですが、端末エミュレーターが見つかりません）")
                .arg(desktop);
        };
        QFETCH(QString, terminalOnPath);
        QFETCH(bool, launched);
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run under scripts/test-services.sh)");
        // The system terminal row can only run where x-terminal-emulator is installed. The other
        // rows replace PATH, so they do not need it.
        if (terminalOnPath == QLatin1String("*") && QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator")).isEmpty())
            QSKIP("no x-terminal-emulator (scripts/install-deps.sh --with-test-services)");
        // The PrivatePath is created only for the rows that replace PATH. An empty name leaves
        // PATH empty, and a name that cannot be linked skips the row.
        std::optional<PrivatePath> path;
        if (terminalOnPath != QLatin1String("*")) {
            path.emplace();
            if (!terminalOnPath.isEmpty() && !path->add(terminalOnPath))
                QSKIP("the terminal is not installed (scripts/install-deps.sh --with-test-services)");
        }
        QTemporaryDir out;
        const QString marker = out.filePath(QStringLiteral("tty"));
        const QString script = m_dir.filePath(QStringLiteral("print tty.sh"));
        // tty and mv are called by absolute path because PATH may hold nothing but the terminal
        // link while the program runs.
        QVERIFY(writeFile(script, "#!/bin/sh\n/usr/bin/tty > \"$1.tmp\"; /bin/mv \"$1.tmp\" \"$1\"\n", true));
        const QString desktop = m_dir.filePath(QStringLiteral("in-terminal.desktop"));
        QVERIFY(writeFile(desktop, QStringLiteral("[Desktop Entry]\nType=Application\nName=InTerminal\nTerminal=true\n"
                                                  "Exec=\"%1\" \"%2\"\n")
                                       .arg(script, marker)
                                       .toUtf8()));
        SettingsService().setVoiceLauncherEntries({entry(QStringLiteral("端末"), desktop, LaunchTargetType::application)});
        if (!launched)
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(message(desktop)));
        const auto result = TestAwait::result(VoiceLauncherService().matchAndLaunch(QStringLiteral("端末")));
        // Destroying the PrivatePath right after the launch confines the replaced PATH to the
        // launch itself, before the waits below.
        path.reset();
        QCOMPARE(result.launched, launched);
        if (!launched) {
            QCOMPARE(result.errorMessage, std::optional<QString>(message(desktop)));
            // Waiting half a second and finding no marker shows that nothing started later, after
            // the failure was reported.
            QTest::qWait(500);
            QVERIFY(!QFile::exists(marker));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QFile f(marker);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A path under /dev/pts/ shows that the program's input was a pseudo-terminal, meaning it
        // really ran inside the terminal.
        QVERIFY2(f.readAll().startsWith("/dev/pts/"), "the program ran without a terminal");
    }

    void foldersOpenAsFileUrls()
    {
        const DesktopOpener opener(DesktopOpener::Setup::browserOpens);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        SettingsService().setVoiceLauncherEntries({entry(QStringLiteral("tmp"), m_dir.path(), LaunchTargetType::folder)});
        // The uppercase spoken "TMP" still matches the keyword "tmp". The folder reaches the
        // opener as a file URL built by QUrl::fromLocalFile, not as a bare path.
        const auto result = TestAwait::result(VoiceLauncherService().matchAndLaunch(QStringLiteral("TMP")));
        QVERIFY(result.launched);
        QCOMPARE(opener.addresses(), QStringList{QUrl::fromLocalFile(m_dir.path()).toString()});
    }

    // A folder's opener still running after its first seconds (xdg-open waiting for the program it
    // started): the folder counts as opened, and the opener goes on running on its own.
    void folderWhoseOpenerStaysOpen()
    {
        const DesktopOpener opener(DesktopOpener::Setup::browserStaysOpen);
        if (!opener.missing().isEmpty())
            QSKIP(qPrintable(opener.missing()));
        SettingsService().setVoiceLauncherEntries({entry(QStringLiteral("tmp"), m_dir.path(), LaunchTargetType::folder)});
        // The success log names the folder by its last path component, which is the folder rule
        // from displayNames.
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("起動成功: %1").arg(QFileInfo(m_dir.path()).fileName())));
        const auto result = TestAwait::result(VoiceLauncherService().matchAndLaunch(QStringLiteral("tmp")));
        QVERIFY(result.launched);
        // on a busy machine xdg-open may start the program only after that time
        QTRY_COMPARE_WITH_TIMEOUT(opener.addresses(), QStringList{QUrl::fromLocalFile(m_dir.path()).toString()}, 20000);
        // An empty notOnItsOwn() is the condition this test requires of the still-running opener.
        QCOMPARE(opener.notOnItsOwn(), QString());
    }

    // An application's name drops the .desktop or .app suffix. A folder's trailing slash is
    // ignored, giving "Music". A document keeps every suffix, as in "a.tar.gz", and a URL is shown
    // as it is.
    void displayNames_data()
    {
        QTest::addColumn<VoiceLauncherEntry>("target");
        QTest::addColumn<QString>("name");
        QTest::newRow("application") << entry("", "/usr/share/applications/org.gnome.Calculator.desktop", LaunchTargetType::application)
                                     << "org.gnome.Calculator";
        QTest::newRow("bundle-like") << entry("", "/Apps/Notes.app", LaunchTargetType::application) << "Notes";
        QTest::newRow("folder with slash") << entry("", "/home/me/Music/", LaunchTargetType::folder) << "Music";
        QTest::newRow("document") << entry("", "/home/me/a.tar.gz", LaunchTargetType::document) << "a.tar.gz";
        QTest::newRow("url") << entry("", "https://example.com/x", LaunchTargetType::url) << "https://example.com/x";
    }
    void displayNames()
    {
        QFETCH(VoiceLauncherEntry, target);
        QFETCH(QString, name);
        QCOMPARE(VoiceLauncherService::displayName(target), name);
    }
};

QTEST_MAIN(VoiceLauncherServiceTest)
#include "tst_VoiceLauncherService.moc"
