#pragma once
#include <QList>
#include <QString>
#include <optional>

// How an app-to-mode mapping matches: by application, by window title or by both.
class AppMatchType
{
public:
    enum Value { processName, windowTitle, processAndTitle };

    constexpr AppMatchType(Value value) : m_value(value) {}
    constexpr Value value() const { return m_value; }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    // Exact, case-sensitive match against the raw texts.
    static std::optional<AppMatchType> fromRawValue(const QString &raw);
    static QList<AppMatchType> allCases();
private:
    Value m_value;
};

inline size_t qHash(AppMatchType value, size_t seed = 0) noexcept
{
    return qHash(int(value.value()), seed);
}
