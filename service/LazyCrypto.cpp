/*
 * Forwards a small set of libcrypto calls through function pointers that are looked up at run time
 * instead of being linked. The first wrapper called, whichever it is, makes Crypto() open the
 * library and fill one CryptoApi table; later calls from any thread read that same table. Each
 * wrapper passes its arguments and result through unchanged, so callers follow OpenSSL's own rules
 * on return values, buffers and ownership. A library or symbol that cannot be found ends the
 * process, so no wrapper runs with an empty pointer.
 */
#include "service/LazyCrypto.h"

#include "service/LibrarySymbols.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace {

// decltype takes each pointer type from the OpenSSL declaration, so a signature cannot drift from
// the header, and since its operand is not evaluated it creates no link-time reference to
// libcrypto. A new member also needs a Resolve line in LoadCrypto, or its wrapper would call a
// null pointer.
struct CryptoApi
{
    decltype(&::EVP_CIPHER_CTX_new) ctxNew = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) ctxFree = nullptr;
    decltype(&::EVP_CIPHER_CTX_ctrl) ctxCtrl = nullptr;
    decltype(&::EVP_CIPHER_CTX_set_padding) ctxSetPadding = nullptr;
    decltype(&::EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&::EVP_DecryptInit_ex) decryptInit = nullptr;
    decltype(&::EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&::EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&::EVP_EncryptFinal_ex) encryptFinal = nullptr;
    decltype(&::EVP_DecryptFinal_ex) decryptFinal = nullptr;
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_aes_128_ecb) aes128Ecb = nullptr;
    decltype(&::EVP_aes_192_ecb) aes192Ecb = nullptr;
    decltype(&::EVP_aes_256_ecb) aes256Ecb = nullptr;
    decltype(&::EVP_aes_256_gcm) aes256Gcm = nullptr;
    decltype(&::EVP_md5) md5 = nullptr;
    decltype(&::RAND_bytes) randBytes = nullptr;
    decltype(&::SHA256) sha256 = nullptr;
};

// F is deduced from the table member, so the looked-up address is cast to exactly that member's
// type.
template <typename F> void Resolve(void* library, const char* name, F& function)
{
    // Without its cipher the program can neither talk to the service nor keep a password: as
    // fatal as a library missing at start, which is what this stands in for.
    if (!ResolveSymbol(library, name, function))
        qFatal("libcrypto.so.3 has no %s", name);
}

CryptoApi LoadCrypto()
{
    // The handle is not closed, because the table's pointers must stay valid until the process
    // ends. RTLD_LOCAL keeps the library's symbols out of the lookup of libraries loaded later.
    void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        qFatal("libcrypto.so.3 could not be loaded: %s", dlerror());
    CryptoApi api;
    Resolve(library, "EVP_CIPHER_CTX_new", api.ctxNew);
    Resolve(library, "EVP_CIPHER_CTX_free", api.ctxFree);
    Resolve(library, "EVP_CIPHER_CTX_ctrl", api.ctxCtrl);
    Resolve(library, "EVP_CIPHER_CTX_set_padding", api.ctxSetPadding);
    Resolve(library, "EVP_EncryptInit_ex", api.encryptInit);
    Resolve(library, "EVP_DecryptInit_ex", api.decryptInit);
    Resolve(library, "EVP_EncryptUpdate", api.encryptUpdate);
    Resolve(library, "EVP_DecryptUpdate", api.decryptUpdate);
    Resolve(library, "EVP_EncryptFinal_ex", api.encryptFinal);
    Resolve(library, "EVP_DecryptFinal_ex", api.decryptFinal);
    Resolve(library, "EVP_Digest", api.digest);
    Resolve(library, "EVP_aes_128_ecb", api.aes128Ecb);
    Resolve(library, "EVP_aes_192_ecb", api.aes192Ecb);
    Resolve(library, "EVP_aes_256_ecb", api.aes256Ecb);
    Resolve(library, "EVP_aes_256_gcm", api.aes256Gcm);
    Resolve(library, "EVP_md5", api.md5);
    Resolve(library, "RAND_bytes", api.randBytes);
    Resolve(library, "SHA256", api.sha256);
    return api;
}

// Loaded once for the whole process, whichever thread asks first.
const CryptoApi& Crypto()
{
    // A function-local static is initialised once; threads that arrive meanwhile wait here until
    // the table is complete.
    static const CryptoApi api = LoadCrypto();
    return api;
}

} // namespace

namespace LazyCrypto {

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new()
{
    return Crypto().ctxNew();
}

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* ctx)
{
    Crypto().ctxFree(ctx);
}

int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr)
{
    return Crypto().ctxCtrl(ctx, type, arg, ptr);
}

int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX* ctx, int padding)
{
    return Crypto().ctxSetPadding(ctx, padding);
}

int EVP_EncryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* engine,
                       const unsigned char* key, const unsigned char* iv)
{
    return Crypto().encryptInit(ctx, cipher, engine, key, iv);
}

int EVP_DecryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* engine,
                       const unsigned char* key, const unsigned char* iv)
{
    return Crypto().decryptInit(ctx, cipher, engine, key, iv);
}

// With a null `out` under GCM, the input is taken as additional authenticated data and no cipher
// text is produced.
int EVP_EncryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl)
{
    return Crypto().encryptUpdate(ctx, out, outl, in, inl);
}

int EVP_DecryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl)
{
    return Crypto().decryptUpdate(ctx, out, outl, in, inl);
}

int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl)
{
    return Crypto().encryptFinal(ctx, out, outl);
}

// Under GCM this is where the tag is checked, so text from EVP_DecryptUpdate must not be used
// until this returns 1.
int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl)
{
    return Crypto().decryptFinal(ctx, out, outl);
}

int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
               ENGINE* engine)
{
    return Crypto().digest(data, count, md, size, type, engine);
}

// The returned description belongs to the library, and callers do not free it.
const EVP_CIPHER* EVP_aes_128_ecb()
{
    return Crypto().aes128Ecb();
}

const EVP_CIPHER* EVP_aes_192_ecb()
{
    return Crypto().aes192Ecb();
}

const EVP_CIPHER* EVP_aes_256_ecb()
{
    return Crypto().aes256Ecb();
}

const EVP_CIPHER* EVP_aes_256_gcm()
{
    return Crypto().aes256Gcm();
}

const EVP_MD* EVP_md5()
{
    return Crypto().md5();
}

int RAND_bytes(unsigned char* buf, int num)
{
    return Crypto().randBytes(buf, num);
}

unsigned char* SHA256(const unsigned char* data, size_t count, unsigned char* md)
{
    return Crypto().sha256(data, count, md);
}

} // namespace LazyCrypto
