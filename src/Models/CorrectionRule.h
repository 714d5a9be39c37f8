#pragma once
#include "TextTools.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One replacement applied to recognized text: a regular expression or a literal, its replacement
// and three switches. Stored in the global correction list and inside processing modes.
struct CorrectionRule
{
    QString id = TextTools::newUuidText();
    QString pattern;
    QString replacement;
    bool useRegex = false;
    bool ignoreCase = false;
    bool isEnabled = true;
    std::optional<QString> description;

    bool operator==(const CorrectionRule &) const = default;

    // "description" is written only when present.
    QJsonObject toJson() const;
    // Throws Json::Error; "description" may be missing, every other key is required.
    static CorrectionRule fromJson(const QJsonObject &o);

    // A ready-made group of rules the settings window can add to the global list.
    struct Preset
    {
        QString name;
        QList<CorrectionRule> rules;
    };
    // Each preset is built once per run, so its rule ids stay the same until the program ends.
    static const Preset &techTermsPreset();
    static const Preset &numbersDatesPreset();
    static const Preset &commonErrorsPreset();
    static const Preset &fillerRemovalPreset();
};
