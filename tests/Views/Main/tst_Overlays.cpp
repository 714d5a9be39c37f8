// ctest-lock: x11keys
// The windows here take the keyboard focus of the shared display, which key tests rely on.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "App/AppState.h"
#include "App/MainViewModel.h"
#include "App/StatusPopupContent.h"
#include "DesktopProgram.h"
#include "ForeignWindow.h"
#include "Models/SettingsService.h"
#include "ScriptedServices.h"
#include "ScriptedTranscriber.h"
#include "ShellSandbox.h"
#include "Views/Main/AboutView.h"
#include "Views/Main/FloatingWaveformContent.h"
#include "Views/Main/FloatingWaveformWindowManager.h"
#include "Views/Main/ElidedLabel.h"
#include "Views/Main/InitialSetupView.h"
#include "Views/Main/SmoothProgressBar.h"
#include "Views/Main/SymbolPulse.h"
#include "platform/X11Windows.h"

#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The floating waveform panel, the status popup, the setup view and the About view, on the real
// X server (the panels' flags and places are X window properties), with a controller on
// scripted services.
class tst_Overlays : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShellSandbox> m_sandbox;
    // Each init replaces this with a default-constructed value, so fields a test sets before
    // create(), such as loadDelayMs, modelMissing and loadProgress, never carry over into the next
    // test.
    ScriptedServices m_services;
    // Built either by makeState or directly by a setup test, and reset in cleanup before the
    // sandbox, so the state is gone before the sandbox it ran in is torn down.
    std::unique_ptr<AppState> m_state;

    // The available geometry leaves out space reserved by panels, and every expected overlay
    // position here is derived from it rather than from the full screen.
    QRect primaryArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The attributes start zeroed, so if the query fails the result is 0, which is IsUnmapped, and
    // a QTRY waiting for IsViewable keeps retrying.
    static int mapState(Display *dpy, quint64 window)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(dpy, Window(window), &attributes);
        return attributes.map_state;
    }
    // A CARDINAL of the window or the root; -1 when absent.
    static long cardinal(Display *dpy, quint64 window, const char *name)
    {
        // Reads exactly one item of type CARDINAL; anything else, such as a missing property, a
        // different type, another format or a longer list, leaves the -1 result.
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        long value = -1;
        // Xlib hands back format-32 data as an array of C longs, so the item is read as a long and
        // masked to its low 32 bits.
        if (XGetWindowProperty(dpy, Window(window), XInternAtom(dpy, name, False), 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success
            && data && format == 32 && items == 1)
            value = *reinterpret_cast<long *>(data) & 0xFFFFFFFF;
        // Xlib may allocate data even when the checks above reject it, so it is freed whenever it
        // is non-null.
        if (data)
            XFree(data);
        return value;
    }
    // Asks xdotool for the desktop count; a run that has not finished within 5 s, or output that
    // is not a number, gives 0.
    static int desktops()
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")});
        return xdotool.waitForFinished(5000) ? xdotool.readAllStandardOutput().trimmed().toInt() : 0;
    }
    // Runs xdotool synchronously; only an exit code of 0 counts as success, and a failed start or
    // crash returns a negative code, so it gives false.
    static bool xdotool(const QStringList &args)
    {
        return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
    }
    // Where the window's top-level ancestor lies in the root's stacking order (0 at the bottom);
    // -1 when the window is gone.
    static int stackingIndex(Display *dpy, quint64 window)
    {
        const Window root = DefaultRootWindow(dpy);
        Window current = Window(window), top = 0;
        while (!top) {
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            // A failed query means the window, or one of its ancestors, no longer exists.
            if (!XQueryTree(dpy, current, &rootReturn, &parent, &children, &count))
                return -1;
            if (children)
                XFree(children);
            if (parent == root)
                top = current;
            current = parent;
        }
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // Xlib lists the root's children from the bottom of the stack to the top, so a child's
        // position in this array is its stacking index.
        XQueryTree(dpy, root, &rootReturn, &parent, &children, &count);
        // Stays -1 if the top-level window was removed between the walk and this query.
        int index = -1;
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == top)
                index = int(i);
        }
        if (children)
            XFree(children);
        return index;
    }
    // Tells whether the window's _NET_WM_STATE list holds the named state atom; a missing property
    // gives false.
    static bool hasState(Display *dpy, quint64 window, const char *state)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        bool found = false;
        // Fetches up to 32 atoms, which is more states than EWMH defines, so the whole list is
        // read in one call.
        if (XGetWindowProperty(dpy, Window(window), XInternAtom(dpy, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM,
                               &type, &format, &items, &after, &data) == Success
            && data && format == 32) {
            const Atom wanted = XInternAtom(dpy, state, False);
            for (unsigned long i = 0; i < items; ++i)
                found = found || reinterpret_cast<Atom *>(data)[i] == wanted;
        }
        if (data)
            XFree(data);
        return found;
    }
    static QSize windowSize(Display *dpy, quint64 window)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(dpy, Window(window), &attributes);
        return {attributes.width, attributes.height};
    }
    // Sends an EWMH client message about the window to the root with the redirect and notify
    // masks, which is how a client asks the window manager to change that window. At most five
    // longs fit in data.l, so data must not be longer.
    static void sendToRoot(Display *dpy, quint64 window, const char *message, const QList<long> &data)
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = Window(window);
        ev.xclient.message_type = XInternAtom(dpy, message, False);
        ev.xclient.format = 32;
        for (qsizetype i = 0; i < data.size(); ++i)
            ev.xclient.data.l[i] = data[i];
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        // Flushes at once so the request reaches the server before the caller starts polling for
        // its effect.
        XFlush(dpy);
    }

