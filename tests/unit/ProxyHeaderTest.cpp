// The PROXY protocol header as a balancer sends it, whole or in pieces, and the address ranges
// of --trusted-proxy.

#include "server/http/ProxyHeader.h"

#include <QTest>

#include <string>

Q_DECLARE_METATYPE(ProxyHeader::State)

namespace {

std::string Binary(unsigned char versionAndCommand, unsigned char family, const std::string& addresses)
{
    std::string header("\r\n\r\n\0\r\nQUIT\n", 12);
    header += static_cast<char>(versionAndCommand);
    header += static_cast<char>(family);
    header += static_cast<char>(addresses.size() >> 8);
    header += static_cast<char>(addresses.size() & 0xff);
    return header + addresses;
}

const std::string kIpv4Addresses("\x0a\x01\x02\x03\x7f\x00\x00\x01\x9c\x40\x47\xd8", 12);

} // namespace

class TestProxyHeader : public QObject
{
    Q_OBJECT

private slots:
    void headers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ProxyHeader::State>("state");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("client");
        const QByteArray text = "PROXY TCP4 10.1.2.3 127.0.0.1 40000 18360\r\n";
        const QByteArray request = "GET / HTTP/1.1\r\n";
        QTest::newRow("version 1, then a request")
            << text + request << ProxyHeader::State::Done << int(text.size()) << QStringLiteral("10.1.2.3");
        QTest::newRow("version 1, IPv6") << QByteArray("PROXY TCP6 2001:db8::7 ::1 1 2\r\n")
                                         << ProxyHeader::State::Done << 32 << QStringLiteral("2001:db8::7");
        QTest::newRow("version 1, IPv4 written as IPv6")
            << QByteArray("PROXY TCP6 ::ffff:10.1.2.3 ::1 1 2\r\n") << ProxyHeader::State::Done << 36
            << QStringLiteral("10.1.2.3");
        QTest::newRow("version 1, UNKNOWN")
            << QByteArray("PROXY UNKNOWN\r\n") << ProxyHeader::State::Done << 15 << QString();
        QTest::newRow("version 1 in part") << text.left(20) << ProxyHeader::State::NeedMore << 0 << QString();
        QTest::newRow("\"PRO\"") << QByteArray("PRO") << ProxyHeader::State::NeedMore << 0 << QString();
        QTest::newRow("version 1 without end")
            << "PROXY TCP4 " + QByteArray(120, '1') << ProxyHeader::State::Bad << 0 << QString();
        QTest::newRow("version 1, port out of range")
            << QByteArray("PROXY TCP4 10.1.2.3 127.0.0.1 70000 1\r\n") << ProxyHeader::State::Bad << 0
            << QString();
        QTest::newRow("version 1, two spaces") << QByteArray("PROXY TCP4  10.1.2.3 127.0.0.1 1 1\r\n")
                                               << ProxyHeader::State::Bad << 0 << QString();
        QTest::newRow("a request") << request << ProxyHeader::State::Bad << 0 << QString();
        const std::string binary = Binary(0x21, 0x11, kIpv4Addresses);
        QTest::newRow("version 2, IPv4") << QByteArray::fromStdString(binary) + request
                                         << ProxyHeader::State::Done << 28 << QStringLiteral("10.1.2.3");
        QTest::newRow("version 2 in part") << QByteArray::fromStdString(binary.substr(0, 20))
                                           << ProxyHeader::State::NeedMore << 0 << QString();
        QTest::newRow("version 2, LOCAL") << QByteArray::fromStdString(Binary(0x20, 0x00, {}))
                                          << ProxyHeader::State::Done << 16 << QString();
        QTest::newRow("version 2, a UNIX socket")
            << QByteArray::fromStdString(Binary(0x21, 0x31, std::string(216, 'x')))
            << ProxyHeader::State::Done << 232 << QString();
        QTest::newRow("version 2, too long")
            << QByteArray::fromStdString(Binary(0x21, 0x11, std::string(5000, 'x')))
            << ProxyHeader::State::Bad << 0 << QString();
        QTest::newRow("version 2, command 2") << QByteArray::fromStdString(Binary(0x22, 0x11, kIpv4Addresses))
                                              << ProxyHeader::State::Bad << 0 << QString();
    }

    void headers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(ProxyHeader::State, state);
        QFETCH(int, length);
        QFETCH(QString, client);
        const ProxyHeader header = ReadProxyHeader(std::string_view(bytes.constData(), bytes.size()));
        QCOMPARE(header.state, state);
        if (state == ProxyHeader::State::Done) {
            QCOMPARE(static_cast<int>(header.length), length);
            QCOMPARE(QString::fromStdString(header.client), client);
        }
    }

    void ranges_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("contains");
        QTest::newRow("one address") << "10.0.0.5"
                                     << "10.0.0.5" << true;
        QTest::newRow("its neighbour") << "10.0.0.5"
                                       << "10.0.0.6" << false;
        QTest::newRow("/30, last") << "10.0.0.8/30"
                                   << "10.0.0.11" << true;
        QTest::newRow("/30, next") << "10.0.0.8/30"
                                   << "10.0.0.12" << false;
        QTest::newRow("/0") << "0.0.0.0/0"
                            << "192.0.2.1" << true;
        QTest::newRow("IPv4 written as IPv6") << "10.0.0.0/8"
                                              << "::ffff:10.9.9.9" << true;
        QTest::newRow("IPv6 /64") << "fd00:1::/64"
                                  << "fd00:1::abcd" << true;
        QTest::newRow("IPv6 beside /64") << "fd00:1::/64"
                                         << "fd00:2::1" << false;
        QTest::newRow("another family") << "::/0"
                                        << "10.0.0.1" << false;
    }

    void ranges()
    {
        QFETCH(QString, range);
        QFETCH(QString, address);
        QFETCH(bool, contains);
        const std::optional<AddressRange> parsed = AddressRange::Parse(range.toStdString());
        QVERIFY(parsed);
        QCOMPARE(parsed->Contains(boost::asio::ip::make_address(address.toStdString())), contains);
    }

    void badRanges()
    {
        for (const char* text :
             {"", "10.0.0", "10.0.0.1/33", "10.0.0.1/", "10.0.0.1/-1", "::1/129", "host.example"})
            QVERIFY2(!AddressRange::Parse(text), text);
    }
};

QTEST_GUILESS_MAIN(TestProxyHeader)
#include "ProxyHeaderTest.moc"
