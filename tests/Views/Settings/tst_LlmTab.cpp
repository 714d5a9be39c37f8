/*
 * Tests the LLM settings tab against a settings view model whose keychain service name is unique
 * to this run and whose LLM endpoints all point at a loopback HTTP server. init builds a fresh
 * sandbox, server, view model and tab for each test, and loads settings before the tab is created
 * so it shows stored values. cleanup waits for pending keychain writes, then tears down in reverse
 * order. The helpers find widgets by radio text or placeholder. Provider keys load from the
 * keychain asynchronously, so tests switch providers through choose(), which waits for that load.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "LoopbackHttpServer.h"
#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "Models/KeychainService.h"
#include "Models/TextTools.h"
#include "Views/Main/Spinner.h"
#include "Views/Settings/LlmTab.h"
#include "Views/Settings/SettingsViewModel.h"
#include "WidgetLookup.h"

// Keys live in the Secret Service of scripts/test-services.sh, under a service name of this
// run's own; the provider is played by a loopback HTTP server (no internet here).
class LlmTabTest : public QObject
{
    Q_OBJECT
    QString m_service;
    std::unique_ptr<SettingsSandbox> m_sandbox;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<SettingsViewModel> m_vm;
    std::unique_ptr<LlmTab> m_tab;

    QRadioButton *option(const QString &text)
    {
        for (QRadioButton *b : m_tab->findChildren<QRadioButton *>())
            if (b->text() == text)
                return b;
        // qFatal aborts the whole run, so a renamed option fails loudly instead of handing back a
        // null pointer.
        qFatal("no option %s", qPrintable(text));
    }
    QLineEdit *field(const QString &placeholder)
    {
        for (QLineEdit *e : m_tab->findChildren<QLineEdit *>())
            if (e->placeholderText() == placeholder)
                return e;
        qFatal("no field %s", qPrintable(placeholder));
    }
    // findChild returns the first QPushButton under the tab, which these tests treat as the Test
    // Connection button.
    QPushButton *testButton() { return m_tab->findChild<QPushButton *>(); }
    void choose(const QString &text)
    {
        option(text)->click();
        // the new provider's key comes from the keychain
        TestAwait::result(m_vm->waitForKeychain());
    }
    QString storedKey(const QString &account)
    {
        const auto data = TestAwait::result(KeychainService(m_service).load(account));
        return data ? QString::fromUtf8(*data) : QStringLiteral("<none>");
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES"))
            QSKIP("needs the Secret Service of scripts/test-services.sh");
        // The random suffix keeps this run's saved keys apart from any other run using the same
        // Secret Service.
        m_service = QStringLiteral("io.tellwick.Tellwick.test-") + TextTools::newUuidText();
    }
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_server = std::make_unique<LoopbackHttpServer>();
        // Every request gets status 200 with "{}"; testButtonShowsTheResult expects this to
        // produce the success text.
        m_server->setReply(LoopbackHttpServer::json(200, "{}"));
        SettingsViewModel::Environment environment;
        environment.keychainServiceName = m_service;
        environment.llmEndpoints = LlmEndpoints::atOrigin(m_server->url());
        m_vm = std::make_unique<SettingsViewModel>(environment);
        TestAwait::result(m_vm->loadSettings());
        m_tab = std::make_unique<LlmTab>(m_vm.get());
        m_tab->show();
    }
    void cleanup()
    {
        // a key typed last is still on its way to the keyring: let it land before the rig goes
        TestAwait::result(m_vm->waitForKeychain());
        // The tab holds a raw pointer to the view model, so it must be destroyed first.
        m_tab.reset();
        m_vm.reset();
        m_server.reset();
        m_sandbox.reset();
    }

    void noProviderShowsOnlyTheChoice()
    {
        QVERIFY(option("Don't use")->isChecked());
        QVERIFY(!testButton()->isVisible());
        QVERIFY(!field("Enter API key")->isVisible());
        QVERIFY(!field("e.g. llama3.2, mistral")->isVisible());
        QVERIFY(!SettingsService().contains("LlmProvider")); // showing stores nothing
    }

    void switchingProviders()
    {
        TestAwait::result(KeychainService(m_service).save("AnthropicApiKey", "ant-stored"));
        choose("OpenAI (GPT-4o)");
        QVERIFY(!testButton()->isEnabled()); // no key yet
        // Two spaces are enough to enable the button: the key is not trimmed before the check.
        QTest::keyClicks(field("Enter API key"), "  ");
        QVERIFY(testButton()->isEnabled()); // blanks count as a key
        field("Enter API key")->clear();
        QTest::keyClicks(field("Enter API key"), "sk-typed");
        // The typed key reaches the keychain asynchronously, so storedKey would read too early
        // without this wait.
        TestAwait::result(m_vm->waitForKeychain());
        QCOMPARE(storedKey("OpenAIApiKey"), "sk-typed");

        // A result is planted so the switch below can be seen to clear it.
        m_vm->setLlmTestResult("OK - 接続成功");
        choose("Anthropic (Claude)");
        auto *models = m_tab->findChild<QComboBox *>();
        QVERIFY(models->currentText().startsWith("Claude Sonnet 4.5"));
        // Switching loads the Anthropic entry seeded at the start of the test and does not carry
        // over the OpenAI text typed in the field.
        QCOMPARE(field("Enter API key")->text(), "ant-stored"); // its own key, not the typed one
        QCOMPARE(m_vm->llmTestResult(), "");
        QCOMPARE(storedKey("AnthropicApiKey"), "ant-stored");
        QCOMPARE(storedKey("OpenAIApiKey"), "sk-typed");

        choose("Local LLM");
        QVERIFY(field("e.g. llama3.2, mistral")->isVisible());
        QVERIFY(!models->isVisible());
        QCOMPARE(field(SettingsViewModel::defaultCustomBaseUrl)->text(), SettingsViewModel::defaultCustomBaseUrl);
        QVERIFY(testButton()->isEnabled()); // a base URL is enough
        field(SettingsViewModel::defaultCustomBaseUrl)->clear();
        // The field is emptied by typing and erasing a character, so the tab sees a user edit;
        // clear() alone is a programmatic change.
        QTest::keyClick(field(SettingsViewModel::defaultCustomBaseUrl), Qt::Key_A);
        QTest::keyClick(field(SettingsViewModel::defaultCustomBaseUrl), Qt::Key_Backspace);
        QVERIFY(!testButton()->isEnabled());
        QCOMPARE(SettingsService().string("LlmCustomBaseUrl"), "");
    }

    void testButtonShowsTheResult()
    {
        choose("Groq (LLaMA)");
        QTest::keyClicks(field("Enter API key"), "gsk");
        QApplication::processEvents(); // laid out
        // its own width, with no result beside it
        QCOMPARE(testButton()->width(), std::max(testButton()->sizeHint().width(), testButton()->minimumWidth()));
        testButton()->click();
        QVERIFY(m_vm->isTestingLlm());
        QVERIFY(!testButton()->isEnabled());
        QCOMPARE(WidgetLookup::labelTexts(testButton()), QStringList{"Testing..."});
        QVERIFY(testButton()->findChild<Spinner *>()->isSpinning());
        // The spy is created after the click, while the test is still running, so it catches the
        // change that ends the test.
        QSignalSpy finished(m_vm.get(), &SettingsViewModel::isTestingLlmChanged);
        QVERIFY(finished.wait(10000));
        QCOMPARE(WidgetLookup::labelTexts(testButton()), QStringList{"Test Connection"});
        QVERIFY(!testButton()->findChild<Spinner *>()->isVisible());
        QCOMPARE(m_vm->llmTestResult(), "OK - 接続成功");
        QVERIFY(LlmTab::isSuccess(m_vm->llmTestResult()));
        // isSuccess is checked directly with an error string and another success wording.
        QVERIFY(!LlmTab::isSuccess("エラー: HTTP 401"));
        QVERIFY(LlmTab::isSuccess("Success!"));

        // typing removes a shown result
        QTest::keyClicks(field("Enter API key"), "x");
        QCOMPARE(m_vm->llmTestResult(), "");
    }
};

int main(int argc, char **argv)
{
    // Set before QApplication is built so widgets can be created without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LlmTabTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_LlmTab.moc"
