#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include "PrivateKeyring.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Models/Constants.h"
#include "Models/KeychainService.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/SettingsWindow.h"

// API keys go to a GNOME keyring on a session bus of this test's own, which a test can stop
// and restart.
class SettingsWindowTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<PrivateKeyring> m_keyring;

    QString storedKey(const QString &account) const
    {
        const auto data = TestAwait::result(KeychainService(Constants::applicationId()).load(account));
        return data ? QString::fromUtf8(*data) : QStringLiteral("<none>");
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            return;
        // before anything in this process talks to a session bus
        m_keyring = std::make_unique<PrivateKeyring>();
        QVERIFY(m_keyring->isRunning());
        m_keyring->useInThisProcess();
        QVERIFY(m_keyring->startDaemon());
    }
    void cleanupTestCase() { m_keyring.reset(); }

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

    // The keyring stops while the AI tab stores a typed key, for longer than a keychain call may
    // wait, or goes away, and is then restarted: the key field keeps what was typed, the failure
    // and its cause show beside it, and the key is stored (an emptied field: removed) by the next
    // save or when the window closes.
    void aKeyTheKeyringMissedIsStoredLater_data()
    {
        QTest::addColumn<bool>("stopped"); // else: gone
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("then"); // "save", "close", or "quit" with the window open
        const QString silent = QStringLiteral("キーリングが応答しません");
        const QString gone = QStringLiteral("キーリング (Secret Service) が見つかりません");
        QTest::newRow("stopped, stored by a later save") << true << "sk-new" << silent << "save";
        QTest::newRow("stopped, stored when the window closes") << true << "sk-new" << silent << "close";
        QTest::newRow("stopped, stored when quitting") << true << "sk-new" << silent << "quit";
        QTest::newRow("gone, stored by a later save") << false << "sk-new" << gone << "save";
        QTest::newRow("gone, emptied field removes the key on closing") << false << "" << gone << "close";
    }
    void aKeyTheKeyringMissedIsStoredLater()
    {
        QFETCH(bool, stopped);
        QFETCH(QString, typed);
        QFETCH(QString, cause);
        QFETCH(QString, then);
        if (!m_keyring)
            QSKIP("needs the programs of scripts/test-services.sh (dbus-daemon, gnome-keyring)");
        SettingsSandbox sandbox;
        QVERIFY(m_keyring->startDaemon());
        TestAwait::result(KeychainService(Constants::applicationId()).save("OpenAIApiKey", "sk-old"));
        SettingsService().setValue("LlmProvider", "OpenAI");
        // as the application opens it: the window goes away when closed
        QPointer<SettingsWindow> window = SettingsWindow::showShared({});
        const auto closeAtEnd = qScopeGuard([&] { delete window.data(); });
        const auto show = [](SettingsWindow &w) {
            w.setCurrentTab(5);
            w.show();
            TestAwait::result(w.viewModel()->waitForKeychain());
            return WidgetLookup::byText<QLineEdit>(w.tab(5), "Enter API key");
        };
        const auto failureShown = [](SettingsWindow &w) -> QLabel * {
            for (QLabel *l : w.tab(5)->findChildren<QLabel *>("apiKeySaveError"))
                if (l->isVisible())
                    return l;
            return nullptr;
        };
        QLineEdit *key = show(*window);
        QCOMPARE(key->text(), "sk-old");
        QVERIFY(!failureShown(*window));

        key->selectAll();
        QTest::keyClicks(key, "sk-ne");
        TestAwait::result(window->viewModel()->waitForKeychain());
        if (stopped)
            m_keyring->pauseDaemon();
        else
            m_keyring->killDaemon();
        if (typed.isEmpty()) {
            key->selectAll();
            QTest::keyClick(key, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(key, typed.mid(5));
        }
        TestAwait::result(window->viewModel()->waitForKeychain()); // past the keychain's bound
        QCOMPARE(key->text(), typed);
        QLabel *failure = failureShown(*window);
        QVERIFY(failure);
        QVERIFY2(failure->text().contains(cause), qPrintable(failure->text()));
        QVERIFY2(!failure->text().contains("sk-"), qPrintable(failure->text()));

        QVERIFY(m_keyring->startDaemon());
        QCOMPARE(storedKey("OpenAIApiKey"), "sk-ne"); // what the keyring had before
        const QString expected = typed.isEmpty() ? QStringLiteral("<none>") : typed;
        if (then != "save") {
            if (then == "quit")
                SettingsWindow::closeShared(); // what quitting does first
            else
                window->close();
            // the write outlives the window, and the wait of quitting covers it
            TestAwait::result(KeychainService::writesFinished(std::chrono::seconds(10)));
            QTRY_VERIFY(!window);
            QCOMPARE(storedKey("OpenAIApiKey"), expected);
            SettingsWindow next;
            QCOMPARE(show(next)->text(), typed);
            QVERIFY(!failureShown(next));
        } else {
            window->viewModel()->saveSettings(); // any later change of a setting
            TestAwait::result(window->viewModel()->waitForKeychain());
            QVERIFY(!failureShown(*window));
        }
        QCOMPARE(storedKey("OpenAIApiKey"), expected);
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
