#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "LogCapture.h"
#include "PrivateKeyring.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Models/Constants.h"
#include "Models/KeychainService.h"
#include "Models/KeychainWrites.h"
#include "Services/LLM/LlmService.h"
#include "Services/System/KeyboardShortcuts.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/SettingsWindow.h"
#include "platform/ShortcutKeys.h"
#include "platform/X11Connection.h"

namespace {
enum class KeyringFault { stopped, gone, locked };
} // namespace
Q_DECLARE_METATYPE(KeyringFault)

// API keys go to a GNOME keyring on a session bus of this test's own, which a test can stop,
// restart, lock and unlock.
class SettingsWindowTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<PrivateKeyring> m_keyring;

    QString storedKey(const QString &account) const
    {
        const auto data = TestAwait::result(KeychainService(Constants::applicationId()).load(account));
        return data ? QString::fromUtf8(*data) : QStringLiteral("<none>");
    }
    // What the keyring holds, as another client of it sees it (the keychain library keeps a key
    // as base64 text); no event loop of this process runs meanwhile, so nothing of this process
    // is written during the look.
    static QString keyringHolds(const QString &account)
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"), {"lookup", "server", Constants::applicationId(), "user", account});
        if (!tool.waitForFinished() || tool.exitCode() != 0)
            return QStringLiteral("<none>");
        return QString::fromUtf8(QByteArray::fromBase64(tool.readAllStandardOutput()));
    }
    // OpenAI chosen, with `key` in a running keyring.
    bool openAIWithStoredKey(const QString &key)
    {
        if (!m_keyring->startDaemon())
            return false;
        TestAwait::result(KeychainService(Constants::applicationId()).save("OpenAIApiKey", key.toUtf8()));
        SettingsService().setValue("LlmProvider", "OpenAI");
        return true;
    }
    // The AI tab shown with the keys read; its key field.
    static QLineEdit *showKeyTab(SettingsWindow &w)
    {
        w.setCurrentTab(5);
        w.show();
        TestAwait::result(w.viewModel()->waitForKeychain());
        return WidgetLookup::byText<QLineEdit>(w.tab(5), "Enter API key");
    }
    // The red line under the key field, when it shows.
    static QLabel *keyFailureShown(SettingsWindow &w)
    {
        for (QLabel *l : w.tab(5)->findChildren<QLabel *>("apiKeySaveError"))
            if (l->isVisible())
                return l;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            return;
        // before anything in this process talks to a session bus
        m_keyring = std::make_unique<PrivateKeyring>();
        QVERIFY(m_keyring->isRunning());
        // and the X server where the keyring's prompts show, as on a desktop
        QVERIFY(m_keyring->useInThisProcessWithItsDisplay());
        QVERIFY(m_keyring->startDaemon());
    }
    void cleanupTestCase()
    {
        delete X11Connection::instance(); // closed before its server goes away
        m_keyring.reset();
    }

    void tabsInOrderAtFixedSize()
    {
        SettingsSandbox sandbox;
        SettingsWindow window;
        QStringList titles;
        for (int i = 0; i < window.tabCount(); ++i)
            titles << window.tabTitle(i);
        QCOMPARE(titles, (QStringList{"Model", "Dictionary", "Text Processing", "Shortcuts", "Launcher", "AI Processing",
                                      "Custom Instructions", "Per-App"}));
        QCOMPARE(window.size(), QSize(680, 620));
        // every tab's symbol is drawn at the full size, so all titles stand on one line
        int tabs = 0;
        for (QToolButton *tab : window.findChildren<QToolButton *>()) {
            if (!titles.contains(tab->text()))
                continue;
            ++tabs;
            QCOMPARE(tab->icon().pixmap(tab->iconSize()).deviceIndependentSize().toSize(), tab->iconSize());
        }
        QCOMPARE(tabs, 8);
        QCOMPARE(window.minimumSize(), window.maximumSize());
        window.setCurrentTab(7);
        QCOMPARE(window.currentTab(), 7);
    }

    // Every section title of every tab shows its symbol beside the text.
    void sectionTitlesShowTheirSymbols()
    {
        SettingsSandbox sandbox;
        SettingsWindow window;
        window.viewModel()->setLlmProvider(LlmProviderType::openAI); // the sections shown with a provider
        int titles = 0;
        for (int i = 0; i < window.tabCount(); ++i) {
            for (QWidget *headline : window.tab(i)->findChildren<QWidget *>(QStringLiteral("headline"))) {
                const QStringList texts = WidgetLookup::labelTexts(headline);
                QLabel *symbol = nullptr;
                for (QLabel *l : headline->findChildren<QLabel *>())
                    symbol = l->property("symbol").isValid() ? l : symbol;
                QVERIFY2(symbol, qPrintable(texts.join(' ')));
                QVERIFY2(!symbol->pixmap().isNull(), qPrintable(symbol->property("symbol").toString()));
                ++titles;
            }
        }
        QVERIFY(titles >= 20);
    }

    void aSaveThatDoesNotReachTheDiskStaysInView()
    {
        SettingsSandbox sandbox;
        SmallFileSystem disk(QFileInfo(sandbox.fileName()).path(), 64 * 1024);
        if (!disk.available())
            QSKIP(qPrintable(disk.reason()));
        SettingsWindow window;
        window.show();
        auto *error = window.findChild<QLabel *>("saveError");
        QVERIFY(error && !error->isVisible());
        disk.fill();
        window.viewModel()->saveSettings();
        QVERIFY(error->isVisible());
        QVERIFY2(error->text().contains("No space left on device"), qPrintable(error->text()));
        QVERIFY(QFile::remove(QFileInfo(sandbox.fileName()).path() + "/filler"));
        window.viewModel()->saveSettings();
        QVERIFY(!error->isVisible());
    }

    // A setting another part of the program could not store (a key combination recorded in a
    // window since closed) is still owed when the settings window opens again: the line shows as
    // the window opens, a new failure in that window shows as it happens (also with the same
    // text), and the line goes once a write lands, which stores everything owed.
    void aWindowOpenedWhileASaveIsOwedShowsIt()
    {
        SettingsSandbox sandbox;
        SmallFileSystem fs(QFileInfo(sandbox.fileName()).path(), 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        SettingsService().setValue("Language", "ja");
        QVERIFY(fs.setReadOnly(true));
        const QString name = QStringLiteral("customInstruction_owed");
        const KeyboardShortcuts::Shortcut ctrlAltG{5, ShortcutKeys::Control | ShortcutKeys::Option};
        const auto shown = [](SettingsWindow &w) -> QLabel * {
            auto *line = w.findChild<QLabel *>("saveError");
            return line && line->isVisible() ? line : nullptr;
        };
        {
            SettingsWindow first;
            first.show();
            QVERIFY(!KeyboardShortcuts::instance()->setShortcut(name, ctrlAltG).isEmpty());
            QVERIFY(shown(first));
        }
        SettingsWindow second;
        second.show();
        QLabel *line = shown(second);
        QVERIFY(line);
        QVERIFY2(line->text().startsWith(QStringLiteral("設定を保存できません: ")) && line->text().contains("Read-only file system")
                     && line->text().endsWith(QStringLiteral(" (%1)").arg(sandbox.fileName())),
                 qPrintable(line->text()));
        QCOMPARE(KeyboardShortcuts::instance()->shortcut(name), ctrlAltG); // in force meanwhile

        QSignalSpy told(second.viewModel(), &SettingsViewModel::saveErrorChanged);
        second.viewModel()->setAutoCopy(true);
        second.viewModel()->saveSettings();
        QCOMPARE(told.count(), 1);
        QVERIFY(shown(second));

        QVERIFY(fs.setReadOnly(false));
        second.viewModel()->saveSettings();
        QVERIFY(!shown(second));
        QSettings file(sandbox.fileName(), QSettings::IniFormat);
        QCOMPARE(KeyboardShortcuts::decode(file.value(KeyboardShortcuts::settingsKey(name))), ctrlAltG);
        QCOMPARE(file.value("AutoCopy").toBool(), true);
        KeyboardShortcuts::instance()->setShortcut(name, std::nullopt);
    }

    // The keyring stops while the AI tab stores a typed key, for longer than a keychain call may
    // wait, or goes away, and is then restarted, or it is locked (its unlock prompt cannot be
    // shown) and then unlocked: the key field keeps what was typed, the failure and its cause
    // show beside it, and the key is stored (an emptied field: removed) by the next save, when
    // the window closes or when quitting.
    void aKeyTheKeyringMissedIsStoredLater_data()
    {
        QTest::addColumn<KeyringFault>("fault");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("then"); // "save", "close", or "quit" with the window open
        const QString silent = QStringLiteral("キーリングが応答しません");
        const QString gone = QStringLiteral("キーリング (Secret Service) が見つかりません");
        const QString lockedAway = QStringLiteral("キーリングがロックされています");
        const auto stopped = KeyringFault::stopped;
        const auto locked = KeyringFault::locked;
        QTest::newRow("stopped, stored by a later save") << stopped << "sk-new" << silent << "save";
        QTest::newRow("stopped, stored when the window closes") << stopped << "sk-new" << silent << "close";
        QTest::newRow("stopped, stored when quitting") << stopped << "sk-new" << silent << "quit";
        QTest::newRow("gone, stored by a later save") << KeyringFault::gone << "sk-new" << gone << "save";
        QTest::newRow("gone, emptied field removes the key on closing") << KeyringFault::gone << "" << gone << "close";
        QTest::newRow("locked, stored by a later save") << locked << "sk-new" << lockedAway << "save";
        QTest::newRow("locked, stored when the window closes") << locked << "sk-new" << lockedAway << "close";
        QTest::newRow("locked, stored when quitting") << locked << "sk-new" << lockedAway << "quit";
    }
    void aKeyTheKeyringMissedIsStoredLater()
    {
        QFETCH(KeyringFault, fault);
        QFETCH(QString, typed);
        QFETCH(QString, cause);
        QFETCH(QString, then);
        if (!m_keyring)
            QSKIP("needs the programs of scripts/test-services.sh (dbus-daemon, gnome-keyring)");
        SettingsSandbox sandbox;
        QVERIFY(openAIWithStoredKey("sk-old"));
        // as the application opens it: the window goes away when closed
        QPointer<SettingsWindow> window = SettingsWindow::showShared({});
        const auto closeAtEnd = qScopeGuard([&] { delete window.data(); });
        QLineEdit *key = showKeyTab(*window);
        QCOMPARE(key->text(), "sk-old");
        QVERIFY(!keyFailureShown(*window));

        key->selectAll();
        QTest::keyClicks(key, "sk-ne");
        TestAwait::result(window->viewModel()->waitForKeychain());
        switch (fault) {
        case KeyringFault::stopped:
            m_keyring->pauseDaemon();
            break;
        case KeyringFault::gone:
            m_keyring->killDaemon();
            break;
        case KeyringFault::locked:
            QVERIFY(m_keyring->lockLoginCollection());
            break;
        }
        if (typed.isEmpty()) {
            key->selectAll();
            QTest::keyClick(key, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(key, typed.mid(5));
        }
        TestAwait::result(window->viewModel()->waitForKeychain()); // past the keychain's bound
        QCOMPARE(key->text(), typed);
        QLabel *failure = keyFailureShown(*window);
        QVERIFY(failure);
        QVERIFY2(failure->text().contains(cause), qPrintable(failure->text()));
        QVERIFY2(!failure->text().contains("sk-"), qPrintable(failure->text()));

        QVERIFY(fault == KeyringFault::locked ? m_keyring->unlockLoginCollection() : m_keyring->startDaemon());
        QCOMPARE(keyringHolds("OpenAIApiKey"), "sk-ne"); // what the keyring had before
        const QString expected = typed.isEmpty() ? QStringLiteral("<none>") : typed;
        if (then != "save") {
            if (then == "quit") {
                SettingsWindow::closeShared(); // what quitting does first
                TestAwait::result(KeychainWrites::instance()->finishBeforeQuit(std::chrono::seconds(10)));
            } else {
                window->close();
                // the write outlives the window
                TestAwait::result(KeychainService::writesFinished(std::chrono::seconds(10)));
            }
            QTRY_VERIFY(!window);
            QCOMPARE(storedKey("OpenAIApiKey"), expected);
            SettingsWindow next;
            QCOMPARE(showKeyTab(next)->text(), typed);
            QVERIFY(!keyFailureShown(next));
        } else {
            window->viewModel()->saveSettings(); // any later change of a setting
            TestAwait::result(window->viewModel()->waitForKeychain());
            QVERIFY(!keyFailureShown(*window));
        }
        QCOMPARE(storedKey("OpenAIApiKey"), expected);
    }

    // The keyring goes away while a key is typed in the AI tab, and the window closes before it
    // is back. The key waits in the application: dictation reads it, the window opened again
    // shows the failure again, and the keyring gets the whole key as soon as it is back (no
    // window, no quit needed). Quitting before it is back names the account in the log. No log
    // line ever shows the key, debug lines included.
    void aKeyOutlivesTheWindowUntilTheKeyringIsBack_data()
    {
        QTest::addColumn<bool>("quitFirst");
        QTest::newRow("keyring back while the program runs") << false;
        QTest::newRow("quit while the keyring is still away") << true;
    }
    void aKeyOutlivesTheWindowUntilTheKeyringIsBack()
    {
        QFETCH(bool, quitFirst);
        if (!m_keyring)
            QSKIP("needs the programs of scripts/test-services.sh (dbus-daemon, gnome-keyring)");
        SettingsSandbox sandbox;
        QVERIFY(openAIWithStoredKey("sk-old"));
        LogCapture log(true); // the debug lines too: not even they hold the key
        QPointer<SettingsWindow> window = SettingsWindow::showShared({});
        const auto closeAtEnd = qScopeGuard([&] { delete window.data(); });
        QLineEdit *key = showKeyTab(*window);
        key->selectAll();
        QTest::keyClicks(key, "sk-ne");
        TestAwait::result(window->viewModel()->waitForKeychain());
        m_keyring->killDaemon();
        QTest::keyClicks(key, "w");
        TestAwait::result(window->viewModel()->waitForKeychain());
        QVERIFY(keyFailureShown(*window));
        window->close(); // its retry fails too: the keyring is still away
        TestAwait::result(KeychainService::writesFinished(std::chrono::seconds(10)));
        QTRY_VERIFY(!window);

        // what dictation reads meanwhile
        QCOMPARE(TestAwait::result(LlmService().loadSettings()).openAIApiKey, "sk-new");
        window = SettingsWindow::showShared({});
        QCOMPARE(showKeyTab(*window)->text(), "sk-new");
        QLabel *failure = keyFailureShown(*window);
        QVERIFY(failure);
        QVERIFY2(failure->text().contains("キーリング (Secret Service) が見つかりません"), qPrintable(failure->text()));
        window->close();
        QTRY_VERIFY(!window);

        if (quitFirst) {
            TestAwait::result(KeychainWrites::instance()->finishBeforeQuit(std::chrono::seconds(3)));
            const QStringList told = log.lines().filter("できないまま終了します");
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().contains(": OpenAIApiKey"), qPrintable(told.first()));
        }
        QVERIFY(m_keyring->startDaemon());
        QCOMPARE(keyringHolds("OpenAIApiKey"), "sk-ne"); // not yet seen back by this process
        QTRY_COMPARE_WITH_TIMEOUT(keyringHolds("OpenAIApiKey"), "sk-new", 15000);
        QCOMPARE(TestAwait::result(LlmService().loadSettings()).openAIApiKey, "sk-new");
        QVERIFY(!log.lines().isEmpty());
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains("sk-ne"), qPrintable(line));
    }

    // The keyring is locked while a key is typed in the AI tab, on a desktop that shows unlock
    // prompts: the window tells the keyring is locked and one unlock prompt of ours shows, however
    // many keystrokes, closings and reads of a window opened again meet the lock (none of the
    // keychain library's). The user unlocks the keyring another way (a keyring manager, by a
    // Secret Service call): the whole key lands with no window and no quit, and our prompt goes
    // away, the keyring still running.
    void aKeyTypedWhileLockedLandsWhenUnlockedElsewhere_data()
    {
        QTest::addColumn<bool>("reopened");
        QTest::newRow("window closed") << false;
        QTest::newRow("window opened again before the unlock") << true;
    }
    void aKeyTypedWhileLockedLandsWhenUnlockedElsewhere()
    {
        QFETCH(bool, reopened);
        if (!m_keyring)
            QSKIP("needs the programs of scripts/test-services.sh (dbus-daemon, gnome-keyring)");
        SettingsSandbox sandbox;
        QVERIFY(openAIWithStoredKey("sk-old"));
        // another provider's key, which the window reads as it opens
        TestAwait::result(KeychainService(Constants::applicationId()).save("GeminiApiKey", "g-stored"));
        QPointer<SettingsWindow> window = SettingsWindow::showShared({});
        const auto closeAtEnd = qScopeGuard([&] {
            delete window.data();
            m_keyring->stopPrompter();
        });
        QLineEdit *key = showKeyTab(*window);
        key->selectAll();
        QTest::keyClicks(key, "sk-n");
        TestAwait::result(window->viewModel()->waitForKeychain());
        QVERIFY(m_keyring->startPrompter());
        QVERIFY(m_keyring->lockLoginCollection());
        QTest::keyClicks(key, "e");
        TestAwait::result(window->viewModel()->waitForKeychain());
        QTRY_COMPARE(m_keyring->promptsOpen(), 1);
        QTest::keyClicks(key, "w"); // the last character meets the lock with our prompt open
        TestAwait::result(window->viewModel()->waitForKeychain());
        QLabel *failure = keyFailureShown(*window);
        QVERIFY(failure);
        QVERIFY2(failure->text().contains("キーリングがロックされています"), qPrintable(failure->text()));
        window->close(); // tries again: still locked
        QTRY_VERIFY(!window);
        TestAwait::result(KeychainService::writesFinished(std::chrono::seconds(10)));
        if (reopened) {
            window = SettingsWindow::showShared({}); // its reads of the stored keys meet the lock
            QCOMPARE(showKeyTab(*window)->text(), "sk-new");
            window->close();
            QTRY_VERIFY(!window);
        }

        QVERIFY(m_keyring->unlockLoginCollection());
        QTRY_COMPARE(keyringHolds("OpenAIApiKey"), "sk-new");
        QTRY_COMPARE(m_keyring->promptsOpen(), 0);
        QCOMPARE(m_keyring->mostPromptsOpenAtOnce(), 1);
        QCOMPARE(keyringHolds("OpenAIApiKey"), "sk-new"); // the keyring answers still
    }

    void oneViewModelReloadedOnEveryShow()
    {
        SettingsSandbox sandbox;
        SettingsService().setValue("AppModeEnabled", false); // stored by another part before showing
        SettingsWindow window;
        window.show();
        SettingsViewModel *vm = window.viewModel();
        QVERIFY(!vm->appModeEnabled());
        QWidget *perApp = window.tab(7);
        QVERIFY(!WidgetLookup::byText<QCheckBox>(perApp, "Enable per-app processing mode")->isChecked());

        // a provider chosen in one tab shows in the others at once
        const QString warning = "Configure an AI provider in the AI Processing tab to use custom instructions.";
        QVERIFY(WidgetLookup::showsLabel(window.tab(6), warning));
        vm->setLlmProvider(LlmProviderType::gemini);
        QVERIFY(!WidgetLookup::showsLabel(window.tab(6), warning));
        QVERIFY(WidgetLookup::showsLabel(perApp, "AI processing enabled (Google Gemini)"));

        // unsaved changes are replaced by what is stored when the window is shown again
        vm->setVoiceSearchEnabled(false);
        window.close();
        QVERIFY(!SettingsService().contains("VoiceSearchEnabled")); // closing stores nothing
        window.show();
        QVERIFY(vm->voiceSearchEnabled());
        QCOMPARE(vm->llmProvider(), LlmProviderType::none);
        QVERIFY(WidgetLookup::showsLabel(window.tab(6), warning));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SettingsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SettingsWindow.moc"
