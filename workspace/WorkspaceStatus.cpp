#include "workspace/WorkspaceStatus.h"

QString GroupCountText(int found, std::optional<int> total)
{
    QString text = QStringLiteral("以搜索群数量：") + QString::number(found);
    if (total)
        text += u'/' + QString::number(*total);
    return text;
}

QString MemberCountText(int found)
{
    return QStringLiteral("已搜索QQ成员数量：") + QString::number(found) + QStringLiteral("条数据");
}

QString GroupBalanceText(const QString& balance)
{
    return QStringLiteral("剩余群流量：") + balance;
}

QString MemberBalanceText(const QString& balance)
{
    return QStringLiteral("剩余成员流量：") + balance;
}

std::optional<QString> LowerBalance(const QString& balance, qint64 used)
{
    bool ok = false;
    const qint64 old = balance.toLongLong(&ok, 10);
    qint64 lowered = 0;
    if (!ok || __builtin_sub_overflow(old, used, &lowered))
        return std::nullopt;
    return QString::number(lowered);
}
