/*
 * Drives the test-window helper process with command lines on its standard input and reads its
 * answers from standard output. readLines() splits the output into lines. It takes the window id
 * from the "ready" line and keeps the rest for ask() and perform(). Each of those clears the kept
 * lines, sends one command and runs the event loop until the matching answer arrives.
 */
#include "ForeignWindow.h"

#include <QTest>

ForeignWindow::ForeignWindow(const Options &options) : m_options(options)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

ForeignWindow::~ForeignWindow()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks the helper to end on its own; if it has not exited after 3 s, it is killed.
    m_process.write("quit\n");
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void ForeignWindow::readLines()
{
    // Output may stop mid-line; the tail stays in m_partial until its newline comes.
    m_partial += m_process.readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(nl);
        m_partial.remove(0, nl + 1);
        if (line.startsWith("ready ")) {
            m_windowId = line.mid(6).toULongLong();
        } else {
            m_lines << line;
        }
    }
}

bool ForeignWindow::start()
{
    // Only options that are set become arguments.
    QStringList args;
    if (!m_options.title.isEmpty())
        args << QStringLiteral("--title") << m_options.title;
    if (!m_options.wmClass.isEmpty())
        args << QStringLiteral("--class") << m_options.wmClass;
    if (!m_options.appId.isEmpty())
        args << QStringLiteral("--app-id") << m_options.appId;
    if (!m_options.text.isEmpty())
        args << QStringLiteral("--text") << m_options.text;
    if (m_options.unmanaged)
        args << QStringLiteral("--unmanaged");
    if (m_options.slowPaste)
        args << QStringLiteral("--slow-paste");
    if (!m_options.copyAfterPaste.isEmpty())
        args << QStringLiteral("--copy-after-paste") << m_options.copyAfterPaste;
    if (!m_options.clientMachine.isEmpty())
        args << QStringLiteral("--client-machine") << m_options.clientMachine;
    if (m_options.pasteOverSecondConnection)
        args << QStringLiteral("--paste-over-second-connection");
    m_process.start(QStringLiteral(TELLWICK_TEST_HELPERS_DIR "/tellwick_test_window"), args);
    if (!m_process.waitForStarted(5000))
        return false;
    // The window counts as ready only once the helper prints its id; qWaitFor runs the event loop
    // so that readLines() can see that line.
    return QTest::qWaitFor([this] { return m_windowId != 0; }, 30000);
}

QByteArray ForeignWindow::ask(const QByteArray &command, const QByteArray &answerPrefix)
{
    // Clearing first keeps an answer to an earlier command from matching.
    m_lines.clear();
    m_process.write(command + '\n');
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            for (const QByteArray &line : std::as_const(m_lines)) {
                if (line.startsWith(answerPrefix)) {
                    answer = line.mid(answerPrefix.size());
                    return true;
                }
            }
            return false;
        },
        20000);
    // Empty when no line with the prefix came within 20 s.
    return answer;
}

QString ForeignWindow::text()
{
    return QString::fromUtf8(QByteArray::fromBase64(ask("text", "text ")));
}

bool ForeignWindow::perform(const QByteArray &command, const QByteArray &done)
{
    m_lines.clear();
    m_process.write(command + '\n');
    // Needs a line exactly equal to `done`, unlike ask(), which matches a prefix.
    return QTest::qWaitFor([&] { return m_lines.contains(done); }, 20000);
}

bool ForeignWindow::selectAll()
{
    return perform("select", "selected");
}

bool ForeignWindow::fillClipboard()
{
    return perform("fill", "filled");
}

QPair<QStringList, QString> ForeignWindow::clipboard()
{
    // The answer is two base64 words, formats then text. value() gives an empty part when one is
    // missing, so both come back empty on a timeout.
    const QList<QByteArray> parts = ask("clipboard", "clipboard ").split(' ');
    const QString formats = QString::fromUtf8(QByteArray::fromBase64(parts.value(0)));
    return {formats.split(u' ', Qt::SkipEmptyParts),
            QString::fromUtf8(QByteArray::fromBase64(parts.value(1)))};
}
