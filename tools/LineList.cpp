#include "tools/LineList.h"

#include <QFile>

#include <algorithm>

namespace {

// Bytes beyond the size a file reported are read in pieces of this size.
constexpr qsizetype kReadStep = 64 * 1024;

QString TooLargeReason()
{
    return QStringLiteral("the file is larger than %1 bytes").arg(kMaxLineListFileBytes);
}

} // namespace

ListFileError::ListFileError(Kind kind, const QString& path, const QString& reason)
    : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString()), m_kind(kind), m_path(path),
      m_reason(reason)
{}

QString ListFileErrorMessage(const ListFileError& error)
{
    const QString text = error.kind() == ListFileError::Kind::Read ? QStringLiteral("无法读取文件“%1”：%2")
                                                                   : QStringLiteral("无法写入文件“%1”：%2");
    return text.arg(error.path(), error.reason());
}

QByteArray ReadListFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw ListFileError(ListFileError::Kind::Read, path, file.errorString());
    const auto fail = [&](const QString& reason) {
        throw ListFileError(ListFileError::Kind::Read, path, reason);
    };
    const qint64 size = file.size();
    if (size > kMaxLineListFileBytes)
        fail(TooLargeReason());
    // Read into a buffer of the reported size, so a large file is held exactly once.
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(bytes.data() + got, size - got);
        if (n < 0)
            fail(file.errorString());
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(static_cast<qsizetype>(got));
    // Whatever follows: a file that grew while read, or one that reports no size.
    QByteArray more(kReadStep, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(more.data(), more.size());
        if (n < 0)
            fail(file.errorString());
        if (n == 0)
            break;
        if (bytes.size() + n > kMaxLineListFileBytes)
            fail(TooLargeReason());
        bytes.append(more.constData(), static_cast<qsizetype>(n));
    }
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

qsizetype CountLines(QByteArrayView text)
{
    qsizetype count = 0;
    ForEachLine(text, [&](const char*, qsizetype, bool) { ++count; });
    return count;
}

LineList::LineList(QByteArray bytes) : m_bytes(std::move(bytes))
{
    // Counted first, so the index is allocated once at its exact size: growing it by doubling
    // would hold the old and the new index at once.
    m_lines.reserve(static_cast<size_t>(CountLines(m_bytes)));
    const char* const base = m_bytes.constData();
    ForEachLine(m_bytes, [&](const char* begin, qsizetype length, bool) {
        m_lines.push_back({static_cast<quint32>(begin - base), static_cast<quint32>(length)});
    });
}

LineList LineList::Read(const QString& path)
{
    return LineList(ReadListFile(path));
}
