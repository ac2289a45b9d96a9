/*
 * Builds and checks the page-level encryption of a notebook file. KeysFor derives a cipher key and
 * a MAC key from the password and salt, and caches them. EncipherPages pads the plain bytes to
 * whole pages, enciphers each page with AES-256-CBC under a fixed IV, appends an HMAC over cipher
 * text, IV and page number, and puts the salt into the first 16 bytes last. DecipherPages reads
 * that salt back, checks each page's MAC before deciphering it, and restores the header text.
 */
#include "NotebookPages.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>

namespace qbk::fuzz {

namespace {

constexpr int kSaltSize = 16;
constexpr int kKeySize = 32;
constexpr int kKeyIterations = 64000;
constexpr int kMacKeyIterations = 2;
constexpr unsigned char kMacSaltMask = 0x3a;
constexpr int kIvSize = 16;
constexpr int kMacSize = 20;   // HMAC-SHA1
// 16 IV bytes and 20 MAC bytes make 36, and three 16-byte blocks make the 48 reserved.
constexpr int kReserve = 48;   // IV and MAC, rounded up to whole cipher blocks
constexpr char kHeader[] = "SQLite format 3";   // with its NUL, the 16 bytes the salt replaces

using Salt = std::array<unsigned char, kSaltSize>;

struct PageKeys {
    std::array<unsigned char, kKeySize> cipher{};
    std::array<unsigned char, kKeySize> mac{};
};

// Deriving the keys is the slow part (64,000 rounds); the fuzzer's files share one salt and
// password, so each pair is derived once.
const PageKeys& KeysFor(const QString& dbPassword, const Salt& salt)
{
    // The cache is keyed by password and salt bytes and lives for the whole process.
    static std::map<std::pair<QString, QByteArray>, PageKeys> cache;
    const auto id = std::make_pair(dbPassword, QByteArray(reinterpret_cast<const char*>(salt.data()), kSaltSize));
    if (const auto found = cache.find(id); found != cache.end())
        return found->second;
    PageKeys keys;
    const QByteArray passphrase = dbPassword.toUtf8();
    PKCS5_PBKDF2_HMAC(passphrase.constData(), int(passphrase.size()), salt.data(), kSaltSize, kKeyIterations,
                      EVP_sha1(), kKeySize, keys.cipher.data());
    // The MAC key's salt is the file salt with each byte XORed with kMacSaltMask, and the MAC key
    // is derived from the cipher key itself with only two rounds.
    Salt macSalt{};
    for (int i = 0; i < kSaltSize; ++i)
        macSalt[size_t(i)] = salt[size_t(i)] ^ kMacSaltMask;
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(keys.cipher.data()), kKeySize, macSalt.data(), kSaltSize,
                      kMacKeyIterations, EVP_sha1(), kKeySize, keys.mac.data());
    return cache.emplace(id, keys).first->second;
}

// The MAC of a page covers its cipher text and IV, then its number (from 1, little-endian).
QByteArray PageMac(const PageKeys& keys, const char* signedBytes, int size, quint32 number)
{
    QByteArray message(signedBytes, size);
    // Page 1 adds the bytes 01 00 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        message.append(char((number >> shift) & 0xFF));
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t macSize = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, keys.mac.data(), keys.mac.size(),
              reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()), mac, sizeof mac,
              &macSize);
    return QByteArray(reinterpret_cast<const char*>(mac), qsizetype(macSize));
}

// AES-256-CBC without padding over whole blocks, in place.
bool Cipher(const PageKeys& keys, const unsigned char* iv, char* data, int size, bool encipher)
{
    // The context is freed on every return path.
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                 &EVP_CIPHER_CTX_free);
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    int written = 0;
    // With padding off, size must be a whole number of 16-byte blocks; a failing call or short
    // output gives false.
    return context && EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keys.cipher.data(), iv, encipher ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1
        && EVP_CipherUpdate(context.get(), bytes, &written, bytes, size) == 1 && written == size;
}

} // namespace

