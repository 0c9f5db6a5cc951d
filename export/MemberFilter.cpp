/*
 * Decides whether a grid row passes a sex and age range, and holds the number parsing behind it.
 * The constructor trims the sex text and converts both bounds once, so Test converts only the
 * row's own age. A text that is no number becomes an empty optional, which Test turns into a
 * verdict instead of an error.
 */
#include "export/MemberFilter.h"

#include <limits>
#include <type_traits>

namespace {

template <typename Char> std::optional<qint32> ParseWhole(const Char* text, qsizetype length)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Refuses an empty text and a lone sign, which would otherwise read as 0.
    if (i == length)
        return std::nullopt;
    qint64 value = 0;
    for (; i < length; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked at each digit, so the 64-bit value cannot overflow however long the text is.
        // 2147483648 gets through here because it is valid after a minus sign; without one the
        // range check below refuses it.
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return qint32(value);
}

} // namespace

std::optional<qint32> WholeNumber(QAnyStringView text)
{
    return text.visit([](auto view) -> std::optional<qint32> {
        if constexpr (std::is_same_v<decltype(view), QStringView>)
            return ParseWhole(view.utf16(), view.size());
        else
            return ParseWhole(reinterpret_cast<const unsigned char*>(view.data()), view.size());
    });
}

QString TrimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= u' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

std::optional<qint32> AgeBound(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t'))
        ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t'))
        --last;
    return WholeNumber(QStringView(text).sliced(first, last - first));
}

// m_anySex is computed from the trimmed m_sex, so m_sex has to stay declared before it.
MemberFilter::MemberFilter(const MemberFilterTexts& texts)
    : m_sex(TrimBlanks(texts.sex)), m_anySex(m_sex == u"所有"), m_lowestText(texts.lowest),
      m_highestText(texts.highest), m_lowest(AgeBound(texts.lowest)), m_highest(AgeBound(texts.highest))
{}

bool MemberFilter::KnownSex() const
{
    return m_anySex || m_sex == u"男" || m_sex == u"女";
}

MemberFilter::Verdict MemberFilter::Test(QAnyStringView sex, QAnyStringView age) const
{
    if (!m_anySex && !QAnyStringView::equal(sex, m_sex))
        return Verdict::Fail;
    if (!m_lowest || !m_highest)
        return Verdict::BadBound;
    const std::optional<qint32> years = WholeNumber(age);
    if (!years)
        return Verdict::BadAge;
    // With bounds 18 and 30, ages 18 and 30 pass and 31 fails; with the bounds swapped no age
    // passes.
    return *years >= *m_lowest && *years <= *m_highest ? Verdict::Pass : Verdict::Fail;
}
