// The member filter's age parsing. Input lines: the sex text, the lowest and the highest age, then
// pairs of sex and age cells. A whole number is an optional sign and digits within 32 bits,
// whichever form of text it comes in, and every verdict follows the filter's rule.

#include "export/MemberFilter.h"
#include "tests/fuzz/FuzzChecks.h"

#include <QByteArrayList>
#include <QLatin1StringView>
#include <QUtf8StringView>

#include <limits>

namespace {

// The rule told another way: the digits after the sign, without leading zeros, are at most ten
// and their value, signed, fits in 32 bits.
std::optional<qint32> PlainWholeNumber(const QByteArray& text)
{
    qsizetype i = text.startsWith('+') || text.startsWith('-') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9')
            return std::nullopt;
    }
    while (i < text.size() - 1 && text[i] == '0')
        ++i;
    if (text.size() - i > 10)
        return std::nullopt;
    qint64 value = text.mid(i).toLongLong();
    if (text.startsWith('-'))
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

std::optional<qint32> CheckedWholeNumber(const QByteArray& bytes)
{
    const std::optional<qint32> expected = PlainWholeNumber(bytes);
    FUZZ_REQUIRE(WholeNumber(QLatin1StringView(bytes)) == expected);
    FUZZ_REQUIRE(WholeNumber(QUtf8StringView(bytes)) == expected);
    FUZZ_REQUIRE(WholeNumber(QString::fromUtf8(bytes)) == expected);
    return expected;
}

// A typed bound without the blanks and tabs around it.
QString WithoutBlanksAround(QString text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

MemberFilter::Verdict Expected(const MemberFilterTexts& texts, const QString& sex, const QByteArray& age)
{
    using Verdict = MemberFilter::Verdict;
    const QString wanted = TrimBlanks(texts.sex);
    if (wanted != u"所有" && sex != wanted)
        return Verdict::Fail;
    const auto lowest = WholeNumber(WithoutBlanksAround(texts.lowest));
    const auto highest = WholeNumber(WithoutBlanksAround(texts.highest));
    if (!lowest || !highest)
        return Verdict::BadBound;
    const auto years = CheckedWholeNumber(age);
    if (!years)
        return Verdict::BadAge;
    return *years >= *lowest && *years <= *highest ? Verdict::Pass : Verdict::Fail;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayList lines = InputBytes(data, size).split('\n');
    for (const QByteArray& line : lines) {
        CheckedWholeNumber(line);
        const QString trimmed = TrimBlanks(QString::fromUtf8(line));
        FUZZ_REQUIRE(trimmed.isEmpty() || (trimmed.front() > u' ' && trimmed.back() > u' '));
    }
    const MemberFilterTexts texts{QString::fromUtf8(lines.value(0)), QString::fromUtf8(lines.value(1)),
                                  QString::fromUtf8(lines.value(2))};
    CheckedWholeNumber(lines.value(1));
    CheckedWholeNumber(lines.value(2));
    const MemberFilter filter(texts);
    FUZZ_REQUIRE(filter.LowestText() == texts.lowest && filter.HighestText() == texts.highest);
    // Grid cells come as UTF-16 or Latin-1 views.
    for (qsizetype i = 3; i + 1 < lines.size(); i += 2) {
        const QByteArray& sex = lines[i];
        const QByteArray& age = lines[i + 1];
        FUZZ_REQUIRE(filter.Test(QString::fromUtf8(sex), QLatin1StringView(age)) ==
                     Expected(texts, QString::fromUtf8(sex), age));
        FUZZ_REQUIRE(filter.Test(QLatin1StringView(sex), QString::fromUtf8(age)) ==
                     Expected(texts, QString::fromLatin1(sex), age));
    }
    return 0;
}
