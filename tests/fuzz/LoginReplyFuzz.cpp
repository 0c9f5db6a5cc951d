// The login reply. Input: a first line, the login key, then the reply in GBK. A reply is taken
// exactly when it has six fields with whole numbers from 1 to their limits as the fifth and sixth,
// and the page and batch sizes taken are those numbers. A reply made as the service
// makes it (names enciphered under the key, sizes from the input) gives its names back.

#include "service/FieldCipher.h"
#include "service/Gbk.h"
#include "service/LoginRecord.h"
#include "service/ServiceProtocol.h"
#include "tests/fuzz/FuzzChecks.h"

#include <QString>
#include <QStringList>

#include <cstring>

namespace {

void CheckReply(const QStringList& fields, const QString& key)
{
    const auto parsed = ParseLoginReply(fields, key);
    bool pageWhole = false;
    bool batchWhole = false;
    const int page = fields.value(4).toInt(&pageWhole);
    const int batch = fields.value(5).toInt(&batchWhole);
    const bool sizesWithin =
        pageWhole && page > 0 && page <= kMaxPageSize && batchWhole && batch > 0 && batch <= kMaxBatchSize;
    FUZZ_REQUIRE(parsed.has_value() == (fields.size() >= 6 && sizesWithin));
    FUZZ_REQUIRE((KindOfLoginReply(fields) == LoginReplyKind::BadSizes) ==
                 (fields.size() >= 6 && !sizesWithin));
    if (!parsed)
        return;
    FUZZ_REQUIRE(parsed->pageSize == page && parsed->batchSize == batch);
    FUZZ_REQUIRE(parsed->memberBalance == fields[2] && parsed->groupBalance == fields[3]);
    FUZZ_REQUIRE(parsed->userName == DecipherField(fields[0], key));
}

qint32 NumberAt(const QByteArray& bytes, qsizetype at)
{
    qint32 value = 0;
    if (bytes.size() >= at + 4)
        std::memcpy(&value, bytes.constData() + at, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    const SplitInput input = SplitAtFirstLine(bytes);
    const QString key = QString::fromUtf8(input.head);
    const QString reply = FromGbk(input.body);
    CheckReply(SplitReplyFields(reply, u','), key);

    const QString name = reply.left(reply.size() / 2);
    const QString digest = reply.mid(reply.size() / 2);
    const qint32 page = NumberAt(bytes, 0);
    const qint32 batch = NumberAt(bytes, 4);
    const QStringList made = {EncipherField(name, key), EncipherField(digest, key), QStringLiteral("100"),
                              QStringLiteral("50"),     QString::number(page),      QString::number(batch)};
    const QStringList fields = SplitReplyFields(made.join(u','), u',');
    CheckReply(fields, key);
    const auto parsed = ParseLoginReply(fields, key);
    FUZZ_REQUIRE(parsed.has_value() ==
                 (page > 0 && page <= kMaxPageSize && batch > 0 && batch <= kMaxBatchSize));
    if (parsed) {
        FUZZ_REQUIRE(parsed->userName == name.left(0xFFFF));
        FUZZ_REQUIRE(parsed->passwordDigest == digest.left(0xFFFF));
    }
    return 0;
}
