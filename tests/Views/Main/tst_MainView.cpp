// ctest-lock: x11keys
// The windows here take the keyboard focus of the shared display, which key tests rely on.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "App/AppState.h"
#include "App/MainViewModel.h"
#include "App/TellwickApp.h"
#include "ScriptedServices.h"
#include "ScriptedTranscriber.h"
#include "ShellSandbox.h"
#include "Views/Main/DownloadProgressView.h"
#include "Views/Main/ElidedLabel.h"
#include "Views/Main/IdleWaveformView.h"
#include "Views/Main/MainView.h"
#include "Views/Main/MenuBarWindow.h"
#include "Views/Main/ModelLoadingView.h"
#include "Views/Main/RecordingView.h"
#include "Views/Main/SymbolPulse.h"
#include "Views/Main/SmoothProgressBar.h"
#include "Views/Main/TranscriptionView.h"
#include "Views/Main/VibrancyBackground.h"
#include "Views/Main/WaveformView.h"

#include <memory>

#include <X11/Xlib.h>

// The main window's content against a controller on scripted services (no microphone or model
// weights are needed to check what the window shows and which operations its controls start).
class tst_MainView : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellSandbox> m_sandbox;
    // Assigned anew in each init; the controller reads knobs set on it (load delay, missing model,
    // hotkey text, accessibility trust), and calls records the operations it started.
    ScriptedServices m_services;
    std::unique_ptr<AppState> m_state;
    // The window keeps a reference to *m_state, so cleanup must destroy the window before the
    // state.
    std::unique_ptr<MenuBarWindow> m_window;

    MainViewModel *vm() { return m_state->viewModel(); }
    // Aborts with qFatal instead of returning null, so a renamed object name stops the run with
    // its name rather than crashing later on a null pointer.
    template <typename T>
    T *child(const char *name)
    {
        auto *w = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    QString labelText(const char *name) { return child<QLabel>(name)->text(); }

private slots:
    // Each test gets a fresh sandbox with a model folder, new scripted services and a presented
    // window, and waits for the load so every test starts from Ready.
    void init()
    {
        m_sandbox = std::make_unique<ShellSandbox>();
        QVERIFY(m_sandbox->addModelFolder());
        m_services = ScriptedServices();
        // The factory makes a new ScriptedTranscriber on each call; the dictation test expects the
        // transcript it produces.
        m_state = std::make_unique<AppState>(m_services.create(), [] { return std::make_unique<ScriptedTranscriber>(); });
        m_window = std::make_unique<MenuBarWindow>(*m_state, false);
        m_window->present();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(vm()->isModelLoaded());
    }
    // Torn down in reverse order of construction: window, then state, then sandbox.
    void cleanup()
    {
        m_window.reset();
        m_state.reset();
        m_sandbox.reset();
    }

    void footerShowsModelLanguageStatusAndShortcut()
    {
        QCOMPARE(labelText("modelLabel"), QStringLiteral("Model: Small"));
        QCOMPARE(labelText("languageLabel"), QStringLiteral("🇯🇵 ja"));
        QCOMPARE(labelText("statusLabel"), QStringLiteral("Ready"));
        QCOMPARE(labelText("hotkeyBadge"), QStringLiteral("Ctrl+Alt+Space"));
        // Portuguese has no flag, so the label shows only its code.
        vm()->setSelectedLanguage(QStringLiteral("pt"));
        QCOMPARE(labelText("languageLabel"), QStringLiteral("pt"));
        QVERIFY(child<QLabel>("hotkeyBadge")->isVisible());
    }

    // The seven listed codes get a flag prefix; any other code, and the empty one, is shown as it
    // stands.
    void languageLabels_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::newRow("ja") << "ja" << "🇯🇵 ja";
        QTest::newRow("en") << "en" << "🇺🇸 en";
        QTest::newRow("zh") << "zh" << "🇨🇳 zh";
        QTest::newRow("ko") << "ko" << "🇰🇷 ko";
        QTest::newRow("de") << "de" << "🇩🇪 de";
        QTest::newRow("fr") << "fr" << "🇫🇷 fr";
        QTest::newRow("es") << "es" << "🇪🇸 es";
        QTest::newRow("other") << "it" << "it";
        QTest::newRow("empty") << "" << "";
    }
    void languageLabels()
    {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QCOMPARE(MainView::languageLabel(code), label);
    }

    // A dictation through the record button: recording state, level display and cancel button
    // while it runs, the result in the transcript afterwards.
    void recordButtonRunsADictation()
    {
        auto *record = child<QPushButton>("recordButton");
        QCOMPARE(record->text(), QStringLiteral("Start Recording"));
        QVERIFY(record->isEnabled());
        QVERIFY(!child<QWidget>("recordingArea")->isVisible());
        // Recording starts asynchronously, hence the QTRY waits that follow.
        QTest::mouseClick(record, Qt::LeftButton);
        QTRY_VERIFY(vm()->isRecording());
        QCOMPARE(record->text(), QStringLiteral("Stop"));
        QVERIFY(m_window->findChild<SymbolPulse *>()->isActive());
        QVERIFY(child<QWidget>("recordingArea")->isVisible());
        QVERIFY(child<QPushButton>("cancelButton")->isVisible());
        // Taken once recording has begun; the window grows later, and the next line waits for
        // that.
        const int idle = m_window->height();
        QTRY_VERIFY(m_window->height() > idle); // taller while recording
        auto *levels = child<QStackedWidget>("levelDisplay");
        // The level display switches from the idle wave to the live waveform once levels arrive.
        QTRY_COMPARE(levels->currentWidget()->objectName(), QStringLiteral("waveform"));
        // The second click stops recording and starts transcription; the transcript appears only
        // after it finishes.
        QTest::mouseClick(record, Qt::LeftButton);
        QTRY_COMPARE(vm()->transcribedText(), QStringLiteral("テストの文章"));
        QCOMPARE(child<QPlainTextEdit>("transcriptText")->toPlainText(), QStringLiteral("テストの文章"));
        QVERIFY(child<QPlainTextEdit>("transcriptText")->isVisible());
        QTRY_VERIFY(!child<QWidget>("recordingArea")->isVisible()); // after its fade
        QTRY_VERIFY(m_window->height() <= idle); // and back
        QVERIFY(!m_window->findChild<SymbolPulse *>()->isActive());
        QVERIFY(m_services.calls.contains(QStringLiteral("transcribe")));
    }

    void cancelButtonCancels()
    {
        QTest::mouseClick(child<QPushButton>("recordButton"), Qt::LeftButton);
        QTRY_VERIFY(vm()->isRecording());
        // Cancel must both stop recording and reach the services as a cancel call, not a
        // transcription.
        QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!vm()->isRecording());
        QVERIFY(m_services.calls.contains(QStringLiteral("cancel")));
        QCOMPARE(vm()->statusMessage(), QStringLiteral("Recording cancelled"));
    }

    // While recording, the button stays enabled so it can stop, whatever the model or processing
    // state; otherwise it needs a loaded model and no processing.
    void recordControlStates_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no model") << false << false << false << false;
        QTest::newRow("processing") << false << true << true << false;
        QTest::newRow("ready") << false << true << false << true;
        QTest::newRow("recording without model") << true << false << false << true;
        QTest::newRow("recording while processing") << true << true << true << true;
    }
    void recordControlStates()
    {
        QFETCH(bool, recording);
        QFETCH(bool, loaded);
        QFETCH(bool, processing);
        QFETCH(bool, enabled);
        RecordingView view;
        view.show();
        view.setState(recording, loaded, processing);
        auto *button = view.findChild<QPushButton *>(QStringLiteral("recordButton"));
        QCOMPARE(button->isEnabled(), enabled);
        auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
        // A disabled button is drawn at half opacity through its opacity effect.
        QCOMPARE(opacity->opacity(), enabled ? 1.0 : 0.5);
        QCOMPARE(button->text(), recording ? QStringLiteral("Stop") : QStringLiteral("Start Recording"));
        QCOMPARE(view.findChild<QWidget *>(QStringLiteral("recordingArea"))->isVisible(), recording);
        QCOMPARE(view.isPulsing(), recording);
    }

    // After 500 ms the ring has grown past 1.05, stopping resets it to 1.0 at once, and a new
    // recording starts the pulse from its beginning (small scale, high opacity).
    void pulseRestartsWithEachRecording()
    {
        RecordingView view;
        view.show();
        view.setState(true, true, false);
        QTest::qWait(500);
        QVERIFY(view.ringScale() > 1.05);
        view.setState(false, true, false);
        QVERIFY(!view.isPulsing());
        QCOMPARE(view.ringScale(), 1.0);
        view.setState(true, true, false);
        QVERIFY(view.isPulsing());
        QVERIFY(view.ringScale() < 1.05);
        QVERIFY(view.ringOpacity() > 0.55);
        // the idle wave until the first level arrives
        auto *levels = view.findChild<QStackedWidget *>(QStringLiteral("levelDisplay"));
        QCOMPARE(levels->currentWidget()->objectName(), QStringLiteral("idleWaveform"));
        // A single level is enough to leave the idle wave.
        view.setAudioLevels({0.2f});
        QCOMPARE(levels->currentWidget()->objectName(), QStringLiteral("waveform"));
    }

    void waveformBars()
    {
        // 300 wide at pitch 5: 60 bars, the 4 newest of 64 levels are not drawn
        QList<float> levels(64, 0.0f);
        // bars[0] takes levels[0]: 35.2 is 0.8 of 44, and a top of 4.4 = (44 − 35.2) / 2 centres
        // it; levels[63] is 1.0 but is among the four not drawn.
        levels[0] = 1.0f;
        levels[63] = 1.0f;
        const auto bars = WaveformView::bars(levels, 3, 2, QSizeF(300, 44));
        QCOMPARE(bars.size(), 60);
        QCOMPARE(bars[0].rect.height(), 35.2);
        QCOMPARE(bars[0].rect.top(), 4.4);
        QCOMPARE(bars[0].opacity, 1.0);
        // bars[59] takes levels[59], which is 0, so it sits at the 2.0 minimum height.
        QCOMPARE(bars[59].rect.height(), 2.0);
        QCOMPARE(bars[59].opacity, 0.4);
        QCOMPARE(bars[1].rect.left(), 5.0);
        // A width of 4 is below one pitch of 5, so no bar fits.
        QVERIFY(WaveformView::bars(levels, 3, 2, QSizeF(4, 44)).isEmpty());
        // With no levels, 20 / 5 = 4 bars are still drawn, each at the minimum height.
        const auto empty = WaveformView::bars({}, 3, 2, QSizeF(20, 44));
        QCOMPARE(empty.size(), 4);
        for (const auto &b : empty)
            QCOMPARE(b.rect.height(), 2.0);

        // At any time the idle bars stay within 2.0–12.32 high and 0.32–0.44 opaque; the 1e-9
        // allows for floating-point rounding.
        for (double t : {0.0, 0.37, 12.5}) {
            for (const auto &b : IdleWaveformView::bars(t, QSizeF(100, 44))) {
                QVERIFY(b.rect.height() >= 2.0 && b.rect.height() <= 12.32 + 1e-9);
                QVERIFY(b.opacity >= 0.32 - 1e-9 && b.opacity <= 0.44 + 1e-9);
            }
        }
        // 100 wide gives 20 bars, the same pitch of 5 as the live waveform.
        QCOMPARE(IdleWaveformView::bars(0, QSizeF(100, 44)).size(), 20);
    }

    void transcriptBoxAndButtons()
    {
        auto *copy = child<QPushButton>("copyButton");
        auto *save = child<QPushButton>("saveButton");
        auto *clear = child<QPushButton>("clearButton");
        QVERIFY(child<QLabel>("placeholder")->isVisible());
        QCOMPARE(child<QLabel>("placeholder")->text(), QStringLiteral("Transcribed text will appear here..."));
        QVERIFY(!copy->isEnabled() && !save->isEnabled() && !clear->isEnabled());

        // Whitespace-only text hides the placeholder but still counts as nothing to copy, save or
        // clear.
        vm()->setTranscribedText(QStringLiteral(" \n "));
        QVERIFY(child<QPlainTextEdit>("transcriptText")->isVisible()); // blank text, not the placeholder
        QVERIFY(!copy->isEnabled() && !save->isEnabled() && !clear->isEnabled());

        vm()->setTranscribedText(QStringLiteral("こんにちは"));
        QVERIFY(copy->isEnabled() && save->isEnabled() && clear->isEnabled());
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("こんにちは"));
        QCOMPARE(labelText("statusLabel"), QStringLiteral("Copied to clipboard"));

        // Clearing also resets the status from the copy message to Ready.
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(vm()->transcribedText(), QString());
        QCOMPARE(labelText("statusLabel"), QStringLiteral("Ready"));
        QVERIFY(child<QLabel>("placeholder")->isVisible());
    }

    // A model load with an empty transcript shows the loading card with the selected model's id
    // until the model is loaded. While the model downloads first, the download card shows in its
    // place, though the load keeps the controller processing.
    void processingCards_data()
    {
        // modelMissing makes the scripted services report the model as not downloaded, so the load
        // downloads it first.
        QTest::addColumn<bool>("modelMissing");
        QTest::newRow("loading the model") << false;
        QTest::newRow("downloading it first") << true;
    }
    void processingCards()
    {
        QFETCH(bool, modelMissing);
        // init already finished a load, so everything is rebuilt here with a 1.5 s load delay,
        // long enough to watch the cards while processing lasts.
        cleanup();
        m_sandbox = std::make_unique<ShellSandbox>();
        QVERIFY(m_sandbox->addModelFolder());
        m_services = ScriptedServices();
        m_services.loadDelayMs = 1500;
        m_services.modelMissing = modelMissing;
        m_state = std::make_unique<AppState>(m_services.create(), [] { return std::make_unique<ScriptedTranscriber>(); });
        m_window = std::make_unique<MenuBarWindow>(*m_state, false);
        m_window->present();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        auto *loading = child<ModelLoadingView>("modelLoadingView");
        auto *download = child<QWidget>("downloadProgressView");
        QTRY_VERIFY(vm()->isProcessing());
        QTRY_COMPARE(vm()->isModelDownloading(), modelMissing);
        QVERIFY(!vm()->isRecording() && vm()->transcribedText().isEmpty());
        // The loading view is requested only when no download is running.
        QCOMPARE(m_window->mainView()->isLoadingViewShown(), !modelMissing);
        // a loading card that began to fade in before the download was known is gone after its fade
        QTRY_COMPARE(loading->isVisible(), !modelMissing);
        // The download card replaces the loading card for the whole download.
        QCOMPARE(download->isVisible(), modelMissing);
        if (!modelMissing)
            QCOMPARE(child<QLabel>("loadingMessage")->text(), QStringLiteral("Loading model '%1'...").arg(vm()->selectedModel()));
        QVERIFY(!child<QPushButton>("recordButton")->isEnabled());
        QVERIFY(vm()->isProcessing()); // all of it seen while the load ran
        QTRY_VERIFY(vm()->isModelLoaded());
        QVERIFY(!m_window->mainView()->isLoadingViewShown());
        QTRY_VERIFY(!loading->isVisible()); // after its fade
    }

    // With a transcript present the transcript box shows the spinner and the status in place of
    // the transcript while work runs.
    void transcriptBoxWhileProcessing()
    {
        // A standalone view, so processing can be set without a controller.
        TranscriptionView view;
        view.show();
        view.setTranscribedText(QStringLiteral("前の結果"));
        view.setProcessing(true, QStringLiteral("Transcribing..."));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("processingStatus"))->text(), QStringLiteral("Transcribing..."));
        QVERIFY(view.findChild<QLabel *>(QStringLiteral("processingStatus"))->isVisible());
        // With a transcript present, copy stays enabled while processing runs.
        QVERIFY(view.findChild<QPushButton *>(QStringLiteral("copyButton"))->isEnabled());
    }

    // The status stands beside the shortcut badge when it fits there, else on a line of its own
    // (two lines at most, cut at the end), so that what it names stays in view at the default
    // width; the badge is always shown whole, an unavailable shortcut with its closing bracket.
    void footerStatus_data()
    {
        // kept is a substring that must remain in the drawn text, so the part that names an action
        // is not cut off.
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("ownLine");
        QTest::addColumn<QString>("kept"); // shown, not cut
        QTest::newRow("short") << "Ready" << false << "Ready";
        QTest::newRow("paste by hand") << "Copied — the window did not come to the front; paste with Ctrl+Shift+V" << true
                                       << "paste with Ctrl+Shift+V";
        QTest::newRow("refused shortcut")
            << "Ctrl+Alt+Space (unavailable: in use by another application) — choose another in Settings → Shortcuts"
            << true << "Ctrl+Alt+Space (unavailable: in use by another application)";
        QTest::newRow("longer than two lines")
            << "Recognition finished, the text was copied to the clipboard and pasted into the editor, and then the "
               "editor asked whether to save the document before it closed, which it did"
            << true << "Recognition finished";
    }
    void footerStatus()
    {
        QFETCH(QString, status);
        QFETCH(bool, ownLine);
        QFETCH(QString, kept);
        // Set before reloadHotkeySettings, which makes the badge read it.
        m_services.hotkeyDisplay = QStringLiteral("Ctrl+Alt+Space (unavailable) / 右Alt");
        vm()->reloadHotkeySettings();
        vm()->setStatusMessage(status);
        auto *beside = child<ElidedLabel>("statusLabel");
        auto *line = child<ElidedLabel>("statusLine");
        QTRY_COMPARE(line->isVisible(), ownLine);
        ElidedLabel *shown = ownLine ? line : beside;
        QCOMPARE(shown->text(), status);
        QCOMPARE((ownLine ? beside : line)->text(), QString());
        // Wrapped lines are joined with spaces so a kept phrase that crosses a line break still
        // matches.
        const QString drawn = shown->shownText().replace(u'\n', u' ');
        QVERIFY2(drawn.contains(kept), qPrintable(drawn));
        // only a status longer than two lines loses its end
        QCOMPARE(drawn.endsWith(QChar(0x2026)), QTest::currentDataTag() == QByteArray("longer than two lines"));
        // A status on its own line takes exactly the height its wrapped text needs at the current
        // width.
        if (ownLine) // as high as its lines
            QCOMPARE(shown->height(), shown->heightForWidth(shown->width()));

        // The checks below assume the default width of 340.
        QCOMPARE(m_window->width(), 340);
        auto *badge = child<QLabel>("hotkeyBadge");
        QCOMPARE(badge->text(), QStringLiteral("Ctrl+Alt+Space (unavailable) / 右Alt"));
        QVERIFY(badge->isVisible());
        QTRY_VERIFY(badge->width() >= badge->sizeHint().width()); // once laid out
        // The badge's right edge must lie inside the window, so the badge is never clipped.
        QVERIFY(badge->mapTo(m_window.get(), QPoint(badge->width(), 0)).x() <= m_window->width());
        // The beside label ends left of the badge even when it is empty.
        QVERIFY(beside->geometry().right() < badge->geometry().left());
    }

    // Without a compositing manager the window is drawn in the solid window colour; with one (it
    // owns the _NET_WM_CM_S<screen> selection, which the test takes as a compositor would) the
    // window gets an alpha channel and a translucent background.
    void backgroundFollowsCompositing()
    {
        // Sampled at x = 2 halfway down, the background pixel must be the palette's Window colour.
        QVERIFY(!m_window->background()->isTranslucent());
        QVERIFY(!m_window->testAttribute(Qt::WA_TranslucentBackground));
        const QImage shot = m_window->background()->grab().toImage();
        QCOMPARE(QColor(shot.pixel(2, shot.height() / 2)), m_window->palette().color(QPalette::Window));

        // The selection trick below needs Xlib on an X server, so it runs only on the xcb
        // platform.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server of the test services");
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        // A 1×1 window that only serves as owner of the compositor selection.
        const Window owner = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        // The selection name carries the default screen number, for example _NET_WM_CM_S0 for
        // screen 0.
        const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
        XSetSelectionOwner(dpy, XInternAtom(dpy, selection.constData(), False), owner, CurrentTime);
        // XSync makes the ownership take effect before the next window checks for a compositor.
        XSync(dpy, False);
        {
            // Scoped so this window is destroyed before the selection owner is.
            MenuBarWindow composited(*m_state, true);
            QVERIFY(composited.background()->isTranslucent());
            QVERIFY(composited.testAttribute(Qt::WA_TranslucentBackground));
        }
        XDestroyWindow(dpy, owner);
        XCloseDisplay(dpy);
    }

    // While a model downloads, the card fades in and its arrow pulses: the arrow is on the
    // screen, and Qt is never asked to paint one effect inside another (it then refuses the
    // drawing and says so).
    void downloadArrowIsDrawnWithoutPainterWarnings()
    {
        // A message handler is a plain function pointer, so the lambda cannot capture, and the
        // list must be static.
        static QStringList painterWarnings;
        painterWarnings.clear();
        // While installed, this handler swallows every message and keeps only the painter
        // warnings.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.contains(QLatin1String("QPainter")) || text.contains(QLatin1String("Painter not active")))
                painterWarnings << text;
        });
        // A slow load with partial progress keeps the download card on the screen through the
        // frames sampled below.
        m_services.loadDelayMs = 1500;
        m_services.loadProgress = {0.0, 0.4};
        vm()->changeModel(QStringLiteral("openai_whisper-large-v3_turbo")); // not downloaded: fetched first
        auto *card = child<DownloadProgressView>("downloadProgressView");
        QTRY_VERIFY(card->isVisible());
        auto *arrow = child<QLabel>("downloadArrow");
        int blue = 0;
        // Twelve frames 100 ms apart, about 1.2 s, span the fade-in and a whole pulse.
        for (int frame = 0; frame < 12; ++frame) { // across the fade-in and a whole pulse
            QTest::qWait(100);
            const QPoint at = arrow->mapToGlobal(QPoint(0, 0));
            // Grabbing the screen area, rather than rendering the widget, shows what was really
            // composited, effects included.
            const QImage shot = arrow->screen()->grabWindow(0, at.x(), at.y(), arrow->width(), arrow->height()).toImage();
            bool drawn = false;
            for (int y = 0; y < shot.height() && !drawn; ++y) {
                for (int x = 0; x < shot.width() && !drawn; ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // A pixel counts as the arrow when its blue exceeds its red by more than 40.
                    drawn = c.blue() - c.red() > 40; // the blue arrow, at any point of its pulse
                }
            }
            blue += drawn ? 1 : 0;
        }
        // Restored before the checks, so failure messages are printed normally.
        qInstallMessageHandler(previous);
        QTRY_VERIFY_WITH_TIMEOUT(vm()->isModelLoaded() && !vm()->isProcessing(), 10000);
        QVERIFY2(painterWarnings.isEmpty(), qPrintable(painterWarnings.join('\n')));
        // 10 of 12 allows early frames grabbed before the fade-in makes the arrow visible.
        QVERIFY2(blue >= 10, qPrintable(QString("the arrow was on the screen in %1 of 12 frames").arg(blue)));
    }

    void downloadCard()
    {
        DownloadProgressView view;
        view.show();
        // An empty caption keeps the caption label hidden.
        view.setValues(42.5, QString(), QStringLiteral("openai_whisper-small"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("downloadTitle"))->text(),
                 QStringLiteral("Downloading 'openai_whisper-small'..."));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("downloadPercent"))->text(), QStringLiteral("42.5%"));
        QVERIFY(!view.findChild<QLabel *>(QStringLiteral("downloadCaption"))->isVisible());
        auto *bar = view.findChild<SmoothProgressBar *>(QStringLiteral("downloadBar"));
        // The bar works in tenths of a percent, 42.5 → 425, and eases toward it instead of
        // jumping.
        QCOMPARE(bar->value(), 0); // moves there over 0.5 s, no jump
        QTRY_COMPARE(bar->value(), 425);
        view.setValues(100, QStringLiteral("Downloading tokenizer..."), QStringLiteral("x"));
        // The percent keeps one decimal even for whole numbers.
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("downloadPercent"))->text(), QStringLiteral("100.0%"));
        QVERIFY(view.findChild<QLabel *>(QStringLiteral("downloadCaption"))->isVisible());
        QCOMPARE(DownloadProgressView::percentText(0), QStringLiteral("0.0%"));
    }

    void accessibilityWarning()
    {
        QVERIFY(!child<QWidget>("accessibilityWarning")->isVisible());
        m_services.accessibilityTrusted = false;
        // A redraw does not recheck trust; only presenting the window does, as the next lines
        // show.
        QTest::mouseClick(child<QToolButton>("aboutButton"), Qt::LeftButton); // any redraw: nothing rechecks
        QVERIFY(!child<QWidget>("accessibilityWarning")->isVisible());
        m_window->hide();
        m_window->present(); // each showing checks again
        QVERIFY(child<QWidget>("accessibilityWarning")->isVisible());
        m_services.accessibilityTrusted = true;
        child<QPushButton>("checkPermissionButton")->click();
        // The warning is marked hidden at once, while the widget stays visible through its
        // fade-out.
        QVERIFY(!m_window->mainView()->isAccessibilityWarningShown());
        QVERIFY(child<QWidget>("accessibilityWarning")->isVisible()); // fading out
        QTRY_VERIFY(!child<QWidget>("accessibilityWarning")->isVisible());
    }

    void headerButtons()
    {
        QCOMPARE(child<QToolButton>("batchButton")->toolTip(), QStringLiteral("Batch Processing"));
        QCOMPARE(child<QToolButton>("quitButton")->toolTip(), QStringLiteral("Quit Tellwick"));
        QTest::mouseClick(child<QToolButton>("batchButton"), Qt::LeftButton);
        QVERIFY(m_state->batchProcessingWindowManager().window()->isVisible());
        QTest::mouseClick(child<QToolButton>("aboutButton"), Qt::LeftButton);
        QVERIFY(m_state->aboutWindow()->isVisible());
        int opened = 0;
        // With no openSettings handler assigned, this click must not fail; only the click after
        // the assignment is counted.
        QTest::mouseClick(child<QToolButton>("settingsButton"), Qt::LeftButton); // no settings window yet
        m_state->openSettings = [&opened] { ++opened; };
        QTest::mouseClick(child<QToolButton>("settingsButton"), Qt::LeftButton);
        QCOMPARE(opened, 1);
    }

    // The header's symbol and title stand apart by the style's spacing between the items of a
    // row, on the screen as in the layout (the root's rows are stacked without spacing).
    void headerSymbolAndTitleKeepTheRowSpacing()
    {
        // The gap between the icon and title geometries must equal the style's horizontal spacing,
        // measured in layout coordinates.
        auto *icon = child<QLabel>("headerIcon");
        auto *title = child<QLabel>("headerTitle");
        const int spacing = m_window->mainView()->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
        QVERIFY(spacing > 1);
        QCOMPARE(title->x() - (icon->x() + icon->width()), spacing);

        // drawn: the columns between the symbol's last coloured pixel and the title's first one
        const QRect both = icon->geometry().united(title->geometry());
        // The grab covers icon and title together; column offsets here treat the icon as starting
        // at column 0, and the top-right pixel is taken as background.
        const QImage shot = m_window->mainView()->grab(both).toImage();
        const QColor ground = shot.pixelColor(shot.width() - 1, 0);
        const auto inked = [&](int x) {
            for (int y = 0; y < shot.height(); ++y) {
                const QColor c = shot.pixelColor(x, y);
                // A column is inked when any pixel differs from the background by more than 60
                // summed over red, green and blue.
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                        + std::abs(c.blue() - ground.blue()) > 60)
                    return true;
            }
            return false;
        };
        // Scans left from the icon's right edge to its last inked column, then right from there to
        // the title's first.
        int symbolEnd = icon->width() - 1;
        while (symbolEnd > 0 && !inked(symbolEnd))
            --symbolEnd;
        int titleStart = icon->width();
        while (titleStart < shot.width() && !inked(titleStart))
            ++titleStart;
        QVERIFY2(titleStart - symbolEnd - 1 >= spacing,
                 qPrintable(QStringLiteral("%1 blank columns").arg(titleStart - symbolEnd - 1)));
    }

    // Save opens a non-blocking "Save Text" dialog in the remembered folder; its answer writes
    // the file and remembers the folder.
    void saveDialogWritesTranscript()
    {
        // The LastFolder setting decides where the dialog opens.
        QTemporaryDir folder;
        SettingsService().setValue(QStringLiteral("LastFolder"), folder.path());
        vm()->setTranscribedText(QStringLiteral("保存する文章"));
        QTest::mouseClick(child<QPushButton>("saveButton"), Qt::LeftButton);
        QFileDialog *dialog = nullptr;
        // The dialog does not block, so the test polls the top-level widgets until a visible file
        // dialog appears.
        QTRY_VERIFY((dialog = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    return d;
            return static_cast<QFileDialog *>(nullptr);
        }()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Text"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        QVERIFY(dialog->selectedFiles().value(0).endsWith(QStringLiteral("transcription.txt")));
        QVERIFY(!dialog->isModal() || dialog->windowModality() != Qt::ApplicationModal);
        const QString target = folder.path() + QStringLiteral("/sub/out.txt");
        QDir().mkpath(folder.path() + QStringLiteral("/sub"));
        // Emitting fileSelected stands in for the user accepting, without driving the dialog's own
        // controls.
        emit dialog->fileSelected(target);
        dialog->close();
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("保存する文章"));
        QCOMPARE(labelText("statusLabel"), QStringLiteral("Saved to file"));
        // The remembered folder becomes the chosen file's folder, not the one the dialog opened
        // in.
        QCOMPARE(*vm()->lastFolder(), folder.path() + QStringLiteral("/sub"));

        vm()->setTranscribedText(QString());
        m_window->mainView()->saveToFile(); // nothing to save: no dialog
        // Gives a dialog time to appear, so its absence below means something.
        QTest::qWait(50);
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<QFileDialog *>(w) && w->isVisible()));
    }

    // Recording decides the look over everything else; without a model the hourglass shows the
    // loading text passed in; processing with a model uses the processing hourglass.
    void trayLook_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tip");
        QTest::newRow("recording wins") << true << false << true << "waveform-recording" << "Tellwick";
        QTest::newRow("no model") << false << false << true << "hourglass" << "Loading model...";
        QTest::newRow("processing") << false << true << true << "hourglass-processing" << "変換中...";
        QTest::newRow("idle") << false << true << false << "waveform" << "Tellwick";
    }
    void trayLook()
    {
        QFETCH(bool, recording);
        QFETCH(bool, loaded);
        QFETCH(bool, processing);
        QFETCH(QString, symbol);
        QFETCH(QString, tip);
        const auto look = TellwickApp::trayLook(recording, loaded, processing, QStringLiteral("Loading model..."));
        QCOMPARE(look.symbol, symbol);
        QCOMPARE(look.toolTip, tip);
    }
};

// QTEST_MAIN creates a full application, which the widgets, the clipboard and screen grabs need.
QTEST_MAIN(tst_MainView)
#include "tst_MainView.moc"
