/*
 * Pins down the byte-level results of the field cipher, the MD5 digest and the request key. The
 * block cipher is first checked alone against published results, then used as a tool:
 * plainBlockLayout deciphers a block of EncipherField's output to see how text is laid out in it.
 * Round trips show that both directions agree, and fixed answers show that they have not changed
 * together. Each test sets the key length before the key.
 */
#include "service/FieldCipher.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// The hex text may give at most 16 bytes, as the copy writes whatever was decoded into the block.
// With fewer, the rest of the block stays zero.
TAes::Block BlockFromHex(const char* hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    TAes::Block block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

// The digits come out in lower case, which the expected texts have to match.
QByteArray Hex(const TAes::Block& block)
{
    return QByteArray(reinterpret_cast<const char*>(block.data()), 16).toHex();
}

// Key text whose code units are the given bytes, as the service's key rule reads them.
QString KeyText(int bytes)
{
    QString key;
    // Unit i has the value i, so KeyText(3) is U+0000, U+0001, U+0002. The text starts with a null
    // character and therefore cannot be built from a C string.
    for (int i = 0; i < bytes; ++i)
        key.append(QChar(static_cast<char16_t>(i)));
    return key;
}

QString RandomText(QRandomGenerator& random, int length)
{
    // Commas are included because roundTrips checks that none reaches the cipher text. Each
    // character is a single code unit, so picking by index cannot split a surrogate pair.
    static const QString alphabet = QStringLiteral("abcXYZ019,，中文股票茶叶\u00e9\u4e2d ");
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(alphabet[random.bounded(static_cast<int>(alphabet.size()))]);
    return text;
}

} // namespace

