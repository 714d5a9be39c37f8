#pragma once
#include "CorrectionRule.h"
#include "LlmProcessingType.h"
#include "TextTools.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A named set of pipeline switches with an optional language-model step. Seven are built in and
// never stored; the user's own modes are stored. Lists of modes are searched by id.
struct ProcessingMode
{
    // Canonical upper-case UUID text.
    QString id = TextTools::newUuidText();
    QString name;
    QString description;
    bool isPreset = false;
    QString icon = QStringLiteral("\U0001F4DD");
    bool autoPunctuation = false;
    bool autoNewLine = false;
    bool voiceCommandEnabled = false;
    bool autoCorrection = false;
    // When present and not empty, these take the place of the global correction rules.
    std::optional<QList<CorrectionRule>> modeSpecificRules;
    // Shown as needing a provider in the settings window; the pipeline does not read it.
    bool isLlmRequired = false;
    bool useLlmFormatting = false;
    LlmProcessingType llmType = LlmProcessingType::none;
    // The user's own instruction, used when llmType is custom.
    QString llmPrompt;

    // "modeSpecificRules" is written only when present; every other key always.
    QJsonObject toJson() const;
    // Throws Json::Error: every key but "modeSpecificRules" is required, ids must be UUIDs.
    static ProcessingMode fromJson(const QJsonObject &o);

    // The built-in modes; each is built once, on first use.
    static const ProcessingMode &smart();
    static const ProcessingMode &simple();
    static const ProcessingMode &business();
    static const ProcessingMode &casual();
    static const ProcessingMode &summary();
    static const ProcessingMode &translation();
    static const ProcessingMode &grammarFix();
    // The seven built-in modes, in the order above, as a new list.
    static QList<ProcessingMode> presets();
};
