#include "WordDictionaryEntry.h"

#include "Json.h"

QJsonObject WordDictionaryEntry::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("display"), display},
        {QStringLiteral("reading"), reading},
        {QStringLiteral("category"), category},
        {QStringLiteral("useAsPrompt"), useAsPrompt},
        {QStringLiteral("isEnabled"), isEnabled},
    };
}

WordDictionaryEntry WordDictionaryEntry::fromJson(const QJsonObject &o)
{
    WordDictionaryEntry e;
    e.id = Json::string(o, "id");
    e.display = Json::string(o, "display");
    e.reading = Json::string(o, "reading");
    e.category = Json::string(o, "category");
    e.useAsPrompt = Json::boolean(o, "useAsPrompt");
    e.isEnabled = Json::boolean(o, "isEnabled");
    return e;
}
