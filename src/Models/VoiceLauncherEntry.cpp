/*
 * Converts a launcher entry to and from JSON; every field is written, and reading requires each
 * key, so a missing one throws instead of leaving a default.
 */
#include "VoiceLauncherEntry.h"

#include "Json.h"

QJsonObject VoiceLauncherEntry::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("keyword"), keyword},
        {QStringLiteral("targetPath"), targetPath},
        {QStringLiteral("targetType"), targetType.rawValue()},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("isEnabled"), isEnabled},
        {QStringLiteral("description"), description},
    };
}

VoiceLauncherEntry VoiceLauncherEntry::fromJson(const QJsonObject &o)
{
    VoiceLauncherEntry e;
    e.id = Json::string(o, "id");
    e.keyword = Json::string(o, "keyword");
    e.targetPath = Json::string(o, "targetPath");
    // The target type is stored by its raw text, not by the enum's number.
    e.targetType = Json::rawValue<LaunchTargetType>(o, "targetType");
    e.parameters = Json::string(o, "parameters");
    e.isEnabled = Json::boolean(o, "isEnabled");
    e.description = Json::string(o, "description");
    return e;
}
