// The online check without threads or windows: how the lines are spread over the workers, the
// request for a line, the reply that means online, and one worker's slice against a scripted
// presence service.

#include "service/HttpClient.h"
#include "tests/support/LoopbackResponder.h"
#include "tools/OnlineCheck.h"

#include <QTest>

#include <chrono>
#include <map>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString kPrefix = QStringLiteral("http://presence.example/getonline?qq=");

// Answers from a table by the number asked for; "down" numbers bring no reply at all.
class ScriptedPresence final : public HttpClient
{
public:
    std::map<QString, QString> replies;
    QStringList down;
    QStringList asked;

    QString Get(const QString& url) override
    {
        const QString number = url.mid(kPrefix.size());
        asked.append(number);
        if (down.contains(number))
            throw TransportError("refused");
        const auto it = replies.find(number);
        return it == replies.end() ? QStringLiteral("0") : it->second;
    }
};

class RecordingReport final : public OnlineCheckReport
{
public:
    explicit RecordingReport(const std::atomic<qint64>& processed) : m_processed(processed) {}
    QStringList online;
    QStringList unknown;
    QList<qint64> counts;

    void Checked(const QString& line, Presence presence) override
    {
        if (presence == Presence::Online)
            online.append(line);
        if (presence == Presence::Unknown)
            unknown.append(line);
        counts.append(m_processed);
    }

private:
    const std::atomic<qint64>& m_processed;
};

} // namespace

class ToolsOnlineCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void spreadsEveryLine_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("10") << 10 << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("25") << 25 << QList<int>{3, 3, 3, 3, 3, 2, 2, 2, 2, 2};
        QTest::newRow("100") << 100 << QList<int>{10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
        QTest::newRow("1009") << 1009 << QList<int>{101, 101, 101, 101, 101, 101, 101, 101, 101, 100};
    }
    void spreadsEveryLine()
    {
        QFETCH(int, lines);
        QFETCH(QList<int>, sizes);
        const std::vector<OnlineSlice> slices = OnlineCheckSlices(lines);
        QCOMPARE(slices.size(), size_t(kOnlineCheckWorkers));
        qsizetype next = 0;
        for (size_t k = 0; k < slices.size(); ++k) {
            QCOMPARE(slices[k].first, next);
            QCOMPARE(slices[k].end - slices[k].first, sizes[qsizetype(k)]);
            next = slices[k].end;
        }
        QCOMPARE(next, lines);
    }

    void readsTheInputList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("final line break") << "1\n2\n" << QStringList{u"1"_s, u"2"_s};
        QTest::newRow("no final line break") << "1\n2" << QStringList{u"1"_s, u"2"_s};
        QTest::newRow("empty line within") << "1\n\n2" << QStringList{u"1"_s, u""_s, u"2"_s};
        QTest::newRow("one empty line") << "\n" << QStringList{u""_s};
        QTest::newRow("blanks kept") << " 1 \n2" << QStringList{u" 1 "_s, u"2"_s};
    }
    void readsTheInputList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(OnlineCheckLines(text), lines);
    }

    void sendsTheLineSafely_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("url");
        QTest::newRow("number") << "123456789" << kPrefix + u"123456789"_s;
        QTest::newRow("empty") << "" << kPrefix;
        QTest::newRow("separators") << "1&x=2 #%" << kPrefix + u"1%26x%3D2%20%23%25"_s;
        QTest::newRow("GBK") << "你" << kPrefix + u"%C4%E3"_s;
    }
    void sendsTheLineSafely()
    {
        QFETCH(QString, line);
        QFETCH(QString, url);
        QCOMPARE(PresenceUrl(PresenceUrlPrefix(QStringLiteral("http://presence.example/")), line), url);
    }

    void onlyOneMeansOnline_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("answer"); // tells anything about the number at all
        QTest::newRow("1") << "1" << true << true;
        QTest::newRow("0") << "0" << false << true;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("blank before") << " 1" << false << true;
        QTest::newRow("line end after") << "1\r\n" << false << true;
        QTest::newRow("leading zero") << "01" << false << true;
        QTest::newRow("a short word") << "offline" << false << true;
        QTest::newRow("sixteen characters") << "0123456789abcdef" << false << true;
        QTest::newRow("seventeen characters") << "0123456789abcdefg" << false << false;
        QTest::newRow("a NUL after the 1") << u"1\0"_s << false << false;
        QTest::newRow("control character") << "\x1b[2J" << false << false;
        QTest::newRow("Chinese") << "在线" << false << false;
        QTest::newRow("undecodable byte") << u"1\uFFFD"_s << false << false;
    }
    void onlyOneMeansOnline()
    {
        QFETCH(QString, reply);
        QFETCH(bool, online);
        QFETCH(bool, answer);
        QCOMPARE(IsOnlineReply(reply), online);
        QCOMPARE(IsPresenceAnswer(reply), answer);
    }

    // Each line of the slice asked in order; a failed request counts as processed and unknown, never
    // as offline; a number online twice is reported twice; the count is raised before each report.
    void checksItsSlice()
    {
        const QStringList lines{u"100"_s, u"101"_s, u"102"_s, u"103"_s, u"101"_s, u"105"_s, u"106"_s};
        ScriptedPresence presence;
        presence.replies = {{u"101"_s, u"1"_s}, {u"103"_s, u"1"_s}, {u"105"_s, u"1 "_s}};
        presence.down = {u"103"_s};
        std::atomic<qint64> processed{10}; // other workers' requests count too
        RecordingReport report(processed);
        RunOnlineCheckSlice(presence, kPrefix, lines, {1, 6}, processed, report);
        QCOMPARE(presence.asked, (QStringList{u"101"_s, u"102"_s, u"103"_s, u"101"_s, u"105"_s}));
        QCOMPARE(report.online, (QStringList{u"101"_s, u"101"_s}));
        QCOMPARE(report.unknown, QStringList{u"103"_s});
        QCOMPARE(report.counts, (QList<qint64>{11, 12, 13, 14, 15}));
    }

    // A presence service that misbehaves: a reply dripped a byte at a time, one far longer than
    // an answer (announced or endless), an error status. Each such number is unknown, not
    // offline; the others are answered as usual. Every stand-in reply, taken whole, would read as
    // "not online", so only the request limits tell them apart.
    void badServiceLeavesNumbersUnknown()
    {
        using R = LoopbackResponder;
        LoopbackResponder stand_in([](const std::string& target, const R::Send& send) {
            const std::string number = R::Parameter(target, "qq");
            static const std::string block(64 * 1024, ' ');
            if (number == "1") {
                send(R::Whole(200, "text/plain", "1"));
            } else if (number == "drip") {
                // 20 s of a blank every 250 ms: far slower than any answer, never a stall.
                if (!send(R::ChunkedHead("text/plain")))
                    return;
                for (int i = 0; i < 80; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    if (!send(R::Chunk(" ")))
                        return;
                }
                send(R::Chunk({}));
            } else if (number == "endless") {
                // 8 MiB without a length: under the general reply limit, far over an answer's.
                if (!send(R::ChunkedHead("text/plain")))
                    return;
                for (size_t sent = 0; sent < 8 * 1024 * 1024; sent += block.size()) {
                    if (!send(R::Chunk(block)))
                        return;
                }
                send(R::Chunk({}));
            } else if (number == "sized") {
                send(R::Whole(200, "text/plain", std::string(100 * 1024, ' ')));
            } else if (number == "garbage") {
                send(R::Whole(200, "text/plain", std::string("\xff\xfe\x01\x80\x9d", 5)));
            } else if (number == "wide") {
                // "1" in UTF-16, declared as GBK: "1" and a NUL.
                send(R::Whole(200, "text/plain; charset=gbk", std::string("1\0", 2)));
            } else if (number == "error") {
                send(R::Whole(500, "text/plain", "1"));
            } else {
                send(R::Whole(200, "text/plain", "0"));
            }
        });
        const QStringList lines{u"1"_s,       u"drip"_s, u"endless"_s, u"sized"_s,
                                u"garbage"_s, u"wide"_s, u"error"_s,   u"2"_s};
        CurlSessionHttpClient http(PresenceHttpLimits());
        std::atomic<qint64> processed{0};
        RecordingReport report(processed);
        RunOnlineCheckSlice(http, PresenceUrlPrefix(stand_in.Url("/")), lines, {0, lines.size()}, processed,
                            report);
        QCOMPARE(report.online, QStringList{u"1"_s});
        QCOMPARE(report.unknown,
                 (QStringList{u"drip"_s, u"endless"_s, u"sized"_s, u"garbage"_s, u"wide"_s, u"error"_s}));
        QCOMPARE(processed.load(), lines.size());
    }

    void labels()
    {
        QCOMPARE(PendingNumbersText(25), QStringLiteral("待检测的QQ号码：25个"));
        QCOMPARE(OnlineNumbersText(0), QStringLiteral("已检测出在线QQ：0个"));
        QCOMPARE(TooFewNumbersText(), QStringLiteral("要检测的QQ数量太少，最少不低于10个QQ。"));
        QCOMPARE(UncheckedNumbersText(0), QString());
        QCOMPARE(UncheckedNumbersText(3), QStringLiteral("有3个QQ号码未能检测"));
    }
};

QTEST_GUILESS_MAIN(ToolsOnlineCheckTest)
#include "ToolsOnlineCheckTest.moc"
