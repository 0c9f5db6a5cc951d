#pragma once

#include "export/CellEncoder.h"
#include "export/SheetBook.h"

#include <QByteArray>
#include <QString>

#include <vector>

struct lxw_workbook;
struct lxw_worksheet;

// .xlsx files (Office Open XML) through libxlsxwriter in its constant-memory mode: one sheet,
// text cells as UTF-8. Each file is made under a temporary name in its folder and renamed into
// place by Commit.
class XlsxBook final : public SheetBook
{
public:
    // The rows of an Office Open XML sheet.
    static constexpr qint64 kRows = 1048576;
    // The characters a cell holds; a longer text is cut after this many.
    static constexpr qsizetype kMaxCharacters = 32767;

    explicit XlsxBook(const QString& suffix);
    ~XlsxBook() override;
    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

    qint64 RowLimit() const override { return kRows; }
    bool Open(const QString& path, bool nonAscii) override;
    bool WriteCell(quint32 row, quint16 column, QAnyStringView text) override;
    bool Close() override;
    bool Commit() override;
    QString Error() const override { return m_error; }

private:
    struct Part
    {
        QString path;
        QString temporary;
        bool committed = false;
    };

    QString m_suffix;
    CellEncoder m_utf8{"UTF-8"};
    QByteArray m_suffixBytes;
    QByteArray m_text;
    std::vector<Part> m_parts;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    QString m_error;
};
