#pragma once
#include "AnthropicProvider.h"
#include "GeminiProvider.h"
#include "GroqProvider.h"
#include "LlmHttpExchange.h"
#include "OpenAICompatibleProvider.h"
#include "OpenAIProvider.h"
#include "Models/KeychainService.h"
#include "Models/LlmEndpoints.h"
#include "Models/LlmProcessingType.h"
#include "Models/LlmSettings.h"
#include "Models/SettingsService.h"

#include <QString>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

// The one entry point of language-model processing. Settings and keys are read afresh for every
// request (nothing is cached), the selected provider gets exactly one request.
class LlmService
{
public:
    LlmService();
    // Other endpoints, time-out and keychain service: tests point these at a loopback server.
    LlmService(const LlmEndpoints &endpoints, LlmHttpExchange::Limits limits, const QString &keychainServiceName);
    LlmService(const LlmService &) = delete;
    LlmService &operator=(const LlmService &) = delete;

    // The stored provider, models and server address, with the selected provider's key from the
    // keychain (no other account is read; for none, the keychain is not read). A key that is not
    // stored is empty. Throws KeychainError when the key cannot be read, except for the
    // compatible server, which needs no key, where no keyring is on the bus at all and this
    // process has not seen its key.
    QCoro::Task<LlmSettings> loadSettings() const;
    // The provider object for a type; none gives the OpenAI provider.
    LlmProvider &provider(LlmProviderType type);

    struct FormatOutcome
    {
        std::optional<QString> text; // the formatted text
        QString failure;             // why a due request failed or was never sent; empty otherwise
    };
    // The text formatted under the processing type, or nothing: for type none, when no provider
    // is configured, and on any failure (then one line goes to standard output, and the outcome
    // says why). A keyring that cannot be read is such a failure: nothing is sent.
    QCoro::Task<FormatOutcome> formatOutcome(QString text, LlmProcessingType type, QString customPrompt = {});
    QCoro::Task<std::optional<QString>> format(QString text, LlmProcessingType type, QString customPrompt = {});
    // Throw LlmError (providerNotConfigured, emptyResponse, a provider's error), HttpExchangeError
    // or KeychainError (keyring locked, absent or silent: nothing is sent).
    QCoro::Task<QString> processCustomInstruction(QString text, QString instructionPrompt);
    QCoro::Task<QString> processAiCommand(QString selectedText, QString instruction);

    static QString customInstructionSystemPrompt(const QString &instructionPrompt);
    static QString aiCommandSystemPrompt();
    static QString aiCommandUserText(const QString &selectedText, const QString &instruction);

private:
    // Sends one request under configured settings and answers the provider's reply.
    QCoro::Task<QString> send(LlmSettings settings, QString userText, QString systemPrompt);
    QCoro::Task<QString> processInstruction(QString userText, QString systemPrompt);

    LlmHttpExchange m_exchange;
    OpenAIProvider m_openAIProvider;
    AnthropicProvider m_anthropicProvider;
    GroqProvider m_groqProvider;
    GeminiProvider m_geminiProvider;
    OpenAICompatibleProvider m_openAICompatibleProvider;
    SettingsService m_settingsService;
    KeychainService m_keychainService;
};
