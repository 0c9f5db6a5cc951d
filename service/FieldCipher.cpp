/*
 * Turns text fields into upper-case hex of AES blocks in ECB mode and back, and makes request keys
 * and MD5 digests. EncipherField and DecipherField each set up their own TAes, calling
 * SetKeyLength, then SetKey, then the block steps. The first block starts with a two-byte length,
 * by which the reader drops the zero filling at the end.
 */
#include "service/FieldCipher.h"

#include "service/Gbk.h"

#include <QRandomGenerator>

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace {

const EVP_CIPHER* CipherFor(int keyWords)
{
    switch (keyWords) {
    case 6:
        return EVP_aes_192_ecb();
    case 8:
        return EVP_aes_256_ecb();
    default:
        return EVP_aes_128_ecb();
    }
}

EVP_CIPHER_CTX* Ctx(void* p)
{
    return static_cast<EVP_CIPHER_CTX*>(p);
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// One piece of up to 32 hex digits as a zero-filled block; false on a pair that is not hex.
bool PieceToBlock(QStringView piece, TAes::Block& block)
{
    block.fill(0);
    const qsizetype pairs = piece.size() / 2; // a lone last digit is ignored
    for (qsizetype i = 0; i < pairs; ++i) {
        const int hi = HexValue(piece[2 * i]);
        const int lo = HexValue(piece[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        block[static_cast<size_t>(i)] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

} // namespace

TAes::TAes()
{
    m_encrypt = EVP_CIPHER_CTX_new();
    m_decrypt = EVP_CIPHER_CTX_new();
    if (!m_encrypt || !m_decrypt)
        throw std::bad_alloc();
}

TAes::~TAes()
{
    EVP_CIPHER_CTX_free(Ctx(m_encrypt));
    EVP_CIPHER_CTX_free(Ctx(m_decrypt));
}

// Takes effect only at the next SetKey, which reads m_keyWords to choose the cipher and how much
// of the key text to use. Values other than 192 and 256 mean 128.
void TAes::SetKeyLength(int bits)
{
    m_keyWords = bits == 192 ? 6 : bits == 256 ? 8 : 4;
}

void TAes::SetKey(const QString& keyText)
{
    // Clearing first makes a short key end in zero bytes and leaves nothing of an earlier key.
    m_key.fill(0);
    // One byte per character: 128 bits use at most 16 characters, 192 use 24 and 256 use 32. Only
    // the low byte of a code unit counts, so U+0141 gives 0x41, the same as "A".
    const qsizetype used = std::min<qsizetype>(keyText.size(), 4 * m_keyWords);
    for (qsizetype i = 0; i < used; ++i)
        m_key[static_cast<size_t>(i)] = static_cast<std::uint8_t>(keyText[i].unicode() & 0xFF);
    const EVP_CIPHER* cipher = CipherFor(m_keyWords);
    if (EVP_EncryptInit_ex(Ctx(m_encrypt), cipher, nullptr, m_key.data(), nullptr) != 1 ||
        EVP_DecryptInit_ex(Ctx(m_decrypt), cipher, nullptr, m_key.data(), nullptr) != 1)
        throw std::runtime_error("AES key set-up failed");
    // OpenSSL pads by default, and decryption would then hold back the last full block: Run would
    // not see its 16 bytes written and would throw.
    EVP_CIPHER_CTX_set_padding(Ctx(m_encrypt), 0);
    EVP_CIPHER_CTX_set_padding(Ctx(m_decrypt), 0);
}

TAes::Block TAes::Run(const Block& in, bool encrypt) const
{
    Block out{};
    int written = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(Ctx(m_encrypt), out.data(), &written, in.data(), 16)
                           : EVP_DecryptUpdate(Ctx(m_decrypt), out.data(), &written, in.data(), 16);
    if (ok != 1 || written != 16)
        throw std::runtime_error("AES block step failed");
    return out;
}

TAes::Block TAes::EncryptBlock(const Block& in) const
{
    return Run(in, true);
}

TAes::Block TAes::DecryptBlock(const Block& in) const
{
    return Run(in, false);
}

QString EncipherField(const QString& plain, const QString& key, int bits)
{
    TAes aes;
    aes.SetKeyLength(bits);
    aes.SetKey(key);

    // The length prefix has four hex digits, so longer texts cannot be carried; callers
    // only pass short typed fields, and cutting keeps the cipher text well-formed.
    const qsizetype n = std::min<qsizetype>(plain.size(), 0xFFFF);
    // Rounds up with the prefix counted as one unit: 7 characters fill one block, 8 need two, and
    // an empty text still gives one.
    const qsizetype blocks = (n + 1 + 7) / 8; // prefix + n code units, 8 units per block
    QString out;
    out.reserve(blocks * 32);
    for (qsizetype b = 0; b < blocks; ++b) {
        TAes::Block block{};
        for (int i = 0; i < 8; ++i) {
            const qsizetype unit = b * 8 + i - 1; // unit -1 is the length prefix
            std::uint8_t first = 0;
            std::uint8_t second = 0;
            if (unit < 0) {
                // The prefix goes high byte first but the text units low byte first, and
                // DecipherField reads them the same way: "AB" begins 00 02 41 00 42 00.
                first = static_cast<std::uint8_t>(n >> 8);
                second = static_cast<std::uint8_t>(n & 0xFF);
            } else if (unit < n) {
                const char16_t u = plain[unit].unicode();
                first = static_cast<std::uint8_t>(u & 0xFF);
                second = static_cast<std::uint8_t>(u >> 8);
            }
            block[static_cast<size_t>(2 * i)] = first;
            block[static_cast<size_t>(2 * i + 1)] = second;
        }
        for (std::uint8_t byte : aes.EncryptBlock(block)) {
            out.append(QLatin1Char(kUpperHex[byte >> 4]));
            out.append(QLatin1Char(kUpperHex[byte & 0x0F]));
        }
    }
    return out;
}

QString DecipherField(const QString& cipher, const QString& key, int bits)
{
    TAes aes;
    aes.SetKeyLength(bits);
    aes.SetKey(key);

    QString result;
    // -1 means that the prefix is still to be read. Only the first block carries one, so only
    // there does the text start at unit 1.
    qsizetype count = -1;
    for (qsizetype pos = 0; pos < cipher.size(); pos += 32) {
        TAes::Block block{};
        if (!PieceToBlock(QStringView(cipher).mid(pos, 32), block))
            return result; // what the earlier pieces gave, not cut to the prefix
        const TAes::Block plain = aes.DecryptBlock(block);
        int first = 0;
        if (count < 0) {
            count = plain[0] * 256 + plain[1];
            first = 1;
        }
        for (int i = first; i < 8; ++i)
            result.append(QChar(static_cast<char16_t>(plain[2 * i] | (plain[2 * i + 1] << 8))));
    }
    // A prefix larger than the text cuts nothing: 20 announced and 7 units deciphered gives all 7.
    if (count >= 0 && result.size() > count)
        result.truncate(count);
    return result;
}

QString MakeRequestKey()
{
    QRandomGenerator* random = QRandomGenerator::system();
    QString key;
    for (int group = 0; group < 6; ++group) {
        // Each group is a letter and a number from 0 to 11, so the key's length varies from 12 to
        // 18 characters.
        key.append(QChar(u'A' + random->bounded(26)));
        key.append(QString::number(random->bounded(12)));
    }
    return key;
}

QString Md5Hex(const QString& text)
{
    // The digest is taken over the GBK bytes, so Chinese text gives a different value than its
    // UTF-8 form would. The result is 32 hex digits in lower case, unlike EncipherField's.
    const QByteArray bytes = ToGbk(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_md5(),
                   nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}
