/*
 * A recursive-descent parser that builds a JsonValue tree from UTF-8 text, plus the typed
 * accessors that read that tree back. JsonParser walks one string_view with a single position and
 * fills JsonValue's fields directly. An object keeps its member names and values as two parallel
 * vectors in document order, so lookups scan linearly and the first of duplicate names wins. Every
 * failure throws EngineError through its one-argument constructor, so the kind is InvalidData.
 * Parse errors give a line and column, and accessor errors give the caller's name for the value
 * and the type that was found.
 */
#include "engine/JsonValue.h"

#include "engine/EngineError.h"

#include <charconv>
#include <cmath>

namespace tellwick::engine {

namespace {

// Caps the nesting of containers so that deeply nested input cannot exhaust the stack through
// recursion. The outermost container is depth 1, so 256 levels parse and the 257th fails.
constexpr int kMaxDepth = 256;

const char *typeName(JsonValue::Type t)
{
    switch (t) {
    case JsonValue::Type::Null: return "null";
    case JsonValue::Type::Bool: return "a boolean";
    case JsonValue::Type::Number: return "a number";
    case JsonValue::Type::String: return "a string";
    case JsonValue::Type::Array: return "an array";
    case JsonValue::Type::Object: return "an object";
    }
    return "?";
}

// what names the value in the message, e.g. wrongType("size", "a number", String) throws "size
// must be a number, not a string".
[[noreturn]] void wrongType(std::string_view what, const char *expected, JsonValue::Type actual)
{
    throw EngineError(std::string(what) + " must be " + expected + ", not " + typeName(actual));
}

// The caller has already ruled out surrogates and values above 0x10FFFF. Example: U+00E9 takes the
// two-byte branch: 0xE9 >> 6 = 3 gives 0xC3, and 0xE9 & 0x3F = 0x29 gives 0xA9.
void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

class JsonParser
{
public:
    explicit JsonParser(std::string_view text) : m_text(text) {}

