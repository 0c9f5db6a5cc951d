#pragma once

#include "server/accounts/AccountPolicy.h"
#include "server/store/Store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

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

// A reply that tells of a charge the store has not stored yet: it may go out only once the
// store says the charge is stored, and then as it is; a failed store gives the page's status
// word instead.
class PendingCharge
{
public:
    // From the store, once (null: stored).
    void Stored(std::exception_ptr error);
    // Once: runs `then` with the store's answer, at once when it is in, else on the thread that
    // brings it (which must not be held: `then` must not block).
    void Then(std::function<void(std::exception_ptr)> then);

private:
    std::mutex m_mutex;
    bool m_stored = false;
    std::exception_ptr m_error;
    std::function<void(std::exception_ptr)> m_then;
};

// What a page answers: the GBK body, and for the log the account and a short outcome.
struct PageReply
{
    QByteArray body;
    QString account;
    QString result;
    // Set when the page, on an I/O thread, met work that may block before it changed anything:
    // it is to run again on a worker.
    bool needsWorker = false;
    // Set when the reply must wait for a charge to be stored.
    std::shared_ptr<PendingCharge> pending;
};

// For a caller that may block and answers at once (a test): waits until the reply's charge, if
// any, is stored, and throws the store's failure if it was not (then the reply must not go out).
void WaitStored(const PageReply& reply);

// Where a page runs: on the I/O thread that read the request, where nothing may block (what
// would is left to a worker: needsWorker), or on a worker, where anything may.
enum class PageThread
{
    Io,
    Worker
};

// The pages of the service. Each takes the decoded fields of `str` (and the client's address,
// which the guessing limits count by) and never throws for bad input: anything malformed or
// unauthenticated gets the page's status word, and so does a name or an address that is
// locked for guessing.
class ServicePages
{
public:
    ServicePages(Store& store, AccountPolicy& accounts, const GroupIndex& groups, ServiceConfig config);

    PageReply Login(const RequestFields& fields, const QString& address,
                    PageThread thread = PageThread::Worker);
    PageReply Startup(const RequestFields& fields) const;
    PageReply GroupPage(const RequestFields& fields, const QString& address,
                        PageThread thread = PageThread::Worker);
    PageReply MemberBatch(const RequestFields& fields, const QString& address,
                          PageThread thread = PageThread::Worker);
    // Both hash slowly, so on an I/O thread they only ask for a worker.
    PageReply ResetPassword(const RequestFields& fields, const QString& address,
                            PageThread thread = PageThread::Worker);
    PageReply SignUp(const RequestFields& fields, const QString& address,
                     PageThread thread = PageThread::Worker);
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
        bool needsWorker = false; // on an I/O thread, the check needs a slow hash or a read
    };
    // Deciphers field 0 as the name under the key in field `keyAt` and checks field 1 as its
    // digest, unless the name or the address is locked. On an I/O thread only a check that the
    // store answers from memory is made; anything else changes nothing and needs a worker.
    Caller Authenticate(const RequestFields& fields, qsizetype keyAt, const QString& address,
                        PageThread thread);
    // Takes from the balance; the reply waits for the charge to be stored.
    qint64 Charge(const QString& name, BalanceKind kind, qint64 wanted,
                  std::shared_ptr<PendingCharge>& pending);
    // What to log for a caller that did not pass.
    static QString Refusal(const Caller& caller);

    Store& m_store;
    AccountPolicy& m_accounts;
    const GroupIndex& m_groups;
    ServiceConfig m_config;
};
