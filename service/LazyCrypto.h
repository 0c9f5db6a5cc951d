#pragma once

// The few functions of OpenSSL's libcrypto that the program uses, under their own names in a
// namespace of their own. The library is loaded at the first call rather than with the program:
// its thousands of relocations would otherwise delay the login window, which needs none of it
// unless a login was remembered. The OpenSSL headers still give the types and constants.

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace LazyCrypto {

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new();
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* ctx);
int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr);
int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX* ctx, int padding);
int EVP_EncryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* engine,
                       const unsigned char* key, const unsigned char* iv);
int EVP_DecryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* engine,
                       const unsigned char* key, const unsigned char* iv);
int EVP_EncryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl);
int EVP_DecryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl);
int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);
int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);
int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
               ENGINE* engine);
const EVP_CIPHER* EVP_aes_128_ecb();
const EVP_CIPHER* EVP_aes_192_ecb();
const EVP_CIPHER* EVP_aes_256_ecb();
const EVP_CIPHER* EVP_aes_256_gcm();
const EVP_MD* EVP_md5();
int RAND_bytes(unsigned char* buf, int num);
unsigned char* SHA256(const unsigned char* data, size_t count, unsigned char* md);

} // namespace LazyCrypto
