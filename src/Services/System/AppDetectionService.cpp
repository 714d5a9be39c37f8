/*
 * Reads the active window and the other client windows through the X11Windows singleton and turns
 * each into an AppInfo with application id, display name, process id, executable and title.
 * getCurrentAppInfo() and runningApplications() build these records. findProcessingMode() then
 * walks the enabled mappings in priority order through the static matchers, which compare ids and
 * names without regard to case and match titles by regex or substring.
 */
#include "AppDetectionService.h"

#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include "Models/Log.h"
#include "Models/Regex.h"
#include "platform/DesktopEntry.h"
#include "platform/X11Windows.h"

namespace {
// The display name of an application: its desktop entry's Name when the id names one, else the
// WM_CLASS class.
QString displayName(const QString &applicationId, const QString &wmClassName)
{
    // The app's own windows always get this fixed name, whatever their desktop entry says.
    if (applicationId == X11Windows::ownApplicationId())
        return QStringLiteral("Tellwick");
    // The id is looked up as <id>.desktop in the standard applications folders; a missing entry,
    // an unreadable one or an empty Name falls back to the WM_CLASS class.
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                applicationId + QStringLiteral(".desktop"));
    if (!file.isEmpty()) {
        if (const auto entry = DesktopEntry::read(file); entry && !entry->name.isEmpty())
            return entry->name;
    }
    return wmClassName;
}

using AppInfo = AppDetectionService::AppInfo;

// Everything the X server tells of one client window.
AppInfo appInfo(X11Windows *windows, quint64 window)
{
    AppInfo info;
    info.windowId = window;
    info.bundleIdentifier = windows->applicationId(window);
    info.localizedName = displayName(info.bundleIdentifier, windows->wmClass(window).second);
    info.processId = qint32(windows->pid(window));
    if (info.processId > 0) {
        // The executable comes from the /proc symlink, e.g. pid 1234 reads /proc/1234/exe, and is
        // set only when that path is a symlink; a pid of 0 or less leaves it unset.
        const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(info.processId));
        if (exe.isSymLink())
            info.executableURL = QUrl::fromLocalFile(exe.symLinkTarget());
    }
    info.windowTitle = windows->title(window);
    return info;
}
} // namespace

std::optional<AppDetectionService::AppInfo> AppDetectionService::getCurrentAppInfo() const
{
    auto *windows = X11Windows::instance();
    // No X connection and no active window are both treated as no front application.
    const quint64 window = windows ? windows->activeWindow() : 0;
    if (!window) {
        qCCritical(lcAppDetection) << "フロントアプリを検出できませんでした";
        return std::nullopt;
    }
    // It takes the keyboard while it asks for a password, yet is nothing to paste into (a key
    // read may have raised it a moment before).
    if (windows->isUnlockPrompt(window)) {
        qCInfo(lcAppDetection) << "フロントはキーリングのロック解除プロンプトです: フロントアプリなし";
        return std::nullopt;
    }
    const AppInfo info = appInfo(windows, window);
    qCDebug(lcAppDetection).noquote() << QStringLiteral("フロントアプリ: %1 (%2), タイトル: %3")
                                             .arg(info.localizedName, info.bundleIdentifier,
                                                  Log::userText(lcAppDetection(), info.windowTitle));
    return info;
}

QList<AppDetectionService::AppInfo> AppDetectionService::runningApplications() const
{
    QList<AppInfo> apps;
    auto *windows = X11Windows::instance();
    if (!windows)
        return apps;
    // Deduplicates by application id: the first window seen of each app wins, and windows without
    // an id or belonging to the app itself never enter the list.
    QSet<QString> seen;
    for (quint64 window : windows->clientWindows()) {
        AppInfo info = appInfo(windows, window);
        if (info.bundleIdentifier.isEmpty() || info.bundleIdentifier == X11Windows::ownApplicationId()
            || seen.contains(info.bundleIdentifier))
            continue;
        seen.insert(info.bundleIdentifier);
        apps << info;
    }
    return apps;
}

bool AppDetectionService::activate(const AppInfo &app) const
{
    auto *windows = X11Windows::instance();
    return windows && windows->activate(app.windowId);
}

std::optional<ProcessingMode> AppDetectionService::findProcessingMode(const AppInfo &app,
                                                                      const QList<AppModeMapping> &mappings,
                                                                      const QList<ProcessingMode> &modes) const
{
    QList<AppModeMapping> enabled;
    for (const AppModeMapping &m : mappings) {
        if (m.isEnabled)
            enabled << m;
    }
    // stable_sort keeps the input order among equal priorities: A, B, C with priorities 1, 5, 5
    // are tried as B, C, A.
    std::stable_sort(enabled.begin(), enabled.end(),
                     [](const AppModeMapping &a, const AppModeMapping &b) { return a.priority > b.priority; });
    for (const AppModeMapping &mapping : std::as_const(enabled)) {
        if (!matchesMapping(mapping, app))
            continue;
        // A matching mapping whose mode id is absent from modes is skipped, and the search goes on
        // to the next mapping.
        for (const ProcessingMode &mode : modes) {
            if (mode.id == mapping.processingModeId) {
                qCInfo(lcAppDetection).noquote()
                    << QStringLiteral("マッチ: %1 → %2").arg(mapping.displayText(), mode.name);
                return mode;
            }
        }
    }
    qCDebug(lcAppDetection).noquote() << QStringLiteral("マッチなし: %1").arg(app.bundleIdentifier);
    return std::nullopt;
}

bool AppDetectionService::matchesMapping(const AppModeMapping &mapping, const AppInfo &app)
{
    // A value outside the three match types falls out of the switch and matches nothing.
    switch (mapping.matchType.value()) {
    case AppMatchType::processName:
        return matchesProcessName(mapping.processName, app);
    case AppMatchType::windowTitle:
        return matchesTitle(mapping.windowTitlePattern, app.windowTitle);
    case AppMatchType::processAndTitle:
        return matchesProcessName(mapping.processName, app)
            && matchesTitle(mapping.windowTitlePattern, app.windowTitle);
    }
    return false;
}

bool AppDetectionService::matchesProcessName(const QString &processName, const AppInfo &app)
{
    // An empty name would otherwise equal an empty id or display name, so it never matches.
    if (processName.isEmpty())
        return false;
    // canonically equivalent texts compare equal
    const auto norm = [](const QString &s) { return s.toLower().normalized(QString::NormalizationForm_C); };
    const QString name = norm(processName);
    if (name == norm(app.bundleIdentifier))
        return true;
    // Tries the whole id, then its last dot-separated piece, then the display name: "editor"
    // matches the id "org.example.Editor" by its last piece after lowercasing.
    const QStringList pieces = app.bundleIdentifier.split(u'.', Qt::SkipEmptyParts);
    if (!pieces.isEmpty() && name == norm(pieces.last()))
        return true;
    return name == norm(app.localizedName);
}

bool AppDetectionService::matchesTitle(const QString &pattern, const QString &title)
{
    // An empty pattern or an empty title never matches, which also stops an empty pattern from
    // matching every title by substring.
    if (pattern.isEmpty() || title.isEmpty())
        return false;
    // A pattern that fails to compile, or compiles but finds no match, is still tried below as
    // plain text without regard to case.
    const QRegularExpression re = Regex::make(pattern, true);
    if (re.isValid() && re.match(title).hasMatch())
        return true;
    return title.contains(pattern, Qt::CaseInsensitive);
}
