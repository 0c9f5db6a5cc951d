/*
 * Runs the program's HTTP client against an in-process loopback server. The routes are set up once
 * in initTestCase, and each test then fetches a URL and checks the decoded text. Failures are
 * looked at from two sides: HttpGetText turns them into an empty string, while HttpGetTextOrThrow
 * and CurlHttpClient::Get raise TransportError. The server counts the requests that reach it,
 * which lets the URL tests tell a request that was never sent from one that came back empty.
 */
#include "service/Gbk.h"
#include "service/HttpClient.h"
#include "service/ServiceProtocol.h"
#include "tests/support/LoopbackServer.h"

#include <QTest>

#include <atomic>

class HttpGetTest : public QObject
{
    Q_OBJECT

    LoopbackServer m_server;
    // Atomic because the server's handlers raise it on their own threads while the test thread
    // reads it.
    std::atomic<int> m_requests{0};
    std::string m_largeBody;

private slots:
    void initTestCase()
    {
        m_largeBody.assign(3 * 1024 * 1024 + 17, 'x');
        // Puts a letter at every 1000th byte, cycling through the alphabet, so that a lost or
        // swapped stretch changes the text and not just its length. Byte 27000, for example, gets
        // 'b', as 27 % 26 is 1.
        for (size_t i = 0; i < m_largeBody.size(); i += 1000)
            m_largeBody[i] = static_cast<char>('a' + (i / 1000) % 26);
        auto& s = m_server.server;
        // Unhandled passes the request on to the routes below; Handled would end it here, before a
        // route could fill in the reply.
        s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++m_requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.Get("/ok", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("OK:" + request.get_param_value("str"), "text/plain; charset=gbk");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("not here", "text/html");
        });
        s.Get("/error", [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
        s.Get("/gbk", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(ToGbk(QStringLiteral("股票*茶叶")).toStdString(), "text/plain; charset=GBK");
        });
        // No charset in the content type, so the client has to fall back on one of its own.
        s.Get("/undeclared", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(ToGbk(QStringLiteral("考研")).toStdString(), "text/plain");
        });
        // The charset value is quoted and follows the semicolon without a space, and must still be
        // recognised.
        s.Get("/utf8", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(QStringLiteral("北京").toUtf8().toStdString(),
                                 "text/plain;charset=\"utf-8\"");
        });
        s.Get("/large", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(m_largeBody, "text/plain");
        });
        // N bytes of "y", sent with their length announced or in chunks of unknown total.
        s.Get(R"(/bytes/(\d+)/(sized|chunked))",
              [](const httplib::Request& request, httplib::Response& response) {
                  const size_t total = std::stoull(request.matches[1].str());
                  // Static because the providers below run after this handler has returned and
                  // still read the block.
                  static const std::string block(64 * 1024, 'y');
                  if (request.matches[2] == "sized") {
                      // The server calls this again with a growing offset until `total` bytes are
                      // out, so the last write is cut to what remains: 1001 bytes go out in one
                      // write of 1001.
                      response.set_content_provider(
                          total, "text/plain", [total](size_t offset, size_t, httplib::DataSink& sink) {
                              return sink.write(block.data(), std::min(block.size(), total - offset));
                          });
                      return;
                  }
                  response.set_chunked_content_provider(
                      "text/plain", [total](size_t offset, httplib::DataSink& sink) {
                          // No length was announced, so only done() ends the body. For 1001 bytes
                          // the first call writes them all and the second, at offset 1001, ends
                          // the reply.
                          if (offset >= total) {
                              sink.done();
                              return true;
                          }
                          return sink.write(block.data(), std::min(block.size(), total - offset));
                      });
              });
        // Started last, so that the routes and the large body are in place before the first
        // request can come in.
        m_server.Start();
    }

    void replyBodies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::newRow("200") << QStringLiteral("/ok?str=A1,b2") << QStringLiteral("OK:A1,b2");
        QTest::newRow("404 with a body") << QStringLiteral("/missing") << QStringLiteral("not here");
        QTest::newRow("500 without a body") << QStringLiteral("/error") << QString();
        QTest::newRow("gbk body") << QStringLiteral("/gbk") << QStringLiteral("股票*茶叶");
        QTest::newRow("undeclared charset reads as gbk")
            << QStringLiteral("/undeclared") << QStringLiteral("考研");
        QTest::newRow("utf-8 body") << QStringLiteral("/utf8") << QStringLiteral("北京");
    }
    void replyBodies()
    {
        QFETCH(QString, path);
        QFETCH(QString, body);
        const QString url = m_server.Url(path.toLatin1().constData());
        // A 404 or 500 counts as a reply and not as a failure: the throwing variant also returns
        // its body, which may be empty.
        QCOMPARE(HttpGetText(url), body);
        CurlHttpClient client;
        QCOMPARE(HttpGetTextOrThrow(client, url), body);
    }

    void largeReplyArrivesWhole()
    {
        const QString reply = HttpGetText(m_server.Url("/large"));
        // The body is plain ASCII, so each byte decodes to one character and the two sizes can be
        // compared directly.
        QCOMPARE(reply.size(), qsizetype(m_largeBody.size()));
        QCOMPARE(reply.toLatin1().toStdString(), m_largeBody);
    }

    // A reply longer than the program takes in is a failed request, whether its length was
    // announced or not; up to the limit it arrives whole.
    void replySizeIsBounded_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("at a small limit") << qint64(1000) << qint64(1000) << "chunked" << true;
        QTest::newRow("one past a small limit, chunked")
            << qint64(1000) << qint64(1001) << "chunked" << false;
        QTest::newRow("one past a small limit, sized") << qint64(1000) << qint64(1001) << "sized" << false;
        QTest::newRow("past the program's limit, chunked")
            << kMaxReplyBytes << kMaxReplyBytes + 1 << "chunked" << false;
        QTest::newRow("past the program's limit, sized")
            << kMaxReplyBytes << kMaxReplyBytes + 1 << "sized" << false;
    }
    void replySizeIsBounded()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, bytes);
        QFETCH(QString, form);
        QFETCH(bool, arrives);
        const QByteArray path = QStringLiteral("/bytes/%1/%2").arg(bytes).arg(form).toLatin1();
        const QString url = m_server.Url(path.constData());
        CurlHttpClient client(limit);
        if (arrives) {
            QCOMPARE(client.Get(url), QString(bytes, u'y'));
        } else {
            QVERIFY_THROWS_EXCEPTION(TransportError, client.Get(url));
            // HttpGetText takes no limit argument, so it is compared only in the rows that use the
            // program's own limit.
            if (limit == kMaxReplyBytes)
                QCOMPARE(HttpGetText(url), QString());
        }
    }

    void refusedConnectionGivesEmptyText()
    {
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/dovetrail/getinfo.asp?str=x").arg(ClosedLoopbackPort());
        // Starts with a text that no outcome should leave behind, so an empty reply can only come
        // from the call.
        QString reply = QStringLiteral("unset");
        try {
            reply = HttpGetText(url);
        } catch (...) {
            QFAIL("HttpGetText must not throw");
        }
        QCOMPARE(reply, QString());

        CurlHttpClient client;
        QVERIFY_THROWS_EXCEPTION(TransportError, HttpGetTextOrThrow(client, url));
    }

    void urlMustStartWithH_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("ftp") << QStringLiteral("ftp://");
        QTest::newRow("leading space") << QStringLiteral(" http://");
        QTest::newRow("empty") << QString();
    }
    void urlMustStartWithH()
    {
        QFETCH(QString, prefix);
        const int before = m_requests;
        // The empty row leaves the whole URL empty; adding the address would make it a URL without
        // a scheme instead.
        const QString url =
            prefix.isEmpty() ? QString() : prefix + QStringLiteral("127.0.0.1:%1/ok").arg(m_server.Port());
        QCOMPARE(HttpGetText(url), QString());
        CurlHttpClient client;
        // A refused URL is not a transport error: even the throwing variant gives empty text, and
        // the unchanged counter shows that nothing was sent.
        QCOMPARE(HttpGetTextOrThrow(client, url), QString());
        QCOMPARE(int(m_requests), before);
    }

    // The check on the first letter ignores case, and the request goes out exactly once.
    void upperCaseSchemeIsSent()
    {
        const int before = m_requests;
        QCOMPARE(HttpGetText(QStringLiteral("HTTP://127.0.0.1:%1/ok?str=Z").arg(m_server.Port())),
                 QStringLiteral("OK:Z"));
        QCOMPARE(int(m_requests), before + 1);
    }
};

QTEST_GUILESS_MAIN(HttpGetTest)
#include "HttpGetTest.moc"
