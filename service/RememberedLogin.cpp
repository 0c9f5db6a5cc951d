#include "service/RememberedLogin.h"

#include "service/Application.h"
#include "service/Logging.h"
#include "service/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace RememberedLogin {

namespace {

const QString kGroup = QStringLiteral("HARDWARE/ostrabel");
const QString kPrefix = QStringLiteral("mwgcm1:");
constexpr int kKeyBytes = 32;
// Sealed bytes are nonce, cipher text and tag, in that order; Seal and Open must agree on these
// sizes.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// A typed password holds at most 20 characters; a protected value is always longer, so a plain
// password that happens to start with the prefix is still told apart.
constexpr int kLongestPlain = 20;
const QByteArray kContext = QByteArrayLiteral("HARDWARE/ostrabel/Userpass");

QString KeyFilePath()
{
    return QDir(Application::DataFolder()).filePath(QStringLiteral("login.key"));
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray MachineId()
{
    // The first file that opens decides, even when it is empty. With neither, the result is empty
    // and the cipher key rests on the key file and kContext alone.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll().trimmed();
    }
    return {};
}

// The per-user key: read from the key file, made (0600) when missing or damaged when `create`.
std::optional<QByteArray> FileKey(bool create, QString* error)
{
    const QByteArray path = QFile::encodeName(KeyFilePath());
    QFile existing(KeyFilePath());
    if (existing.open(QIODevice::ReadOnly)) {
        // Asking for one byte more than a key exposes a file that is too long: 33 bytes read is
        // not 32, so it counts as damaged.
        const QByteArray key = existing.read(kKeyBytes + 1);
        if (key.size() == kKeyBytes) {
            ::chmod(path.constData(), 0600);
            return key;
        }
    }
    // A fresh key could not open an existing value, so readers stop here with `error` left
    // untouched.
    if (!create)
        return std::nullopt;
    QByteArray key(kKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) != 1) {
        *error = QStringLiteral("no random numbers for the login key");
        return std::nullopt;
    }
    ::unlink(path.constData());
    // O_EXCL insists on creating the file, which is why the old one is unlinked first, and the
    // mode applies from creation, so there is no moment with wider permissions.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = KeyFilePath() + QStringLiteral(": ") + ErrnoText();
        return std::nullopt;
    }
    const bool written = ::write(fd, key.constData(), kKeyBytes) == kKeyBytes;
    if (!written)
        *error = KeyFilePath() + QStringLiteral(": ") + ErrnoText();
    ::close(fd);
    if (!written)
        return std::nullopt;
    return key;
}

QByteArray CipherKey(const QByteArray& fileKey)
{
    const QByteArray material = fileKey + MachineId() + kContext;
    QByteArray digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(material.constData()), static_cast<size_t>(material.size()),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<QByteArray> Seal(const QByteArray& key, const QByteArray& plain)
{
    // GCM loses its protection when a nonce repeats under one key, so each call draws a random
    // one; sealing the same password twice gives different bytes.
    QByteArray nonce(kNonceBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceBytes) != 1)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out(plain.size() + 16, '\0');
    int length = 0;
    int tail = 0;
    QByteArray tag(kTagBytes, '\0');
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
    // The order is fixed: key and nonce, then kContext as authenticated data with no output, then
    // the text, then the final step, and only then the tag. The second update overwrites `length`,
    // so the context's 26 bytes do not count towards the output.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, n) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(kContext.constData()),
                          static_cast<int>(kContext.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
        return std::nullopt;
    out.truncate(length + tail);
    return nonce + out + tag;
}

std::optional<QByteArray> Open(const QByteArray& key, const QByteArray& sealed)
{
    // Anything shorter would make the body length below negative. Exactly 12 + 16 = 28 bytes is
    // allowed: it is a sealed empty text.
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const QByteArray nonce = sealed.left(kNonceBytes);
    const QByteArray body = sealed.mid(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
    QByteArray tag = sealed.right(kTagBytes);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out(body.size() + 16, '\0');
    int length = 0;
    int tail = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
    // The tag has to be set before the final step, which compares it; a wrong key or altered bytes
    // fail there and the decrypted text is dropped.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, n) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(kContext.constData()),
                          static_cast<int>(kContext.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(body.constData()),
                          static_cast<int>(body.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &tail) != 1)
        return std::nullopt;
    out.truncate(length + tail);
    return out;
}

QSettings Store()
{
    // QSettings cannot be copied; returning the temporary directly builds it in the caller's
    // variable.
    return QSettings(Settings::FilePath(), QSettings::IniFormat);
}

} // namespace

// Even an empty secret gives 28 sealed bytes, 40 Base64 characters and, with the 7-character
// prefix, 47 in all, well above the limit.
bool IsProtected(const QString& stored)
{
    return stored.size() > kLongestPlain && stored.startsWith(kPrefix);
}

Protected Protect(const QString& secret)
{
    QString error;
    const auto fileKey = FileKey(true, &error);
    if (!fileKey)
        return {QString(), error};
    const auto sealed = Seal(CipherKey(*fileKey), secret.toUtf8());
    if (!sealed)
        return {QString(), QStringLiteral("the password could not be protected")};
    return {kPrefix + QString::fromLatin1(sealed->toBase64()), QString()};
}

QString Unprotect(const QString& stored)
{
    if (!IsProtected(stored))
        return stored;
    QString error;
    const auto fileKey = FileKey(false, &error);
    if (!fileKey) {
        qCWarning(lcApp, "the remembered password cannot be read: no login key (%s)", qUtf8Printable(error));
        return {};
    }
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    const auto plain = Open(CipherKey(*fileKey), sealed);
    if (!plain) {
        qCWarning(lcApp, "the remembered password cannot be read: it was sealed with another login key "
                         "or on another machine, or is damaged");
        return {};
    }
    return QString::fromUtf8(*plain);
}

std::optional<Login> Read()
{
    QSettings store = Store();
    store.beginGroup(kGroup);
    if (store.childKeys().isEmpty())
        return std::nullopt;
    return Login{store.value(QStringLiteral("Username")).toString(),
                 Unprotect(store.value(QStringLiteral("Userpass")).toString())};
}

namespace {

// Writes the login; why it could not be, or nothing.
std::optional<QString> Save(const QString& userName, const QString& password)
{
    const Protected secret = Protect(password);
    if (!secret.error.isEmpty())
        return secret.error;
    QSettings store = Store();
    store.beginGroup(kGroup);
    store.setValue(QStringLiteral("Username"), userName);
    store.setValue(QStringLiteral("Userpass"), secret.value);
    store.endGroup();
    store.sync();
    if (store.status() == QSettings::NoError)
        return std::nullopt;
    // QSettings does not say why; the file system does.
    QFile probe(Settings::FilePath());
    if (!probe.open(QIODevice::ReadWrite | QIODevice::Append))
        return Settings::FilePath() + QStringLiteral(": ") + probe.errorString();
    return Settings::FilePath() + QStringLiteral(": the settings could not be written");
}

} // namespace

std::optional<QString> Write(const QString& userName, const QString& password)
{
    const std::optional<QString> error = Save(userName, password);
    if (error)
        qCWarning(lcApp, "the login could not be remembered: %s", qUtf8Printable(*error));
    return error;
}

} // namespace RememberedLogin
