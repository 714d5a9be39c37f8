#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tellwick::engine {

// A parsed JSON document (RFC 8259, strict: no comments, no trailing commas, valid UTF-8, no lone
// surrogates, nesting at most 256 deep). The engine reads downloaded tokenizer files with it, so
// every defect is an EngineError naming the line and column, never a crash.
class JsonValue
{
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    // Parses a whole document; text after the top-level value is an error.
    static JsonValue parse(std::string_view text);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }

    // Typed access; a value of another type throws EngineError naming `what`.
    bool asBool(std::string_view what = "value") const;
    double asNumber(std::string_view what = "value") const;
    // A number without fraction in [-2^53, 2^53].
    std::int64_t asInteger(std::string_view what = "value") const;
    const std::string &asString(std::string_view what = "value") const;
    // Elements of an array.
    const std::vector<JsonValue> &asArray(std::string_view what = "value") const;

    // Object members in file order; keys()[i] belongs to values()[i]. Throw unless an object.
    const std::vector<std::string> &keys(std::string_view what = "value") const;
    const std::vector<JsonValue> &values(std::string_view what = "value") const;
    // The first member named `key`; nullptr when absent or when this is not an object.
    const JsonValue *find(std::string_view key) const;
    // Like find(), but a missing member throws EngineError.
    const JsonValue &at(std::string_view key) const;

private:
    friend class JsonParser;

    Type m_type = Type::Null;
    bool m_bool = false;
    double m_number = 0;
    std::string m_string;
    std::vector<JsonValue> m_items;   // array elements or object member values
    std::vector<std::string> m_keys;  // object member names
};

} // namespace tellwick::engine
