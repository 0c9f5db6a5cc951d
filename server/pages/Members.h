#pragma once

#include <QByteArray>
#include <QString>

// Members are not stored: each group's members are derived from the data set's seed and the
// group number, so five million member rows cost nothing at first start and stay the same
// across restarts. The online mark of a QQ number is derived the same way.

// The longest member record: "{", a QQ number of 11 digits, ",", the sex code, ",", an age of
// two digits, ",", a group number of at most 11 digits (the largest a batch may name), "}".
constexpr qsizetype kMaxMemberRecordBytes = 30;

// 20 to 500 members; QQ numbers of 5 to 11 digits, sex codes 1 (male) or 2 (female), ages 12
// to 70.
qsizetype MemberCount(qint64 groupNumber, quint64 seed);
// Appends the group's first `count` members (all of them, if it has fewer) as records
// "{qq,sex,age,group}", written in place: beyond the room that `out` has reserved for
// kMaxMemberRecordBytes a record, nothing is allocated.
void AppendMemberRecords(QByteArray& out, qint64 groupNumber, quint64 seed, qsizetype count);
// About one QQ number in three is online. Text that is not a plain number of 5 to 11 digits
// never is.
bool IsOnline(const QString& qqText, quint64 seed);
