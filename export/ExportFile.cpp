#include "export/ExportFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Writes go out in pieces of this size: few system calls, little memory.
constexpr qsizetype kWriteBytes = 256 * 1024;

} // namespace

QString CannotCreateMessage(const QString& path, const QString& reason)
{
    return QStringLiteral("导出失败：无法创建文件“%1”：%2").arg(QDir::toNativeSeparators(path), reason);
}

QString CannotWriteMessage(const QString& path, const QString& reason)
{
    return QStringLiteral("导出失败：写入文件“%1”时出错：%2。文件没有保存。")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString FileErrorReason(const QFileDevice& file, const QString& path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("文件夹“%1”不存在").arg(QDir::toNativeSeparators(folder.filePath()));
    if (file.error() == QFileDevice::ResourceError)
        return QStringLiteral("磁盘空间不足（%1）").arg(file.errorString());
    return file.errorString();
}

qsizetype ExtensionAt(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > path.lastIndexOf(u'/') ? dot : path.size();
}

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