private slots:
    // Gives each test a fresh sandbox that already holds a model folder, and resets the scripted
    // services to their defaults.
    void init()
    {
        m_sandbox = std::make_unique<ShellSandbox>();
        QVERIFY(m_sandbox->addModelFolder());
        m_services = ScriptedServices();
    }
    // Builds the application state on the scripted services with a scripted transcriber factory,
    // then waits until the startup processing has ended so tests begin from an idle controller.
    void makeState()
    {
        m_state = std::make_unique<AppState>(m_services.create(), [] { return std::make_unique<ScriptedTranscriber>(); });
        QTRY_VERIFY(!m_state->viewModel()->isProcessing());
    }
    // Drops the state first, then the sandbox.
    void cleanup()
    {
        m_state.reset();
        m_sandbox.reset();
    }

    void floatingPanelShowHide()
    {
        makeState();
        auto &manager = m_state->floatingWaveformManager();
        // hide with no panel must be a no-op and must not create one.
        manager.hide(); // no panel: nothing
        QVERIFY(!manager.panel());
        manager.show(*m_state);
        QWidget *panel = manager.panel();
        QVERIFY(panel && panel->isVisible());
        // The 96 by 48 size is also the size the positions below are derived from: half the width,
        // 48, centres the panel.
        QCOMPARE(panel->size(), QSize(96, 48));
        const Qt::WindowFlags flags = panel->windowFlags();
        // These flags keep the panel out of the window manager's hands and away from the keyboard
        // focus, which the focus tests further down rely on.
        QVERIFY(flags & Qt::BypassWindowManagerHint);
        QVERIFY(flags & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(flags & Qt::FramelessWindowHint);
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(!panel->isActiveWindow());
        // first run: centred, 24 px above the bottom of the free area
        QTRY_COMPARE(panel->pos(), QPoint(primaryArea().center().x() + 1 - 48, primaryArea().bottom() + 1 - 24 - 48));
        // A second show while the panel exists must reuse the same widget rather than open
        // another.
        manager.show(*m_state);
        QCOMPARE(manager.panel(), panel);
        // The panel fades in, so the opacity reaches 1.0 only after some event-loop time.
        QTRY_COMPARE(panel->windowOpacity(), 1.0);
        manager.hide();
        // hide fades the panel out before it goes away, hence the wait until the manager no longer
        // reports one.
        QTRY_VERIFY(!manager.panel());
    }

    // Starting a recording while the panel fades out keeps the panel and brings it back.
    void showDuringFadeOutKeepsPanel()
    {
        makeState();
        auto &manager = m_state->floatingWaveformManager();
        manager.show(*m_state);
        QTRY_COMPARE(manager.panel()->windowOpacity(), 1.0);
        // A QPointer turns null if the panel is deleted, so the checks below can tell a kept panel
        // from a recreated one.
        QPointer<QWidget> panel = manager.panel();
        manager.hide();
        // 60 ms is short enough that the fade-out has started but not finished, which the next
        // check confirms.
        QTest::qWait(60);
        QVERIFY(manager.isFadingOut());
        manager.show(*m_state);
        // The 500 ms wait is long enough for a fade-out that was not cancelled to have removed the
        // panel.
        QTest::qWait(500);
        QCOMPARE(manager.panel(), panel.data());
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->windowOpacity(), 1.0);
    }

    void floatingPanelDisabled()
    {
        // The setting is written before makeState so the new state reads the disabled flag from
        // the start.
        SettingsService().setValue(QStringLiteral("FloatingWaveformEnabled"), false);
        makeState();
        auto &manager = m_state->floatingWaveformManager();
        manager.show(*m_state);
        QVERIFY(!manager.panel());
    }

    // Rows cover a fully visible position, one partly off the left edge (still accepted), one off
    // every screen (rejected), and a saved x without a y (rejected, so both coordinates are
    // required).
    void savedPosition_data()
    {
        QTest::addColumn<QVariant>("x");
        QTest::addColumn<QVariant>("y");
        QTest::addColumn<bool>("used");
        QTest::newRow("on screen") << QVariant(300.0) << QVariant(200.0) << true;
        QTest::newRow("partly on screen") << QVariant(-80.0) << QVariant(200.0) << true;
        QTest::newRow("off every screen") << QVariant(5000.0) << QVariant(5000.0) << false;
        QTest::newRow("only x") << QVariant(300.0) << QVariant() << false;
    }
    void savedPosition()
    {
        QFETCH(QVariant, x);
        QFETCH(QVariant, y);
        QFETCH(bool, used);
        SettingsService settings;
        if (x.isValid())
            settings.setValue(QStringLiteral("FloatingWaveformX"), x);
        if (y.isValid())
            settings.setValue(QStringLiteral("FloatingWaveformY"), y);
        // A standalone manager is enough here because panelOrigin only needs the settings and the
        // panel size.
        FloatingWaveformWindowManager manager;
        const QPoint origin = manager.panelOrigin(QSize(96, 48));
        // With an available area of (0, 0, 1920, 1040), center().x() is 959 and bottom() is 1039,
        // so the fallback is (959 + 1 - 48, 1039 + 1 - 24 - 48) = (912, 968): centred and 24 px
        // above the bottom edge.
        const QPoint fallback(primaryArea().center().x() + 1 - 48, primaryArea().bottom() + 1 - 24 - 48);
        // Saved coordinates are doubles; the expected origin truncates them with int(), e.g. 300.0
        // becomes 300.
        QCOMPARE(origin, used ? QPoint(int(x.toDouble()), int(y.toDouble())) : fallback);
        // panelOrigin must neither remove a rejected key nor add a missing one.
        QVERIFY(settings.contains(QStringLiteral("FloatingWaveformX")) == x.isValid()); // keys stay as they were
    }

    // Dragging moves the panel by the pointer's travel and the release saves the place, which the
    // next panel takes.
    void dragSavesPosition()
    {
        makeState();
        auto &manager = m_state->floatingWaveformManager();
        manager.show(*m_state);
        QWidget *panel = manager.panel();
        // The window must be exposed so that mapToGlobal gives the panel's real screen position.
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        auto *content = panel->findChild<FloatingWaveformContent *>();
        const QPoint before = panel->pos();
        // The pointer travels by (-120, -70) in global coordinates. The local position stays at
        // the grab point in every event, so only the global positions can carry the travel.
        const QPointF grab(10, 10), start = content->mapToGlobal(grab), end = start + QPointF(-120, -70);
        QMouseEvent press(QEvent::MouseButtonPress, grab, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(content, &press);
        // A move event carries no button of its own, but LeftButton in its buttons marks it as a
        // drag.
        QMouseEvent move(QEvent::MouseMove, grab, end, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(content, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, grab, end, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(content, &release);
        // sendEvent delivers synchronously, so the new position can be checked at once without
        // waiting.
        QCOMPARE(panel->pos(), before + QPoint(-120, -70));
        SettingsService settings;
        // The release stores the new top-left corner as numbers, e.g. before.x() - 120.
        QCOMPARE(settings.number(QStringLiteral("FloatingWaveformX")), std::optional<double>(before.x() - 120));
        QCOMPARE(settings.number(QStringLiteral("FloatingWaveformY")), std::optional<double>(before.y() - 70));
        manager.hide();
        QTRY_VERIFY(!manager.panel());
        manager.show(*m_state);
        // A panel created after the old one was removed starts at the saved place instead of the
        // centred default.
        QCOMPARE(manager.panel()->pos(), before + QPoint(-120, -70));
    }

    void floatingBars()
    {
        // no level: the idle ripple between 4 and about 5.3
        for (const auto &bar : FloatingWaveformContent::bars({}, 8, 1.0, QSizeF(96, 48))) {
            // With no levels every bar has the idle ripple height: at least 4 and at most 0.85 *
            // 48 * 0.13 ≈ 5.30 px, with a fixed width of 6.
            QVERIFY(bar.rect.height() >= 4.0 && bar.rect.height() <= 0.85 * 48 * 0.13 + 1e-9);
            QCOMPARE(bar.rect.width(), 6.0);
        }
        // A list of all-zero levels must draw exactly like an empty list, so silence and no data
        // look the same.
        const auto zero = FloatingWaveformContent::bars(QList<float>(64, 0.0f), 8, 1.0, QSizeF(96, 48));
        const auto none = FloatingWaveformContent::bars({}, 8, 1.0, QSizeF(96, 48));
        for (int i = 0; i < 8; ++i)
            QCOMPARE(zero[i].rect, none[i].rect);
        // 64 levels: bar i shows level 8i; 0.4 or more is full height
        QList<float> levels(64, 0.0f);
        // With 64 levels and 8 bars, bar i reads level 8i, so index 8 drives bar 1.
        levels[8] = 0.4f;
        const auto bars = FloatingWaveformContent::bars(levels, 8, 1.0, QSizeF(96, 48));
        QCOMPARE(bars.size(), 8);
        // Bars start 10 px in and are 10 px apart, so bar 7 starts at 10 + 7 * 10 = 80.
        QCOMPARE(bars[0].rect.left(), 10.0);
        QCOMPARE(bars[7].rect.left(), 80.0);
        // A level of 0.4 reaches the full height, 0.85 * 48 = 40.8 px.
        QCOMPARE(bars[1].rect.height(), 0.85 * 48);
        // The hue runs from 0.6 at the first bar to about 0.85 at the last.
        QCOMPARE(bars[0].color.hueF(), 0.6f);
        QVERIFY(qAbs(bars[7].color.hueF() - 0.85f) < 0.01f);
    }

    void statusPopup()
    {
        makeState();
        auto &popup = m_state->statusPopupManager();
        // hide before any show must do nothing.
        popup.hide(); // nothing shown: nothing happens
        popup.show(*m_state);
        QWidget *panel = popup.panel();
        popup.show(*m_state);
        QCOMPARE(popup.panel(), panel);
        int popups = 0;
        // Counts the visible top-level windows named statusPopup, which shows that the repeated
        // show left exactly one popup.
        for (QWidget *w : QApplication::topLevelWidgets())
            popups += w->objectName() == QStringLiteral("statusPopup") && w->isVisible();
        QCOMPARE(popups, 1);
        QCOMPARE(panel->size(), QSize(300, 56));
        // right() + 1 is the area's exclusive right edge: for an area 1920 px wide from x = 0 the
        // popup starts at 1920 - 300 - 16 = 1604, 16 px from the edge and 8 px below the top.
        QCOMPARE(panel->pos(), QPoint(primaryArea().right() + 1 - 300 - 16, primaryArea().top() + 8));
        QVERIFY(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        auto *content = panel->findChild<StatusPopupContent *>();
        QCOMPARE(content->text(), QStringLiteral("Ready"));
        // An empty status message makes the popup show a fixed placeholder text instead of
        // nothing.
        m_state->viewModel()->setStatusMessage(QString());
        QCOMPARE(content->text(), QStringLiteral("準備中..."));
        m_state->viewModel()->setStatusMessage(QStringLiteral("Loading model 'Whisper Small'..."));
        QCOMPARE(content->text(), QStringLiteral("Loading model 'Whisper Small'..."));
        auto *label = content->findChild<QLabel *>(QStringLiteral("statusText"));
        // The label is capped at two lines, which is why the long status below has to be elided.
        QVERIFY(label->maximumHeight() <= label->fontMetrics().lineSpacing() * 2);
        // a long status: two lines, the second cut with an ellipsis
        const QString longStatus = QStringLiteral("Transcribing a long recording, this can take a while ").repeated(4);
        m_state->viewModel()->setStatusMessage(longStatus);
        QCOMPARE(content->text(), longStatus);
        // The text the label stores stays whole; only the shown text is wrapped and cut, and the
        // ellipsis is U+2026.
        const QStringList shown = qobject_cast<ElidedLabel *>(label)->shownText().split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown.last().endsWith(QChar(0x2026)));
        popup.hide();
        QTRY_VERIFY(!popup.panel());
    }

    // The floating waveform and the status popup are on every desktop: switching to another
    // desktop under openbox hides an ordinary window of another program and leaves both shown.
    void overlaysStayOnEveryDesktop()
    {
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        const auto closeDisplay = qScopeGuard([dpy] { XCloseDisplay(dpy); });
        const Window root = DefaultRootWindow(dpy);
        // Without _NET_NUMBER_OF_DESKTOPS on the root there is no window manager with desktops to
        // test against.
        if (cardinal(dpy, root, "_NET_NUMBER_OF_DESKTOPS") < 0)
            QSKIP("needs a window manager with desktops (run under scripts/test-services.sh)");
        const int before = desktops();
        if (before < 2)
            QVERIFY(xdotool({QStringLiteral("set_num_desktops"), QStringLiteral("2")}));
        // Declared after closeDisplay, so this guard runs first on exit. It always returns to
        // desktop 0 and puts back the desktop count only if the test raised it.
        const auto restore = qScopeGuard([before] {
            xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")});
            if (before < 2)
                xdotool({QStringLiteral("set_num_desktops"), QString::number(before)});
        });
        // xdotool only asks for the change; the window manager applies it asynchronously, hence
        // the wait.
        QTRY_VERIFY(cardinal(dpy, root, "_NET_NUMBER_OF_DESKTOPS") >= 2);
        QCOMPARE(cardinal(dpy, root, "_NET_CURRENT_DESKTOP"), 0L);

        // The window of another program is the control: it is an ordinary window placed on the
        // current desktop.
        ForeignWindow ordinary({QStringLiteral("on desktop 0"), {}, {}, {}});
        QVERIFY(ordinary.start());
        makeState();
        m_state->floatingWaveformManager().show(*m_state);
        m_state->statusPopupManager().show(*m_state);
        const QList<quint64> overlays{m_state->floatingWaveformManager().panel()->winId(),
                                      m_state->statusPopupManager().panel()->winId()};
        // Waits until all three windows are mapped and viewable before switching desktops.
        for (const quint64 window : overlays + QList<quint64>{ordinary.windowId()})
            QTRY_COMPARE(mapState(dpy, window), IsViewable);
        QTRY_COMPARE(cardinal(dpy, ordinary.windowId(), "_NET_WM_DESKTOP"), 0L);

        QVERIFY(xdotool({QStringLiteral("set_desktop"), QStringLiteral("1")}));
        QTRY_COMPARE(cardinal(dpy, root, "_NET_CURRENT_DESKTOP"), 1L);
        // the window manager has hidden what belongs to desktop 0
        QTRY_VERIFY(mapState(dpy, ordinary.windowId()) != IsViewable);
        // No wait is needed here: the switch is already complete, so an overlay bound to desktop 0
        // would already be hidden.
        for (const quint64 window : overlays)
            QCOMPARE(mapState(dpy, window), IsViewable);
    }

    // With a focused full-screen program (xterm), the floating waveform and the status popup are
    // shown above it, and stay above when the program is raised and clicked again during the
    // recording; the panel is dragged with the pointer; the program keeps the keyboard focus
    // throughout and gets what is typed.
    void overlaysAboveFocusedFullScreenProgram()
    {
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        const auto closeDisplay = qScopeGuard([dpy] { XCloseDisplay(dpy); });
        // The X11 helper may be absent, in which case the test is skipped rather than failed.
        auto *windows = X11Windows::instance();
        if (!windows || !windows->hasWindowManager())
            QSKIP("needs a window manager (run under scripts/test-services.sh)");
        DesktopProgram xterm(DesktopProgram::Kind::xterm);
        QVERIFY(xterm.start());
        // as the program's own full-screen command asks
        sendToRoot(dpy, xterm.window(), "_NET_WM_STATE",
                   {1 /* add */, long(XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False)), 0, 1 /* an application */});
        // Full screen counts only when the window manager has set the state and resized the window
        // to the whole screen, not just the available area.
        QTRY_VERIFY(hasState(dpy, xterm.window(), "_NET_WM_STATE_FULLSCREEN"));
        QTRY_COMPARE(windowSize(dpy, xterm.window()), QGuiApplication::primaryScreen()->size());

        makeState();
        m_state->floatingWaveformManager().show(*m_state);
        m_state->statusPopupManager().show(*m_state);
        const QList<quint64> overlays{m_state->floatingWaveformManager().panel()->winId(),
                                      m_state->statusPopupManager().panel()->winId()};
        // True only when each overlay is viewable and its top-level window lies higher in the
        // root's stacking order than the program's.
        const auto above = [&] {
            for (const quint64 overlay : overlays) {
                if (mapState(dpy, overlay) != IsViewable || stackingIndex(dpy, overlay) <= stackingIndex(dpy, xterm.window()))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(above());
        // Showing the overlays must not take the activation away from the full-screen program.
        QCOMPARE(windows->activeWindow(), xterm.window());

        // the user raises and clicks the program again while the recording runs
        QVERIFY(windows->activate(xterm.window()));
        const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
        // Clicks in the middle of the screen, inside the full-screen program.
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
        // a request the window manager answers after the ones before: then it has restacked
        sendToRoot(dpy, xterm.window(), "_NET_WM_STATE",
                   {1 /* add */, long(XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False)), 0, 1});
        QTRY_VERIFY(hasState(dpy, xterm.window(), "_NET_WM_STATE_SKIP_PAGER"));
        // No wait here: the SKIP_PAGER state appearing means the earlier raise has already been
        // handled, so the stacking order is final.
        QVERIFY(above());
        QCOMPARE(windows->activeWindow(), xterm.window());

        // dragging the panel with the pointer moves it and saves its place; the program keeps
        // the focus
        QWidget *panel = m_state->floatingWaveformManager().panel();
        // The panel is a top-level window, so its geometry is in screen coordinates and can be
        // used directly as xdotool's pointer position.
        const QPoint before = panel->pos(), grab = panel->geometry().center();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                         QString::number(grab.x() - 120), QString::number(grab.y() - 70), QStringLiteral("mouseup"),
                         QStringLiteral("1")}));
        // The drag is real X input handled asynchronously, so the saved place is polled; once it
        // is there, the y value and the position are already final.
        QTRY_COMPARE(SettingsService().number(QStringLiteral("FloatingWaveformX")), std::optional<double>(before.x() - 120));
        QCOMPARE(SettingsService().number(QStringLiteral("FloatingWaveformY")), std::optional<double>(before.y() - 70));
        QCOMPARE(panel->pos(), before + QPoint(-120, -70));
        QVERIFY(above());
        QCOMPARE(windows->activeWindow(), xterm.window());
        // Typed keys go to the focused window, so the program receiving the text, without the
        // trailing newline, shows it kept the focus through the drag.
        DesktopProgram::type(QStringLiteral("typed on\n"));
        QTRY_COMPARE(xterm.arrived(), QStringLiteral("typed on"));
    }

    // The status card's three appearances follow loaded, downloading and progress, in that order.
    void setupViewAppearances()
    {
        // A 300 ms load leaves time to see the loading appearance before the model is ready.
        m_services.loadDelayMs = 300;
        // The state is built directly instead of through makeState, which would wait for
        // processing to end and skip the loading appearance.
        m_state = std::make_unique<AppState>(m_services.create(), [] { return std::make_unique<ScriptedTranscriber>(); });
        InitialSetupView view(*m_state);
        view.show();
        auto *status = view.findChild<QLabel *>(QStringLiteral("setupStatus"));
        auto *bar = view.findChild<QProgressBar *>(QStringLiteral("setupBar"));
        auto *complete = view.findChild<QLabel *>(QStringLiteral("setupComplete"));
        QVERIFY(status->isVisible());
        QVERIFY(view.findChild<SymbolPulse *>()->isActive());
        QCOMPARE(status->text(), m_state->viewModel()->statusMessage());
        // A QProgressBar with a maximum of 0 shows a busy indicator instead of a value.
        QCOMPARE(bar->maximum(), 0); // indeterminate while loading
        QVERIFY(!view.findChild<QLabel *>(QStringLiteral("setupPercent"))->isVisible());
        QVERIFY(!view.findChild<QLabel *>(QStringLiteral("setupCaption"))->isVisible());
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("modelName"))->text(), QStringLiteral("Small"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("modelSize"))->text(), QStringLiteral("500MB"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("modelDescription"))->text(), QStringLiteral("Balanced"));
        QTRY_VERIFY(m_state->viewModel()->isModelLoaded());
        // The view updates on a timer, so the completed appearance may appear only on the tick
        // after the model loads.
        QTRY_VERIFY_WITH_TIMEOUT(complete->isVisible(), 1000); // at the latest at the next tick
        QVERIFY(!status->isVisible());
        QVERIFY(!view.findChild<SymbolPulse *>()->isActive());
        // A positive counter shows the view's periodic refresh actually ran.
        QVERIFY(view.refreshCounter() > 0);
    }

    // Downloading with known progress: status line, percentage, determinate bar and caption; a
    // download at 0 % still shows the waiting bar and no percentage. A long status is one line.
    void setupViewDownloading()
    {
        // A missing model makes the scripted load a download, reporting 0.0 and then 0.4 over 1.5
        // s, which the view model shows as 0 % and 40 %.
        m_services.modelMissing = true;
        m_services.loadProgress = {0.0, 0.4};
        m_services.loadDelayMs = 1500;
        m_state = std::make_unique<AppState>(m_services.create(), [] { return std::make_unique<ScriptedTranscriber>(); });
        MainViewModel *vm = m_state->viewModel();
        InitialSetupView view(*m_state);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *status = view.findChild<ElidedLabel *>(QStringLiteral("setupStatus"));
        auto *percent = view.findChild<QLabel *>(QStringLiteral("setupPercent"));
        auto *bar = view.findChild<SmoothProgressBar *>(QStringLiteral("setupBar"));
        auto *caption = view.findChild<QLabel *>(QStringLiteral("setupCaption"));

        QTRY_VERIFY(vm->isModelDownloading());
        QCOMPARE(vm->downloadProgress(), 0.0);
        // refresh is called directly so each check sees the current state without waiting for the
        // view's timer.
        view.refresh();
        QVERIFY(status->isVisible());
        // At 0 % the bar stays in the waiting style and no percentage is shown.
        QVERIFY(bar->isIndeterminate());
        QVERIFY(!percent->isVisible());

        QTRY_COMPARE(vm->downloadProgress(), 40.0);
        view.refresh();
        QVERIFY(percent->isVisible());
        QCOMPARE(percent->text(), QStringLiteral("40.0%"));
        QVERIFY(!bar->isIndeterminate());
        // The bar animates towards its target, so the value is polled; 400 for 40 % means a scale
        // of 1000.
        QTRY_COMPARE(bar->value(), 400); // 40 % of the bar, reached smoothly
        QVERIFY(caption->isVisible());
        QCOMPARE(caption->text(), vm->downloadProgressText());
        QVERIFY(!caption->text().isEmpty());
        QCOMPARE(status->text(), vm->statusMessage());

        const QString longStatus = QStringLiteral("Downloading model... ").repeated(10);
        vm->setStatusMessage(longStatus);
        view.refresh();
        QCOMPARE(status->text(), longStatus);
        // The stored text stays whole while the shown text is cut with an ellipsis, keeping the
        // status to one line.
        QVERIFY(status->shownText().endsWith(QChar(0x2026)));
        QVERIFY(status->height() < 2 * status->fontMetrics().lineSpacing());
        // The percentage must stay inside its parent, even next to a long status.
        QVERIFY(percent->geometry().right() <= status->parentWidget()->width());
    }

    // An absent version falls back to 1.2.0 and an absent build to 1; an empty version string is
    // treated like an absent one.
    void versionText_data()
    {
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<QVariant>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << QVariant(QStringLiteral("2.0.1")) << QVariant(QStringLiteral("57")) << "2.0.1 (57)";
        QTest::newRow("neither") << QVariant() << QVariant() << "1.2.0 (1)";
        QTest::newRow("empty version") << QVariant(QString()) << QVariant(QStringLiteral("3")) << "1.2.0 (3)";
    }
    void versionText()
    {
        QFETCH(QVariant, version);
        QFETCH(QVariant, build);
        QFETCH(QString, text);
        // An invalid QVariant becomes nullopt, while QVariant(QString()) is valid and yields an
        // optional holding an empty string, which is what the empty-version row needs.
        auto opt = [](const QVariant &v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
        QCOMPARE(AboutView::versionText(opt(version), opt(build)), text);
    }

    // The build number is the commit count of the checkout the program was built from.
    void buildNumberIsTheCommitCount()
    {
        QProcess git;
        // Counts the commits reachable from HEAD in the test data directory's checkout.
        git.start(QStringLiteral("git"), {QStringLiteral("-C"), QStringLiteral(TELLWICK_TEST_DATA_DIR),
                                          QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")});
        QVERIFY(git.waitForFinished(10000));
        const QString count = QString::fromUtf8(git.readAllStandardOutput()).trimmed();
        // Sources outside a git checkout make git fail or print nothing, and the test is skipped.
        if (git.exitCode() != 0 || count.isEmpty())
            QSKIP("the sources are not a git checkout");
        QCOMPARE(AboutView::applicationBuild(), std::optional<QString>(count));
        // The application version is set only for this view and cleared afterwards so other tests
        // see none.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0.1"));
        AboutView view;
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("versionValue"))->text(), QStringLiteral("2.0.1 (%1)").arg(count));
        QCoreApplication::setApplicationVersion(QString());
    }

    // Two credited libraries, each a name above its maker with the licence at the trailing edge;
    // the other libraries of the build are named with their licences in the notice below; it all
    // fits the fixed window.
    void aboutRows()
    {
        AboutView view;
        // The window has a fixed size even before it is shown.
        QCOMPARE(view.size(), QSize(400, 540));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("engineValue"))->text(),
                 QStringLiteral("Tellwick Whisper engine (OpenBLAS)"));
        QVERIFY(!view.findChild<QLabel *>(QStringLiteral("tagline"))->text().contains(QStringLiteral("macOS")));
        QStringList rows;
        // Names and licences are paired by their index in the two lists, so each list must come
        // back in the same order.
        const auto names = view.findChildren<QLabel *>(QStringLiteral("library"));
        const auto licences = view.findChildren<QLabel *>(QStringLiteral("licence"));
        QCOMPARE(names.size(), licences.size());
        for (int i = 0; i < names.size(); ++i) {
            rows << names[i]->text() + QLatin1Char('|') + licences[i]->text();
            // Each licence lies wholly to the right of its name, at the row's trailing edge.
            QVERIFY(licences[i]->geometry().left() > names[i]->geometry().right());
        }
        QCOMPARE(rows, (QStringList{"Whisper|MIT", "Xlib, XInput2, XTest|MIT"}));
        auto *others = view.findChild<QLabel *>(QStringLiteral("otherLibraries"));
        // The FFmpeg licence text comes from AboutView itself, so the check follows whichever
        // licence it reports.
        for (const QString &credit : {QStringLiteral("Qt (LGPL-3.0)"), "FFmpeg (" + AboutView::ffmpegLicence() + ")",
                                      QStringLiteral("FFTW (GPL-2.0-or-later)"), QStringLiteral("OpenBLAS (BSD-3-Clause)"),
                                      QStringLiteral("QCoro (MIT)"), QStringLiteral("QtKeychain (BSD-2-Clause)")})
            QVERIFY2(others->text().contains(credit), qPrintable(credit));
        // nothing cut at the bottom
        QVERIFY(others->height() >= others->heightForWidth(others->width()));
        // The notice ends at least 24 px above the bottom of the window.
        QVERIFY(others->geometry().bottom() <= view.height() - 24);
        for (const char *button : {"websiteButton", "helpButton", "supportButton"})
            QVERIFY(view.findChild<QPushButton *>(QString::fromLatin1(button)));
    }
};

// QTEST_MAIN creates the application object; the moc include is required because the test class is
// declared in this source file.
QTEST_MAIN(tst_Overlays)
#include "tst_Overlays.moc"
