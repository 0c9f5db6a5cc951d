#include "service/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Most replies and files are digits and letters: GBK keeps ASCII as it is, so such text needs no
// trip through the converter.
bool IsAscii(const QByteArray& bytes)
{
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

bool IsAscii(const QString& text)
{
    char16_t any = 0;
    for (const QChar c : text)
        any |= c.unicode();
    return any < 0x80;
}

} // namespace

QByteArray ToGbk(const QString& text)
{
    if (IsAscii(text))
        return text.toLatin1();
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString FromGbk(const QByteArray& bytes)
{
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

QString DecodeWithCharset(const QByteArray& bytes, const QByteArray& charset)
{
    const QByteArray name = charset.trimmed().toLower();
    if (name.isEmpty() || name == "gbk")
        return FromGbk(bytes);
    if (name == "utf-8" || name == "utf8")
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return FromGbk(bytes);
    return decoder.decode(bytes);
}
