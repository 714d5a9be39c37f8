#pragma once

namespace tellwick::engine {

// The Unicode character classes the tokenizer's pre-split uses (\p{L}, \p{N} and \s of the
// reference pattern), without a regex engine.
class UnicodeClass
{
public:
    static bool isLetter(char32_t cp);      // general category L*
    static bool isNumber(char32_t cp);      // general category N*
    static bool isWhiteSpace(char32_t cp);  // property White_Space
};

} // namespace tellwick::engine
