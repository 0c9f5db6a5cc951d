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

// The largest page and batch sizes taken from a login reply; larger ones are cut to these. A
// search shows page size - 1 empty rows before its first page, so a page size near 2^31 would
// hold the window for minutes; ten thousand rows a page is far beyond any useful page. A batch
// puts every group number into one request line: five hundred numbers keep it under the 8 KB
// that common HTTP servers, dovetrail-server among them, accept.
inline constexpr qint32 kMaxPageSize = 10000;
inline constexpr qint32 kMaxBatchSize = 500;

// The fields of a login reply that holds at least six fields with a positive whole number as the
// fifth and sixth (cut to the maxima above); nothing for any other reply, which the login treats
// as unrecognised.
std::optional<LoginReplyFields> ParseLoginReply(const QStringList& fields, const QString& loginKey);
