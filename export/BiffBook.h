#pragma once

#include "export/CellEncoder.h"
#include "export/ExportFile.h"
#include "export/SheetBook.h"

#include <QByteArray>

#include <memory>
#include <vector>

// .xls files as bare BIFF worksheet records, little-endian, without a compound-document wrapper:
// BOF, then a CODEPAGE record (936) only when some cell of the file holds GBK bytes beyond
// ASCII, one LABEL record per cell (GBK text, 16-bit byte count), EOF.
class BiffBook final : public SheetBook
{
public:
    // The 16-bit row field addresses this many rows.
    static constexpr qint64 kRows = 65536;
    // The 16-bit record length leaves this many bytes for a cell's text; a longer text is cut at
    // the last whole character that fits.
    static constexpr qsizetype kMaxTextBytes = 65535 - 8;

    explicit BiffBook(const QString& suffix);

    qint64 RowLimit() const override { return kRows; }
    bool ScansText() const override { return true; }
    bool HasNonAscii(QAnyStringView text) override;
    bool Open(const QString& path, bool nonAscii) override;
    bool WriteCell(quint32 row, quint16 column, QAnyStringView text) override;
    bool Close() override;
    bool Commit() override;
    QString Error() const override { return m_error; }

private:
    bool Write(const char* data, qsizetype size);

    CellEncoder m_gbk;
    QByteArray m_suffix;
    bool m_suffixNonAscii;
    QByteArray m_text;
    std::vector<std::unique_ptr<ExportFile>> m_files;
    QString m_error;
};

// The number of leading bytes of GBK `bytes` that fit in `limit` without splitting a character.
qsizetype GbkCut(const QByteArray& bytes, qsizetype limit);
