// The field cipher. Input: a first line "BITS KEY" (BITS as the key-length argument, KEY the key
// text), then the plain text. Whatever the text, key and length, enciphering then deciphering
// gives the text back, and any text handed to the decipher (as a peer may send) is read safely.

#include "service/FieldCipher.h"
#include "tests/fuzz/FuzzChecks.h"

#include <QString>

#include <algorithm>

namespace {

constexpr qsizetype kMaxUnits = 0xFFFF; // the length prefix has four hex digits

bool IsUpperHex(const QString& text)
{
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

void CheckRoundTrip(const QString& plain, const QString& key, int bits)
{
    const QString cipher = EncipherField(plain, key, bits);
    const qsizetype units = std::min(plain.size(), kMaxUnits);
    FUZZ_REQUIRE(cipher.size() == 32 * ((units + 1 + 7) / 8));
    FUZZ_REQUIRE(IsUpperHex(cipher));
    FUZZ_REQUIRE(DecipherField(cipher, key, bits) == plain.left(kMaxUnits));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SplitInput input = SplitAtFirstLine(InputBytes(data, size));
    const qsizetype space = input.head.indexOf(' ');
    const int bits = input.head.left(space).toInt();
    const QString key = space < 0 ? QString() : QString::fromUtf8(input.head.mid(space + 1));

    CheckRoundTrip(QString::fromUtf8(input.body), key, bits);
    CheckRoundTrip(CodeUnits(input.body), key, bits);

    // Cipher text from a peer: eight code units at most for each piece of 32 digits.
    const QString cipher = QString::fromLatin1(input.body);
    FUZZ_REQUIRE(DecipherField(cipher, key, bits).size() <= 8 * ((cipher.size() + 31) / 32));

    const QString digest = Md5Hex(QString::fromUtf8(input.body));
    FUZZ_REQUIRE(digest.size() == 32 && digest == digest.toLower());
    return 0;
}
