/*
 * Installs a message handler that records every Qt message in a static list before passing it on.
 * Until destruction, it also points the process's standard error descriptor at a temporary file.
 */
#include "LogCapture.h"

#include <QLoggingCategory>

#include <cstdio>
#include <unistd.h>

LogCapture::LogCapture(bool debugLines) : m_debugLines(debugLines)
{
    s_lines.clear();
    s_previous = qInstallMessageHandler(&LogCapture::capture);
    if (m_debugLines)
        QLoggingCategory::setFilterRules(QStringLiteral("io.tellwick.Tellwick.*.debug=true"));
    if (m_standardError.open()) {
        // Flushing before dup2 keeps output buffered earlier from landing in the capture file
        // (and, in the destructor, keeps captured output from escaping it).
        std::fflush(stderr);
        m_savedStandardError = ::dup(STDERR_FILENO);
        ::dup2(m_standardError.handle(), STDERR_FILENO);
    }
}

LogCapture::~LogCapture()
{
    if (m_savedStandardError >= 0) {
        std::fflush(stderr);
        ::dup2(m_savedStandardError, STDERR_FILENO);
        ::close(m_savedStandardError);
    }
    if (m_debugLines)
        QLoggingCategory::setFilterRules({});
    qInstallMessageHandler(s_previous);
}

QByteArray LogCapture::standardError()
{
    std::fflush(stderr);
    m_standardError.seek(0);
    return m_standardError.readAll();
}

void LogCapture::capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    s_lines.append(message);
    if (s_previous)
        s_previous(type, context, message);
}
