#pragma once
#include "VoiceCommand.h"
#include "VoiceCommandDetectionMode.h"

#include <QJsonObject>
#include <QList>

// The voice commands with the way they are detected. A default-constructed record is the one in
// force whenever nothing (or nothing readable) is stored.
struct VoiceCommandSettings
{
    bool isEnabled = false;
    VoiceCommandDetectionMode detectionMode = VoiceCommandDetectionMode::pauseDetection;
    // Seconds of silence before a command's segment.
    double pauseThresholdBefore = 0.3;
    // Seconds of silence after a command's segment (pause detection only).
    double pauseThresholdAfter = 0.2;
    // Least score for hybrid detection.
    double confidenceThreshold = 0.5;
    QList<VoiceCommand> commands = defaultCommands();

    // The seven built-in commands, a fresh list on every call.
    static QList<VoiceCommand> defaultCommands();

    QJsonObject toJson() const;
    // Throws Json::Error; every key is required.
    static VoiceCommandSettings fromJson(const QJsonObject &o);
};
