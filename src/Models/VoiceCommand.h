#pragma once
#include "VoiceCommandType.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// A spoken word or phrase that the pipeline replaces by a line break, a mark, a text or nothing.
struct VoiceCommand
{
    VoiceCommandType type = VoiceCommandType::insert;
    // The spoken forms, tried in this order.
    QStringList triggerPhrases;
    // Inserted by an insert command; the other types ignore it.
    std::optional<QString> insertText;
    bool isEnabled = true;
    QString description;

    // "insertText" is written only when present.
    QJsonObject toJson() const;
    // Throws Json::Error; "insertText" may be missing, every other key is required.
    static VoiceCommand fromJson(const QJsonObject &o);
};
