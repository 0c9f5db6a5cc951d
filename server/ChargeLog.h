#pragma once

#include "server/Database.h"
#include "server/Store.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Where balance charges are made durable. The thread that makes a charge appends it to a log
// file of its own beside the data file, mapped into memory: a copy of a few bytes, with no lock,
// no system call and no waiting for another request. The mapping is the system's file cache,
// so once the copy is made a crash of the server (kill -9 included) cannot lose the charge;
// only a power cut can, as with the data file's own log. Once a second, and at start and stop,
// a thread of the log adds the charges into the data file in one transaction that also records
// how far each log file has been added, so that no charge is ever added twice; log files that
// are done are removed.
class ChargeLog
{
public:
    // Adds what earlier runs left in log files beside `dataFile`, then takes charges.
    explicit ChargeLog(const QString& dataFile);
    // Adds the rest and removes the log files; no charge may be made any more.
    ~ChargeLog();
    ChargeLog(const ChargeLog&) = delete;
    ChargeLog& operator=(const ChargeLog&) = delete;

    // Lowers the stored balance by `amount` (never below 0), durably once it returns. Throws
    // DatabaseError when no log file could be made (a full disk): then it was not made.
    void Charge(const QString& name, BalanceKind kind, qint64 amount);

private:
    struct File;
    struct Holder;
    // This thread's log file with `room` bytes free, made at its first charge and whenever
    // the last one is full.
    File& Local(qint64 room);
    void Run();
    // Adds every whole record not yet added; removes the files that are done.
    void AddToDataFile();
    // Adds the records of log files that a run which ended left behind, and removes them.
    void AddLeftovers();

    const QString m_prefix; // "<data file>-charges-"
    const quint64 m_id;     // tells apart the files of two logs on one thread
    Database m_db;          // used by the log's own thread only, once it runs
    Statement m_takeMembers;
    Statement m_takeGroups;
    Statement m_setApplied;
    Statement m_forget;

    std::mutex m_mutex; // the file list and the stop flag; never taken by a charge once its file exists
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<File>> m_files;
    quint64 m_nextFile = 0;
    bool m_stopping = false;
    std::thread m_adder;
};
