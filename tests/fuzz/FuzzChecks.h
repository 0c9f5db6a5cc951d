#pragma once

// What the harnesses share: the property check, and the fuzzer's input as bytes.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A property that holds for every input. When it does not, the run ends as on a crash, so the
// fuzzer keeps the input that broke it.
#define FUZZ_REQUIRE(condition)                                                                              \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);            \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

// A copy, so that a read past the input's end is one past a heap block of its own.
inline QByteArray InputBytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input up to its first line feed (a harness's parameters, such as a key) and what follows.
struct SplitInput
{
    QByteArray head;
    QByteArray body;
};

inline SplitInput SplitAtFirstLine(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        return {bytes, {}};
    return {bytes.left(end), bytes.mid(end + 1)};
}

// A QString of every code unit the bytes give, two bytes (little-endian) a unit: lone
// surrogates and NULs included, which no text decoder would hand over.
inline QString CodeUnits(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[i]);
        const auto high = static_cast<unsigned char>(bytes[i + 1]);
        text.append(QChar(static_cast<char16_t>(low | (high << 8))));
    }
    return text;
}
