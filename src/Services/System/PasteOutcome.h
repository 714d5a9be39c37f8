#pragma once
#include <QString>

// What became of a paste. Only `pasted` means a program fetched the text after the key press;
// in every other case that got as far as the clipboard the text stays there for the user.
struct PasteOutcome
{
    enum class Result {
        pasted,
        notRequested,     // keys sent, but no program asked for the text within the wait
        targetNotInFront, // the remembered window did not become the active one: no key pressed
        keysNotSent,      // no XTest, or no key code for the keys
        nothing,          // empty text, or the clipboard refused it: nothing changed hands
    };
    Result result = Result::nothing;
    QString manualKeys = QStringLiteral("Ctrl+V"); // how the user pastes the text by hand there

    bool leftOnClipboard() const { return result != Result::pasted && result != Result::nothing; }
};
