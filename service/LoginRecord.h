#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The logged-in user, one per process, never saved. Written only on the UI thread: by the login
// and by the report steps of the search and extraction, which lower the balances.
struct TLoginRecord
{
    QString userName;
    QString passwordDigest;
    QString memberBalance; // whole number as the service sent it
    QString groupBalance;  // whole number as the service sent it
    qint32 pageSize = 100;
    qint32 batchSize = 5;
    QString loginKey;
};

// The process-wide record. Read and written directly, as a plain record.
extern TLoginRecord LoginRecord;

// The six fields of a login reply, already split on ",".
struct LoginReplyFields
{
    QString userName;       // deciphered
    QString passwordDigest; // deciphered
    QString memberBalance;
    QString groupBalance;
    qint32 pageSize = 0;
    qint32 batchSize = 0;
};

// The largest page and batch sizes a login reply may give; a larger one, like one below 1, makes
// the reply invalid. A page is one reply of the group search: ten thousand groups with the longest
// names and introductions the service keeps stay well inside the reply limit (kMaxReplyBytes),
// and the search shows page size - 1 empty rows before its first page, so a size near 2^31
// would hold the window for minutes. A batch puts every group number into one request line and
// brings back all their members in one reply: five hundred numbers keep the line under the 8 KB
// that common HTTP servers, dovetrail-server among them, accept, and the members of five hundred
// full groups (3,000 each, 32 bytes a member) stay under the reply limit.
inline constexpr qint32 kMaxPageSize = 10000;
inline constexpr qint32 kMaxBatchSize = 500;

// What a login reply that holds a "," is.
enum class LoginReplyKind
{
    // Six fields or more, with page and batch sizes from 1 to their maxima.
    Login,
    // Six fields or more, but a page or batch size that is not a whole number within its bounds.
    BadSizes,
    // Fewer than six fields: treated like any reply the login does not recognise.
    Unrecognised,
};
LoginReplyKind KindOfLoginReply(const QStringList& fields);

// The fields of a login reply of kind Login; nothing for any other reply.
std::optional<LoginReplyFields> ParseLoginReply(const QStringList& fields, const QString& loginKey);
