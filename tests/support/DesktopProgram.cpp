/*
 * Starts one real desktop program of a chosen Kind and waits until its window is active and holds
 * the keyboard focus, so that injected keys reach it. For terminals it also waits until the script
 * they run is ready to read a line. Text is then typed with KeyInjector, submit() finishes the
 * input in the way that program needs, and arrived() reads the result back. Editors are read
 * through the saved file, the entry dialog through its standard output, and terminals through a
 * file the script writes.
 */
#include "DesktopProgram.h"

#include <QDebug>
#include <QFile>
#include <QTest>

#include "KeyInjector.h"
#include "Services/System/TerminalEmulators.h"
#include "platform/X11Connection.h"
#include "platform/X11Windows.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
// Whether the keyboard focus is in the window or one of its children. The window manager names
// a window active a moment before the focus moves there, and keys typed in between are lost.
bool hasFocus(quint64 window)
{
    auto *connection = X11Connection::instance();
    Display *dpy = connection->display();
    Window current = 0;
    int revert = 0;
    XGetInputFocus(dpy, &current, &revert);
    // Walks from the focus window up through its parents. None or PointerRoot means no window
    // holds the focus.
    while (current != None && current != PointerRoot) {
        if (current == window)
            return true;
        Window root = 0, parent = None, *children = nullptr;
        unsigned int count = 0;
        Status ok = 0;
        // checked() wraps the query so that an X error, such as a window gone meanwhile, shows up
        // as a non-zero value instead of aborting; the walk then ends with false.
        const int error = connection->checked([&] { ok = XQueryTree(dpy, current, &root, &parent, &children, &count); });
        if (children)
            XFree(children);
        if (error || !ok || current == root)
            return false;
        current = parent;
    }
    return false;
}
} // namespace

DesktopProgram::DesktopProgram(Kind kind, const QString &shown) : m_kind(kind), m_shown(shown) {}

DesktopProgram::~DesktopProgram()
{
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool DesktopProgram::start()
{
    const QString ready = m_dir.filePath(QStringLiteral("ready"));
    const QString script = m_dir.filePath(QStringLiteral("read-line.sh"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The script prints m_shown, creates the ready file and then blocks on read; the line it reads
    // is written to "line" without a trailing newline.
    f.write(QStringLiteral("#!/bin/sh\nprintf '%1\\n'\n: > '%2'\nread line\nprintf %s \"$line\" > '%3'\n")
                .arg(m_shown, ready, m_dir.filePath(QStringLiteral("line")))
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_process.setProcessEnvironment(env);
    QString program, klass;
    QStringList args;
    switch (m_kind) {
    case Kind::xterm:
        program = klass = QStringLiteral("xterm");
        args = {QStringLiteral("-u8"), QStringLiteral("-e"), script};
        break;
    case Kind::lxterminal:
        program = klass = QStringLiteral("lxterminal");
        args = {QStringLiteral("--no-remote"), QStringLiteral("-e"), script};
        break;
    case Kind::gtkEntry:
        program = klass = QStringLiteral("yad");
        args = {QStringLiteral("--entry"), QStringLiteral("--title=entry")};
        break;
    case Kind::mousepad:
        program = klass = QStringLiteral("mousepad");
        args = {editedFile()};
        break;
    case Kind::geany: // a configuration of its own, and no other instance to hand the file to
        program = klass = QStringLiteral("geany");
        args = {QStringLiteral("--config=") + m_dir.filePath(QStringLiteral("geany")), QStringLiteral("--new-instance"),
                editedFile()};
        break;
    case Kind::xmessage:
        program = klass = QStringLiteral("xmessage");
        args = {QStringLiteral("a window without text input")};
        break;
    }
    // The edited file is created empty before the editor starts, so the editor opens an existing
    // file.
    if (m_kind == Kind::mousepad || m_kind == Kind::geany) {
        QFile file(editedFile());
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    m_process.start(program, args);
    if (!m_process.waitForStarted(5000)) {
        qWarning() << program << "is not installed (scripts/install-deps.sh --with-test-services)";
        return false;
    }
    auto *windows = X11Windows::instance();
    // m_window is updated on every poll, so after success it holds the window whose WM_CLASS class
    // matches, compared case-insensitively, and that has the focus.
    const bool active = windows && QTest::qWaitFor(
                                       [&] {
                                           m_window = windows->activeWindow();
                                           return windows->wmClass(m_window).second.compare(klass, Qt::CaseInsensitive) == 0
                                                  && hasFocus(m_window);
                                       },
                                       20000);
    if (active && m_kind == Kind::geany) // its terminal panel starts a moment after the window
        return QTest::qWaitFor([&] { return TerminalEmulators::holdsPtyMaster(m_process.processId()); }, 20000);
    // Programs other than the two terminals and geany are ready once focused; the terminals also
    // need their script to have created the ready file.
    if (!active || (m_kind != Kind::xterm && m_kind != Kind::lxterminal))
        return active;
    return QTest::qWaitFor([&] { return QFile::exists(ready); }, 20000);
}

QString DesktopProgram::editedFile() const
{
    return m_dir.filePath(QStringLiteral("edited.txt"));
}

void DesktopProgram::submit()
{
    // Editors are saved with Ctrl+S; the other kinds get a Return key.
    if (m_kind == Kind::mousepad || m_kind == Kind::geany)
        KeyInjector::press({XK_Control_L, XK_s});
    else
        type(QStringLiteral("\n"));
}

QString DesktopProgram::arrived()
{
    if (m_kind == Kind::mousepad || m_kind == Kind::geany) {
        QFile f(editedFile());
        QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        // Only one trailing line break is removed.
        if (text.endsWith(u'\n')) // an editor may end the file with a line break
            text.chop(1);
        return text;
    }
    if (m_kind == Kind::gtkEntry) {
        // Output is accumulated across calls, and only its first line is returned.
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).section(u'\n', 0, 0);
    }
    QFile f(m_dir.filePath(QStringLiteral("line")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void DesktopProgram::type(const QString &ascii)
{
    // For ASCII characters the X keysym equals the character code, so the code is passed on as it
    // is; a newline becomes XK_Return.
    for (QChar c : ascii)
        KeyInjector::press({c == u'\n' ? quint32(XK_Return) : quint32(c.unicode())});
}
