#include "export/XlsxBook.h"

#include "export/ExportOutcome.h"
#include "service/LibrarySymbols.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// libxlsxwriter (and libcrypto, which it needs) is loaded at the first .xlsx export rather
// than with the program, whose start would otherwise pay for both.
struct XlsxApi
{
    decltype(&::workbook_new_opt) newBook = nullptr;
    decltype(&::workbook_add_worksheet) addSheet = nullptr;
    decltype(&::worksheet_write_string) writeString = nullptr;
    decltype(&::workbook_close) closeBook = nullptr;
    decltype(&::lxw_workbook_free) freeBook = nullptr;
    decltype(&::lxw_strerror) errorText = nullptr;
    QString loadError;
};

XlsxApi LoadXlsx()
{
    XlsxApi api;
    void* library = dlopen("libxlsxwriter.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        api.loadError = QString::fromLocal8Bit(dlerror());
        return api;
    }
    if (!ResolveSymbol(library, "workbook_new_opt", api.newBook) ||
        !ResolveSymbol(library, "workbook_add_worksheet", api.addSheet) ||
        !ResolveSymbol(library, "worksheet_write_string", api.writeString) ||
        !ResolveSymbol(library, "workbook_close", api.closeBook) ||
        !ResolveSymbol(library, "lxw_workbook_free", api.freeBook) ||
        !ResolveSymbol(library, "lxw_strerror", api.errorText))
        api.loadError = QStringLiteral("libxlsxwriter.so.4: ") + QString::fromLocal8Bit(dlerror());
    return api;
}

// Loaded once for the whole process, whichever thread asks first.
const XlsxApi& Xlsx()
{
    static const XlsxApi api = LoadXlsx();
    return api;
}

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
        Xlsx().freeBook(m_book);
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
    const XlsxApi& xlsx = Xlsx();
    if (!xlsx.loadError.isEmpty()) {
        m_error = CannotCreateMessage(path, xlsx.loadError);
        return false;
    }
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    m_book = xlsx.newBook(QFile::encodeName(part.temporary).constData(), &options);
    m_sheet = m_book ? xlsx.addSheet(m_book, nullptr) : nullptr;
    if (!m_sheet) {
        m_error =
            CannotCreateMessage(path, QString::fromUtf8(xlsx.errorText(LXW_ERROR_MEMORY_MALLOC_FAILED)));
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
    const lxw_error result = Xlsx().writeString(m_sheet, row, column, m_text.constData(), nullptr);
    if (result == LXW_NO_ERROR)
        return true;
    m_error = CannotWriteMessage(m_parts.back().path, QString::fromUtf8(Xlsx().errorText(result)));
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
    const lxw_error result = Xlsx().closeBook(m_book);
    m_book = nullptr;
    m_sheet = nullptr;
    if (result == LXW_NO_ERROR)
        return true;
    m_error = CannotWriteMessage(m_parts.back().path, QString::fromUtf8(Xlsx().errorText(result)));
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