    // The whole text must be exactly one value with only whitespace around it, so "1 2" fails on
    // the trailing 2.
    JsonValue document()
    {
        JsonValue v;
        skipSpace();
        value(v, 0);
        skipSpace();
        if (m_pos != m_text.size())
            fail("unexpected text after the document");
        return v;
    }

private:
    // Recounts from the start of the text up to m_pos, and the bound on the text size covers a
    // position one past the end. Columns are 1-based and skip UTF-8 continuation bytes, so a
    // two-byte character counts as one column.
    [[noreturn]] void fail(const std::string &message) const
    {
        size_t line = 1, column = 1;
        for (size_t i = 0; i < m_pos && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(m_text[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        throw EngineError("malformed JSON at line " + std::to_string(line) + ", column "
                          + std::to_string(column) + ": " + message);
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    // Only the four JSON whitespace characters are skipped; any other character, such as a form
    // feed, is left for the caller to reject.
    void skipSpace()
    {
        while (!atEnd()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++m_pos;
        }
    }

    // substr clamps at the end of the text, so a truncated "tru" fails the comparison instead of
    // reading past the end.
    void expectWord(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            fail("unexpected character");
        m_pos += word.size();
    }

    // Anything that is not a container, string or literal falls to number, which reports a stray
    // character as "unexpected character". Depth grows only on entering a container.
    void value(JsonValue &v, int depth)
    {
        if (atEnd())
            fail("unexpected end of text");
        switch (peek()) {
        case '{': object(v, depth + 1); break;
        case '[': array(v, depth + 1); break;
        case '"':
            v.m_type = JsonValue::Type::String;
            string(v.m_string);
            break;
        case 't':
            expectWord("true");
            v.m_type = JsonValue::Type::Bool;
            v.m_bool = true;
            break;
        case 'f':
            expectWord("false");
            v.m_type = JsonValue::Type::Bool;
            v.m_bool = false;
            break;
        case 'n':
            expectWord("null");
            v.m_type = JsonValue::Type::Null;
            break;
        default: number(v); break;
        }
    }

    // Each member pushes its name and its value in lockstep, keeping m_keys[i] paired with
    // m_items[i]. A trailing comma such as {"a":1,} fails with "expected a member name".
    void object(JsonValue &v, int depth)
    {
        if (depth > kMaxDepth)
            fail("nested too deeply");
        v.m_type = JsonValue::Type::Object;
        ++m_pos; // '{'
        skipSpace();
        if (peek() == '}') {
            ++m_pos;
            return;
        }
        for (;;) {
            skipSpace();
            if (peek() != '"')
                fail("expected a member name");
            v.m_keys.emplace_back();
            string(v.m_keys.back());
            skipSpace();
            if (peek() != ':')
                fail("expected ':'");
            ++m_pos;
            skipSpace();
            v.m_items.emplace_back();
            value(v.m_items.back(), depth);
            skipSpace();
            const char c = peek();
            // Steps past the separator before checking it; on a wrong character it steps back so
            // the error points at that character. At the end of the text peek yields '\0', which
            // ends up as the ',' or '}' error.
            ++m_pos;
            if (c == '}')
                return;
            if (c != ',') {
                --m_pos;
                fail("expected ',' or '}'");
            }
        }
    }

    // Same scheme as object, without names. [1,] fails because value then sees ']' and passes it
    // to number.
    void array(JsonValue &v, int depth)
    {
        if (depth > kMaxDepth)
            fail("nested too deeply");
        v.m_type = JsonValue::Type::Array;
        ++m_pos; // '['
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
            return;
        }
        for (;;) {
            skipSpace();
            v.m_items.emplace_back();
            value(v.m_items.back(), depth);
            skipSpace();
            const char c = peek();
            ++m_pos;
            if (c == ']')
                return;
            if (c != ',') {
                --m_pos;
                fail("expected ',' or ']'");
            }
        }
    }

    // Needs four characters left before reading; for example "00e9" gives 0xE9. Upper and lower
    // case hex digits are both accepted.
    unsigned hex4()
    {
        if (m_text.size() - m_pos < 4)
            fail("truncated \\u escape");
        unsigned u = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos++];
            u <<= 4;
            if (c >= '0' && c <= '9')
                u |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                u |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                u |= unsigned(c - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return u;
    }

    // Copies one UTF-8 sequence starting at m_pos, rejecting overlong forms and surrogates.
    void utf8Sequence(std::string &out)
    {
        const auto b0 = static_cast<unsigned char>(m_text[m_pos]);
        int extra;
        char32_t cp;
        // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 and above would
        // exceed U+10FFFF, so the ranges leave them out.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            cp = b0 & 0x07;
        } else {
            fail("invalid UTF-8");
        }
        // The lead byte plus all of its continuation bytes must fit before the end of the text.
        if (m_text.size() - m_pos <= size_t(extra))
            fail("invalid UTF-8");
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(m_text[m_pos + i]);
            if ((b & 0xC0) != 0x80)
                fail("invalid UTF-8");
            cp = (cp << 6) | (b & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, so it is overlong. ED A0 80 decodes to 0xD800, a
        // surrogate. F4 90 80 80 decodes to 0x110000, which is beyond the Unicode range.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF))
            fail("invalid UTF-8");
        // A valid sequence is copied as its original bytes rather than re-encoded.
        out.append(m_text.substr(m_pos, size_t(extra) + 1));
        m_pos += size_t(extra) + 1;
    }

    // Appends to out, which it does not clear. Raw bytes below 0x20 are refused, so a newline
    // inside a string must be written as \n.
    void string(std::string &out)
    {
        ++m_pos; // opening quote
        for (;;) {
            if (atEnd())
                fail("unterminated string");
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return;
            }
            if (c < 0x20)
                fail("control character in string");
            if (c >= 0x80) {
                utf8Sequence(out);
                continue;
            }
            if (c != '\\') {
                // copy the run of plain ASCII at once; vocabularies are large
                const size_t start = m_pos;
                while (m_pos < m_text.size()) {
                    const auto d = static_cast<unsigned char>(m_text[m_pos]);
                    if (d == '"' || d == '\\' || d < 0x20 || d >= 0x80)
                        break;
                    ++m_pos;
                }
                out.append(m_text.substr(start, m_pos - start));
                continue;
            }
            ++m_pos;
            if (atEnd())
                fail("unterminated string");
            const char e = m_text[m_pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t cp = hex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    fail("lone low surrogate");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (m_text.substr(m_pos, 2) != "\\u")
                        fail("lone high surrogate");
                    m_pos += 2;
                    const char32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail("lone high surrogate");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            // Steps back so the reported column points at the escape letter.
            default: --m_pos; fail("bad escape");
            }
        }
    }

    // Checks the JSON number grammar first, then lets from_chars convert exactly that span. A
    // leading '+' fails here, and "01" stops after the 0 so that the 1 fails in the caller. 1e999
    // does not fit a double, so it fails with the position reset to the number's start.
    void number(JsonValue &v)
    {
        const size_t start = m_pos;
        auto digits = [&] {
            const size_t from = m_pos;
            while (!atEnd() && peek() >= '0' && peek() <= '9')
                ++m_pos;
            return m_pos - from;
        };
        if (peek() == '-')
            ++m_pos;
        if (peek() == '0') {
            ++m_pos;
        } else if (digits() == 0) {
            fail("unexpected character");
        }
        if (peek() == '.') {
            ++m_pos;
            if (digits() == 0)
                fail("digits expected after '.'");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (digits() == 0)
                fail("digits expected in exponent");
        }
        double d = 0;
        const auto res = std::from_chars(m_text.data() + start, m_text.data() + m_pos, d);
        if (res.ec != std::errc() || !std::isfinite(d)) {
            m_pos = start;
            fail("number out of range");
        }
        v.m_type = JsonValue::Type::Number;
        v.m_number = d;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

JsonValue JsonValue::parse(std::string_view text)
{
    return JsonParser(text).document();
}

bool JsonValue::asBool(std::string_view what) const
{
    if (m_type != Type::Bool)
        wrongType(what, "a boolean", m_type);
    return m_bool;
}

double JsonValue::asNumber(std::string_view what) const
{
    if (m_type != Type::Number)
        wrongType(what, "a number", m_type);
    return m_number;
}

// Accepts 2.0 as 2 but throws on 2.5. Beyond 2^53 in magnitude, doubles skip integers, so such
// values are refused rather than returned wrongly.
std::int64_t JsonValue::asInteger(std::string_view what) const
{
    constexpr double kLimit = 9007199254740992.0; // 2^53: every integer up to it is exact
    const double d = asNumber(what);
    if (d != std::floor(d) || std::fabs(d) > kLimit)
        throw EngineError(std::string(what) + " must be an integer");
    return static_cast<std::int64_t>(d);
}

const std::string &JsonValue::asString(std::string_view what) const
{
    if (m_type != Type::String)
        wrongType(what, "a string", m_type);
    return m_string;
}

const std::vector<JsonValue> &JsonValue::asArray(std::string_view what) const
{
    if (m_type != Type::Array)
        wrongType(what, "an array", m_type);
    return m_items;
}

// Shares its index order with values(): keys()[i] names values()[i].
const std::vector<std::string> &JsonValue::keys(std::string_view what) const
{
    if (m_type != Type::Object)
        wrongType(what, "an object", m_type);
    return m_keys;
}

const std::vector<JsonValue> &JsonValue::values(std::string_view what) const
{
    if (m_type != Type::Object)
        wrongType(what, "an object", m_type);
    return m_items;
}

// Unlike the accessors, a non-object gives nullptr instead of throwing. The scan is linear, and
// with duplicate names the first one wins.
const JsonValue *JsonValue::find(std::string_view key) const
{
    if (m_type != Type::Object)
        return nullptr;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (m_keys[i] == key)
            return &m_items[i];
    }
    return nullptr;
}

// Throws different messages for a value that is not an object and for an object that lacks the
// member, so the caller can tell the two cases apart.
const JsonValue &JsonValue::at(std::string_view key) const
{
    if (m_type != Type::Object)
        throw EngineError("expected an object with member \"" + std::string(key) + "\", not "
                          + typeName(m_type));
    if (const JsonValue *v = find(key))
        return *v;
    throw EngineError("missing member \"" + std::string(key) + "\"");
}

} // namespace tellwick::engine
