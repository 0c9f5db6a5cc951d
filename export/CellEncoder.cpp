/*
 * Turns grid text into encoded bytes, bypassing the Qt encoder whenever the text is pure ASCII.
 * Append makes that choice for each text and hands the rest to AppendWide. HasNonAscii runs the
 * same conversion into a scratch buffer, so its answer agrees with the bytes Append produces.
 */
#include "export/CellEncoder.h"

#include <QString>

#include <type_traits>

namespace {

bool IsAscii(const char* text, qsizetype length)
{
    // ORs all bytes and tests once: 0x41 | 0xE9 = 0xED, so one high bit shows. Empty text counts
    // as ASCII.
    unsigned char all = 0;
    for (qsizetype i = 0; i < length; ++i)
        all |= static_cast<unsigned char>(text[i]);
    return all < 0x80;
}

bool IsAscii(const char16_t* text, qsizetype length)
{
    char16_t all = 0;
    for (qsizetype i = 0; i < length; ++i)
        all |= text[i];
    return all < 0x80;
}

} // namespace

CellEncoder::CellEncoder(const char* encoding) : m_encoder(encoding) {}

void CellEncoder::Append(QByteArray& out, QAnyStringView text)
{
    text.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            if (!IsAscii(view.utf16(), view.size())) {
                AppendWide(out, view);
                return;
            }
            const qsizetype at = out.size();
            out.resize(at + view.size());
            char* to = out.data() + at;
            const char16_t* from = view.utf16();
            for (qsizetype i = 0; i < view.size(); ++i)
                to[i] = static_cast<char>(from[i]);
        } else if (IsAscii(view.data(), view.size())) {
            out.append(view.data(), view.size());
        } else {
            // Latin-1 beyond ASCII ("é", "·") has bytes of its own in the encoding, or none.
            AppendWide(out, view.toString());
        }
    });
}

void CellEncoder::AppendWide(QByteArray& out, QStringView text)
{
    const qsizetype at = out.size();
    // requiredSpace is an upper bound, so the buffer is grown first and trimmed to the real end
    // below.
    out.resize(at + m_encoder.requiredSpace(text.size()));
    char* end = m_encoder.appendToBuffer(out.data() + at, text);
    out.resize(end - out.constData());
}

bool CellEncoder::HasNonAscii(QAnyStringView text)
{
    const bool ascii = text.visit([](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>)
            return IsAscii(view.utf16(), view.size());
        else
            return IsAscii(view.data(), view.size());
    });
    if (ascii)
        return false;
    // Characters that GBK cannot hold become "?": only the bytes tell.
    m_scratch.resize(0);
    // An emoji has two non-ASCII units but encodes to "?", giving false.
    Append(m_scratch, text);
    return !IsAscii(m_scratch.constData(), m_scratch.size());
}
