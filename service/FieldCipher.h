#pragma once

#include <QString>

#include <array>
#include <cstdint>

// AES block cipher (FIPS-197). The block step runs through OpenSSL with its own padding off;
// this class keeps the key handling of the service's text layer: a key text gives one key byte
// per code unit (its low 8 bits), the rest of the 32-byte key area is zero.
class TAes
{
public:
    using Block = std::array<std::uint8_t, 16>;

    TAes();
    ~TAes();
    TAes(const TAes&) = delete;
    TAes& operator=(const TAes&) = delete;

    // 192 and 256 select those key lengths; any other value selects 128 bits.
    void SetKeyLength(int bits);
    void SetKey(const QString& keyText);
    Block EncryptBlock(const Block& in) const;
    Block DecryptBlock(const Block& in) const;

    const std::array<std::uint8_t, 32>& Key() const { return m_key; }

private:
    Block Run(const Block& in, bool encrypt) const;

    std::uint8_t m_keyWords = 4; // 32-bit words of the key: 4, 6 or 8
    std::array<std::uint8_t, 32> m_key{};
    void* m_encrypt = nullptr; // EVP_CIPHER_CTX, keyed on SetKey
    void* m_decrypt = nullptr;
};

// The service's field cipher: length prefix and code units as hex, cut into 16-byte blocks,
// each enciphered on its own, written as upper-case hex. `plain` holds at most 65,535 code units.
QString EncipherField(const QString& plain, const QString& key, int bits = 256);
// The reverse. Never fails: a bad hex pair ends the text at the last whole block before it.
QString DecipherField(const QString& cipher, const QString& key, int bits = 256);
// A fresh request key: six groups of an upper-case letter and a number 0..11.
QString MakeRequestKey();
// MD5 of the text's GBK bytes as 32 lower-case hex digits.
QString Md5Hex(const QString& text);
