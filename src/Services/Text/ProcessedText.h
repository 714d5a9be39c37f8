#pragma once
#include <QString>

// The final text of a dictation from the processing pipeline.
struct ProcessedText
{
    QString text;
    // Why the language-model step failed and left the text unformatted; empty when it ran, was
    // off or had no provider.
    QString formattingFailure;
};
