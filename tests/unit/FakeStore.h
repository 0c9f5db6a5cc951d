#pragma once

// A store in memory for tests of the service pages: account rows with balances, the groups, the
// counts of guesses and sign-ups, and a line for every charge asked for. Names in `locked` are
// locked over all addresses; sign-ups are counted down from `signUpsLeft` (of the default 5 an
// address a day); `checks` counts the checks made (each one reserved before its slow hash) and
// `failures` those not given back.

#include "server/accounts/AccountPolicy.h"
#include "server/store/Store.h"
#include "service/SqliteDatabase.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>

class FakeStore final : public Store
{
public:
    QHash<QString, AccountRow> accounts;
    QList<StoredGroup> groups;
    // "NAME members|groups TAKEN of WANTED", one per charge asked for.
    QStringList charges;
    QSet<QString> locked;
    int checks = 0;
    int failures = 0;
    int signUpsLeft = 5;
    // Every charge fails as a database that went away would make it fail.
    bool chargesFail = false;

    // An account whose password has the digest given.
    void Add(const QString& name, const QString& digest, const AccountLimits& limits,
             const QString& question = QString(), const QString& answer = QString())
    {
        accounts.insert(name, AccountPolicy::NewRow(name, digest, question, answer, limits));
    }

    quint64 Prepare(const CategoryTable&, const DemoOptions&, const std::vector<AccountRow>&) override
    {
        return 1;
    }
    void ForEachGroup(const std::function<void(const StoredGroup&)>& add) override
    {
        for (const StoredGroup& group : groups)
            add(group);
    }

    std::optional<AccountRow> ReadAccount(const QString& name) override
    {
        const auto row = accounts.constFind(name);
        return row == accounts.cend() ? std::nullopt : std::optional(*row);
    }
    bool InsertAccount(const AccountRow& row) override
    {
        if (accounts.contains(row.account.name))
            return false;
        accounts.insert(row.account.name, row);
        return true;
    }
    void PutAccount(const AccountRow& row) override
    {
        AccountRow& stored = accounts[row.account.name];
        const QString question = stored.question;
        stored = row;
        stored.question = question;
    }
    bool SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash) override
    {
        const auto row = accounts.find(name);
        if (row == accounts.end() || row->salt != salt)
            return false;
        row->digestHash = digestHash;
        return true;
    }
    qint64 Take(const QString& name, BalanceKind kind, qint64 wanted) override
    {
        if (wanted <= 0)
            return 0;
        if (chargesFail)
            throw DatabaseError("database went away");
        const bool members = kind == BalanceKind::Members;
        AccountLimits& limits = accounts[name].account.limits;
        qint64& balance = members ? limits.memberBalance : limits.groupBalance;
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
        accounts[name].account.inUse = inUse;
        return true;
    }

    CheckLook Look(const QString& name, const QString& address) override
    {
        CheckLook look;
        look.now = kNow;
        look.account = ReadAccount(name);
        look.nameFromAddress = Count({CountKind::NameFromAddress, address + u'/' + name});
        look.name = Count({CountKind::Name, name});
        look.address = Count({CountKind::Address, address});
        const auto known = m_known.constFind(name + u' ' + address);
        if (known != m_known.cend())
            look.passedFromAddress = *known;
        return look;
    }
    bool ChangeCounts(const std::vector<CountKey>& keys, const CountChange& change) override
    {
        std::vector<CountRow> rows;
        for (const CountKey& key : keys)
            rows.push_back(Count(key));
        const int before = rows[0].count;
        if (!change(kNow, rows))
            return false;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].kind == CountKind::SignUps)
                signUpsLeft = 5 - rows[i].count;
            else if (keys[i].kind != CountKind::AllSignUps)
                m_counts[Id(keys[i])] = rows[i];
        }
        if (keys[0].kind == CountKind::NameFromAddress) {
            if (rows[0].count > before) {
                ++checks; // a reservation
                ++failures;
            } else if (keys.size() > 1) {
                --failures; // a reserved check that passed
            }
        }
        return true;
    }
    void ForgetCounts(StoreTime) override {}
    void RememberAddress(const QString& name, const QString& address, int) override
    {
        m_known.insert(name + u' ' + address, kNow);
    }
    qint64 LocksInForce() override { return locked.size(); }

private:
    static constexpr StoreTime kNow{std::chrono::hours(500'000)};

    static QString Id(const CountKey& key)
    {
        return QString::number(static_cast<int>(key.kind)) + u':' + key.key;
    }
    CountRow Count(const CountKey& key) const
    {
        if (key.kind == CountKind::SignUps)
            return {5 - signUpsLeft, kNow, StoreTime{}};
        CountRow row = m_counts.value(Id(key));
        if (key.kind == CountKind::Name && locked.contains(key.key))
            row.lockedUntil = kNow + std::chrono::hours(1);
        return row;
    }

    QHash<QString, CountRow> m_counts;
    QHash<QString, StoreTime> m_known;
};
