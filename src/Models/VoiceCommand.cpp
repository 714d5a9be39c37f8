/*
 * Converts a voice command to and from its JSON object; both sides use the same key names, so a
 * written command reads back unchanged.
 */
#include "VoiceCommand.h"

#include "Json.h"

#include <QJsonArray>

QJsonObject VoiceCommand::toJson() const
{
    QJsonObject o{
        {QStringLiteral("type"), type.rawValue()},
        {QStringLiteral("triggerPhrases"), QJsonArray::fromStringList(triggerPhrases)},
        {QStringLiteral("isEnabled"), isEnabled},
        {QStringLiteral("description"), description},
    };
    // An absent text leaves the key out, which fromJson accepts as missing.
    if (insertText)
        o.insert(QStringLiteral("insertText"), *insertText);
    return o;
}

VoiceCommand VoiceCommand::fromJson(const QJsonObject &o)
{
    VoiceCommand c;
    c.type = Json::rawValue<VoiceCommandType>(o, "type");
    c.triggerPhrases = Json::stringList(o, "triggerPhrases");
    c.insertText = Json::optionalString(o, "insertText");
    c.isEnabled = Json::boolean(o, "isEnabled");
    c.description = Json::string(o, "description");
    return c;
}
