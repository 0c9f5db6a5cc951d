#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

// A file that could not be read, created or written, or stored data that does not inflate.
// The text is the platform's (or zlib's) own description.
class FileError : public std::runtime_error
{
public:
    explicit FileError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
    {}
    QString Message() const { return m_message; }

private:
    QString m_message;
};

class TOBZipLib;
using TOBZipEvent = std::function<void(TOBZipLib& sender, int lProgress)>;

// Compressor of the file store. Stored item format: 8-byte little-endian uncompressed size,
// then a zlib stream at level 9.
class TOBZipLib
{
public:
    QString About;
    TOBZipEvent CompressProgress;
    TOBZipEvent DeCompressProgress;
    quint32 total = 0;

    QByteArray Compress(const QByteArray& source);
    // Throws FileError when the data is shorter than its size field promises or damaged.
    QByteArray Decompress(const QByteArray& stored);
    // Creates or replaces `target` only after the whole item has been inflated.
    void DecompressToFile(const QByteArray& stored, const QString& target);

private:
    void Report(const TOBZipEvent& event, qint64 position);
};

// One stored file: a bare file name and its bytes in the stored item format.
class TOBFileItem
{
public:
    QString FileName() const { return m_fileName; }
    // A bare name only renames; a path loads and compresses that file (throws FileError when it
    // cannot be read, after the name has changed); a blank value drops the stored data.
    void SetFileName(const QString& value);

    QString Memo;

    const QByteArray& StoredData() const { return m_data; }
    void SetStoredData(const QByteArray& data) { m_data = data; }
    bool HasData() const { return !m_data.isEmpty(); }

    // "INFO.INI       5.79KB" when the item holds data, else "没有数据...".
    QString DisplayName() const;

    // Writes the file to `target` (used as given). Writes nothing when the name is blank or the
    // item holds no data. Throws FileError when inflating or writing fails.
    void SaveToFile(const QString& target) const;

private:
    friend class TOBFileStore;

    QString m_fileName;
    QByteArray m_data;
};

// The ordered items of a store.
class TOBFiles
{
public:
    TOBFileItem& Add();
    int Count() const { return static_cast<int>(m_items.size()); }
    // Throws std::out_of_range for an index outside 0 .. Count() - 1.
    TOBFileItem& operator[](int index);
    const TOBFileItem& operator[](int index) const;

private:
    std::vector<TOBFileItem> m_items;
};

class TOBFileStore
{
public:
    QString About;

    TOBFiles& Files() { return m_files; }
    const TOBFiles& Files() const { return m_files; }
    void SetFiles(const TOBFiles& files) { m_files = files; }

    // The persisted form: per item its FileName and, when it holds data, a "Data" block of a
    // 32-bit little-endian count followed by the stored bytes.
    QByteArray Persist() const;
    // Throws FileError when the persisted form is cut short or malformed.
    static TOBFileStore FromPersisted(const QByteArray& persisted);

private:
    TOBFiles m_files;
};

// Leading and trailing spaces and control characters removed.
QString TrimName(const QString& name);
