#pragma once
#include <QString>
#include <optional>

#include "Services/System/PasteOutcome.h"

// The status line after an automatic paste. "Text pasted" only when a program fetched the text;
// when the text was left on the clipboard, the status says so and how to paste it by hand.
class PasteStatus
{
public:
    // None when nothing changed hands and the status stays as it was.
    static std::optional<QString> message(const PasteOutcome &outcome);
};
