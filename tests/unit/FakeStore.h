#pragma once

// A store in memory for tests of the service pages: accounts with balances and the groups, and
// a line for every charge asked for. It keeps no guessing or sign-up limits of its own: names
// in `locked` are locked for every address, and sign-ups are counted down from `signUpsLeft`.

#include "server/store/Store.h"
#include "service/SqliteDatabase.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>

class FakeStore final : public Store
{
public:
    struct Row
    {
        QString digest;
        AccountLimits limits;
        bool inUse = false;
        QString question;
        QString answer;
    };

    QHash<QString, Row> accounts;
    QList<StoredGroup> groups;
    // "NAME members|groups TAKEN of WANTED", one per charge asked for.
    QStringList charges;
    QSet<QString> locked;
    int checks = 0;   // passwords and answers checked
    int failures = 0; // checks that failed
    int signUpsLeft = 5;
    // Every charge fails as a database that went away would make it fail.
    bool chargesFail = false;

    quint64 Prepare(const CategoryTable&, const DemoOptions&) override { return 1; }
    void ForEachGroup(const std::function<void(const StoredGroup&)>& add) override
    {
        for (const StoredGroup& group : groups)
            add(group);
    }

    std::optional<Account> Authenticate(const QString& name, const QString& digest) override
    {
        ++checks;
        const auto row = accounts.constFind(name);
        if (row == accounts.cend() || row->digest != digest)
            return std::nullopt;
        return Account{name, row->limits, row->inUse};
    }
    bool SignUp(const QString& name, const QString& digest, const QString& question, const QString& answer,
                const AccountLimits& limits) override
    {
        if (accounts.contains(name))
            return false;
        accounts.insert(name, {digest, limits, false, question, answer});
        return true;
    }
    void Put(const QString& name, const QString& digest, const AccountLimits& limits) override
    {
        accounts[name].digest = digest;
        accounts[name].limits = limits;
    }
    bool ResetPassword(const QString& name, const QString& question, const QString& answer,
                       const QString& newDigest) override
    {
        ++checks;
        const auto row = accounts.find(name);
        if (row == accounts.end() || row->question != question || row->answer != answer)
            return false;
        row->digest = newDigest;
        return true;
    }
    qint64 Take(const QString& name, BalanceKind kind, qint64 wanted) override
    {
        if (wanted <= 0)
            return 0;
        if (chargesFail)
            throw DatabaseError("database went away");
        const bool members = kind == BalanceKind::Members;
        qint64& balance = members ? accounts[name].limits.memberBalance : accounts[name].limits.groupBalance;
        const qint64 taken = std::clamp<qint64>(balance, 0, wanted);
        balance -= taken;
        charges.append(QStringLiteral("%1 %2 %3 of %4")
                           .arg(name, members ? QStringLiteral("members") : QStringLiteral("groups"))
                           .arg(taken)
                           .arg(wanted));
        return taken;
    }
    bool SetInUse(const QString& name, bool inUse) override
    {
        if (!accounts.contains(name))
            return false;
        accounts[name].inUse = inUse;
        return true;
    }

    bool MayGuess(const QString& name, const QString&) override { return !locked.contains(name); }
    void GuessFailed(const QString&, const QString&) override { ++failures; }
    void GuessPassed(const QString&, const QString&) override {}
    bool TakeSignUp(const QString&) override
    {
        if (signUpsLeft == 0)
            return false;
        --signUpsLeft;
        return true;
    }
    void ReturnSignUp(const QString&) override { ++signUpsLeft; }
    qint64 LocksInForce() override { return locked.size(); }
};
