/*
 * Writes label cells as little-endian binary records into one or more export files. Open starts a
 * file and its header, WriteCell and Close append to the file opened last, and Commit finishes the
 * files together at the end. The first failure's text is kept in m_error.
 */
#include "export/BiffBook.h"

namespace {

constexpr char kBof[] = {'\x09', '\x08', '\x08', '\x00', '\x00', '\x00',
                         '\x10', '\x00', '\x00', '\x00', '\x00', '\x00'};
// Identifier 0x0042, body length 2, code page 936 (GBK).
constexpr char kCodePage[] = {'\x42', '\x00', '\x02', '\x00', '\xA8', '\x03'};
constexpr char kEof[] = {'\x0A', '\x00', '\x00', '\x00'};
constexpr quint16 kLabel = 0x0204;

void Put16(char* at, quint16 value)
{
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8);
}

} // namespace

// Walks from the start because a trail byte can also be 0x81 or above, so a byte at the limit
// doesn't show whether it begins a character. With bytes 41 B9 C9 and limit 2 the result is 1, not
// half a character.
qsizetype GbkCut(const QByteArray& bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes.size();
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype step = static_cast<unsigned char>(bytes[at]) >= 0x81 && at + 1 < bytes.size() ? 2 : 1;
        if (at + step > limit)
            break;
        at += step;
    }
    return at;
}

BiffBook::BiffBook(const QString& suffix)
{
    m_gbk.Append(m_suffix, suffix);
    m_suffixNonAscii = m_gbk.HasNonAscii(suffix);
}

bool BiffBook::HasNonAscii(QAnyStringView text)
{
    // The suffix ends up in every cell, so it counts even when the text is plain ASCII.
    return m_suffixNonAscii || m_gbk.HasNonAscii(text);
}

bool BiffBook::Write(const char* data, qsizetype size)
{
    if (m_files.back()->Write(data, size))
        return true;
    m_error = m_files.back()->Error();
    return false;
}

bool BiffBook::Open(const QString& path, bool nonAscii)
{
    m_files.push_back(std::make_unique<ExportFile>(path));
    if (!m_files.back()->Open()) {
        m_error = m_files.back()->Error();
        return false;
    }
    return Write(kBof, sizeof kBof) && (!nonAscii || Write(kCodePage, sizeof kCodePage));
}

bool BiffBook::WriteCell(quint32 row, quint16 column, QAnyStringView text)
{
    m_text.resize(0);
    m_gbk.Append(m_text, text);
    // Appended before the cut, so an overlong text loses its suffix first.
    m_text.append(m_suffix);
    const auto length = static_cast<quint16>(GbkCut(m_text, kMaxTextBytes));
    char header[12];
    Put16(header, kLabel);
    // The body is four 16-bit fields plus the text: 5 text bytes give 13.
    Put16(header + 2, quint16(length + 8));
    Put16(header + 4, quint16(row));
    Put16(header + 6, column);
    Put16(header + 8, 0);
    Put16(header + 10, length);
    return Write(header, sizeof header) && Write(m_text.constData(), length);
}

bool BiffBook::Close()
{
    return Write(kEof, sizeof kEof);
}

bool BiffBook::Commit()
{
    // Stops at the first failure; files earlier in the list stay committed.
    for (const std::unique_ptr<ExportFile>& file : m_files) {
        if (!file->Commit()) {
            m_error = file->Error();
            return false;
        }
    }
    return true;
}
