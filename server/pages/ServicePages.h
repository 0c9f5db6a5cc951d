#pragma once

#include "server/accounts/AccountPolicy.h"
#include "server/store/Store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

class GroupIndex;
class RequestFields;

// The ten fields of the start-up reply; 6 and 8 to 10 are not read by the program but must
// not be empty, or the fields after them would move up.
struct StartupInfo
{
    QString title = QStringLiteral("Mirrowby V2.0");
    QString subtitle = QStringLiteral("QQ群成员提取");
    QString news = QStringLiteral("-");
    QString webSite = QStringLiteral("http://127.0.0.1:18360/");
    QString videoHelp = QStringLiteral("http://127.0.0.1:18360/video");
    QString latestVersion = QStringLiteral("2.0");
    QString updateLocator = QStringLiteral("http://127.0.0.1:18360/update/Mirrowby.rar");

    QStringList Fields() const;
};

struct ServiceConfig
{
    StartupInfo startup;
    AccountLimits signUp{1000, 100, 20, 5};
    quint64 seed = 0;
};

// What a page answers: the GBK body, and for the log the account and a short outcome.
struct PageReply
{
    QByteArray body;
    QString account;
    QString result;
};

// The pages of the service. Each takes the decoded fields of `str` (and the client's address,
// which the guessing limits count by) and never throws for bad input: anything malformed or
// unauthenticated gets the page's status word, and so does a name or an address that is
// locked for guessing.
class ServicePages
{
public:
    ServicePages(Store& store, AccountPolicy& accounts, const GroupIndex& groups, ServiceConfig config);

    PageReply Login(const RequestFields& fields, const QString& address);
    PageReply Startup(const RequestFields& fields) const;
    PageReply GroupPage(const RequestFields& fields, const QString& address);
    PageReply MemberBatch(const RequestFields& fields, const QString& address);
    PageReply ResetPassword(const RequestFields& fields, const QString& address);
    PageReply SignUp(const RequestFields& fields, const QString& address);
    // The presence check, for any text.
    PageReply Presence(const QString& number) const;
    // The reply of `page` (its lower-case name) when the store failed under it, as when a
    // database cannot be reached: the page's status word, and the reason for the log.
    static PageReply StoreFailed(const QString& page, const std::exception& error);

private:
    struct Caller
    {
        QString name;
        std::optional<Account> account;
        bool locked = false;
    };
    // Deciphers field 0 as the name under the key in field `keyAt` and checks field 1 as its
    // digest, unless the name or the address is locked.
    Caller Authenticate(const RequestFields& fields, qsizetype keyAt, const QString& address);
    // What to log for a caller that did not pass.
    static QString Refusal(const Caller& caller);

    Store& m_store;
    AccountPolicy& m_accounts;
    const GroupIndex& m_groups;
    ServiceConfig m_config;
};
