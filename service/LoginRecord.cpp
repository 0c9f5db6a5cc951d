#include "service/LoginRecord.h"

#include <algorithm>

#include "service/FieldCipher.h"

TLoginRecord LoginRecord;

namespace {

// A page or batch size of zero or less would leave the search and extraction loops without work
// to divide, so only positive numbers are taken.
std::optional<qint32> PositiveNumber(const QString& text)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<LoginReplyFields> ParseLoginReply(const QStringList& fields, const QString& loginKey)
{
    if (fields.size() < 6)
        return std::nullopt;
    const auto pageSize = PositiveNumber(fields[4]);
    const auto batchSize = PositiveNumber(fields[5]);
    if (!pageSize || !batchSize)
        return std::nullopt;
    LoginReplyFields parsed;
    parsed.userName = DecipherField(fields[0], loginKey);
    parsed.passwordDigest = DecipherField(fields[1], loginKey);
    parsed.memberBalance = fields[2];
    parsed.groupBalance = fields[3];
    parsed.pageSize = std::min(*pageSize, kMaxPageSize);
    parsed.batchSize = std::min(*batchSize, kMaxBatchSize);
    return parsed;
}
