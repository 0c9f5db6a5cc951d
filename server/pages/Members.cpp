#include "server/pages/Members.h"

#include "server/SeededRandom.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr quint64 kMemberStream = 0x6D656D62657273ULL; // keeps members apart from other uses of the seed
constexpr quint64 kOnlineStream = 0x6F6E6C696E65ULL;
// Room for the digits of any qint64.
constexpr int kNumberDigits = 20;

bool IsOnlineNumber(qint64 qq, quint64 seed)
{
    return SeededRandom::Mix(static_cast<quint64>(qq) ^ seed ^ kOnlineStream) % 3 == 0;
}

// A group's draws: the first gives the count, then three for each member in turn.
struct MemberDraws
{
    MemberDraws(qint64 groupNumber, quint64 seed)
        : random(SeededRandom::Mix(static_cast<quint64>(groupNumber) ^ seed ^ kMemberStream)),
          count(static_cast<qsizetype>(random.Between(20, 500)))
    {}

    SeededRandom random;
    const qsizetype count;
};

char* WriteNumber(char* at, qint64 value)
{
    return std::to_chars(at, at + kNumberDigits, value).ptr;
}

// A QQ number of `Digits` digits, drawn as SeededRandom::Between(10^(Digits-1), 10^Digits - 1)
// draws it: with the bounds known when compiling, its remainder is a multiplication rather than
// a division, the largest cost of a member batch.
template <int Digits> qint64 DrawNumber(SeededRandom& random)
{
    constexpr qint64 low = [] {
        qint64 value = 1;
        for (int i = 1; i < Digits; ++i)
            value *= 10;
        return value;
    }();
    return random.Between(low, low * 10 - 1);
}

qint64 DrawQq(SeededRandom& random)
{
    switch (random.Between(5, 11)) {
    case 5:
        return DrawNumber<5>(random);
    case 6:
        return DrawNumber<6>(random);
    case 7:
        return DrawNumber<7>(random);
    case 8:
        return DrawNumber<8>(random);
    case 9:
        return DrawNumber<9>(random);
    case 10:
        return DrawNumber<10>(random);
    default:
        return DrawNumber<11>(random);
    }
}

} // namespace

qsizetype MemberCount(qint64 groupNumber, quint64 seed)
{
    return MemberDraws(groupNumber, seed).count;
}

void AppendMemberRecords(QByteArray& out, qint64 groupNumber, quint64 seed, qsizetype count)
{
    MemberDraws draws(groupNumber, seed);
    count = std::clamp<qsizetype>(count, 0, draws.count);
    char group[kNumberDigits];
    const auto groupSize = static_cast<size_t>(WriteNumber(group, groupNumber) - group);
    // Up to 11 digits of QQ number, one of sex, two of age, the group's, and the punctuation.
    const auto recordRoom = static_cast<qsizetype>(19 + groupSize);
    const qsizetype start = out.size();
    out.resize(start + count * recordRoom);
    char* at = out.data() + start;
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 qq = DrawQq(draws.random);
        const auto sex = static_cast<char>(draws.random.Between(1, 2));
        const auto age = static_cast<char>(draws.random.Between(12, 70)); // always two digits
        *at++ = '{';
        at = WriteNumber(at, qq);
        *at++ = ',';
        *at++ = static_cast<char>('0' + sex);
        *at++ = ',';
        *at++ = static_cast<char>('0' + age / 10);
        *at++ = static_cast<char>('0' + age % 10);
        *at++ = ',';
        std::memcpy(at, group, groupSize);
        at += groupSize;
        *at++ = '}';
    }
    out.truncate(at - out.constData());
}

bool IsOnline(const QString& qqText, quint64 seed)
{
    if (qqText.size() < 5 || qqText.size() > 11 || qqText.front() == u'0')
        return false;
    for (QChar c : qqText) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return IsOnlineNumber(qqText.toLongLong(), seed);
}
