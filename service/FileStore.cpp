/*
 * Keeps files in memory as compressed items and turns a set of them into one byte array and back.
 * Giving an item a path reads that file and passes its bytes through the compressor, and the item
 * holds just the compressed form until a save inflates it to a target. Persisting copies those
 * stored bytes as they are, without compressing again, and restoring slices them out with a length
 * check before each read. I/O, zlib and format failures surface as FileError, a bad index as
 * std::out_of_range.
 */
#include "service/FileStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QThread>

#include <zlib.h>

#include <cmath>

namespace {

// Compress takes its source in pieces of this size, and both directions use it for the output
// buffer on the stack, which bounds the work between two progress reports.
constexpr qsizetype kBlock = 64 * 1024;

// Appends the lowest byte first: 300 in 4 bytes becomes 2C 01 00 00. Bits above the given width
// are dropped.
void PutLE(QByteArray& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller must have checked that enough bytes follow `at`. The cast to unsigned char keeps a
// byte of 0x80 or more from being sign-extended over the higher bits.
quint64 GetLE(const QByteArray& in, qsizetype at, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<quint64>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

QString ZlibMessage(const z_stream& stream, int code)
{
    // zlib leaves msg null for some failures, so the bare code serves as the fallback text.
    if (stream.msg)
        return QString::fromLatin1(stream.msg);
    return QStringLiteral("zlib error %1").arg(code);
}

QString FileNamePart(const QString& path)
{
    // Only "/" separates: "/tmp/a.txt" gives "a.txt", and a path ending in "/" gives an empty
    // name.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

QString TrimName(const QString& name)
{
    // Cuts code units up to U+0020, so wider blanks such as U+3000 stay, unlike with
    // QString::trimmed. For an all-blank name `begin` reaches `end`, the second loop does not run
    // and the result is empty.
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && name[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && name[end - 1].unicode() <= u' ')
        --end;
    return name.mid(begin, end - begin);
}

void TOBZipLib::Report(const TOBZipEvent& event, qint64 position)
{
    // A zero total would divide by zero, so an empty source reports nothing. When compressing
    // 100,000 bytes, the first piece of 65,536 reports 66.
    if (event && total > 0)
        event(*this, static_cast<int>(std::lround(static_cast<double>(position) * 100.0 / total)));
    // The UI stays responsive during a long write-out; only the thread that owns the
    // application may process its events.
    if (QCoreApplication* app = QCoreApplication::instance();
        app && app->thread() == QThread::currentThread())
        QCoreApplication::processEvents();
}

QByteArray TOBZipLib::Compress(const QByteArray& source)
{
    total = static_cast<quint32>(source.size());
    z_stream stream{};
    if (const int code = deflateInit(&stream, Z_BEST_COMPRESSION); code != Z_OK)
        throw FileError(ZlibMessage(stream, code));

    QByteArray out;
    PutLE(out, static_cast<quint64>(source.size()), 8);
    // Set once: deflate advances next_in itself, so each round only renews avail_in. The
    // const_cast satisfies zlib's signature; deflate does not write to its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.constData()));
    qsizetype offered = 0;
    int code = Z_OK;
    do {
        const qsizetype chunk = std::min(kBlock, source.size() - offered);
        stream.avail_in = static_cast<uInt>(chunk);
        offered += chunk;
        // The last piece asks zlib to finish the stream. An empty source gets Z_FINISH in the
        // first round, so it still yields a size field and a short valid stream, and the item
        // counts as holding data.
        const int flush = offered == source.size() ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer may mean that more output is waiting, so deflate is called
        // again until it leaves room. Moving on earlier would overwrite avail_in while input is
        // still pending.
        do {
            char buffer[kBlock];
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            code = deflate(&stream, flush);
            if (code == Z_STREAM_ERROR) {
                deflateEnd(&stream);
                throw FileError(ZlibMessage(stream, code));
            }
            out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
        Report(CompressProgress, offered);
    } while (code != Z_STREAM_END);
    deflateEnd(&stream);
    return out;
}

QByteArray TOBZipLib::Decompress(const QByteArray& stored)
{
    total = static_cast<quint32>(stored.size());
    if (stored.size() < 8)
        throw FileError(QStringLiteral("Read error: stored data has no size field"));
    // Only the low 32 bits of the size take part.
    const qsizetype expected = static_cast<qsizetype>(GetLE(stored, 0, 8) & 0xFFFFFFFFu);

    z_stream stream{};
    if (const int code = inflateInit(&stream); code != Z_OK)
        throw FileError(ZlibMessage(stream, code));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.constData() + 8));
    stream.avail_in = static_cast<uInt>(stored.size() - 8);

    // Grown as the stream yields, so a damaged size field cannot demand a huge buffer up front.
    QByteArray out;
    out.reserve(std::min(expected, qsizetype(16) * 1024 * 1024));
    while (out.size() < expected) {
        char buffer[kBlock];
        // Never asks for more than the size field promises: for 100,000 bytes the rounds offer
        // 65,536 and then at most 34,464.
        const qsizetype want = std::min(kBlock, expected - out.size());
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = static_cast<uInt>(want);
        const int code = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = want - static_cast<qsizetype>(stream.avail_out);
        out.append(buffer, produced);
        Report(DeCompressProgress, out.size());
        // Z_BUF_ERROR without output means the input has run out. Both cases leave the loop
        // quietly, and the size check after it decides whether the item is complete.
        if (code == Z_STREAM_END || (code == Z_BUF_ERROR && produced == 0))
            break;
        if (code != Z_OK) {
            const QString message = ZlibMessage(stream, code);
            inflateEnd(&stream);
            throw FileError(message);
        }
    }
    inflateEnd(&stream);
    if (out.size() < expected)
        throw FileError(QStringLiteral("Read error: stored data ends after %1 of %2 bytes")
                            .arg(out.size())
                            .arg(expected));
    return out;
}

void TOBZipLib::DecompressToFile(const QByteArray& stored, const QString& target)
{
    // Inflated before the target is opened, so damaged data throws without touching the disk.
    const QByteArray content = Decompress(stored);
    // Written beside the target and renamed into place once whole: a full disk or a crash leaves
    // the former file as it was, never a truncated one.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(file.errorString());
    // A short write skips commit, and QSaveFile then discards its temporary file on destruction.
    // Errors that show up only on flushing are caught through commit's result.
    if (file.write(content) != content.size() || !file.commit())
        throw FileError(file.errorString());
}

void TOBFileItem::SetFileName(const QString& value)
{
    m_fileName = value;
    const QString trimmed = TrimName(value);
    if (trimmed.isEmpty()) {
        m_data.clear();
        return;
    }
    const QString bare = FileNamePart(value);
    // "a.txt" equals its own last part, so the stored data stays under the new name; "/tmp/a.txt"
    // differs from "a.txt" and is loaded.
    if (bare == trimmed)
        return;
    m_fileName = bare;
    QFile file(value);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(file.errorString());
    const QByteArray content = file.readAll();
    // readAll returns whatever it got before an error, so only this check tells a partial read
    // from a whole one.
    if (file.error() != QFileDevice::NoError)
        throw FileError(file.errorString());
    TOBZipLib zip;
    // Assigned last: if reading or compressing throws, the earlier data remains.
    m_data = zip.Compress(content);
}

QString TOBFileItem::DisplayName() const
{
    if (m_data.isEmpty())
        return QStringLiteral("没有数据...");
    QString upper = m_fileName;
    // Upper-cases ASCII letters alone; other letters keep their form.
    for (QChar& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(static_cast<char16_t>(c.unicode() - u'a' + u'A'));
    }
    QLocale c(QLocale::C);
    c.setNumberOptions(QLocale::DefaultNumberOptions); // keeps the group separator
    // This is the compressed size with its 8-byte prefix, not the original file's. 5,929 bytes
    // give "5.79", padded to ten characters; a longer number is not cut.
    const QString size = c.toString(static_cast<double>(m_data.size()) / 1024.0, 'f', 2);
    return upper + u' ' + size.rightJustified(10, u' ') + QStringLiteral("KB");
}

void TOBFileItem::SaveToFile(const QString& target) const
{
    if (TrimName(m_fileName).isEmpty() || m_data.isEmpty())
        return;
    TOBZipLib zip;
    zip.DecompressToFile(m_data, target);
}

TOBFileItem& TOBFiles::Add()
{
    // The reference points into the vector, so a later Add may invalidate it.
    return m_items.emplace_back();
}

TOBFileItem& TOBFiles::operator[](int index)
{
    // The negative test must come before the cast, which would turn -1 into a huge index; the
    // vector's own operator[] checks nothing.
    if (index < 0 || index >= Count())
        throw std::out_of_range("file store index out of range");
    return m_items[static_cast<size_t>(index)];
}

const TOBFileItem& TOBFiles::operator[](int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("file store index out of range");
    return m_items[static_cast<size_t>(index)];
}

namespace {

// The array also holds a terminating zero, hence the explicit length of 4 wherever it is used.
constexpr char kMagic[] = "OBFS";
constexpr char kDataTag = 'D';

} // namespace

QByteArray TOBFileStore::Persist() const
{
    // Layout: magic, item count, then per item the name length in UTF-8 bytes, the name and a tag
    // byte. An item "a.txt" without data makes 4 + 4 + 4 + 5 + 1 = 18 bytes in total. Memo and
    // About are not written.
    QByteArray out(kMagic, 4);
    PutLE(out, static_cast<quint64>(m_files.Count()), 4);
    for (int i = 0; i < m_files.Count(); ++i) {
        const TOBFileItem& item = m_files[i];
        const QByteArray name = item.FileName().toUtf8();
        PutLE(out, static_cast<quint64>(name.size()), 4);
        out.append(name);
        if (item.HasData()) {
            out.append(kDataTag);
            PutLE(out, static_cast<quint64>(item.StoredData().size()), 4);
            out.append(item.StoredData());
        } else {
            out.append('\0');
        }
    }
    return out;
}

TOBFileStore TOBFileStore::FromPersisted(const QByteArray& persisted)
{
    qsizetype at = 0;
    // Must run before each read at `at`. Comparing with the bytes left, rather than adding to
    // `at`, avoids overflow for a huge length.
    auto need = [&](qsizetype bytes) {
        if (bytes < 0 || persisted.size() - at < bytes)
            throw FileError(QStringLiteral("Read error: the stored files are cut short"));
    };
    need(8);
    if (persisted.left(4) != QByteArray(kMagic, 4))
        throw FileError(QStringLiteral("Read error: not a stored file set"));
    const quint64 count = GetLE(persisted, 4, 4);
    at = 8;
    TOBFileStore store;
    for (quint64 i = 0; i < count; ++i) {
        need(4);
        const auto nameLength = static_cast<qsizetype>(GetLE(persisted, at, 4));
        at += 4;
        // The extra byte is the tag, which follows even an empty name.
        need(nameLength + 1);
        TOBFileItem& item = store.m_files.Add();
        // Set directly because SetFileName would try to open a file for a name containing "/".
        item.m_fileName = QString::fromUtf8(persisted.mid(at, nameLength)); // a bare name: no load
        at += nameLength;
        const char tag = persisted[at++];
        if (tag == kDataTag) {
            need(4);
            const auto size = static_cast<qsizetype>(GetLE(persisted, at, 4));
            at += 4;
            need(size);
            // The block is not inflated here, so damage inside it shows up only when the item is
            // saved.
            item.SetStoredData(persisted.mid(at, size));
            at += size;
        } else if (tag != '\0') {
            throw FileError(QStringLiteral("Read error: unknown property in the stored files"));
        }
    }
    return store;
}
