// The server's request decoding on any request target: the query value, the field splitting and
// percent decoding (the server's own quick way gives what the program's decoding gives), the key,
// cipher and number checks every page makes. And the other way round: any typed text (",", "&",
// "#", "%", Chinese...) escaped as the program escapes it comes back from the server's decoding as
// its GBK bytes say.

#include "server/pages/RequestFields.h"
#include "service/Gbk.h"
#include "service/ServiceProtocol.h"
#include "tests/fuzz/FuzzChecks.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>

namespace {

struct Range
{
    qint64 low;
    qint64 high;
};

// The ranges the pages ask for: scope, category, sub-category, offset, group number.
constexpr Range kRanges[] = {
    {-1, 2}, {0, 22}, {0, 1'000'000}, {0, 1'000'000'000'000LL}, {1, 99'999'999'999LL}};

// Enough to try every check on every field of any real request.
constexpr qsizetype kMaxFieldsTried = 12;

bool IsAsciiLetterOrDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

void CheckFields(const RequestFields& fields)
{
    const qsizetype tried = std::min(fields.Count(), kMaxFieldsTried);
    for (qsizetype at = -1; at < tried; ++at) {
        if (const auto key = fields.Key(at)) {
            FUZZ_REQUIRE(!key->isEmpty() && key->size() <= 32);
            FUZZ_REQUIRE(std::all_of(key->cbegin(), key->cend(), IsAsciiLetterOrDigit));
        }
    }
    for (qsizetype i = 0; i < tried; ++i) {
        for (const qsizetype keyAt : {qsizetype(-1), qsizetype(2), qsizetype(6)}) {
            if (const auto plain = fields.Open(i, keyAt)) {
                FUZZ_REQUIRE(plain->size() <= fields.At(i).size() / 4);
                for (const QChar c : *plain) {
                    FUZZ_REQUIRE(c.category() != QChar::Other_Control && !c.isSurrogate() &&
                                 c != QChar::ReplacementCharacter);
                }
            }
        }
        for (const Range& range : kRanges) {
            if (const auto number = fields.Number(i, range.low, range.high)) {
                FUZZ_REQUIRE(*number >= range.low && *number <= range.high);
                FUZZ_REQUIRE(fields.At(i).toLongLong() == *number);
            }
        }
    }
}

QStringList Texts(const RequestFields& fields)
{
    QStringList texts;
    for (qsizetype i = 0; i < fields.Count(); ++i)
        texts.append(fields.At(i));
    return texts;
}

// A raw `str` value: split into one field more than it has commas, each decoded as the program
// decodes it, an unfinished GBK character at a field's end never reaching into the next field.
void CheckValue(const QByteArray& raw)
{
    const RequestFields fields = RequestFields::FromQueryValue(raw);
    FUZZ_REQUIRE(fields.Count() == raw.count(',') + 1);
    FUZZ_REQUIRE(Texts(fields) == DecodeRequestFields(raw));
    CheckFields(fields);
}

void CheckTarget(const std::string& target)
{
    const std::optional<QByteArray> raw = RawQueryValue(target, QByteArrayLiteral("str"));
    if (!raw)
        return;
    FUZZ_REQUIRE(!raw->contains('&'));
    CheckValue(*raw);
}

// Only unreserved characters and whole escapes: nothing that splits a value or ends the URL.
bool IsWireForm(const QString& wire)
{
    for (qsizetype i = 0; i < wire.size(); ++i) {
        const QChar c = wire[i];
        if (c == u'%') {
            const QString hex = wire.mid(i + 1, 2);
            if (hex.size() != 2 || hex.toUpper() != hex ||
                !std::all_of(hex.cbegin(), hex.cend(), IsAsciiLetterOrDigit))
                return false;
            i += 2;
        } else if (!IsAsciiLetterOrDigit(c) && c != u'-' && c != u'.' && c != u'_' && c != u'~') {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    CheckTarget(bytes.toStdString());
    // The raw value alone, as if it followed "str=", and as one value of a parameter of its own.
    CheckValue(bytes);
    FUZZ_REQUIRE(RequestFields::DecodeField(bytes) == FromGbk(QByteArray::fromPercentEncoding(bytes)));

    const QString typed = QString::fromUtf8(bytes);
    const QString wire = EscapeTypedField(typed);
    FUZZ_REQUIRE(IsWireForm(wire));
    const QString url =
        MakeRequestUrl(QStringLiteral("http://127.0.0.1:18360/dovetrail/"), QStringLiteral("getqun.asp"),
                       {QStringLiteral("AB"), wire, QStringLiteral("K1")});
    const std::string target = url.mid(url.indexOf(QStringLiteral("/dovetrail/"))).toStdString();
    const std::optional<QByteArray> raw = RawQueryValue(target, QByteArrayLiteral("str"));
    FUZZ_REQUIRE(raw.has_value());
    const RequestFields decoded = RequestFields::FromQueryValue(*raw);
    FUZZ_REQUIRE(Texts(decoded) ==
                 (QStringList{QStringLiteral("AB"), FromGbk(ToGbk(typed)), QStringLiteral("K1")}));
    return 0;
}
