#include "SettingsFile.h"

#include "FileSignature.h"
#include "Log.h"
#include "WriteProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
QMutex g_mutex;
QSet<QString> g_checked;               // guarded by g_mutex
std::optional<QString> g_movedAside;   // guarded by g_mutex
std::optional<QString> g_copiedAside;  // guarded by g_mutex
QHash<QString, FileSignature> g_known; // the version this process last read or wrote, by file

// A link, even a dangling or looping one, counts: it is what the store would try to read.
bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Why the file cannot serve as the settings file; empty when it can.
QString damage(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (info.isDir())
        return QStringLiteral("フォルダです");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    if (!SettingsFile::parses(content))
        return QStringLiteral("解析できません");
    return {};
}

QString asideName(const QString &fileName, QDate today)
{
    const QString base = fileName + QStringLiteral(".damaged-") + today.toString(Qt::ISODate);
    QString name = base;
    for (int n = 2; present(name); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

// Qt's own verdict: the format's reader, on a copy, so that the store's shared view of the real
// file (and writes pending in it) is never touched. Without a place for the copy there is no
// verdict, and the file is taken as it is.
bool qtReadsWithoutError(const QByteArray &content)
{
    QTemporaryFile copy;
    if (!copy.open() || copy.write(content) != content.size() || !copy.flush())
        return true;
    QSettings reader(copy.fileName(), QSettings::IniFormat);
    reader.allKeys(); // every section parsed
    return reader.status() != QSettings::FormatError;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Whether the content ends inside a value cut short. Lines are delimited as the format does: a
// quote runs over line ends, a backslash takes the next character (or line end) with it, and an
// unquoted ";" starts a comment that runs to the end of the line.
bool endsCutShort(const QByteArray &content)
{
    bool quoted = false;
    bool inLine = false;  // within a line's content (not in its comment, not before it)
    bool comment = false; // within a comment
    qsizetype lineStart = 0;
    qsizetype lastStart = -1; // the last line with content, up to its comment or its end
    qsizetype lastEnd = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content.at(i);
        const bool lineEnd = (c == '\n' || c == '\r') && !quoted;
        if (comment) {
            comment = !lineEnd;
            continue;
        }
        if (!inLine) {
            if (isBlank(c))
                continue;
            inLine = true;
            lineStart = i;
        }
        if (c == '\\') {
            const char next = i + 1 < content.size() ? content.at(i + 1) : '\0';
            const char after = i + 2 < content.size() ? content.at(i + 2) : '\0';
            i += ((next == '\n' && after == '\r') || (next == '\r' && after == '\n')) ? 2 : 1;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (lineEnd || (c == ';' && !quoted)) {
            if (i > lineStart) {
                lastStart = lineStart;
                lastEnd = i;
            }
            inLine = false;
            comment = c == ';';
        }
    }
    if (quoted)
        return true; // an open quote runs to the end of the file
    if (inLine) {
        lastStart = lineStart;
        lastEnd = content.size();
    }
    if (lastStart < 0)
        return false;
    const QByteArray line = content.mid(lastStart, lastEnd - lastStart);
    const qsizetype equals = line.indexOf('=');
    if (line.startsWith('[') || equals < 0)
        return false;
    // Each element of the value (a list's elements are separated by unquoted commas): a typed
    // one is closed by ")", and the writer quotes one that holds a comma.
    static const char *const types[] = {"@ByteArray(", "@String(", "@Variant(", "@DateTime(",
                                        "@Rect(",      "@Size(",   "@Point("};
    const auto cut = [](QByteArray element) {
        element = element.trimmed();
        if (element.size() >= 2 && element.startsWith('"') && element.endsWith('"'))
            element = element.mid(1, element.size() - 2);
        for (const char *type : types) {
            if (element.startsWith(type))
                return !element.endsWith(')');
        }
        return false;
    };
    qsizetype from = equals + 1;
    bool inQuotes = false;
    for (qsizetype i = from; i < line.size(); ++i) {
        if (line.at(i) == '\\') {
            ++i;
        } else if (line.at(i) == '"') {
            inQuotes = !inQuotes;
        } else if (line.at(i) == ',' && !inQuotes) {
            if (cut(line.mid(from, i - from)))
                return true;
            from = i + 1;
        }
    }
    return cut(line.mid(from));
}
} // namespace

bool SettingsFile::parses(const QByteArray &content)
{
    return !endsCutShort(content) && qtReadsWithoutError(content);
}

std::optional<QString> SettingsFile::secure(const QString &fileName, QDate today)
{
    QMutexLocker lock(&g_mutex);
    if (g_checked.contains(fileName))
        return std::nullopt;
    g_checked.insert(fileName);
    g_known.insert(fileName, FileSignature::of(fileName));
    if (!present(fileName))
        return std::nullopt;
    const QString why = damage(fileName);
    if (why.isEmpty())
        return std::nullopt;
    const QString aside = asideName(fileName, today);
    if (std::rename(QFile::encodeName(fileName).constData(), QFile::encodeName(aside).constData()) != 0) {
        qCCritical(lcSettings).noquote() << QStringLiteral("設定ファイル %1 を使えません (%2)。退避もできません: %3")
                                                .arg(fileName, why, QString::fromLocal8Bit(std::strerror(errno)));
        // not this process's own version: the first write that lands copies it aside first
        g_known.remove(fileName);
        return std::nullopt;
    }
    qCCritical(lcSettings).noquote()
        << QStringLiteral("設定ファイル %1 を使えません (%2)。%3 として残し、既定の設定で始めます").arg(fileName, why, aside);
    g_known.insert(fileName, FileSignature());
    g_movedAside = aside;
    return aside;
}

std::optional<QString> SettingsFile::takeMovedAside()
{
    QMutexLocker lock(&g_mutex);
    return std::exchange(g_movedAside, std::nullopt);
}

std::optional<QString> SettingsFile::keepDamagedCopy(const QString &fileName, QDate today)
{
    QMutexLocker lock(&g_mutex);
    const FileSignature now = FileSignature::of(fileName);
    const auto known = g_known.constFind(fileName);
    if (!now.exists || (known != g_known.cend() && *known == now))
        return std::nullopt;
    const QString why = damage(fileName);
    if (why.isEmpty() || QFileInfo(fileName).isDir()) {
        g_known.insert(fileName, now);
        return std::nullopt;
    }
    const QString aside = asideName(fileName, today);
    if (!QFile::copy(fileName, aside)) {
        // tried again before the next write: the one that lands must find the copy made
        qCCritical(lcSettings).noquote()
            << QStringLiteral("設定ファイル %1 に読めない部分があります (%2)。写しも残せません").arg(fileName, why);
        return std::nullopt;
    }
    g_known.insert(fileName, now);
    qCCritical(lcSettings).noquote()
        << QStringLiteral("設定ファイル %1 に読めない部分があります (%2)。書き込む前に %3 として写しを残しました")
               .arg(fileName, why, aside);
    g_copiedAside = aside;
    return aside;
}

void SettingsFile::noteWritten(const QString &fileName)
{
    QMutexLocker lock(&g_mutex);
    g_known.insert(fileName, FileSignature::of(fileName));
}

std::optional<QString> SettingsFile::takeCopiedAside()
{
    QMutexLocker lock(&g_mutex);
    return std::exchange(g_copiedAside, std::nullopt);
}

QString SettingsFile::writeFailure(const QString &fileName)
{
    if (QFileInfo(fileName).isDir())
        return WriteProbe::cause(EISDIR);
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return WriteProbe::cause(EACCES);
    return WriteProbe::failure(folder);
}
