// Reply splitting and the field-between rule. Input: one byte, the separator; one byte that picks
// a marker pair and a count for the field-between rule; then the reply in GBK.

#include "service/Gbk.h"
#include "service/ServiceProtocol.h"
#include "tests/fuzz/FuzzChecks.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

struct Markers
{
    const char16_t* start;
    const char16_t* end;
};

// Those the record parsers use, longer and wider ones, and empty ones.
constexpr Markers kMarkers[] = {
    {u"{", u","},     {u",", u","},      {u",", u"}"},   {u"{", u"*fgf*"}, {u"*fgf*", u"*fgf*"},
    {u"*fgf*", u"}"}, {u"<b>", u"</b>"}, {u"股", u"群"}, {u"", u","},      {u",", u""},
};

bool IsQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// Whether `field` holds, outside quotes, a character that ends a field.
bool HoldsUnquotedEnd(const QString& field, QChar separator)
{
    QChar quote;
    for (const QChar c : field) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (IsQuote(c)) {
            quote = c;
        } else if (c == separator || c == u'\r' || c == u'\n') {
            return true;
        }
    }
    return false;
}

void CheckSplit(const QString& text, QChar separator)
{
    const QStringList fields = SplitReplyFields(text, separator);
    qsizetype from = 0;
    for (const QString& field : fields) {
        FUZZ_REQUIRE(!field.isEmpty());
        FUZZ_REQUIRE(field.front() != u'\r' && field.front() != u'\n');
        FUZZ_REQUIRE(!HoldsUnquotedEnd(field, separator));
        const qsizetype at = text.indexOf(field, from); // the fields are the text's, in order
        FUZZ_REQUIRE(at >= 0);
        from = at + field.size();
    }
    // Split fields joined again split into themselves.
    FUZZ_REQUIRE(SplitReplyFields(fields.join(separator), separator) == fields);
    // Without quotes the rule is a plain split at the separator and the line breaks.
    if (!text.contains(u'"') && !text.contains(u'\'')) {
        const QString ends = QRegularExpression::escape(QString(separator)) + QStringLiteral("|\r|\n");
        FUZZ_REQUIRE(fields == text.split(QRegularExpression(ends), Qt::SkipEmptyParts));
    }
}

// The field-between rule told by positions in the text rather than by cutting copies of it.
QString BetweenByPositions(const QString& text, const QString& start, const QString& end, int n)
{
    qsizetype from = 0;
    for (int k = 0; k < n && !start.isEmpty(); ++k) {
        const qsizetype at = text.indexOf(start, from);
        if (at >= 0)
            from = at + 1;
    }
    const qsizetype stop = end.isEmpty() ? -1 : text.indexOf(end, from);
    if (stop < 0)
        return {};
    return text.mid(from, stop - from).mid(std::max<qsizetype>(start.size() - 1, 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    QChar separator(static_cast<char16_t>(data[0]));
    if (IsQuote(separator)) // a quote opens a quoted field before it could separate
        separator = u',';
    const QString text = FromGbk(InputBytes(data + 2, size - 2));
    CheckSplit(text, separator);

    const Markers& markers = kMarkers[data[1] % std::size(kMarkers)];
    const QString start = QString::fromUtf16(markers.start);
    const QString end = QString::fromUtf16(markers.end);
    const int n = data[1] / std::size(kMarkers) % 5;
    const QString between = TextBetween(text, start, end, n);
    FUZZ_REQUIRE(between == BetweenByPositions(text, start, end, n));
    FUZZ_REQUIRE(between.isEmpty() || text.contains(between));
    return 0;
}
