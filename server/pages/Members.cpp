#include "server/pages/Members.h"

#include "server/SeededRandom.h"

namespace {

constexpr quint64 kMemberStream = 0x6D656D62657273ULL; // keeps members apart from other uses of the seed
constexpr quint64 kOnlineStream = 0x6F6E6C696E65ULL;

bool IsOnlineNumber(qint64 qq, quint64 seed)
{
    return SeededRandom::Mix(static_cast<quint64>(qq) ^ seed ^ kOnlineStream) % 3 == 0;
}

} // namespace

std::vector<Member> MembersOf(qint64 groupNumber, quint64 seed)
{
    SeededRandom random(SeededRandom::Mix(static_cast<quint64>(groupNumber) ^ seed ^ kMemberStream));
    std::vector<Member> members(static_cast<size_t>(random.Between(20, 500)));
    for (Member& member : members) {
        qint64 low = 10000;
        for (qint64 digits = random.Between(5, 11); digits > 5; --digits)
            low *= 10;
        member.qq = random.Between(low, low * 10 - 1);
        member.sex = static_cast<int>(random.Between(1, 2));
        member.age = static_cast<int>(random.Between(12, 70));
    }
    return members;
}

void AppendMemberRecord(QByteArray& out, const Member& member, qint64 groupNumber)
{
    out += '{';
    out += QByteArray::number(member.qq);
    out += ',';
    out += QByteArray::number(member.sex);
    out += ',';
    out += QByteArray::number(member.age);
    out += ',';
    out += QByteArray::number(groupNumber);
    out += '}';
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
