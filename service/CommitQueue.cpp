#include "service/CommitQueue.h"

Statement& CommitQueue::Connection::Kept(const char* sql)
{
    std::unique_ptr<Statement>& statement = m_kept[sql];
    if (!statement)
        statement = std::make_unique<Statement>(m_db.Handle(), sql);
    statement->Reset();
    return *statement;
}

int CommitQueue::Connection::Run(Statement& statement)
{
    statement.Step();
    const int changes = m_db.Changes();
    statement.Reset();
    return changes;
}

void CommitQueue::Connection::ResetKept()
{
    // A statement left part-way through a read would hold that read's snapshot.
    for (auto& [sql, statement] : m_kept)
        statement->Reset();
}

CommitQueue::CommitQueue(const QString& path, const DatabaseSetup& setup)
    : m_path(path), m_setup(setup), m_connection(path, setup)
{
    m_thread = std::thread([this] { Run(); });
}

CommitQueue::~CommitQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_all();
    m_thread.join();
}

void CommitQueue::Push(const std::shared_ptr<Job>& job)
{
    if (m_stopping)
        throw DatabaseError("the data file is closing");
    m_queue.push_back(job);
    if (m_idle) {
        m_idle = false;
        m_queued.notify_one();
    }
}

void CommitQueue::Post(std::function<void(Connection&)> change, std::function<void(std::exception_ptr)> ended)
{
    const auto job = std::make_shared<Job>();
    job->change = std::move(change);
    job->then = std::move(ended);
    std::unique_lock lock(m_mutex);
    Push(job);
}

void CommitQueue::Queue(std::function<void(Connection&)> change)
{
    const auto job = std::make_shared<Job>();
    job->change = std::move(change);
    std::unique_lock lock(m_mutex);
    Push(job);
    job->ended.wait(lock, [&job] { return job->done; });
    lock.unlock();
    if (job->error)
        std::rethrow_exception(job->error);
}

void CommitQueue::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (m_queue.empty() && !m_stopping) {
            m_idle = true;
            m_queued.wait(lock);
        }
        m_idle = false;
        if (m_queue.empty())
            return; // stopping, and everything queued is committed
        std::vector<std::shared_ptr<Job>> batch;
        batch.swap(m_queue);
        lock.unlock();
        Commit(batch);
        for (const std::shared_ptr<Job>& job : batch)
            if (job->then)
                job->then(job->error);
        lock.lock();
        for (const std::shared_ptr<Job>& job : batch)
            job->done = true;
        lock.unlock();
        // Woken without the lock held, so that they do not queue up for it.
        for (const std::shared_ptr<Job>& job : batch)
            job->ended.notify_one();
        lock.lock();
    }
}

std::exception_ptr CommitQueue::Attempt(const std::function<void()>& changes, bool& commitFailed)
{
    try {
        Transaction transaction(m_connection.Db());
        changes();
        m_connection.ResetKept();
        try {
            transaction.Commit();
        } catch (...) {
            commitFailed = true;
            throw;
        }
        commitFailed = false;
        return nullptr;
    } catch (...) {
        m_connection.ResetKept();
        return std::current_exception();
    }
}

void CommitQueue::Commit(const std::vector<std::shared_ptr<Job>>& batch)
{
    bool commitFailed = false; // the last commit tried failed
    std::exception_ptr error = Attempt(
        [this, &batch] {
            for (const std::shared_ptr<Job>& job : batch)
                job->change(m_connection);
        },
        commitFailed);
    if (error && batch.size() == 1)
        batch.front()->error = error;
    // One change failed, or the commit: each goes again on its own, so only what failed fails.
    if (error && batch.size() > 1) {
        for (const std::shared_ptr<Job>& job : batch)
            job->error = Attempt([this, &job] { job->change(m_connection); }, commitFailed);
    }
    // A commit that failed at its flush (or part-way through its writes) may have left its frames
    // whole at the end of the log: unseen now, but after a crash the log is read again from its
    // file, and they would count as committed. The next commit writes over them; until then the
    // log is moved into the file and emptied, so that a restart finds nothing of what failed.
    if (commitFailed)
        EmptyLog();
}

void CommitQueue::EmptyLog()
{
    // Waits for readers through the busy handler. When the disk still fails, the log stays as it
    // is (the next commit that succeeds writes over the failed frames).
    sqlite3_wal_checkpoint_v2(m_connection.Db().Handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                              nullptr);
}