class FieldCipherTest : public QObject
{
    Q_OBJECT

private slots:
    void aesMatchesFips197_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("128") << 128 << QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a");
        QTest::newRow("192") << 192 << QByteArray("dda97ca4864cdfe06eaf70a0ec0d7191");
        QTest::newRow("256") << 256 << QByteArray("8ea2b7ca516745bfeafc49904b496089");
        // A length that is not 128, 192 or 256 gives the 128-bit result.
        QTest::newRow("other lengths mean 128") << 100 << QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a");
    }
    void aesMatchesFips197()
    {
        QFETCH(int, bits);
        QFETCH(QByteArray, cipher);
        TAes aes;
        aes.SetKeyLength(bits);
        // The key text carries all 32 bytes; only the first 4 x key words count.
        aes.SetKey(KeyText(32));
        const TAes::Block plain = BlockFromHex("00112233445566778899aabbccddeeff");
        const TAes::Block out = aes.EncryptBlock(plain);
        QCOMPARE(Hex(out), cipher);
        QCOMPARE(Hex(aes.DecryptBlock(out)), QByteArray("00112233445566778899aabbccddeeff"));
    }

    // The key length says how many bytes of the key text count (4 per key word); the rounds that
    // go with each length show in the FIPS-197 results above.
    void keyLengthSelectsHowMuchOfTheKeyCounts()
    {
        const std::pair<int, int> cases[] = {{128, 16}, {192, 24}, {256, 32}, {0, 16}};
        const TAes::Block plain = BlockFromHex("00112233445566778899aabbccddeeff");
        for (const auto& [bits, keyBytes] : cases) {
            // Each call uses a new TAes, so no key bytes remain from the call before.
            const auto cipher = [&plain, bits](const QString& keyText) {
                TAes aes;
                aes.SetKeyLength(bits);
                aes.SetKey(keyText);
                return Hex(aes.EncryptBlock(plain));
            };
            // KeyText(n) ends in byte n - 1, never 0: a byte that counts changes the cipher.
            QCOMPARE(cipher(KeyText(32)), cipher(KeyText(keyBytes)));
            // With one unit less the last counted byte is taken as zero: for 128 bits, byte 15
            // changes from 0x0F to 0 and the cipher has to differ.
            QVERIFY(cipher(KeyText(keyBytes)) != cipher(KeyText(keyBytes - 1)));
        }
    }

    void keyTextUsesLowBytesOfFirst32CodeUnits()
    {
        TAes longKey;
        longKey.SetKeyLength(256);
        longKey.SetKey(KeyText(32) + QStringLiteral("anything after the 32nd code unit"));
        QCOMPARE(Hex(longKey.EncryptBlock(BlockFromHex("00112233445566778899aabbccddeeff"))),
                 QByteArray("8ea2b7ca516745bfeafc49904b496089"));

        // U+4E2D contributes 0x2D ("-"), U+00E9 contributes 0xE9.
        TAes wide;
        wide.SetKeyLength(256);
        wide.SetKey(QStringLiteral("\u4e2dA\u00e9"));
        QCOMPARE(wide.Key()[0], std::uint8_t(0x2D));
        QCOMPARE(wide.Key()[1], std::uint8_t(0x41));
        QCOMPARE(wide.Key()[2], std::uint8_t(0xE9));
        // Places beyond the end of a short key text are zero.
        QCOMPARE(wide.Key()[3], std::uint8_t(0));
        TAes narrow;
        narrow.SetKeyLength(256);
        narrow.SetKey(QString(QChar(0x2D)) + QChar(0x41) + QChar(0xE9));
        const TAes::Block block = BlockFromHex("0123456789abcdef0123456789abcdef");
        QCOMPARE(Hex(wide.EncryptBlock(block)), Hex(narrow.EncryptBlock(block)));
    }

    void cipherTextLength_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("digits");
        // The length takes two bytes and each code unit two more. The first block of 16 bytes thus
        // holds 7 units and each later one 8: 7 units give 32 digits, 8 give 64, 15 still give 64,
        // and 16 need a third block. An empty text still fills one block.
        QTest::newRow("0") << 0 << 32;
        QTest::newRow("7") << 7 << 32;
        QTest::newRow("8") << 8 << 64;
        QTest::newRow("15") << 15 << 64;
        QTest::newRow("16") << 16 << 96;
    }
    void cipherTextLength()
    {
        QFETCH(int, units);
        QFETCH(int, digits);
        const QString cipher = EncipherField(QString(units, u'中'), QStringLiteral("A1B2C3D4E5F6"));
        QCOMPARE(cipher.size(), digits);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(cipher).hasMatch());
    }

    void plainBlockLayout()
    {
        const QString key = QStringLiteral("K10B3Z0A11Q7M2");
        TAes aes;
        aes.SetKeyLength(256);
        aes.SetKey(key);
        auto firstBlock = [&](const QString& plain) {
            const QString cipher = EncipherField(plain, key);
            // 32 hex digits are one block. It is deciphered alone with the 256-bit key, so the
            // result is the plain layout itself.
            return Hex(aes.DecryptBlock(BlockFromHex(cipher.left(32).toLatin1().constData())));
        };
        // The length has its high byte first, the code units their low byte first: 0003 is three
        // units, 7800 is "x". The rest of the block is zero.
        QCOMPARE(firstBlock(QStringLiteral("xyz")), QByteArray("0003780079007a000000000000000000"));
        QCOMPARE(firstBlock(QString()), QByteArray(32, '0'));
        QCOMPARE(firstBlock(QStringLiteral("A\u4e2d")), QByteArray("000241002d4e00000000000000000000"));
        QCOMPARE(DecipherField(EncipherField(QString(), key), key), QString());
    }

    void roundTrips()
    {
        // The fixed seed makes the texts the same in every run.
        QRandomGenerator random(1234);
        const QString key = MakeRequestKey();
        // 7 and 8 lie on either side of the first block's capacity, and 65535 is the largest
        // length that two bytes can hold.
        const int lengths[] = {1, 7, 8, 9, 100, 1000, 65535};
        for (int length : lengths) {
            const QString plain = RandomText(random, length);
            const QString cipher = EncipherField(plain, key);
            QVERIFY(!cipher.contains(u','));
            QCOMPARE(DecipherField(cipher, key), plain);
            QCOMPARE(DecipherField(cipher.toLower(), key), plain);
        }
    }

    // Fixed answers worked out apart from this code (the field layout by hand, the blocks by
    // another AES): the service shares this cipher, so only these catch a change of the wire form.
    void knownAnswers_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("cipher");
        QTest::newRow("one block") << QStringLiteral("demo") << QStringLiteral("A1B2C3D4E5F6")
                                   << QStringLiteral("C01A094D4791ADCB60B19ABC9200FF10");
        // Ten units and the length make 22 bytes, so the second block is filled up with zeros.
        QTest::newRow("two blocks, Chinese")
            << QStringLiteral("中文Abc123测试") << QStringLiteral("K10B3Z0A11Q7M2")
            << QStringLiteral("7395E8D01500877DE2209C2E242172DC753A3854567D49D6F7E35D41C6ECD02D");
    }
    void knownAnswers()
    {
        QFETCH(QString, plain);
        QFETCH(QString, key);
        QFETCH(QString, cipher);
        QCOMPARE(EncipherField(plain, key), cipher);
        QCOMPARE(DecipherField(cipher, key), plain);
    }

    void otherKeyGivesOtherText()
    {
        const QString cipher = EncipherField(QStringLiteral("demo"), QStringLiteral("A1A1A1A1A1A1"));
        // A wrong key is not reported as such; the caller gets some other text.
        QVERIFY(DecipherField(cipher, QStringLiteral("B2B2B2B2B2B2")) != QStringLiteral("demo"));
    }

    void badHexStopsDeciphering()
    {
        const QString key = QStringLiteral("Q1W2E3R4T5Y6");
        // 26 units and the length make 54 bytes, hence four blocks and 128 digits.
        const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyz"); // four blocks
        const QString cipher = EncipherField(plain, key);
        QCOMPARE(cipher.size(), 128);

        QString badFirst = cipher;
        // Digit 10 is in the first piece, digits 0 to 31, so no text comes before the bad pair and
        // the result is empty.
        badFirst[10] = u'G';
        QCOMPARE(DecipherField(badFirst, key), QString());

        // A bad pair in the third piece: the units of the first two pieces, not cut to the count.
        QString badThird = cipher;
        // Digit 70 is in the third piece, digits 64 to 95. The two pieces before it give 7 + 8 =
        // 15 units, although the length in the first block says 26.
        badThird[70] = u'x';
        QCOMPARE(DecipherField(badThird, key), plain.left(15));
    }

    void md5MatchesRfc1321_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QString() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("a") << QStringLiteral("a") << QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
        QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("message digest")
            << QStringLiteral("message digest") << QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0");
        QTest::newRow("alphabet") << QStringLiteral("abcdefghijklmnopqrstuvwxyz")
                                  << QStringLiteral("c3fcd3d76192e4007dfb496cca67e13b");
        // These 62 bytes leave no room for the MD5 padding in one 64-byte block, so a second block
        // is hashed; the 80 digits below need two blocks as well.
        QTest::newRow("alphanumeric")
            << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << QStringLiteral("d174ab98d277d9f5a5611c2c9f419d9f");
        QTest::newRow("digits") << QStringLiteral("1234567890").repeated(8)
                                << QStringLiteral("57edf4a22be3c955ac49da2e2107b67a");
        // GBK bytes, not UTF-8 or UTF-16.
        QTest::newRow("chinese") << QStringLiteral("密码")
                                 << QStringLiteral("d2293e30f0c964c5f6242486aa8a483c");
        QTest::newRow("mixed") << QStringLiteral("中文Abc123")
                               << QStringLiteral("ea15c71b8632871f80c7b7127250e4ee");
    }
    void md5MatchesRfc1321()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(Md5Hex(text), digest);
    }

    void requestKeyForm()
    {
        // Six groups of a letter and a number from 0 to 11 without leading zeros. One or two
        // digits per number make 6 x 2 = 12 to 6 x 3 = 18 characters.
        const QRegularExpression form(QStringLiteral("^(?:[A-Z](?:[0-9]|1[01])){6}$"));
        QSet<QChar> letters;
        QSet<QString> numbers;
        // 2000 keys give 12,000 groups, so with a roughly even draw a missing letter or number at
        // the end means that it cannot occur, not bad luck.
        for (int i = 0; i < 2000; ++i) {
            const QString key = MakeRequestKey();
            QVERIFY2(form.match(key).hasMatch(), qPrintable(key));
            QVERIFY(key.size() >= 12 && key.size() <= 18);
            const QRegularExpression group(QStringLiteral("([A-Z])(\\d+)"));
            for (auto it = group.globalMatch(key); it.hasNext();) {
                const auto m = it.next();
                letters.insert(m.captured(1)[0]);
                numbers.insert(m.captured(2));
            }
        }
        QCOMPARE(letters.size(), 26);
        QCOMPARE(numbers.size(), 12);
    }
};

QTEST_GUILESS_MAIN(FieldCipherTest)
#include "FieldCipherTest.moc"
