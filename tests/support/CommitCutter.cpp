#include "tests/support/CommitCutter.h"

#include <QByteArray>

#include <algorithm>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A flush request and a sync, as a statement that wants its rows before its commit ends: each
// message is its type and its length (4, itself alone).
const QByteArray kFlushThenSync = QByteArray("H\0\0\0\x04S\0\0\0\x04", 10);
constexpr qsizetype kSyncSize = 5;
// The database's answer to a sync: ready for query, its length, the transaction state.
constexpr qsizetype kReadySize = 6;
// How often the relay looks whether it is to stop.
constexpr int kPollMs = 100;
// A database answers a statement at once; one that does not within this is not answering.
constexpr int kAnswerMs = 10'000;

// The length of the whole messages at the start of `bytes` up to and with the `count`th one of
// `type`, once that has come whole; -1 before. Every message is its type, then its length (itself
// and what follows it).
qsizetype Through(const QByteArray& bytes, char type, int count)
{
    qsizetype at = 0;
    while (bytes.size() - at >= 5) {
        const auto* length = reinterpret_cast<const unsigned char*>(bytes.constData() + at + 1);
        const qsizetype size =
            1 + ((qsizetype{length[0]} << 24) | (length[1] << 16) | (length[2] << 8) | length[3]);
        if (bytes.size() - at < size)
            return -1;
        at += size;
        if (bytes[at - size] == type && --count == 0)
            return at;
    }
    return -1;
}

// How many messages of `type` `bytes` holds (whole messages only).
int CountOf(const QByteArray& bytes, char type)
{
    int count = 0;
    while (Through(bytes, type, count + 1) >= 0)
        ++count;
    return count;
}

// The last column of the last data row among the messages in `bytes`, as a number; 0 if none.
qint64 LastColumnOfLastRow(const QByteArray& bytes)
{
    const auto number = [&bytes](qsizetype at, int size) {
        qint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    qint64 last = 0;
    for (qsizetype at = 0; bytes.size() - at >= 5;) {
        const qsizetype end = at + 1 + number(at + 1, 4);
        if (end > bytes.size())
            break;
        if (bytes[at] == 'D') {
            // A data row: its column count, then each column's length and text.
            qsizetype column = at + 7;
            QByteArray text;
            for (qint64 left = number(at + 5, 2); left > 0 && column + 4 <= end; --left) {
                const qint64 length = number(column, 4);
                text = length > 0 ? bytes.mid(column + 4, length) : QByteArray();
                column += 4 + std::max<qint64>(length, 0);
            }
            last = text.toLongLong();
        }
        at = end;
    }
    return last;
}

// Reads the database's answers until `count` whole messages of `type` have come: what came up
// to the last of them and with it, or nothing when the database stops answering.
QByteArray ReadThrough(int database, char type, int count)
{
    QByteArray answers;
    char buffer[65536];
    for (;;) {
        const qsizetype end = Through(answers, type, count);
        if (end >= 0)
            return answers.left(end);
        pollfd ready{database, POLLIN, 0};
        if (poll(&ready, 1, kAnswerMs) <= 0)
            return {};
        const ssize_t got = recv(database, buffer, sizeof buffer, 0);
        if (got <= 0)
            return {};
        answers.append(buffer, got);
    }
}

int Listen(int* port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

bool SendAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t sent = send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

} // namespace

CommitCutter::CommitCutter(int databasePort) : m_databasePort(databasePort)
{
    m_listener = Listen(&m_port);
    if (m_listener >= 0)
        m_acceptor = std::thread([this] { Accept(); });
}

CommitCutter::~CommitCutter()
{
    m_stopping = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread& relay : m_relays)
        relay.join();
    if (m_listener >= 0)
        close(m_listener);
}

void CommitCutter::Accept()
{
    while (!m_stopping) {
        pollfd ready{m_listener, POLLIN, 0};
        if (poll(&ready, 1, kPollMs) <= 0)
            continue;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0 && m_hold)
            close(client);
        else if (client >= 0)
            m_relays.emplace_back([this, client] { Relay(client); });
    }
}

void CommitCutter::Relay(int client)
{
    const int database = Connect(m_databasePort);
    char buffer[65536];
    while (database >= 0 && !m_stopping) {
        pollfd ends[2] = {{client, POLLIN, 0}, {database, POLLIN, 0}};
        if (poll(ends, 2, kPollMs) <= 0)
            continue;
        if (ends[0].revents) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            const Cut cut = m_cut;
            const QByteArray sent = QByteArray::fromRawData(buffer, got);
            if (cut == Cut::None || !sent.endsWith(kFlushThenSync)) {
                if (!SendAll(database, buffer, got))
                    break;
            } else {
                // After the commit, the rows go on and the commit's answer (ready for query) does
                // not; before it, the sync is held back, so the database never commits.
                const bool commit = cut == Cut::AfterCommit;
                if (!SendAll(database, buffer, commit ? got : got - kSyncSize))
                    break;
                // The rows end with the completion of the last statement executed ('E').
                QByteArray rows =
                    commit ? ReadThrough(database, 'Z', 1) : ReadThrough(database, 'C', CountOf(sent, 'E'));
                if (commit)
                    rows.chop(kReadySize);
                m_lastValue = LastColumnOfLastRow(rows);
                SendAll(client, rows.constData(), rows.size());
                ++m_cuts;
                break;
            }
        }
        if (ends[1].revents) {
            const ssize_t got = recv(database, buffer, sizeof buffer, 0);
            if (got <= 0 || !SendAll(client, buffer, got))
                break;
        }
    }
    close(client);
    if (database >= 0)
        close(database);
}
