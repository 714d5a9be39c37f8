// ctest-lock: x11keys
// The windows here take the keyboard focus of the shared display, which key tests rely on.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "App/AppDelegate.h"
#include "App/AppState.h"
#include "App/MainViewModel.h"
#include "App/StatusPopupContent.h"
#include "Batch/BatchProcessingView.h"
#include "ScriptedServices.h"
#include "ScriptedTranscriber.h"
#include "ShellSandbox.h"
#include "Views/Main/MainView.h"
#include "Views/Main/MenuBarWindow.h"

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

// Notes when a window of the given name is first shown: the exact moment, which a test that
// polls would only see some time later.
class ShowClock : public QObject
{
public:
    explicit ShowClock(const QString &name) : m_name(name) { qApp->installEventFilter(this); }
    std::optional<std::chrono::steady_clock::time_point> shownAt() const { return m_shownAt; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !m_shownAt && watched->objectName() == m_name)
            m_shownAt = std::chrono::steady_clock::now();
        return false;
    }

private:
    QString m_name;
    std::optional<std::chrono::steady_clock::time_point> m_shownAt;
};

// The application state with its start-up windows, under the real X server of the test services
// (activation and focus matter) and with the real timings of the start-up sequence. The services
// behind the controller are scripted: no speech model can be loaded here.
class tst_AppState : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellSandbox> m_sandbox;
    ScriptedServices m_services;

    std::unique_ptr<AppState> makeState()
    {
        return std::make_unique<AppState>(m_services.create(), [] { return std::make_unique<ScriptedTranscriber>(); });
    }
    void addModelFolder() { QVERIFY(m_sandbox->addModelFolder()); }
    static void waitUntilLoaded(AppState &state, int timeoutMs)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!state.viewModel()->isProcessing(), timeoutMs);
    }