QByteArray EncipherPages(const QByteArray& plain, const QString& dbPassword)
{
    Salt salt{};
    for (int i = 0; i < kSaltSize; ++i)
        salt[size_t(i)] = static_cast<unsigned char>(0xA5 ^ (i * 29));
    const PageKeys& keys = KeysFor(dbPassword, salt);

    // There is always at least one page: 2500 plain bytes give (2500 + 1023) / 1024 = 3 pages, a
    // 3072-byte file with 572 zeros at its end, and empty plain gives one page of zeros.
    const qsizetype pages = std::max<qsizetype>(1, (plain.size() + kNotebookPageSize - 1) / kNotebookPageSize);
    QByteArray file = plain.left(pages * kNotebookPageSize);
    file.append(QByteArray(pages * kNotebookPageSize - file.size(), '\0'));
    for (qsizetype page = 0; page < pages; ++page) {
        char* start = file.data() + page * kNotebookPageSize;
        // The first 16 bytes of page 0 stay out of the cipher, since the salt goes there.
        const int skip = page == 0 ? kSaltSize : 0;
        // Page 0 enciphers 1024 - 48 - 16 = 960 bytes and every other page 976; both are whole
        // 16-byte blocks, as unpadded CBC needs.
        const int cipherSize = kNotebookPageSize - kReserve - skip;
        char* iv = start + kNotebookPageSize - kReserve;
        // The IV depends only on the page index, which makes the output repeatable.
        for (int i = 0; i < kIvSize; ++i)
            iv[i] = char(page * 31 + i * 7 + 1);
        // The MAC then fills 20 of the 32 bytes after the IV, and the last 12 stay zero.
        std::memset(iv + kIvSize, 0, kReserve - kIvSize);
        Cipher(keys, reinterpret_cast<const unsigned char*>(iv), start + skip, cipherSize, true);
        // The IV starts right where the cipher text ends, so cipherSize + kIvSize bytes from start
        // + skip cover both.
        const QByteArray mac = PageMac(keys, start + skip, cipherSize + kIvSize, quint32(page + 1));
        std::memcpy(iv + kIvSize, mac.constData(), size_t(std::min<qsizetype>(mac.size(), kMacSize)));
    }
    // The salt is written after every page is done, over the bytes that page 0 left unenciphered.
    std::memcpy(file.data(), salt.data(), kSaltSize);
    return file;
}

QByteArray DecipherPages(const QByteArray& file, const QString& dbPassword)
{
    const qsizetype pages = file.size() / kNotebookPageSize;
    // Input that is empty or not a whole number of pages is refused.
    if (pages == 0 || file.size() % kNotebookPageSize != 0)
        return {};
    Salt salt{};
    std::memcpy(salt.data(), file.constData(), kSaltSize);
    const PageKeys& keys = KeysFor(dbPassword, salt);

    QByteArray plain = file;
    for (qsizetype page = 0; page < pages; ++page) {
        char* start = plain.data() + page * kNotebookPageSize;
        const int skip = page == 0 ? kSaltSize : 0;
        const int cipherSize = kNotebookPageSize - kReserve - skip;
        const char* iv = start + kNotebookPageSize - kReserve;
        // A page is deciphered only after its MAC matches, and one failing page empties the whole
        // result.
        const QByteArray mac = PageMac(keys, start + skip, cipherSize + kIvSize, quint32(page + 1));
        if (mac.size() != kMacSize || std::memcmp(mac.constData(), iv + kIvSize, kMacSize) != 0)
            return {};
        if (!Cipher(keys, reinterpret_cast<const unsigned char*>(iv), start + skip, cipherSize, false))
            return {};
    }
    // sizeof kHeader counts the NUL, so exactly the 16 salt bytes are replaced.
    std::memcpy(plain.data(), kHeader, sizeof kHeader);
    return plain;
}

} // namespace qbk::fuzz
