// The start-up reply in GBK: taken only when it holds a "*", its fields are the first ten split
// fields, and ten fields joined as the service joins them come back as they were.

#include "service/Gbk.h"
#include "service/ServiceProtocol.h"
#include "service/StartupInfo.h"
#include "tests/fuzz/FuzzChecks.h"

#include <QString>
#include <QStringList>

namespace {

constexpr int kFields = 10;

// Up to ten non-empty pieces of `text` with every character that ends or quotes a field removed.
QStringList PlainFields(const QString& text)
{
    QString plain = text;
    plain.remove(u'*').remove(u'\r').remove(u'\n').remove(u'"').remove(u'\'');
    QStringList fields;
    const qsizetype step = plain.size() / kFields + 1;
    for (qsizetype at = 0; at < plain.size(); at += step)
        fields.append(plain.mid(at, step));
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString reply = FromGbk(InputBytes(data, size));
    const auto info = ParseStartupReply(reply);
    FUZZ_REQUIRE(info.has_value() == reply.contains(u'*'));
    if (info) {
        const QStringList parts = SplitReplyFields(reply, u'*');
        for (int i = 0; i < kFields; ++i)
            FUZZ_REQUIRE(info->fields[static_cast<size_t>(i)] == parts.value(i));
        // What the windows make of it.
        StartupCaption(*info);
        UpdateOffered(*info);
        NewsOffered(*info);
        UpdaterParameter(*info);
        NewsText(info->news());
    }

    const QStringList fields = PlainFields(reply);
    const auto joined = ParseStartupReply(fields.join(u'*'));
    FUZZ_REQUIRE(joined.has_value() == (fields.size() >= 2));
    if (joined) {
        for (int i = 0; i < kFields; ++i)
            FUZZ_REQUIRE(joined->fields[static_cast<size_t>(i)] == fields.value(i));
    }
    return 0;
}
