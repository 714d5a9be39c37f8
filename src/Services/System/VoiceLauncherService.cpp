/*
 * Matches a dictated text against the launcher entries stored in the settings and opens the target
 * of the first enabled entry whose keyword equals it. matchAndLaunch trims whitespace and
 * punctuation from the text, compares it without regard to case with each entry's trimmed keyword,
 * and passes the matching entry to open. open turns a LaunchError thrown by launch into the text
 * the user is told. launch checks the target according to its type and hands it to Workspace,
 * throwing on a bad URL, a missing file or a failure the system reports.
 */
#include "VoiceLauncherService.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "Models/Log.h"
#include "Models/TextTools.h"
#include "platform/Workspace.h"

namespace {
// Each character is looked up on its own, so the order of the set does not matter.
const QString kTrailingPunctuation = QStringLiteral("。、．，.!?！？…‥");
}

QString VoiceLauncherService::LaunchError::localizedDescription() const
{
    switch (m_case) {
    case invalidURL: return QStringLiteral("無効なURL: ") + m_path;
    case fileNotFound: return QStringLiteral("ファイルが見つかりません: ") + m_path;
    case openFailed:
        return QStringLiteral("開けませんでした: ") + m_path
            + (m_reason.isEmpty() ? QString() : QStringLiteral("（%1）").arg(m_reason));
    }
    // Reached only with a Case value outside the enum, which gives an empty description.
    return {};
}

QString VoiceLauncherService::trimmingPunctuation(const QString &text)
{
    // Marks are trimmed at both ends: "…メモ。" gives "メモ". A text made only of marks gives an empty
    // string, because begin reaches end.
    qsizetype begin = 0, end = text.size();
    while (begin < end && kTrailingPunctuation.contains(text.at(begin)))
        ++begin;
    while (end > begin && kTrailingPunctuation.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString VoiceLauncherService::displayName(const VoiceLauncherEntry &entry)
{
    // cleanPath drops a trailing separator, so a folder given as ".../Docs/" is still named "Docs"
    // and not with an empty name. completeBaseName keeps everything up to the last dot, so
    // "Editor.AppImage" shows as "Editor".
    const QFileInfo file(QDir::cleanPath(entry.targetPath));
    switch (entry.targetType.value()) {
    case LaunchTargetType::application: return file.completeBaseName();
    case LaunchTargetType::document:
    case LaunchTargetType::folder: return file.fileName();
    case LaunchTargetType::url: return entry.targetPath;
    }
    // Fallback for a type value that no case handles.
    return entry.targetPath;
}

QCoro::Task<VoiceLauncherService::LaunchResult> VoiceLauncherService::matchAndLaunch(QString text)
{
    const QList<VoiceLauncherEntry> entries = m_settings.voiceLauncherEntries();
    if (entries.isEmpty())
        co_return LaunchResult{};
    // Whitespace is trimmed both before and after the marks: " メモ 。" becomes "メモ 。", then "メモ ",
    // then "メモ".
    const QString spoken = TextTools::trimmingWhitespaceAndNewlines(
        trimmingPunctuation(TextTools::trimmingWhitespaceAndNewlines(text)));
    if (spoken.isEmpty())
        co_return LaunchResult{};
    for (const VoiceLauncherEntry &entry : entries) {
        if (!entry.isEnabled || entry.keyword.isEmpty())
            continue;
        const QString keyword = TextTools::trimmingWhitespaceAndNewlines(entry.keyword);
        // The keyword is trimmed of whitespace only, so a keyword that itself ends in "。" never
        // equals the spoken text, whose marks are gone.
        if (keyword.compare(spoken, Qt::CaseInsensitive) != 0)
            continue;
        qCInfo(lcVoiceLauncher).noquote()
            << QStringLiteral("キーワード「%1」がマッチ → %2").arg(Log::userText(lcVoiceLauncher(), spoken), entry.targetPath);
        LaunchResult result;
        result.matched = true;
        result.entry = entry;
        // nothing of this object after the await: it may be gone by then
        if (const auto failure = co_await open(entry)) {
            qCCritical(lcVoiceLauncher).noquote() << *failure;
            result.errorMessage = failure;
            co_return result;
        }
        qCInfo(lcVoiceLauncher).noquote() << QStringLiteral("起動成功: %1").arg(displayName(entry));
        result.launched = true;
        co_return result;
    }
    // No entry matched, so matched stays false. A caller can tell this apart from a match whose
    // launch failed.
    co_return LaunchResult{};
}

QCoro::Task<std::optional<QString>> VoiceLauncherService::open(VoiceLauncherEntry entry)
{
    // Only LaunchError is caught here, which is how matchAndLaunch gets a message back instead of
    // an exception.
    try {
        co_await launch(entry);
    } catch (const LaunchError &error) {
        co_return error.message();
    }
    co_return std::nullopt;
}

QCoro::Task<void> VoiceLauncherService::launch(VoiceLauncherEntry entry)
{
    // path refers into the by-value parameter, which lives in the coroutine frame across the
    // awaits.
    const QString &path = entry.targetPath;
    std::optional<QString> failure;
    switch (entry.targetType.value()) {
    case LaunchTargetType::url: {
        // StrictMode rejects malformed input instead of repairing it, and a bare host name without
        // a scheme is refused as well.
        const QUrl url(path, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            throw LaunchError(LaunchError::invalidURL, path);
        failure = co_await Workspace::openUrl(url);
        break;
    }
    case LaunchTargetType::folder:
    case LaunchTargetType::document:
        // Existence is checked before the await, so a missing file is reported as fileNotFound and
        // not as whatever the opener would answer.
        if (!QFileInfo::exists(path))
            throw LaunchError(LaunchError::fileNotFound, path);
        failure = co_await Workspace::openUrl(QUrl::fromLocalFile(path));
        break;
    case LaunchTargetType::application:
        if (!QFileInfo::exists(path))
            throw LaunchError(LaunchError::fileNotFound, path);
        failure = co_await Workspace::openApplication(path);
        break;
    }
    // Workspace gives back a reason on failure and nothing on success; that reason becomes the
    // parenthesised part of the openFailed description.
    if (failure)
        throw LaunchError(LaunchError::openFailed, path, *failure);
}
