#include "server/pages/RequestFields.h"

#include "service/FieldCipher.h"

#include <QStringDecoder>

#include <algorithm>
#include <string_view>

namespace {

constexpr qsizetype kMaxCipherDigits = 2048; // 255 code units: far more than any typed field

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

} // namespace

std::optional<QByteArray> RawQueryValue(const std::string& target, const QByteArray& name)
{
    const size_t question = target.find('?');
    if (question == std::string::npos)
        return std::nullopt;
    // Read in place: only the value found is copied.
    std::string_view query(target);
    query.remove_prefix(question + 1);
    const std::string_view wanted(name.constData(), static_cast<size_t>(name.size()));
    for (;;) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == wanted)
            return QByteArray(pair.data() + eq + 1, static_cast<qsizetype>(pair.size() - eq - 1));
        if (amp == std::string_view::npos)
            return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

RequestFields RequestFields::FromQueryValue(const QByteArray& raw)
{
    QStringList fields;
    for (const QByteArray& part : raw.split(','))
        fields.append(DecodeField(part));
    return RequestFields(std::move(fields));
}

QString RequestFields::DecodeField(const QByteArray& percentEncoded)
{
    // Making a GBK decoder costs more than decoding a field, and most fields are ASCII.
    thread_local QStringDecoder gbk("GBK");
    const QByteArray bytes = QByteArray::fromPercentEncoding(percentEncoded);
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c >= 0; }))
        return QString::fromLatin1(bytes);
    QString text = gbk.decode(bytes);
    gbk.resetState(); // an unfinished character at the end is dropped, never carried over
    return text;
}

std::optional<QString> RequestFields::Key(qsizetype at) const
{
    if (at < 0)
        at = m_fields.size() - 1;
    if (at < 0 || at >= m_fields.size())
        return std::nullopt;
    const QString& key = m_fields[at];
    if (key.isEmpty() || key.size() > 32)
        return std::nullopt;
    for (QChar c : key) {
        if (c.unicode() > 0x7F || !c.isLetterOrNumber())
            return std::nullopt;
    }
    return key;
}

std::optional<QString> RequestFields::Open(qsizetype i, qsizetype keyAt) const
{
    const std::optional<QString> key = Key(keyAt);
    if (!key || i < 0 || i >= m_fields.size())
        return std::nullopt;
    const QString& cipher = m_fields[i];
    if (cipher.isEmpty() || cipher.size() % 32 != 0 || cipher.size() > kMaxCipherDigits)
        return std::nullopt;
    for (QChar c : cipher) {
        if (!IsHexDigit(c))
            return std::nullopt;
    }
    QString plain = DecipherField(cipher, *key);
    for (QChar c : plain) {
        if (c.category() == QChar::Other_Control || c.isSurrogate() || c == QChar::ReplacementCharacter)
            return std::nullopt;
    }
    return plain;
}

std::optional<qint64> RequestFields::Number(qsizetype i, qint64 low, qint64 high) const
{
    if (i < 0 || i >= m_fields.size())
        return std::nullopt;
    const QString& text = m_fields[i];
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text[k];
        if (!(c >= u'0' && c <= u'9') && !(k == 0 && c == u'-' && text.size() > 1))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}
