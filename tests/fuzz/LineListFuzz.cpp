// The line-list reader of the number-list tools on any bytes, from memory and from a file (whole
// and piece by piece): the lines are those of the rule (CR LF, lone CR or lone LF end a line, a
// line end at the very end adds no line, reading stops at the first NUL), the written-form
// prefix is exactly the leading CR LF lines, and the duplicate filter leaves each distinct line
// once, in its order.

#include "tests/fuzz/FuzzChecks.h"
#include "tools/DuplicateFilter.h"
#include "tools/LineList.h"
#include "tools/ListFileReader.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QSet>

#include <unistd.h>

#include <limits>

namespace {

QByteArrayList PlainLines(const QByteArray& text)
{
    QByteArray unified = text;
    unified.replace("\r\n", "\n").replace('\r', '\n');
    if (unified.endsWith('\n'))
        unified.chop(1);
    return text.isEmpty() ? QByteArrayList() : unified.split('\n');
}

QByteArrayList Lines(const LineList& list)
{
    QByteArrayList lines;
    for (qsizetype i = 0; i < list.Count(); ++i)
        lines.append(list.Line(i).toByteArray());
    return lines;
}

void CheckCrLfRun(const QByteArray& text, qint64 maxLines)
{
    const CrLfRun run = LeadingCrLfLines(text, maxLines);
    FUZZ_REQUIRE(run.lines >= 0 && run.lines <= maxLines && run.bytes >= 0 && run.bytes <= text.size());
    const QByteArray prefix = text.left(run.bytes);
    FUZZ_REQUIRE(prefix.isEmpty() || prefix.endsWith("\r\n"));
    FUZZ_REQUIRE(prefix.count("\r\n") == run.lines && prefix.count('\r') == run.lines &&
                 prefix.count('\n') == run.lines);
    if (run.lines == maxLines)
        return;
    // The run ends where the next line is not one of the written form.
    const QByteArray rest = text.mid(run.bytes);
    const qsizetype end = rest.indexOf("\r\n");
    FUZZ_REQUIRE(end < 0 || rest.left(end).contains('\r') || rest.left(end).contains('\n'));
}

// The file the reader reads from disk: one per process, rewritten for each input.
const QString& ScratchFile()
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("mirrowby-fuzz-list-%1.txt").arg(getpid()));
    return path;
}

void CheckFile(const QByteArray& bytes, const QByteArray& text)
{
    QFile file(ScratchFile());
    FUZZ_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    file.close();
    FUZZ_REQUIRE(ReadListFile(ScratchFile()) == text);
    ListFileReader reader(ScratchFile());
    QByteArray joined;
    QByteArrayView piece;
    while (reader.Next(piece)) {
        FUZZ_REQUIRE(!piece.isEmpty());
        joined += piece.toByteArray();
        // A piece ends after a line end whose line is certain, or at the end of the text.
        const char last = piece.back();
        FUZZ_REQUIRE(joined.size() == text.size() || last == '\n' ||
                     (last == '\r' && text[joined.size()] != '\n'));
    }
    FUZZ_REQUIRE(joined == text);
    FUZZ_REQUIRE(CountListFileLines(ScratchFile()) == CountLines(text));
}

// The duplicate filter's order written plainly (the sorter's own is built for speed): the bytes
// with ASCII letters folded to upper case, then the bytes themselves, both compared unsigned.
bool FilterOrderLess(const QByteArray& a, const QByteArray& b)
{
    const auto folded = [](QByteArray line) {
        for (char& c : line)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return line;
    };
    const QByteArray x = folded(a);
    const QByteArray y = folded(b);
    return x != y ? x < y : a < b;
}

void CheckFilter(LineList list, const QByteArrayList& lines)
{
    // The index and the filter shared among threads, whose parts begin and end anywhere: the
    // same as on one.
    LineList shared(list.Bytes(), 3);
    FUZZ_REQUIRE(shared.Starts() == list.Starts());
    FilterDuplicates(list);
    const QByteArrayList kept = Lines(list);
    for (qsizetype i = 1; i < kept.size(); ++i)
        FUZZ_REQUIRE(FilterOrderLess(kept[i - 1], kept[i]));
    FUZZ_REQUIRE(QSet<QByteArray>(kept.cbegin(), kept.cend()) ==
                 QSet<QByteArray>(lines.cbegin(), lines.cend()));
    FilterDuplicates(shared, nullptr, 3);
    FUZZ_REQUIRE(Lines(shared) == kept);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = InputBytes(data, size);
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray text = nul < 0 ? bytes : bytes.left(nul);

    const LineList list(text);
    const QByteArrayList lines = PlainLines(text);
    FUZZ_REQUIRE(Lines(list) == lines);
    FUZZ_REQUIRE(CountLines(text) == lines.size());
    for (const qint64 maxLines : {qint64(0), qint64(1), qint64(3), std::numeric_limits<qint64>::max()})
        CheckCrLfRun(text, maxLines);
    CheckFile(bytes, text);
    CheckFilter(list, lines);
    return 0;
}
