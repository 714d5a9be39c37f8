#pragma once
#include "TextTools.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// A named prompt for the language model with a global shortcut of its own. Lists of instructions
// are searched, replaced and deleted by id.
struct CustomInstruction
{
    QString id = TextTools::newUuidText();
    QString name;
    QString prompt;
    QString description;
    QString icon = QStringLiteral("\U0001F4A1");
    // Only enabled instructions get their shortcut registered.
    bool isEnabled = true;
    // True for the four presets, which cannot be deleted.
    bool isPreset = false;

    // The stored list holds at most this many instructions.
    static constexpr int maximumCount = 20;

    // "customInstruction_" followed by the id.
    QString shortcutName() const;

    // All seven keys are always written and all are required when reading (throws Json::Error).
    QJsonObject toJson() const;
    static CustomInstruction fromJson(const QJsonObject &o);

    // The four instructions that come with the program, a new list on every call.
    static QList<CustomInstruction> presets();
};
