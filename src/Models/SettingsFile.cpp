#include "SettingsFile.h"

#include "Log.h"
#include "WriteProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
QMutex g_mutex;
QSet<QString> g_checked;             // guarded by g_mutex
std::optional<QString> g_movedAside; // guarded by g_mutex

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

bool validValue(QStringView value)
{
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\')
            ++i;
        else if (value[i] == u'"')
            quoted = !quoted;
    }
    if (quoted)
        return false;
    QStringView bare = value;
    if (bare.size() >= 2 && bare.front() == u'"' && bare.back() == u'"')
        bare = bare.sliced(1, bare.size() - 2);
    // "@ByteArray(...)", "@Variant(...)": a typed value cut short has lost its closing bracket
    if (bare.startsWith(u'@') && bare.size() > 1 && bare[1].isLetter() && bare.contains(u'('))
        return bare.endsWith(u')');
    return true;
}
} // namespace

bool SettingsFile::parses(const QByteArray &content)
{
    if (content.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(content);
    if (utf8.hasError())
        return false;
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return false;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || !validValue(line.sliced(eq + 1).trimmed()))
            return false;
    }
    return true;
}

std::optional<QString> SettingsFile::secure(const QString &fileName, QDate today)
{
    QMutexLocker lock(&g_mutex);
    if (g_checked.contains(fileName))
        return std::nullopt;
    g_checked.insert(fileName);
    if (!present(fileName))
        return std::nullopt;
    const QString why = damage(fileName);
    if (why.isEmpty())
        return std::nullopt;
    const QString aside = asideName(fileName, today);
    if (std::rename(QFile::encodeName(fileName).constData(), QFile::encodeName(aside).constData()) != 0) {
        qCCritical(lcSettings).noquote() << QStringLiteral("設定ファイル %1 を使えません (%2)。退避もできません: %3")
                                                .arg(fileName, why, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    qCCritical(lcSettings).noquote()
        << QStringLiteral("設定ファイル %1 を使えません (%2)。%3 として残し、既定の設定で始めます").arg(fileName, why, aside);
    g_movedAside = aside;
    return aside;
}

std::optional<QString> SettingsFile::takeMovedAside()
{
    QMutexLocker lock(&g_mutex);
    return std::exchange(g_movedAside, std::nullopt);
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
