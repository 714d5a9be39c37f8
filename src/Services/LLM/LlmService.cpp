/*
 * Routes language-model requests. loadSettings reads the stored settings plus only the selected
 * provider's key, provider picks one of the member provider objects, and send hands it exactly one
 * request. formatOutcome wraps this for formatting and turns every failure into text plus one
 * stdout line. processInstruction and its two callers instead let failures reach the caller. All
 * providers post through the one LlmHttpExchange; the compatible provider also takes its base URL
 * from the settings just before each request.
 */
#include "LlmService.h"

#include "HttpExchangeError.h"
#include "Models/Constants.h"
#include "Models/KeychainError.h"
#include "Models/LlmError.h"
#include "Models/TextTools.h"

#include <QStringList>
#include <cstdio>

namespace {
void printFormatError(const QString &description)
{
    // Written as UTF-8 and flushed at once, so the line is not held in the stdout buffer.
    const QByteArray line = (QStringLiteral("[LlmService] 整形エラー: ") + description + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}
} // namespace

// The header's Limits defaults apply here: 30 s idle and 60 s for the whole exchange.
LlmService::LlmService()
    : LlmService(LlmEndpoints::publicHosts(), LlmHttpExchange::Limits{}, Constants::applicationId())
{
}

// m_exchange is declared before every provider, so it is built first and the references the
// providers keep point to a constructed object; moving the member below them would break that. The
// compatible provider gets no endpoint because its address comes with each request.
LlmService::LlmService(const LlmEndpoints &endpoints, LlmHttpExchange::Limits limits,
                       const QString &keychainServiceName)
    : m_exchange(limits),
      m_openAIProvider(m_exchange, endpoints.openAIChatCompletions),
      m_anthropicProvider(m_exchange, endpoints.anthropicMessages, AnthropicProvider::apiVersion),
      m_groqProvider(m_exchange, endpoints.groqChatCompletions),
      m_geminiProvider(m_exchange, endpoints.geminiModels),
      m_openAICompatibleProvider(m_exchange),
      m_keychainService(keychainServiceName)
{
}

QCoro::Task<LlmSettings> LlmService::loadSettings() const
{
    LlmSettings settings = m_settingsService.llmSettings();
    const QString account = KeychainService::account(settings.provider);
    // With no account for the provider, the keychain is not touched and the settings return as
    // stored.
    if (account.isEmpty())
        co_return settings;
    // only the chosen provider's key: another account that cannot be read is no concern here
    try {
        // A key that is not stored becomes an empty string, not an error.
        settings.setApiKeyForProvider((co_await m_keychainService.loadApiKey(account)).value_or(QString()));
    } catch (const KeychainError &e) {
        // The compatible server needs no key. Where no keyring answers on the bus at all, none
        // is stored for it, unless this process has seen one there: then it exists, and no
        // request goes out without it.
        if (settings.provider != LlmProviderType::openAICompatible || !e.storeAbsent()
            || m_keychainService.knownToHoldKey(account))
            throw;
    }
    co_return settings;
}

LlmProvider &LlmService::provider(LlmProviderType type)
{
    // openAI, none and any value not listed all reach the return after the switch, so a reference
    // is always returned.
    switch (type.value()) {
    case LlmProviderType::anthropic:
        return m_anthropicProvider;
    case LlmProviderType::groq:
        return m_groqProvider;
    case LlmProviderType::gemini:
        return m_geminiProvider;
    case LlmProviderType::openAICompatible:
        return m_openAICompatibleProvider;
    case LlmProviderType::openAI:
    case LlmProviderType::none:
        break;
    }
    return m_openAIProvider;
}

QCoro::Task<QString> LlmService::send(LlmSettings settings, QString userText, QString systemPrompt)
{
    LlmProvider &chosen = provider(settings.provider);
    if (settings.provider == LlmProviderType::openAICompatible)
        // read by the provider as its request starts, before anything can suspend
        m_openAICompatibleProvider.setBaseUrl(settings.customBaseUrl);
    co_return co_await chosen.process(userText, systemPrompt, settings.apiKeyForProvider(), settings.effectiveModelId());
}

QCoro::Task<LlmService::FormatOutcome> LlmService::formatOutcome(QString text, LlmProcessingType type,
                                                                QString customPrompt)
{
    // Both fields start empty, and type none or unconfigured settings return it unchanged; an
    // empty failure therefore means nothing was due, not that something failed.
    FormatOutcome outcome;
    if (type == LlmProcessingType::none)
        co_return outcome;
    try {
        // a keyring that cannot be read ends here: no request ever goes out without its key
        const LlmSettings settings = co_await loadSettings();
        if (!settings.isConfigured())
            co_return outcome;
        auto sending = send(settings, text, type.systemPrompt(customPrompt));
        outcome.text = co_await sending;
        co_return outcome;
    } catch (const KeychainError &e) {
        outcome.failure = e.localizedDescription();
    } catch (const LlmError &e) {
        outcome.failure = e.localizedDescription();
    } catch (const HttpExchangeError &e) {
        outcome.failure = e.localizedDescription();
    } catch (const std::exception &e) {
        outcome.failure = QString::fromUtf8(e.what());
    }
    // Reached only on failure, because success returns inside the try.
    printFormatError(outcome.failure);
    co_return outcome;
}

QCoro::Task<std::optional<QString>> LlmService::format(QString text, LlmProcessingType type, QString customPrompt)
{
    // The failure text is dropped here, but formatOutcome has already printed it.
    auto formatting = formatOutcome(text, type, customPrompt);
    co_return (co_await formatting).text;
}

QCoro::Task<QString> LlmService::processInstruction(QString userText, QString systemPrompt)
{
    // Unlike formatOutcome, nothing is caught here: keychain, network and provider errors all
    // reach the caller.
    const LlmSettings settings = co_await loadSettings();
    if (!settings.isConfigured())
        throw LlmError(LlmError::providerNotConfigured);
    // The reply is trimmed again, so a reply of only blanks and line breaks ends in emptyResponse.
    const QString reply = TextTools::trimmingWhitespaceAndNewlines(co_await send(settings, userText, systemPrompt));
    if (reply.isEmpty())
        throw LlmError(LlmError::emptyResponse);
    co_return reply;
}

QCoro::Task<QString> LlmService::processCustomInstruction(QString text, QString instructionPrompt)
{
    // The caller's instruction becomes part of the system prompt, while the text goes out
    // unchanged as the user message.
    co_return co_await processInstruction(text, customInstructionSystemPrompt(instructionPrompt));
}

QCoro::Task<QString> LlmService::processAiCommand(QString selectedText, QString instruction)
{
    // Here the selection and the instruction together form the user message, under a fixed system
    // prompt.
    co_return co_await processInstruction(aiCommandUserText(selectedText, instruction), aiCommandSystemPrompt());
}

QString LlmService::customInstructionSystemPrompt(const QString &instructionPrompt)
{
    static const QString head = TextTools::joinedLines({
        "あなたは音声認識テキスト処理のアシスタントです。",
        "以下の指示に従って、音声認識されたテキストを処理してください。",
        "",
        "【指示】",
    });
    static const QString tail = TextTools::joinedLines({
        "【共通ルール】",
        "- 処理結果のテキストのみを出力してください（説明や補足は不要）",
        "- 音声認識の誤りがある場合は、文脈から適切に修正してください",
    });
    // The instruction sits between the head, which ends with its section heading, and the tail,
    // with one blank line before the tail.
    return head + QLatin1Char('\n') + instructionPrompt + QLatin1String("\n\n") + tail;
}

QString LlmService::aiCommandSystemPrompt()
{
    return TextTools::joinedLines({
        "あなたはテキスト処理アシスタントです。",
        "ユーザーが選択したテキストに対して、音声で指示された処理を実行してください。",
        "",
        "【ルール】",
        "- 処理結果のテキストのみを出力してください（説明や補足は不要）",
        "- 指示が不明確な場合は、最も合理的な解釈で処理してください",
        "- 元のテキストの意味を可能な限り維持してください",
    });
}

QString LlmService::aiCommandUserText(const QString &selectedText, const QString &instruction)
{
    // The selection goes under its heading, then a blank line, then the instruction under its own
    // heading.
    return QStringLiteral("【選択テキスト】\n") + selectedText + QStringLiteral("\n\n【指示】\n") + instruction;
}
