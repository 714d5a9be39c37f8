/*
 * Gives an app-to-mode mapping its display label and its JSON form; toJson writes the same seven
 * keys fromJson requires, so a written record reads back.
 */
#include "AppModeMapping.h"

#include "Json.h"

QString AppModeMapping::displayText() const
{
    switch (matchType) {
    case AppMatchType::processName:
        return processName;
    case AppMatchType::windowTitle:
        return windowTitlePattern;
    case AppMatchType::processAndTitle:
        return processName + QStringLiteral(" (") + windowTitlePattern + QLatin1Char(')');
    }
    // Reached only for a value outside the three cases, and the mapping then shows as empty text.
    return {};
}

QJsonObject AppModeMapping::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("matchType"), matchType.rawValue()},
        {QStringLiteral("processName"), processName},
        {QStringLiteral("windowTitlePattern"), windowTitlePattern},
        {QStringLiteral("processingModeId"), processingModeId},
        {QStringLiteral("isEnabled"), isEnabled},
        {QStringLiteral("priority"), priority},
    };
}

AppModeMapping AppModeMapping::fromJson(const QJsonObject &o)
{
    AppModeMapping m;
    // Read through Json::uuid, so an id stored in lower case comes back upper-cased, and one that
    // is not a UUID throws.
    m.id = Json::uuid(o, "id");
    m.matchType = Json::rawValue<AppMatchType>(o, "matchType");
    m.processName = Json::string(o, "processName");
    m.windowTitlePattern = Json::string(o, "windowTitlePattern");
    m.processingModeId = Json::uuid(o, "processingModeId");
    m.isEnabled = Json::boolean(o, "isEnabled");
    m.priority = Json::integer(o, "priority");
    return m;
}
