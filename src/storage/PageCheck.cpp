/*
 * Tells whether a password is a notebook's own by checking page MACs directly with OpenSSL. It
 * reads up to 256 pages and derives the cipher key from the password and the salt in the file's
 * first 16 bytes. It derives the MAC key from that key, then recomputes each page's HMAC-SHA1
 * until one matches the stored value.
 */
#include "PageCheck.h"

#include <QFile>

#include <openssl/evp.h>

#include <array>
#include <cstring>

namespace qbk {

namespace {

// The file format: SQLCipher 3's settings, which every notebook keeps.
constexpr int kPageSize = 1024;
constexpr int kSaltSize = 16;
constexpr int kKeySize = 32;
constexpr int kKeyIterations = 64000;
constexpr int kMacKeyIterations = 2;
constexpr unsigned char kMacSaltMask = 0x3a;
constexpr int kIvSize = 16;
constexpr int kMacSize = 20;                  // HMAC-SHA1
constexpr int kReserve = 48;                  // IV and MAC, rounded up to whole cipher blocks
// Enough pages to find an intact one in any file that is a notebook at all.
constexpr int kPagesChecked = 256;

// PBKDF2 with HMAC-SHA1 over the 16-byte salt gives a 32-byte key. OpenSSL reports success as 1.
bool Derive(const unsigned char* secret, int secretSize, const unsigned char* salt, int iterations,
            unsigned char* out)
{
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(secret), secretSize, salt, kSaltSize, iterations,
                             EVP_sha1(), kKeySize, out)
        == 1;
}

} // namespace

bool KeyAuthenticatesSomePage(const QString& path, const QString& dbPassword)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(qint64(kPageSize) * kPagesChecked);
    // A trailing partial page is dropped: 2500 bytes give 2 pages.
    const qsizetype pages = bytes.size() / kPageSize;
    if (pages == 0)
        return false;

    const auto* salt = reinterpret_cast<const unsigned char*>(bytes.constData());
    const QByteArray passphrase = dbPassword.toUtf8();
    std::array<unsigned char, kKeySize> key{};
    if (!Derive(reinterpret_cast<const unsigned char*>(passphrase.constData()), int(passphrase.size()), salt,
                kKeyIterations, key.data()))
        return false;
    std::array<unsigned char, kSaltSize> macSalt{};
    // The MAC key's salt is the file salt with each byte XORed by the mask.
    for (int i = 0; i < kSaltSize; ++i)
        macSalt[size_t(i)] = salt[i] ^ kMacSaltMask;
    std::array<unsigned char, kKeySize> macKey{};
    if (!Derive(key.data(), kKeySize, macSalt.data(), kMacKeyIterations, macKey.data()))
        return false;

    // Each page's MAC covers its cipher text and IV, then its number (from 1, little-endian).
    for (qsizetype page = 0; page < pages; ++page) {
        const char* start = bytes.constData() + page * kPageSize;
        // The first page begins with the salt, which the MAC does not cover.
        const int skip = page == 0 ? kSaltSize : 0;
        // The signed bytes are the cipher text up to the reserve, then the 16-byte IV: 976 bytes
        // for the first page and 992 for the others.
        QByteArray signedBytes(start + skip, kPageSize - kReserve - skip + kIvSize);
        const quint32 number = quint32(page + 1);
        // The page number is appended little-endian, so the third page appends 03 00 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            signedBytes.append(char((number >> shift) & 0xFF));
        unsigned char mac[EVP_MAX_MD_SIZE];
        size_t macSize = 0;
        if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, macKey.data(), macKey.size(),
                       reinterpret_cast<const unsigned char*>(signedBytes.constData()), size_t(signedBytes.size()),
                       mac, sizeof mac, &macSize))
            return false;
        // The stored MAC follows the IV at offset 992 of the page. One matching page is enough.
        if (macSize == kMacSize && std::memcmp(mac, start + kPageSize - kReserve + kIvSize, kMacSize) == 0)
            return true;
    }
    return false;
}

} // namespace qbk
