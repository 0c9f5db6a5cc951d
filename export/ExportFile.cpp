#include "export/ExportFile.h"

#include "export/ExportOutcome.h"

namespace {

// Writes go out in pieces of this size: few system calls, little memory.
constexpr qsizetype kWriteBytes = 256 * 1024;

} // namespace

ExportFile::ExportFile(const QString& path) : m_path(path), m_file(path)
{
    // A special file in place of the target (a device, a pipe) is not written through: the
    // export either replaces a whole file or leaves the place alone.
    m_file.setDirectWriteFallback(false);
}

bool ExportFile::Open()
{
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_buffer.reserve(kWriteBytes);
        return true;
    }
    m_error = CannotCreateMessage(m_path, FileErrorReason(m_file, m_path));
    return false;
}

bool ExportFile::Write(const char* data, qsizetype size)
{
    if (!m_error.isEmpty())
        return false;
    if (m_buffer.size() + size > kWriteBytes && !Flush())
        return false;
    if (size >= kWriteBytes)
        return WriteThrough(data, size);
    m_buffer.append(data, size);
    return true;
}

bool ExportFile::Flush()
{
    if (!m_error.isEmpty() || !WriteThrough(m_buffer.constData(), m_buffer.size()))
        return false;
    m_buffer.resize(0);
    return true;
}

bool ExportFile::WriteThrough(const char* data, qsizetype size)
{
    // A write that stops short (the disk filled up under it) tells no reason; the next one does.
    while (size > 0) {
        const qint64 written = m_file.write(data, size);
        if (written <= 0)
            return Fail();
        data += written;
        size -= written;
    }
    return true;
}

bool ExportFile::Fail()
{
    m_error = CannotWriteMessage(m_path, FileErrorReason(m_file, m_path));
    m_file.cancelWriting();
    return false;
}

bool ExportFile::Commit()
{
    if (!Flush())
        return false;
    return m_file.commit() || Fail();
}
