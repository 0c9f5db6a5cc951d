#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// One file an export writes, replaced only once it is complete: the bytes go to a temporary file
// in the same folder, which Commit renames into place. A file that is not committed leaves
// nothing behind, and an existing file of that name stays as it was.
class ExportFile
{
public:
    explicit ExportFile(const QString& path);
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    const QString& Path() const { return m_path; }
    // False when the file cannot be made; Error() then tells why.
    bool Open();
    // Collects the bytes and writes them in large pieces. False once a write has failed.
    bool Write(const char* data, qsizetype size);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    // Writes what is left and renames the file into place.
    bool Commit();
    // The message for the user when a step failed: the file and the reason.
    const QString& Error() const { return m_error; }

private:
    bool Flush();
    bool WriteThrough(const char* data, qsizetype size);
    // Notes the failure and drops the temporary file; always false.
    bool Fail();

    QString m_path;
    QSaveFile m_file;
    QByteArray m_buffer;
    QString m_error;
};
