#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QStringEncoder>

// The bytes of grid texts in GBK (files) or UTF-8 (.xlsx), fast for the ASCII that most cells
// hold (QQ numbers, ages). A character that GBK cannot hold becomes "?", as everywhere in the
// program. One per thread.
class CellEncoder
{
public:
    explicit CellEncoder(const char* encoding = "GBK");

    // Appends the bytes of `text` to `out`.
    void Append(QByteArray& out, QAnyStringView text);
    // Whether the bytes of `text` hold a byte beyond ASCII.
    bool HasNonAscii(QAnyStringView text);

private:
    void AppendWide(QByteArray& out, QStringView text);

    QStringEncoder m_encoder;
    QByteArray m_scratch;
};
