/*
 * Builds the catalogue of providers and their models that the settings window shows. Each call to
 * allProviders makes every row afresh, translating texts through the "LlmProviderInfo" context and
 * taking base URLs from LlmEndpoints::publicHosts. info searches that fresh list by type and
 * returns a copy of the matching row.
 */
#include "LlmProviderInfo.h"

#include "LlmEndpoints.h"

#include <QCoreApplication>

namespace {
// Translations for these texts must be filed under the "LlmProviderInfo" context.
QString tr(const char *text)
{
    return QCoreApplication::translate("LlmProviderInfo", text);
}

// The id is read as Latin-1 and kept as it is, because it is what gets sent. The display name is
// used as given, and only the description goes through translation.
LlmModelInfo model(const char *id, const QString &name, const char *description, bool isDefault = false)
{
    return {QString::fromLatin1(id), name, tr(description), isDefault};
}
} // namespace

QList<LlmProviderInfo> LlmProviderInfo::allProviders()
{
    const auto endpoints = LlmEndpoints::publicHosts();
    const QString highQuality = tr("High quality text formatting");
    // Rows follow the enum order of LlmProviderType, and every provider except none marks exactly
    // one model as default. The none row has no URL and no models. Gemini's row holds the models
    // base rather than a full request URL. The local-server row has no URL because the user enters
    // it, and its single "custom" entry stands for a model id typed by hand.
    return {
        {LlmProviderType::none, tr("Don't use"), QString(), tr("Not using LLM formatting"), {}},
        {LlmProviderType::openAI,
         QStringLiteral("OpenAI (GPT-4o)"),
         endpoints.openAIChatCompletions,
         highQuality,
         {
             model("gpt-4o", QStringLiteral("GPT-4o"), "Latest high-performance model", true),
             model("gpt-4o-mini", QStringLiteral("GPT-4o mini"), "Fast, low cost"),
             model("gpt-4-turbo", QStringLiteral("GPT-4 Turbo"), "High-performance model"),
             model("gpt-3.5-turbo", QStringLiteral("GPT-3.5 Turbo"), "Fast, low cost"),
         }},
        {LlmProviderType::anthropic,
         QStringLiteral("Anthropic (Claude)"),
         endpoints.anthropicMessages,
         highQuality,
         {
             model("claude-sonnet-4-5-20250929", QStringLiteral("Claude Sonnet 4.5"), "High-performance, balanced", true),
             model("claude-haiku-4-5-20251001", QStringLiteral("Claude Haiku 4.5"), "Ultra-fast, low cost"),
             model("claude-opus-4-5-20251101", QStringLiteral("Claude Opus 4.5"), "Highest performance"),
         }},
        {LlmProviderType::groq,
         QStringLiteral("Groq (LLaMA)"),
         endpoints.groqChatCompletions,
         tr("Ultra-fast, free tier available"),
         {
             model("llama-3.3-70b-versatile", QStringLiteral("LLaMA 3.3 70B"), "High performance", true),
             model("llama-3.1-8b-instant", QStringLiteral("LLaMA 3.1 8B"), "Ultra-fast"),
         }},
        {LlmProviderType::gemini,
         QStringLiteral("Google Gemini"),
         endpoints.geminiModels,
         tr("Generous free tier"),
         {
             model("gemini-2.5-pro", QStringLiteral("Gemini 2.5 Pro"), "High performance", true),
             model("gemini-2.5-flash", QStringLiteral("Gemini 2.5 Flash"), "Fast, low cost"),
             model("gemini-2.0-flash", QStringLiteral("Gemini 2.0 Flash"), "Stable version"),
         }},
        {LlmProviderType::openAICompatible,
         tr("Local LLM"),
         QString(),
         tr("LM Studio, Ollama, etc."),
         {model("custom", tr("Custom"), "Specify model ID manually", true)}},
    };
}

std::optional<LlmProviderInfo> LlmProviderInfo::info(LlmProviderType type)
{
    // Each lookup rebuilds and translates the whole list. Every enumerated type has a row, so
    // nullopt comes only for a value outside the enum.
    for (const auto &row : allProviders()) {
        if (row.type == type)
            return row;
    }
    return std::nullopt;
}
