#pragma once

// A relay on loopback between dovetrail-server and a PostgreSQL server that, once armed, cuts the
// connection of a statement that asks for its rows ahead of its commit (a flush request, then the
// sync that commits): after the commit, passing on the rows but not the commit's answer, or
// before it, passing on the rows while the sync never reaches the database (which then rolls the
// transaction back). Everything else passes as it is.

#include <QtGlobal>

#include <atomic>
#include <thread>
#include <vector>

class CommitCutter
{
public:
    enum class Cut
    {
        None,
        AfterCommit,
        BeforeCommit
    };

    // Listens on a free loopback port and relays to `databasePort`; Port() is 0 when it cannot.
    explicit CommitCutter(int databasePort);
    ~CommitCutter();
    CommitCutter(const CommitCutter&) = delete;
    CommitCutter& operator=(const CommitCutter&) = delete;

    int Port() const { return m_port; }
    void Arm(Cut cut) { m_cut = cut; }
    // While held, a new connection is closed as soon as it comes (the database seems down).
    void Hold(bool hold) { m_hold = hold; }
    // Connections cut so far.
    int Cuts() const { return m_cuts; }
    // The last column of the last row passed on before the latest cut, as a number (a charge's
    // transaction id); 0 before.
    qint64 LastCutValue() const { return m_lastValue; }

private:
    void Accept();
    void Relay(int client);

    int m_databasePort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<Cut> m_cut{Cut::None};
    std::atomic<int> m_cuts{0};
    std::atomic<qint64> m_lastValue{0};
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays; // the acceptor's alone
};
