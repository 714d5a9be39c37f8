#pragma once
#include "OpenAIProvider.h"

// Groq's OpenAI-style interface: sends exactly as OpenAI does, to its own endpoint.
class GroqProvider : public OpenAIProvider
{
public:
    GroqProvider(LlmHttpExchange &exchange, QString endpoint)
        : OpenAIProvider(LlmProviderType::groq, exchange, std::move(endpoint))
    {
    }
};
