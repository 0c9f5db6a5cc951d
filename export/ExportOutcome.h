#pragma once

#include <QString>
#include <QStringList>

class QFileDevice;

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
    // Continuation files of an earlier, longer export of that name that this one did not write.
    QStringList leftovers;
};

// "导出成功。", with a line on skipped members, continued files and leftover files of an earlier
// export when there are any, or the error.
QString CompletionMessage(const ExportOutcome& outcome);

// The message for an age bound that is not a whole number; nothing was saved to `path`.
QString BadBoundMessage(const QString& path, const QString& lowest, const QString& highest);
// The question before an export replaces `existing` (full paths).
QString ReplaceQuestionText(const QStringList& existing);
// The message for a sex filter other than "所有", "男" and "女"; nothing was saved to `path`.
QString UnknownSexMessage(const QString& path, const QString& sex);

// The messages for a file that cannot be made or written, naming it and the reason; each logs
// the failure too (mirrowby.export).
QString CannotCreateMessage(const QString& path, const QString& reason);
QString CannotWriteMessage(const QString& path, const QString& reason);
// Why `file` failed, in the user's language where the program knows the cause.
QString FileErrorReason(const QFileDevice& file, const QString& path);
