#include "service/Gbk.h"
#include "service/HttpClient.h"
#include "service/ServiceProtocol.h"
#include "tests/support/LoopbackResponder.h"
#include "tests/support/LoopbackServer.h"

#include <QTest>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// The warnings of mirrowby.http while one is alive; the others go on to Qt Test's handler.
class HttpWarnings
{
public:
    HttpWarnings()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&Record);
    }
    ~HttpWarnings() { qInstallMessageHandler(s_previous); }
    QStringList Lines() const
    {
        const std::lock_guard<std::mutex> hold(s_lock);
        return s_lines;
    }

private:
    static void Record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && context.category && QByteArrayView(context.category) == "mirrowby.http") {
            const std::lock_guard<std::mutex> hold(s_lock);
            s_lines.append(message);
            return;
        }
        s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_lock;
    static inline QStringList s_lines;
};

// The replies of the stand-in service, by path. /bytes/N/sized and /bytes/N/chunked send N bytes
// of "y", with their length announced or in chunks of unknown total.
void Respond(const std::string& target, const LoopbackResponder::Send& send, const std::string& largeBody)
{
    using R = LoopbackResponder;
    const std::string path = target.substr(0, target.find('?'));
    if (path == "/ok") {
        send(R::Whole(200, "text/plain; charset=gbk", "OK:" + R::Parameter(target, "str")));
    } else if (path == "/missing") {
        send(R::Whole(404, "text/html", "not here"));
    } else if (path == "/error") {
        send(R::Whole(500, {}, {}));
    } else if (path == "/gbk") {
        send(R::Whole(200, "text/plain; charset=GBK", ToGbk(QStringLiteral("股票*茶叶")).toStdString()));
    } else if (path == "/undeclared") {
        send(R::Whole(200, "text/plain", ToGbk(QStringLiteral("考研")).toStdString()));
    } else if (path == "/utf8") {
        send(R::Whole(200, "text/plain;charset=\"utf-8\"", QStringLiteral("北京").toUtf8().toStdString()));
    } else if (path == "/large") {
        send(R::Whole(200, "text/plain", largeBody));
    } else if (path.rfind("/bytes/", 0) == 0) {
        const size_t total = std::stoull(path.substr(7));
        const bool chunked = path.find("/chunked") != std::string::npos;
        static const std::string block(64 * 1024, 'y');
        if (!send(chunked ? R::ChunkedHead("text/plain")
                          : "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                std::to_string(total) + "\r\nConnection: close\r\n\r\n"))
            return;
        for (size_t sent = 0; sent < total;) {
            const std::string_view piece(block.data(), std::min(block.size(), total - sent));
            if (!send(chunked ? std::string_view(R::Chunk(piece)) : piece))
                return;
            sent += piece.size();
        }
        if (chunked)
            send(R::Chunk({}));
    } else {
        send(R::Whole(404, {}, {}));
    }
}

} // namespace

class HttpGetTest : public QObject
{
    Q_OBJECT

    std::string m_largeBody = [] {
        std::string body(3 * 1024 * 1024 + 17, 'x');
        for (size_t i = 0; i < body.size(); i += 1000)
            body[i] = static_cast<char>('a' + (i / 1000) % 26);
        return body;
    }();
    LoopbackResponder m_server{[this](const std::string& target, const LoopbackResponder::Send& send) {
        Respond(target, send, m_largeBody);
    }};

private slots:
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

    // A failed request is logged once, naming the page and why, never the fields of its query
    // (enciphered account data).
    void failuresAreLoggedWithoutTheirFields_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("error status") << QStringLiteral("/missing") << kMaxReplyBytes
                                      << QStringLiteral("answered with HTTP status 404");
        QTest::newRow("reply too long")
            << QStringLiteral("/bytes/1001/chunked") << qint64(1000)
            << QStringLiteral("failed: the reply is longer than the program takes in");
        QTest::newRow("refused connection") << QString() << kMaxReplyBytes << QStringLiteral("failed: ");
    }
    void failuresAreLoggedWithoutTheirFields()
    {
        QFETCH(QString, page);
        QFETCH(qint64, limit);
        QFETCH(QString, reason);
        const QString target =
            page.isEmpty() ? QStringLiteral("http://127.0.0.1:%1/dovetrail/reg.asp").arg(ClosedLoopbackPort())
                           : m_server.Url(page.toLatin1().constData());
        const QStringList lines = [&] {
            HttpWarnings warnings;
            CurlHttpClient client(limit);
            try {
                client.Get(target + QStringLiteral("?str=SECRETNAME,SECRETDIGEST"));
            } catch (const TransportError&) {
            }
            return warnings.Lines();
        }();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("GET ") + target + u' ' + reason), qPrintable(lines[0]));
        QVERIFY2(!lines[0].contains(u"SECRET"), qPrintable(lines[0]));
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
        const int before = m_server.Requests();
        const QString url =
            prefix.isEmpty() ? QString() : prefix + QStringLiteral("127.0.0.1:%1/ok").arg(m_server.Port());
        QCOMPARE(HttpGetText(url), QString());
        CurlHttpClient client;
        QCOMPARE(HttpGetTextOrThrow(client, url), QString());
        QCOMPARE(m_server.Requests(), before);
    }

    void upperCaseSchemeIsSent()
    {
        const int before = m_server.Requests();
        QCOMPARE(HttpGetText(QStringLiteral("HTTP://127.0.0.1:%1/ok?str=Z").arg(m_server.Port())),
                 QStringLiteral("OK:Z"));
        QCOMPARE(m_server.Requests(), before + 1);
    }
};

QTEST_GUILESS_MAIN(HttpGetTest)
#include "HttpGetTest.moc"
