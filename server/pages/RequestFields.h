#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// The raw value of the query parameter `name` in a request target, still percent-encoded;
// nothing when the parameter is absent.
std::optional<QByteArray> RawQueryValue(const std::string& target, const QByteArray& name);

// A request's fields after decoding, with the checks every page needs.
class RequestFields
{
public:
    explicit RequestFields(QStringList fields) : m_fields(std::move(fields)) {}
    // The raw `str` value split on "," and each field percent-decoded, then read as GBK: what
    // the program's own decoding gives, without setting up a GBK decoder for every field.
    static RequestFields FromQueryValue(const QByteArray& raw);
    // One field or query value: percent-decoded, then read as GBK.
    static QString DecodeField(const QByteArray& percentEncoded);

    qsizetype Count() const { return m_fields.size(); }
    const QString& At(qsizetype i) const { return m_fields[i]; }
    // The request key: field `at` (-1: the last one; group pages and member batches carry
    // fields after it), letters and digits only, at most 32 of them.
    std::optional<QString> Key(qsizetype at = -1) const;
    // Field i deciphered under the key in field `keyAt`; nothing when the field is not cipher
    // text or the result holds control characters.
    std::optional<QString> Open(qsizetype i, qsizetype keyAt = -1) const;
    // Field i as a whole decimal number in [low, high].
    std::optional<qint64> Number(qsizetype i, qint64 low, qint64 high) const;

private:
    QStringList m_fields;
};
