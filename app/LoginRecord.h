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

// The fields of a login reply that holds at least six fields with a positive whole number as the
// fifth and sixth; nothing for any other reply, which the login treats as unrecognised.
std::optional<LoginReplyFields> ParseLoginReply(const QStringList& fields, const QString& loginKey);
