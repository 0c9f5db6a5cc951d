#pragma once

#include <QString>
#include <QStringList>

// What an export did, for the message the user sees at its end.
struct ExportOutcome
{
    // The message when nothing was saved: the file and the reason. Empty when the files are in place.
    QString error;
    // The files written, in order: one, or a spreadsheet continued in "_2", "_3", ... files.
    QStringList files;
    // Members left out because their age is not a whole number, and the grid row of the first.
    qint64 skippedMembers = 0;
    qint64 firstSkippedRow = 0;
};

// "导出成功。", with a line on skipped members and continued files when there are any, or the error.
QString CompletionMessage(const ExportOutcome& outcome);

// The message for an age bound that is not a whole number; nothing was saved to `path`.
QString BadBoundMessage(const QString& path, const QString& lowest, const QString& highest);
