#pragma once
#include "Models/LlmProviderType.h"

#include <QString>
#include <QCoro/QCoroTask>

// One language-model provider: sends a user text under a system prompt with a key and a model
// id as one HTTP request and answers the reply text, trimmed and never empty. Failures are
// LlmError or HttpExchangeError.
class LlmProvider
{
public:
    virtual ~LlmProvider() = default;
    virtual LlmProviderType providerType() const = 0;
    virtual QCoro::Task<QString> process(QString userText, QString systemPrompt, QString apiKey, QString modelId) = 0;
};
