#include "tests/support/LoopbackServer.h"

#include "server/http/HttpFront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

LoopbackServer::LoopbackServer(Handler handler, int workers)
{
    HttpFront::Config config;
    config.workers = workers;
    config.ioThreads = 2;
    config.handler = std::move(handler);
    m_front = std::make_unique<HttpFront>(std::move(config));
    m_port = m_front->Bind("127.0.0.1", 0);
    if (m_port <= 0)
        throw std::runtime_error("no free loopback port");
    m_front->Start();
}

LoopbackServer::~LoopbackServer()
{
    Stop();
}

void LoopbackServer::Stop()
{
    m_front->Stop();
}

QString LoopbackServer::Url(const char* path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(path));
}

int ClosedLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}
