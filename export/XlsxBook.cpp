#include "export/XlsxBook.h"

#include "export/ExportOutcome.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reserves a fresh name in `path`'s folder, so the workbook is made beside its target and the
// rename that puts it in place never crosses file systems.
QString ReserveTemporary(const QString& path, QString& error)
{
    const QFileInfo target(path);
    for (int attempt = 0;; ++attempt) {
        const QString name =
            target.absolutePath() + QStringLiteral("/.%1.%2.tmp")
                                        .arg(target.fileName())
                                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
        if (!QFileInfo::exists(name) || attempt > 20) {
            error = CannotCreateMessage(path, FileErrorReason(file, path));
            return {};
        }
    }
}

// The first `limit` characters (not UTF-16 units) of `text`.
QString CutCharacters(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype at = 0;
    for (qsizetype characters = 0; at < text.size() && characters < limit; ++characters)
        at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
    return text.left(at);
}

// The workbook's bytes on the disk before its name is, as QSaveFile does for the other files.
bool SyncToDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

XlsxBook::XlsxBook(const QString& suffix) : m_suffix(suffix)
{
    m_utf8.Append(m_suffixBytes, suffix);
}

XlsxBook::~XlsxBook()
{
    if (m_book)
        lxw_workbook_free(m_book);
    for (const Part& part : m_parts) {
        if (!part.committed && !part.temporary.isEmpty())
            QFile::remove(part.temporary);
    }
}

bool XlsxBook::Open(const QString& path, bool)
{
    Part part{path, ReserveTemporary(path, m_error)};
    if (part.temporary.isEmpty())
        return false;
    m_parts.push_back(part);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    m_book = workbook_new_opt(QFile::encodeName(part.temporary).constData(), &options);
    m_sheet = m_book ? workbook_add_worksheet(m_book, nullptr) : nullptr;
    if (!m_sheet) {
        m_error = CannotCreateMessage(path, QString::fromUtf8(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED)));
        return false;
    }
    return true;
}

bool XlsxBook::WriteCell(quint32 row, quint16 column, QAnyStringView text)
{
    if (text.size() + m_suffix.size() > kMaxCharacters) {
        m_text = CutCharacters(text.toString() + m_suffix, kMaxCharacters).toUtf8();
    } else {
        m_text.resize(0);
        m_utf8.Append(m_text, text);
        m_text.append(m_suffixBytes);
    }
    const lxw_error result = worksheet_write_string(m_sheet, row, column, m_text.constData(), nullptr);
    if (result == LXW_NO_ERROR)
        return true;
    m_error = CannotWriteMessage(m_parts.back().path, QString::fromUtf8(lxw_strerror(result)));
    return false;
}

bool XlsxBook::Close()
{
    // The sheet's rows wait in a temporary file, whose write errors the library does not check:
    // a full disk there would go unnoticed and give a workbook with rows missing.
    FILE* rows = m_sheet->optimize_tmpfile;
    if (rows && (std::fflush(rows) != 0 || std::ferror(rows))) {
        m_error = CannotWriteMessage(m_parts.back().path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Closing writes the whole workbook out and frees it, whatever the outcome.
    const lxw_error result = workbook_close(m_book);
    m_book = nullptr;
    m_sheet = nullptr;
    if (result == LXW_NO_ERROR)
        return true;
    m_error = CannotWriteMessage(m_parts.back().path, QString::fromUtf8(lxw_strerror(result)));
    return false;
}

bool XlsxBook::Commit()
{
    for (Part& part : m_parts) {
        if (!SyncToDisk(part.temporary) || std::rename(QFile::encodeName(part.temporary).constData(),
                                                       QFile::encodeName(part.path).constData())) {
            m_error = CannotWriteMessage(part.path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        part.committed = true;
    }
    return true;
}
