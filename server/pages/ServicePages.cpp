#include "server/pages/ServicePages.h"

#include "server/pages/GroupIndex.h"
#include "server/pages/Members.h"
#include "server/pages/RequestFields.h"
#include "service/FieldCipher.h"
#include "service/Gbk.h"
#include "service/ServiceProtocol.h"

#include <algorithm>
#include <future>
#include <unordered_set>
#include <vector>

namespace {

const QByteArray kErr = QByteArrayLiteral("ERR");
const QByteArray kOk = QByteArrayLiteral("OK");
const QByteArray kLoginErr = QByteArrayLiteral("LOGINERR");
const QByteArray kUsedUp = QByteArrayLiteral("on");
const QByteArray kNothing = QByteArrayLiteral("0");
const QByteArray kBadRequest = QByteArrayLiteral("err-1");
const QByteArray kNoGroups = QByteArrayLiteral("null");

// The keyword text of a search, as typed, and the keywords in it. The keyword box starts with
// its hint (10 characters) and users type a few words after it; a longer text is no search a
// person makes, and every keyword costs a pass over the category.
constexpr qsizetype kMaxKeywordText = 100;
constexpr qsizetype kMaxKeywords = 10;
constexpr qsizetype kMaxAnswer = 50;
constexpr qsizetype kMaxQuestion = 50;
constexpr qsizetype kMaxPassword = 20;
constexpr qsizetype kMaxName = 20;

PageReply Reply(const QByteArray& body, const QString& account, const QString& result)
{
    PageReply reply;
    reply.body = body;
    reply.account = account;
    reply.result = result;
    return reply;
}

// A reply that goes out once the page's charge is stored (a failure of the store turns it into
// the page's status word), even when nothing was taken: the store may have failed meanwhile.
PageReply Waiting(PageReply reply, std::shared_ptr<PendingCharge> pending)
{
    reply.pending = std::move(pending);
    return reply;
}

PageReply NeedsWorker()
{
    PageReply reply;
    reply.needsWorker = true;
    return reply;
}

bool IsDigest(const QString& text)
{
    if (text.size() != 32)
        return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace

QStringList StartupInfo::Fields() const
{
    return {title,
            subtitle,
            news,
            webSite,
            videoHelp,
            latestVersion,
            updateLocator,
            QStringLiteral("-"),
            QStringLiteral("-"),
            QStringLiteral("-")};
}

ServicePages::ServicePages(Store& store, AccountPolicy& accounts, const GroupIndex& groups,
                           ServiceConfig config)
    : m_store(store), m_accounts(accounts), m_groups(groups), m_config(std::move(config))
{}

void WaitStored(const PageReply& reply)
{
    if (!reply.pending)
        return;
    std::promise<std::exception_ptr> stored;
    std::future<std::exception_ptr> told = stored.get_future();
    reply.pending->Then([&stored](std::exception_ptr error) { stored.set_value(error); });
    if (const std::exception_ptr error = told.get())
        std::rethrow_exception(error);
}

void PendingCharge::Stored(std::exception_ptr error)
{
    std::function<void(std::exception_ptr)> then;
    {
        std::lock_guard lock(m_mutex);
        m_stored = true;
        m_error = error;
        then = std::move(m_then);
    }
    if (then)
        then(error);
}

void PendingCharge::Then(std::function<void(std::exception_ptr)> then)
{
    std::exception_ptr error;
    {
        std::lock_guard lock(m_mutex);
        if (!m_stored) {
            m_then = std::move(then);
            return;
        }
        error = m_error;
    }
    then(error);
}

ServicePages::Caller ServicePages::Authenticate(const RequestFields& fields, qsizetype keyAt,
                                                const QString& address, PageThread thread)
{
    Caller caller;
    const std::optional<QString> name = fields.Open(0, keyAt);
    if (!name || fields.Count() < 2)
        return caller;
    caller.name = *name;
    std::optional<AccountPolicy::Check> check;
    if (thread == PageThread::Io) {
        // Only what needs no slow hash and no wait for the store is told on this thread.
        check = m_accounts.QuickAuthenticate(*name, fields.At(1), address);
        if (!check) {
            caller.needsWorker = true;
            return caller;
        }
    } else {
        check = m_accounts.Authenticate(*name, fields.At(1), address);
    }
    caller.locked = check->outcome == AccountPolicy::Outcome::Locked;
    caller.account = std::move(check->account);
    return caller;
}

qint64 ServicePages::Charge(const QString& name, BalanceKind kind, qint64 wanted,
                            std::shared_ptr<PendingCharge>& pending)
{
    pending = std::make_shared<PendingCharge>();
    return m_store.TakeThen(name, kind, wanted,
                            [pending](std::exception_ptr error) { pending->Stored(error); });
}

QString ServicePages::Refusal(const Caller& caller)
{
    return caller.locked ? QStringLiteral("refused: locked for guessing") : QStringLiteral("refused");
}

PageReply ServicePages::Login(const RequestFields& fields, const QString& address, PageThread thread)
{
    if (fields.Count() != 3 || !fields.Key())
        return Reply(kErr, {}, QStringLiteral("malformed"));
    const Caller caller = Authenticate(fields, 2, address, thread);
    if (caller.needsWorker)
        return NeedsWorker();
    if (!caller.account)
        return Reply(kErr, caller.name, Refusal(caller));
    if (caller.account->inUse)
        return Reply(kLoginErr, caller.name, QStringLiteral("in use"));
    const QString key = *fields.Key();
    const AccountLimits& limits = caller.account->limits;
    const QStringList reply = {EncipherField(caller.account->name, key), EncipherField(fields.At(1), key),
                               QString::number(limits.memberBalance),    QString::number(limits.groupBalance),
                               QString::number(limits.pageSize),         QString::number(limits.batchSize)};
    return Reply(ToGbk(reply.join(u',')), caller.name, QStringLiteral("logged in"));
}

PageReply ServicePages::Startup(const RequestFields& fields) const
{
    if (fields.Count() != 2 || fields.Open(0) != kProbeText)
        return Reply(kErr, {}, QStringLiteral("bad probe"));
    return Reply(ToGbk(m_config.startup.Fields().join(u'*')), {}, QStringLiteral("info"));
}

PageReply ServicePages::GroupPage(const RequestFields& fields, const QString& address, PageThread thread)
{
    // name, digest, keywords, scope, category, sub-category, key, offset
    if (fields.Count() != 8)
        return Reply(kBadRequest, {}, QStringLiteral("malformed"));
    const Caller caller = Authenticate(fields, 6, address, thread);
    if (caller.needsWorker)
        return NeedsWorker();
    if (!caller.account)
        return Reply(kBadRequest, caller.name, Refusal(caller));
    const std::optional<qint64> scope = fields.Number(3, -1, 2);
    const std::optional<qint64> category = fields.Number(4, 0, 22);
    const std::optional<qint64> subcategory = fields.Number(5, 0, 1'000'000);
    const std::optional<qint64> offset = fields.Number(7, 0, 1'000'000'000'000LL);
    if (!scope || !category || !subcategory || !offset)
        return Reply(kBadRequest, caller.name, QStringLiteral("malformed"));
    GroupSearch search;
    if (fields.At(2).size() <= kMaxKeywordText)
        search.keywords = GroupIndex::SplitKeywords(fields.At(2));
    if (fields.At(2).size() > kMaxKeywordText || search.keywords.size() > kMaxKeywords)
        return Reply(kBadRequest, caller.name, QStringLiteral("keywords over the limit"));
    if (caller.account->limits.groupBalance <= 0)
        return Reply(kUsedUp, caller.name, QStringLiteral("group balance used up"));

    // A scope box without a selection sends -1: search everywhere.
    search.scope = *scope <= 0 ? GroupSearch::Scope::NameOrIntro : static_cast<GroupSearch::Scope>(*scope);
    search.category = static_cast<int>(*category);
    search.subcategory = static_cast<int>(*subcategory);
    const GroupIndex::Matches matches = m_groups.Search(search);
    const std::vector<const GroupIndex::Group*>& found = *matches;
    if (found.empty())
        return Reply(kNothing, caller.name, QStringLiteral("no groups"));

    const qint64 total = static_cast<qint64>(found.size());
    const qint64 pageSize = std::max(1, caller.account->limits.pageSize);
    const qint64 onPage = std::clamp<qint64>(total - *offset, 0, pageSize);
    // A balance smaller than the page pays for the first groups only; the rest of the page is cut.
    std::shared_ptr<PendingCharge> pending;
    const qint64 taken = Charge(caller.name, BalanceKind::Groups, onPage, pending);
    if (onPage > 0 && taken == 0)
        return Waiting(Reply(kUsedUp, caller.name, QStringLiteral("group balance used up")), pending);
    const QByteArray head = '{' + QByteArray::number(total) + '}';
    qsizetype size = head.size();
    for (qint64 i = 0; i < taken; ++i)
        size += found[static_cast<size_t>(*offset + i)]->record.size();
    QByteArray body;
    body.reserve(size);
    body += head;
    for (qint64 i = 0; i < taken; ++i)
        body += found[static_cast<size_t>(*offset + i)]->record;
    return Waiting(
        Reply(body, caller.name, QStringLiteral("%1 of %2 groups at %3").arg(taken).arg(total).arg(*offset)),
        pending);
}

PageReply ServicePages::MemberBatch(const RequestFields& fields, const QString& address, PageThread thread)
{
    // name, digest, key, then one group number per field
    if (fields.Count() < 4)
        return Reply(kBadRequest, {}, QStringLiteral("malformed"));
    const Caller caller = Authenticate(fields, 2, address, thread);
    if (caller.needsWorker)
        return NeedsWorker();
    if (!caller.account)
        return Reply(kBadRequest, caller.name, Refusal(caller));
    std::vector<const GroupIndex::Group*> groups;
    std::unordered_set<qint64> seen;
    for (qsizetype i = 3; i < fields.Count(); ++i) {
        if (fields.At(i).isEmpty())
            continue; // a ticked row without a number sends an empty field
        const std::optional<qint64> number = fields.Number(i, 1, 99'999'999'999LL);
        if (!number)
            return Reply(kBadRequest, caller.name, QStringLiteral("malformed"));
        // A group asked for twice in one batch is served, and charged, once.
        if (!seen.insert(*number).second)
            continue;
        // The program sends at most the account's batch size of groups; a request for more is
        // no batch of the program, and serving it would let one request drain a balance.
        if (static_cast<qint64>(seen.size()) > caller.account->limits.batchSize)
            return Reply(kBadRequest, caller.name, QStringLiteral("batch over the account's batch size"));
        if (const GroupIndex::Group* group = m_groups.Find(*number))
            groups.push_back(group);
    }
    if (caller.account->limits.memberBalance <= 0)
        return Reply(kUsedUp, caller.name, QStringLiteral("member balance used up"));
    if (groups.empty())
        return Reply(kNoGroups, caller.name, QStringLiteral("no such groups"));

    std::vector<qsizetype> counts;
    qint64 wanted = 0;
    for (const GroupIndex::Group* group : groups) {
        counts.push_back(MemberCount(group->number, m_config.seed));
        wanted += counts.back();
    }
    // As with groups, a balance smaller than the batch pays for the first members only.
    std::shared_ptr<PendingCharge> pending;
    const qint64 taken = Charge(caller.name, BalanceKind::Members, wanted, pending);
    if (taken == 0)
        return Waiting(Reply(kUsedUp, caller.name, QStringLiteral("member balance used up")), pending);
    QByteArray body;
    body.reserve(taken * kMaxMemberRecordBytes);
    qint64 left = taken;
    for (size_t i = 0; i < groups.size() && left > 0; ++i) {
        const qsizetype count = std::min<qint64>(left, counts[i]);
        AppendMemberRecords(body, groups[i]->number, m_config.seed, count);
        left -= count;
    }
    return Waiting(
        Reply(body, caller.name, QStringLiteral("%1 members of %2 groups").arg(taken).arg(groups.size())),
        pending);
}

PageReply ServicePages::ResetPassword(const RequestFields& fields, const QString& address, PageThread thread)
{
    if (thread == PageThread::Io)
        return NeedsWorker();
    // name, question, answer (all enciphered), new password as typed, key
    if (fields.Count() != 5)
        return Reply(kErr, {}, QStringLiteral("malformed"));
    const std::optional<QString> name = fields.Open(0);
    const std::optional<QString> question = fields.Open(1);
    const std::optional<QString> answer = fields.Open(2);
    const QString& password = fields.At(3);
    if (!name || !question || !answer || password.isEmpty() || password.size() > kMaxPassword)
        return Reply(kErr, name.value_or(QString()), QStringLiteral("malformed"));
    switch (m_accounts.ResetPassword(*name, *question, *answer, Md5Hex(password), address)) {
    case AccountPolicy::Outcome::Passed:
        return Reply(kOk, *name, QStringLiteral("password reset"));
    case AccountPolicy::Outcome::Locked:
        return Reply(kErr, *name, QStringLiteral("refused: locked for guessing"));
    case AccountPolicy::Outcome::Refused:
        break;
    }
    return Reply(kErr, *name, QStringLiteral("refused"));
}

PageReply ServicePages::SignUp(const RequestFields& fields, const QString& address, PageThread thread)
{
    if (thread == PageThread::Io)
        return NeedsWorker();
    // name (enciphered), digest, question, answer (enciphered), key
    if (fields.Count() != 5)
        return Reply(kErr, {}, QStringLiteral("malformed"));
    const std::optional<QString> name = fields.Open(0);
    const std::optional<QString> question = fields.Open(2);
    const std::optional<QString> answer = fields.Open(3);
    if (!name || !IsValidAccountName(*name) || name->size() > kMaxName || !IsDigest(fields.At(1)) ||
        !question || question->isEmpty() || question->size() > kMaxQuestion || !answer || answer->isEmpty() ||
        answer->size() > kMaxAnswer)
        return Reply(kErr, name.value_or(QString()), QStringLiteral("malformed"));
    // Every new account comes with free balances: an address gets a few a day, and all
    // addresses together a few an hour.
    switch (m_accounts.SignUp(*name, fields.At(1), *question, *answer, m_config.signUp, address)) {
    case AccountPolicy::SignUpOutcome::Done:
        return Reply(kOk, *name, QStringLiteral("signed up"));
    case AccountPolicy::SignUpOutcome::Taken:
        return Reply(kErr, *name, QStringLiteral("name taken"));
    case AccountPolicy::SignUpOutcome::NoneLeft:
        break;
    }
    return Reply(kErr, *name, QStringLiteral("refused: sign-ups used up"));
}

PageReply ServicePages::StoreFailed(const QString& page, const std::exception& error)
{
    const bool records = page == u"getqun.asp" || page == u"getqq.asp";
    return Reply(records ? kBadRequest : kErr, {},
                 QStringLiteral("store failed: %1").arg(QString::fromLocal8Bit(error.what())));
}

PageReply ServicePages::Presence(const QString& number) const
{
    const bool online = IsOnline(number, m_config.seed);
    return Reply(online ? QByteArrayLiteral("1") : QByteArrayLiteral("0"), {},
                 online ? QStringLiteral("online") : QStringLiteral("offline"));
}
