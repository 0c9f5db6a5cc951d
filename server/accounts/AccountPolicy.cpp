#include "server/accounts/AccountPolicy.h"

#include "server/accounts/SecretHash.h"

namespace {

// Digests remembered as passed; past this many the memory starts afresh (each entry is one
// slow hash away from coming back).
constexpr qsizetype kMaxVerified = 100'000;

// The answer gets its own salt, derived so that one stored salt serves both hashes.
QByteArray AnswerSalt(const QByteArray& salt)
{
    return salt + QByteArrayLiteral("answer");
}

} // namespace

AccountPolicy::AccountPolicy(Store& store, GuessPolicy guesses)
    : m_store(store), m_guesses(store, guesses), m_dummySalt(NewSalt())
{}

AccountRow AccountPolicy::NewRow(const QString& name, const QString& digest, const QString& question,
                                 const QString& answer, const AccountLimits& limits)
{
    AccountRow row;
    row.account.name = name;
    row.account.limits = limits;
    row.salt = NewSalt();
    row.digestHash = SlowHash(digest, row.salt);
    row.question = question;
    // Without a question no answer is ever checked, so random bytes stand in for its hash.
    row.answerHash = question.isEmpty() ? NewSalt() : SlowHash(answer, AnswerSalt(row.salt));
    return row;
}

bool AccountPolicy::KnownDigest(const QString& name, const QByteArray& digestHash, const QByteArray& quick)
{
    std::lock_guard lock(m_verifiedMutex);
    const auto it = m_verified.constFind(name);
    return it != m_verified.cend() && !digestHash.isEmpty() && it->against == digestHash &&
           SameBytes(it->quick, quick);
}

void AccountPolicy::RememberDigest(const QString& name, const QByteArray& digestHash, const QByteArray& quick)
{
    std::lock_guard lock(m_verifiedMutex);
    if (m_verified.size() >= kMaxVerified)
        m_verified.clear();
    m_verified.insert(name, {digestHash, quick});
}

AccountPolicy::Check AccountPolicy::Authenticate(const QString& name, const QString& digest,
                                                 const QString& address)
{
    const CheckLook look = m_store.Look(name, address);
    if (m_guesses.Locked(look))
        return {Outcome::Locked, std::nullopt};
    // From here on an unknown name takes the steps of a wrong password, against a salt of its own.
    const QByteArray& salt = look.account ? look.account->salt : m_dummySalt;
    const QByteArray digestHash = look.account ? look.account->digestHash : QByteArray();
    const QByteArray quick = QuickHash(digest, salt);
    if (KnownDigest(name, digestHash, quick)) {
        m_guesses.Confirmed(name, address, look);
        return {Outcome::Passed, look.account->account};
    }

    const QByteArray key = name.toUtf8() + '\0' + address.toUtf8() + '\0' + quick;
    std::shared_ptr<Flight> flight;
    {
        std::unique_lock lock(m_flightsMutex);
        const auto it = m_flights.constFind(key);
        if (it != m_flights.cend()) {
            flight = *it;
            flight->landed.wait(lock, [&flight] { return flight->done; });
            if (flight->error)
                std::rethrow_exception(flight->error);
            return flight->result;
        }
        flight = std::make_shared<Flight>();
        m_flights.insert(key, flight);
    }
    Check result;
    std::exception_ptr error;
    try {
        result = SlowCheck(name, digest, address, look, salt, quick);
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(m_flightsMutex);
        m_flights.remove(key);
        flight->result = result;
        flight->error = error;
        flight->done = true;
    }
    flight->landed.notify_all();
    if (error)
        std::rethrow_exception(error);
    return result;
}

std::optional<AccountPolicy::Check>
AccountPolicy::QuickAuthenticate(const QString& name, const QString& digest, const QString& address)
{
    const std::optional<CheckLook> look = m_store.LookInMemory(name, address);
    if (!look)
        return std::nullopt;
    if (m_guesses.Locked(*look))
        return Check{Outcome::Locked, std::nullopt};
    if (!look->account || GuessLimits::NeedsRemembering(*look) ||
        !KnownDigest(name, look->account->digestHash, QuickHash(digest, look->account->salt)))
        return std::nullopt;
    m_guesses.Confirmed(name, address, *look);
    return Check{Outcome::Passed, look->account->account};
}

AccountPolicy::Check AccountPolicy::SlowCheck(const QString& name, const QString& digest,
                                              const QString& address, const CheckLook& look,
                                              const QByteArray& salt, const QByteArray& quick)
{
    if (!m_guesses.Reserve(name, address, GuessLimits::Known(look)))
        return {Outcome::Locked, std::nullopt};
    const QByteArray digestHash = look.account ? look.account->digestHash : QByteArray();
    if (!SameBytes(SlowHash(digest, salt), digestHash) || !look.account)
        return {Outcome::Refused, std::nullopt};
    RememberDigest(name, digestHash, quick);
    m_guesses.Passed(name, address, look);
    return {Outcome::Passed, look.account->account};
}

AccountPolicy::Outcome AccountPolicy::ResetPassword(const QString& name, const QString& question,
                                                    const QString& answer, const QString& newDigest,
                                                    const QString& address)
{
    const CheckLook look = m_store.Look(name, address);
    if (m_guesses.Locked(look))
        return Outcome::Locked;
    if (!m_guesses.Reserve(name, address, GuessLimits::Known(look)))
        return Outcome::Locked;
    const std::optional<AccountRow>& row = look.account;
    // The answer is hashed whatever else is wrong, against nothing if need be.
    const bool askable = row && !row->question.isEmpty() && row->question == question;
    const bool answered = SameBytes(SlowHash(answer, AnswerSalt(askable ? row->salt : m_dummySalt)),
                                    row ? row->answerHash : QByteArray());
    if (!askable || !answered)
        return Outcome::Refused;
    m_guesses.Passed(name, address, look);
    // Against the salt read: a Put in between gave the account a new salt and password.
    return m_store.SetDigest(name, row->salt, SlowHash(newDigest, row->salt)) ? Outcome::Passed
                                                                              : Outcome::Refused;
}

AccountPolicy::SignUpOutcome AccountPolicy::SignUp(const QString& name, const QString& digest,
                                                   const QString& question, const QString& answer,
                                                   const AccountLimits& limits, const QString& address)
{
    if (!m_guesses.TakeSignUp(address))
        return SignUpOutcome::NoneLeft;
    // Taken names are common (two people want one), and hashing first would let anyone make
    // the server hash for nothing. Two sign-ups of one name at once are settled by the insert.
    if (m_store.ReadAccount(name) || !m_store.InsertAccount(NewRow(name, digest, question, answer, limits))) {
        m_guesses.ReturnSignUp(address);
        return SignUpOutcome::Taken;
    }
    return SignUpOutcome::Done;
}

void AccountPolicy::Put(const QString& name, const QString& digest, const AccountLimits& limits)
{
    m_store.PutAccount(NewRow(name, digest, QString(), QString(), limits));
}
