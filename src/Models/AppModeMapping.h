#pragma once
#include "AppMatchType.h"
#include "TextTools.h"

#include <QJsonObject>
#include <QString>

// Binds a processing mode to an application, a window-title pattern or both. Both texts are kept
// whatever the match type; the one the type does not use is ignored.
struct AppModeMapping
{
    // Canonical upper-case UUID text.
    QString id = TextTools::newUuidText();
    AppMatchType matchType = AppMatchType::processName;
    // Bundle identifier, its last dot-separated piece or the display name, without regard to case.
    QString processName;
    // Regular expression or plain text looked for in the focused window's title.
    QString windowTitlePattern;
    // Canonical upper-case UUID text of a built-in or user mode.
    QString processingModeId;
    bool isEnabled = true;
    // Higher values are tried first.
    qint64 priority = 0;

    // How the mapping is named in lists and logs: the process name, the pattern, or
    // "process (pattern)".
    QString displayText() const;

    QJsonObject toJson() const;
    // Throws Json::Error: every key is required, ids must be UUIDs.
    static AppModeMapping fromJson(const QJsonObject &o);
};
