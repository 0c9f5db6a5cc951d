// The anchor of the server load benchmark: the HTTP library that dovetrail-server uses, with the
// thread and keep-alive settings that the server had on the library's own connection handling,
// answering each group page request with a reply recorded from dovetrail-server. It does no work
// of its own beyond finding the reply, so it shows what the library and the machine allow.
//
//   bench_trivial_responder --replies FILE [--threads N]
//
// FILE holds a QDataStream of QHash<QByteArray, QByteArray>: ReplayKey of the fields -> body.

#include "bench/GroupPageLoad.h"

#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QIODevice>

#include <httplib.h>

#include <csignal>
#include <cstdio>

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
    // Ended by the benchmark with SIGTERM: nothing to save, so no clean stop.
    std::signal(SIGPIPE, SIG_IGN);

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

    httplib::Server server;
    server.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<size_t>(threads));
    };
    server.set_keep_alive_max_count(10000);
    server.set_keep_alive_timeout(2);
    server.set_tcp_nodelay(true);
    server.Get("/dovetrail/([^/]*)", [&replies](const httplib::Request& request,
                                                httplib::Response& response) {
        const size_t at = request.target.find("?str=");
        const QByteArray str =
            at == std::string::npos ? QByteArray() : QByteArray::fromStdString(request.target.substr(at + 5));
        QStringList fields;
        for (const QByteArray& field : str.split(','))
            fields.append(QString::fromLatin1(field));
        const auto it = replies.constFind(ReplayKey(fields));
        if (it == replies.cend()) {
            response.status = 404;
            return;
        }
        response.set_content(it->constData(), static_cast<size_t>(it->size()), "text/plain; charset=gbk");
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::printf("trivial responder listening on http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
