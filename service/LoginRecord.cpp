#include "service/LoginRecord.h"

#include "service/FieldCipher.h"

TLoginRecord LoginRecord;

namespace {

// A page or batch size of zero or less would leave the search and extraction loops without work
// to divide, and one beyond `most` asks the service for more than one reply can bring.
bool SizeWithin(const QString& text, qint32 most)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    return ok && value > 0 && value <= most;
}

} // namespace

LoginReplyKind KindOfLoginReply(const QStringList& fields)
{
    if (fields.size() < 6)
        return LoginReplyKind::Unrecognised;
    if (!SizeWithin(fields[4], kMaxPageSize) || !SizeWithin(fields[5], kMaxBatchSize))
        return LoginReplyKind::BadSizes;
    return LoginReplyKind::Login;
}

std::optional<LoginReplyFields> ParseLoginReply(const QStringList& fields, const QString& loginKey)
{
    if (KindOfLoginReply(fields) != LoginReplyKind::Login)
        return std::nullopt;
    LoginReplyFields parsed;
    parsed.userName = DecipherField(fields[0], loginKey);
    parsed.passwordDigest = DecipherField(fields[1], loginKey);
    parsed.memberBalance = fields[2];
    parsed.groupBalance = fields[3];
    parsed.pageSize = fields[4].toInt();
    parsed.batchSize = fields[5].toInt();
    return parsed;
}
