#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Members are not stored: each group's members are derived from the data set's seed and the
// group number, so five million member rows cost nothing at first start and stay the same
// across restarts. The online mark of a QQ number is derived the same way.
struct Member
{
    qint64 qq = 0;
    int sex = 1; // 1 male, 2 female
    int age = 0;
};

// 20 to 500 members; QQ numbers of 5 to 11 digits, ages 12 to 70.
std::vector<Member> MembersOf(qint64 groupNumber, quint64 seed);
// "{qq,sex,age,group}".
void AppendMemberRecord(QByteArray& out, const Member& member, qint64 groupNumber);
// About one QQ number in three is online. Text that is not a plain number of 5 to 11 digits
// never is.
bool IsOnline(const QString& qqText, quint64 seed);
