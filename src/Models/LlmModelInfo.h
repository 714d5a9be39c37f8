#pragma once
#include <QString>

// One model a provider offers in the settings window's picker; the id is what is sent.
struct LlmModelInfo
{
    QString id;
    QString displayName;
    QString description;
    bool isDefault = false;

    bool operator==(const LlmModelInfo &) const = default;
};
