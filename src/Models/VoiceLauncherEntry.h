#pragma once
#include "LaunchTargetType.h"
#include "TextTools.h"

#include <QJsonObject>
#include <QString>

// A spoken keyword bound to an application, URL, folder or document that the launcher opens.
struct VoiceLauncherEntry
{
    QString id = TextTools::newUuidText();
    // Matched against the whole recognized text.
    QString keyword;
    // A file path for applications, folders and documents; URL text for URLs.
    QString targetPath;
    LaunchTargetType targetType = LaunchTargetType::application;
    // Kept with the entry; launching does not use it.
    QString parameters;
    bool isEnabled = true;
    // The user's note; launching does not use it.
    QString description;

    QJsonObject toJson() const;
    // Throws Json::Error; every key is required.
    static VoiceLauncherEntry fromJson(const QJsonObject &o);
};