private slots:
    void init()
    {
        m_sandbox = std::make_unique<ShellSandbox>();
        m_services = ScriptedServices();
    }
    void cleanup()
    {
        m_sandbox.reset();
    }

    void hasDownloadedModel_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing") << QStringList{} << QStringList{} << false;
        QTest::newRow("empty repository folder") << QStringList{QString()} << QStringList{} << false;
        QTest::newRow("a file only") << QStringList{QString()} << QStringList{QStringLiteral("ggml-small.bin")} << false;
        QTest::newRow("a model folder") << QStringList{QStringLiteral("openai_whisper-small")} << QStringList{} << true;
        QTest::newRow("a hidden folder") << QStringList{QStringLiteral(".partial")} << QStringList{} << true;
    }
    void hasDownloadedModel()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(bool, expected);
        const QString repo = m_sandbox->dataPath() + QStringLiteral("/Tellwick/models/ggerganov/whisper.cpp/");
        for (const QString &f : folders)
            QVERIFY(QDir().mkpath(repo + f));
        for (const QString &f : files) {
            QFile file(repo + f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(AppState::hasDownloadedModel(), expected);
    }

    // No model folder: the setup window opens at once, no popup and no automatic opening follow,
    // and the window closes some 1.5 s after the start-up task has ended.
    void firstRunShowsSetupWindowUntilAfterStartup()
    {
        m_services.loadDelayMs = 400;
        auto state = makeState();
        MenuBarWindow window(*state, false);
        QSignalSpy clicks(state.get(), &AppState::statusItemClicked);
        QVERIFY(state->isInitialized());
        QVERIFY(state->showInitialSetup());
        QWidget *setup = state->initialSetupWindowManager().window();
        QVERIFY(setup && setup->isVisible());
        QCOMPARE(setup->windowTitle(), QStringLiteral("Tellwick - セットアップ"));
        QCOMPARE(setup->width(), 480);
        QVERIFY(setup->height() >= 420); // grown where the desktop's fonts need more

        waitUntilLoaded(*state, 5000);
        QElapsedTimer sinceEnd;
        sinceEnd.start();
        QVERIFY(state->viewModel()->isModelLoaded());
        QTest::qWait(1000);
        QVERIFY2(state->initialSetupWindowManager().window(), "closed before its 1.5 s pause");
        QVERIFY(state->showInitialSetup());
        QTRY_VERIFY_WITH_TIMEOUT(!state->showInitialSetup(), 3000);
        QVERIFY(sinceEnd.elapsed() >= 1400);
        QTRY_VERIFY_WITH_TIMEOUT(!state->initialSetupWindowManager().window(), 2000);

        QTest::qWait(1500); // past the 2 s of the automatic opening
        QCOMPARE(clicks.count(), 0);
        QVERIFY(!state->statusPopupManager().panel());
        QVERIFY(!window.isVisible());
        state->initialize(); // a later call changes nothing
        QVERIFY(!state->initialSetupWindowManager().window());
    }

    // A model folder and a slow load: the popup shows at 1 s with the status, the main window is
    // opened at 2 s, and the popup goes half a second after that.
    void slowLoadShowsPopupThenOpensMainWindow()
    {
        addModelFolder();
        m_services.loadDelayMs = 4000;
        const ShowClock popupClock(QStringLiteral("statusPopup"));
        auto state = makeState();
        MenuBarWindow window(*state, false);
        QSignalSpy clicks(state.get(), &AppState::statusItemClicked);
        QVERIFY(!state->showInitialSetup());
        QVERIFY(!state->initialSetupWindowManager().window());
        QTRY_VERIFY_WITH_TIMEOUT(state->statusPopupManager().panel(), 3000);
        // its second counted from when the program began to wait, not from the test's clock,
        // which a busy machine runs past
        QVERIFY(popupClock.shownAt() && state->statusPopupWaitStarted());
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(*popupClock.shownAt()
                                                                                  - *state->statusPopupWaitStarted());
        QVERIFY2(waited >= 700ms, qPrintable(QStringLiteral("popup after %1 ms").arg(waited.count())));
        QWidget *popup = state->statusPopupManager().panel();
        QVERIFY(popup->isVisible());
        auto *content = popup->findChild<StatusPopupContent *>();
        QVERIFY(content);
        QCOMPARE(content->text(), state->viewModel()->statusMessage());
        QVERIFY(content->text().startsWith(QStringLiteral("Loading model")));
        const QRect area = popup->screen()->availableGeometry();
        QCOMPARE(popup->frameGeometry().right(), area.right() - 16);

        QVERIFY(clicks.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(clicks.count(), 1, 1500);
        QVERIFY(window.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(state->menuBarPanel(), static_cast<QWidget *>(&window), 1000);
        QCOMPARE(window.minimumSize(), QSize(340, 300));
        QCOMPARE(window.maximumSize(), QSize(600, 800));
        QTRY_VERIFY_WITH_TIMEOUT(!state->statusPopupManager().panel(), 1500);
        QVERIFY(state->viewModel()->isProcessing()); // hidden by the opening, not by the load's end

        waitUntilLoaded(*state, 5000);
        QTest::qWait(500);
        QCOMPARE(clicks.count(), 1);
    }

    // A fast load never shows the popup; a window the user opened before 2 s means no automatic
    // opening.
    void fastLoadAndEarlyWindowNeedNothing()
    {
        addModelFolder();
        m_services.loadDelayMs = 50;
        auto state = makeState();
        MenuBarWindow window(*state, false);
        QSignalSpy clicks(state.get(), &AppState::statusItemClicked);
        QTest::qWait(500);
        window.present();
        QTest::qWait(2500);
        QCOMPARE(clicks.count(), 0);
        QVERIFY(!state->statusPopupManager().panel());
        QVERIFY(state->viewModel()->isModelLoaded());
    }

    // A load that fails within the first second: the popup shows at 1 s with the error and the
    // automatic opening takes it away.
    void failedLoadPopupStaysUntilWindowOpens()
    {
        addModelFolder();
        m_services.loadFails = true;
        auto state = makeState();
        MenuBarWindow window(*state, false);
        QTRY_VERIFY_WITH_TIMEOUT(state->statusPopupManager().panel(), 1500);
        auto *content = state->statusPopupManager().panel()->findChild<StatusPopupContent *>();
        QVERIFY(content->text().startsWith(QStringLiteral("Model loading error: ")));
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!state->statusPopupManager().panel(), 1500);
    }

    // An AI-command result brings the window up; Escape anywhere in the application closes it
    // and reaches no window; afterwards Escape is ordinary again.
    void aiResultOpensWindowAndEscapeDismissesIt()
    {
        addModelFolder();
        auto state = makeState();
        waitUntilLoaded(*state, 2000);
        MenuBarWindow window(*state, true);
        QDialog other;
        other.setWindowTitle(QStringLiteral("other"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        state->viewModel()->onAiCommandResultReady();
        QVERIFY(window.isVisible());
        QCOMPARE(state->menuBarPanel(), static_cast<QWidget *>(&window));
        QVERIFY(state->hasDismissMonitors());
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::keyClick(&other, Qt::Key_Escape);
        QTRY_VERIFY(!window.isVisible());
        QVERIFY2(other.isVisible(), "the Escape reached the dialog");
        QVERIFY(!state->hasDismissMonitors());

        // Shown again once the dialog has the focus, as a user's next action would find it: a
        // window shown while the activation is still moving reads that as a click elsewhere.
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        state->showMenuBarPanel();
        state->showMenuBarPanel(); // replaces the monitors, configures nothing again
        QVERIFY(state->hasDismissMonitors());
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(window.mainView(), Qt::LeftButton);
        QTest::qWait(100);
        QVERIFY2(window.isVisible(), "a click inside closed the window");
        QTest::mouseClick(&other, Qt::LeftButton);
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!state->hasDismissMonitors());
        QTest::keyClick(&other, Qt::Key_Escape);
        QVERIFY2(!other.isVisible(), "Escape is the dialog's again");
    }

    // The panel goes away when another window takes the activation, like a menu.
    void panelDismissedOnDeactivation()
    {
        addModelFolder();
        auto state = makeState();
        waitUntilLoaded(*state, 2000);
        MenuBarWindow panel(*state, true);
        QWidget other;
        other.resize(200, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        state->clickStatusItem();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QVERIFY(!state->hasDismissMonitors()); // opened as the tray opens it
        other.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!panel.isVisible(), 3000);
        // A click on the tray icon dismisses the open panel before it toggles: it stays closed.
        state->toggleMenuBarWindow();
        QVERIFY(!panel.isVisible());
        QTest::qWait(500);
        state->toggleMenuBarWindow();
        QVERIFY(panel.isVisible());
        state->toggleMenuBarWindow();
        QVERIFY(!panel.isVisible());

        // An ordinary window (no tray) stays.
        MenuBarWindow plain(*state, false);
        plain.present();
        QVERIFY(QTest::qWaitForWindowActive(&plain));
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(plain.isVisible());
        QTest::keyClick(&plain, Qt::Key_Escape);
        QVERIFY(plain.isVisible());
        plain.close();
        QVERIFY(!plain.isVisible());
    }

    // Recording start and stop show and hide the floating waveform.
    void recordingDrivesFloatingWaveform()
    {
        addModelFolder();
        auto state = makeState();
        waitUntilLoaded(*state, 2000);
        MainViewModel *vm = state->viewModel();
        vm->toggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(vm->isRecording(), 2000);
        QTRY_VERIFY(state->floatingWaveformManager().panel());
        QVERIFY(state->floatingWaveformManager().panel()->isVisible());
        vm->cancelRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!state->floatingWaveformManager().panel(), 2000);
    }

    void batchWindowIsKept()
    {
        addModelFolder();
        auto state = makeState();
        waitUntilLoaded(*state, 2000);
        auto &manager = state->batchProcessingWindowManager();
        manager.show();
        QWidget *window = manager.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("バッチ処理 - Tellwick"));
        QCOMPARE(window->minimumSize(), QSize(600, 400));
        auto *view = window->findChild<BatchProcessingView *>();
        view->viewModel()->addFiles(ScriptedTranscriber::fileUrls({QStringLiteral("a.wav")}));
        window->close();
        QVERIFY(!window->isVisible());
        manager.show();
        QCOMPARE(manager.window(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->findChild<BatchProcessingView *>()->viewModel()->files().size(), 1);
    }

    void aboutWindowHasFixedSize()
    {
        addModelFolder();
        auto state = makeState();
        waitUntilLoaded(*state, 2000);
        state->showMenuBarPanel(); // no main window exists: nothing to find, nothing armed
        QVERIFY(!state->menuBarPanel());
        QVERIFY(!state->hasDismissMonitors());
        state->showAbout();
        QWidget *about = state->aboutWindow();
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("Tellwick について"));
        QCOMPARE(about->minimumSize(), QSize(400, 540));
        QCOMPARE(about->maximumSize(), QSize(400, 540));
        state->showAbout();
        QCOMPARE(state->aboutWindow(), about);
    }

    // The controller's clean-up runs at exit when an application state lives, and not otherwise.
    void cleanupAtExit()
    {
        AppDelegate::applicationWillTerminate(); // no state: nothing to do
        addModelFolder();
        auto state = makeState();
        waitUntilLoaded(*state, 2000);
        m_services.calls.clear();
        AppDelegate::applicationWillTerminate();
        QVERIFY(m_services.calls.contains(QStringLiteral("hotkeys:off")));
        QVERIFY(m_services.calls.contains(QStringLiteral("instructions:off")));
        state.reset();
        QVERIFY(!AppState::shared());
        m_services.calls.clear();
        AppDelegate::applicationWillTerminate();
        QVERIFY(m_services.calls.isEmpty());
    }
};

QTEST_MAIN(tst_AppState)
#include "tst_AppState.moc"
