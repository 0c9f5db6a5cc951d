#pragma once

#include <QByteArray>
#include <QString>

// Password digests and security answers are kept only as salted, slow hashes.

// 16 random bytes.
QByteArray NewSalt();
// PBKDF2-HMAC-SHA256 of the secret's UTF-8 bytes.
QByteArray SlowHash(const QString& secret, const QByteArray& salt);
// Slow hashes made since the start, for the control page: every failed check must cost one.
quint64 SlowHashCount();
// SHA-256 of salt and secret: the in-memory mark of a digest that passed SlowHash once.
QByteArray QuickHash(const QString& secret, const QByteArray& salt);
// Compares without an early exit.
bool SameBytes(const QByteArray& a, const QByteArray& b);
