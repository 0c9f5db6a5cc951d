// The file store's persisted form and its stored items, read from any bytes: either refused
// with a FileError or read into a store that saves and reads back equal; an item either refused
// or inflated to exactly the size its size field names. A store saved from the input (first line
// the item's name, the rest its content) reads back equal too.

#include "service/FileStore.h"
#include "tests/fuzz/FuzzChecks.h"

#include <QString>

#include <optional>

namespace {

// A small input can inflate to megabytes; deflating those again at level 9 would slow every run.
constexpr qsizetype kRecompressBytes = 64 * 1024;

std::optional<TOBFileStore> ReadStore(const QByteArray& persisted)
{
    try {
        return TOBFileStore::FromPersisted(persisted);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

bool SameItems(const TOBFileStore& a, const TOBFileStore& b)
{
    if (a.Files().Count() != b.Files().Count())
        return false;
    for (int i = 0; i < a.Files().Count(); ++i) {
        if (a.Files()[i].FileName() != b.Files()[i].FileName() ||
            a.Files()[i].StoredData() != b.Files()[i].StoredData())
            return false;
    }
    return true;
}

// A stored item from a peer or a damaged file: what inflates is exactly as long as promised, and
// stores and inflates back to itself.
void CheckInflate(const QByteArray& stored)
{
    TOBZipLib zip;
    QByteArray content;
    try {
        content = zip.Decompress(stored);
    } catch (const FileError&) {
        return;
    }
    quint64 promised = 0;
    for (int i = 0; i < 4; ++i)
        promised |= quint64(static_cast<unsigned char>(stored[i])) << (8 * i);
    FUZZ_REQUIRE(static_cast<quint64>(content.size()) == promised);
    if (content.size() <= kRecompressBytes)
        FUZZ_REQUIRE(zip.Decompress(zip.Compress(content)) == content);
}

void CheckSaved(const TOBFileStore& store)
{
    const QByteArray persisted = store.Persist();
    const std::optional<TOBFileStore> again = ReadStore(persisted);
    FUZZ_REQUIRE(again && SameItems(*again, store));
    FUZZ_REQUIRE(again->Persist() == persisted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    if (const std::optional<TOBFileStore> store = ReadStore(bytes)) {
        CheckSaved(*store);
        for (int i = 0; i < store->Files().Count(); ++i)
            CheckInflate(store->Files()[i].StoredData());
    }
    CheckInflate(bytes);

    // A bare, trimmed name only renames the item: nothing is loaded from the disk.
    const SplitInput input = SplitAtFirstLine(bytes);
    const QString name = TrimName(QString::fromUtf8(input.head).remove(u'/'));
    TOBFileStore made;
    TOBFileItem& item = made.Files().Add();
    item.SetFileName(name);
    TOBZipLib zip;
    if (!name.isEmpty())
        item.SetStoredData(zip.Compress(input.body));
    CheckSaved(made);
    if (item.HasData())
        FUZZ_REQUIRE(zip.Decompress(item.StoredData()) == input.body);
    return 0;
}
