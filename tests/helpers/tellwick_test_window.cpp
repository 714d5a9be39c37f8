// A second X client for the tests: one window with a line edit, named as the test asks, driven
// through standard input and reporting on standard output, one line each:
//   in:  text | select | clipboard | fill | quit
//   out: ready <window id> | text <base64> | clipboard <formats base64> <text base64> | selected
// Options: --title T  --class instance,Class  --app-id ID  --text T
//          --unmanaged: report ready once mapped (no window manager will give it the focus)
//          --slow-paste: stall 800 ms on Ctrl+V before fetching the clipboard, as a busy program would
//          --copy-after-paste T: right after a paste, copy T, as a user copying during a paste would
//          --client-machine H: WM_CLIENT_MACHINE names host H, as a client of another machine would
//          --paste-over-second-connection: on Ctrl+V, fetch the clipboard over an X connection of
//            its own, as programs whose clipboard code keeps its own connection do
// "fill" makes this process own the clipboard with a text ("before"), a raster and a vector image.
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <QThread>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef KeyPress // X11 names event types like Qt ones
#undef Expose

namespace {
void say(const QByteArray &line)
{
    fputs((line + '\n').constData(), stdout);
    fflush(stdout);
}

void setProperties(unsigned long window, const QString &wmClass, const QString &appId, const QString &machine)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    if (!wmClass.isEmpty()) {
        QByteArray value = wmClass.section(u',', 0, 0).toLocal8Bit() + '\0'
            + wmClass.section(u',', 1, 1).toLocal8Bit() + '\0';
        XChangeProperty(dpy, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(value.constData()), int(value.size()));
    }
    if (!appId.isEmpty()) {
        const QByteArray value = appId.toUtf8();
        XChangeProperty(dpy, window, XInternAtom(dpy, "_GTK_APPLICATION_ID", False),
                        XInternAtom(dpy, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(value.constData()), int(value.size()));
    }
    if (!machine.isEmpty()) {
        const QByteArray value = machine.toLatin1();
        XChangeProperty(dpy, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(value.constData()), int(value.size()));
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

class TestWindow : public QWidget
{
public:
    QLineEdit *edit = new QLineEdit(this);
    bool announced = false;
    bool unmanaged = false;
    bool slowPaste = false;
    bool pasteOverSecondConnection = false;
    QString copyAfterPaste;

    void announce()
    {
        if (announced)
            return;
        announced = true;
        say("ready " + QByteArray::number(quint64(winId())));
    }

    TestWindow()
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        resize(400, 80);
    }

    // The clipboard's text fetched over a connection of its own, as programs do whose clipboard
    // code keeps its own X connection.
    static QString fetchOverSecondConnection()
    {
        Display *dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return {};
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(dpy, "FETCHED", False);
        XConvertSelection(dpy, XInternAtom(dpy, "CLIPBOARD", False), XInternAtom(dpy, "UTF8_STRING", False), property,
                          w, CurrentTime);
        XFlush(dpy);
        QString text;
        for (int waited = 0; waited < 2000; waited += 10) {
            XEvent e;
            if (!XCheckTypedWindowEvent(dpy, w, SelectionNotify, &e)) {
                QThread::msleep(10);
                continue;
            }
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char *data = nullptr;
            if (e.xselection.property != None
                && XGetWindowProperty(dpy, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                                      &after, &data) == Success && data)
                text = QString::fromUtf8(reinterpret_cast<char *>(data), int(items));
            if (data)
                XFree(data);
            break;
        }
        XCloseDisplay(dpy);
        return text;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // Without a window manager nobody activates the window: it is ready once the server has
        // mapped it (exposed), so that the focus can be set on it.
        if (watched == windowHandle()) {
            if (e->type() == QEvent::Expose && unmanaged && windowHandle()->isExposed())
                announce();
            return false;
        }
        if (e->type() != QEvent::KeyPress || !static_cast<QKeyEvent *>(e)->matches(QKeySequence::Paste))
            return false;
        if (pasteOverSecondConnection) {
            edit->insert(fetchOverSecondConnection());
            return true;
        }
        if (slowPaste)
            QThread::msleep(800);
        if (!copyAfterPaste.isEmpty()) // after the line edit has taken the paste
            QTimer::singleShot(0, this, [this] { QGuiApplication::clipboard()->setText(copyAfterPaste); });
        return false;
    }

    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::WindowActivate) {
            edit->setFocus();
            announce();
        }
        return QWidget::event(e);
    }
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("title"), QString(), QStringLiteral("text")});
    parser.addOption({QStringLiteral("class"), QString(), QStringLiteral("text")});
    parser.addOption({QStringLiteral("app-id"), QString(), QStringLiteral("text")});
    parser.addOption({QStringLiteral("text"), QString(), QStringLiteral("text")});
    parser.addOption({QStringLiteral("unmanaged"), QString()});
    parser.addOption({QStringLiteral("slow-paste"), QString()});
    parser.addOption({QStringLiteral("copy-after-paste"), QString(), QStringLiteral("text")});
    parser.addOption({QStringLiteral("client-machine"), QString(), QStringLiteral("host")});
    parser.addOption({QStringLiteral("paste-over-second-connection"), QString()});
    parser.process(app);

    TestWindow window;
    window.unmanaged = parser.isSet(QStringLiteral("unmanaged"));
    window.slowPaste = parser.isSet(QStringLiteral("slow-paste"));
    window.copyAfterPaste = parser.value(QStringLiteral("copy-after-paste"));
    window.pasteOverSecondConnection = parser.isSet(QStringLiteral("paste-over-second-connection"));
    if (window.slowPaste || !window.copyAfterPaste.isEmpty() || window.pasteOverSecondConnection)
        window.edit->installEventFilter(&window);
    window.setWindowTitle(parser.value(QStringLiteral("title")));
    window.edit->setText(parser.value(QStringLiteral("text")));
    setProperties(window.winId(), parser.value(QStringLiteral("class")), parser.value(QStringLiteral("app-id")),
                  parser.value(QStringLiteral("client-machine")));
    window.windowHandle()->installEventFilter(&window);
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        if (!fgets(buffer, sizeof buffer, stdin)) {
            app.quit();
            return;
        }
        const QByteArray command = QByteArray(buffer).trimmed();
        if (command == "text") {
            say("text " + window.edit->text().toUtf8().toBase64());
        } else if (command == "select") {
            window.edit->selectAll();
            say("selected");
        } else if (command == "clipboard") {
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            const QByteArray formats = data ? data->formats().join(u' ').toUtf8() : QByteArray();
            const QByteArray text = data && data->hasText() ? data->text().toUtf8() : QByteArray();
            say("clipboard " + formats.toBase64() + ' ' + text.toBase64());
        } else if (command == "fill") {
            auto *data = new QMimeData;
            data->setText(QStringLiteral("before"));
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::red);
            data->setImageData(image);
            data->setData(QStringLiteral("image/svg+xml"),
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>");
            QGuiApplication::clipboard()->setMimeData(data);
            say("filled");
        } else if (command == "quit") {
            app.quit();
        }
    });
    return app.exec();
}
