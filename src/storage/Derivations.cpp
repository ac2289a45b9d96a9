/*
 * Derives page keys and database passwords from text by hashing a fixed salt followed by the
 * text's stored bytes with MD5, keeping a prefix of the upper-case hex.
 */
#include "Derivations.h"

#include "Constants.h"
#include "TextCodec.h"

#include <openssl/evp.h>

namespace qbk {

QByteArray Md5(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QByteArray HexUpper(const QByteArray& bytes)
{
    return bytes.toHex().toUpper();
}

namespace {

// The 16-byte digest gives 32 hex digits: a length of 32 keeps all of them, and 20 keeps the first
// 10 bytes' worth.
QString SaltedMd5Hex(const char* salt, const QString& input, int length)
{
    const QByteArray hex = HexUpper(Md5(QByteArray(salt) + ToStored(input)));
    return QString::fromLatin1(hex.left(length));
}

} // namespace

QString UnitKey(const QString& name)
{
    return SaltedMd5Hex(constants::kPageKeySalt, name, 32);
}

QString DbPassword(const QString& userPassword)
{
    return SaltedMd5Hex(constants::kPasswordSalt, userPassword, 20);
}

QString LegacyDbPassword(const QString& userPassword)
{
    return SaltedMd5Hex(constants::kLegacySalt, userPassword, 20);
}

} // namespace qbk
