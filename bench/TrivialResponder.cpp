// The anchor of the server load benchmark: dovetrail-server's own HTTP front (the same I/O
// threads and worker pool of --threads, the same limits and deadlines), answering each group
// page request on its I/O thread, as the server answers a page that needs no slow work, with a
// reply recorded from dovetrail-server. Its handler does no work
// beyond finding the reply, so the ratio server / responder measures what the pages cost.
//
//   bench_trivial_responder --replies FILE [--threads N]
//
// FILE holds a QDataStream of QHash<QByteArray, QByteArray>: ReplayKey of the fields -> body.

#include "bench/GroupPageLoad.h"
#include "server/http/HttpFront.h"

#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QIODevice>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

QHash<QByteArray, QByteArray> ReadReplies(const QString& path)
{
    QHash<QByteArray, QByteArray> replies;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QDataStream in(&file);
        in >> replies;
    }
    return replies;
}

} // namespace

int main(int argc, char* argv[])
{
    // Ended by the benchmark with SIGTERM; every thread leaves it to the main thread's wait.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    QString repliesFile;
    int threads = 32;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray option(argv[i]);
        if (option == "--replies")
            repliesFile = QString::fromLocal8Bit(argv[i + 1]);
        else if (option == "--threads")
            threads = QByteArray(argv[i + 1]).toInt();
    }
    const QHash<QByteArray, QByteArray> replies = ReadReplies(repliesFile);
    if (replies.isEmpty() || threads < 1) {
        std::fprintf(stderr, "usage: bench_trivial_responder --replies FILE [--threads N]\n");
        return 2;
    }

    HttpFront::Config config;
    config.workers = threads;
    // Answered on the I/O thread, as the server answers a page that needs no slow work.
    config.answer = [&replies](const HttpRequest& request, const HttpExchange& exchange) {
        const size_t at = request.target.find("?str=");
        const QByteArray str =
            at == std::string::npos ? QByteArray() : QByteArray::fromStdString(request.target.substr(at + 5));
        QStringList fields;
        for (const QByteArray& field : str.split(','))
            fields.append(QString::fromLatin1(field));
        HttpReply reply;
        const auto it = replies.constFind(ReplayKey(fields));
        if (it == replies.cend())
            reply.status = 404;
        else
            reply.body = it->toStdString();
        exchange.Reply(std::move(reply));
    };
    config.takesPost = [](const std::string&) {
        return false;
    };
    config.logRefusal = [](const std::string&, int, const std::string&) {
    };
    HttpFront front(std::move(config));
    const int port = front.Bind("127.0.0.1", 0);
    if (port <= 0)
        return 1;
    front.Start();
    std::printf("trivial responder listening on http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
