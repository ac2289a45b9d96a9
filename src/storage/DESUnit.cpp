/*
 * Encrypts and decrypts single field values with single DES in ECB mode, carrying the cipher text
 * as upper-case hex. One DesCipher, built on first use, fetches DES-ECB from OpenSSL's legacy
 * provider in a library context of its own. Each Run drives a fresh cipher context with padding
 * off. The byte functions do the zero padding, key shaping and hex conversion around Run, and the
 * QString pair converts through ToStored and FromStored.
 */
#include "DESUnit.h"

#include "Errors.h"
#include "TextCodec.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <mutex>

namespace qbk {

namespace {

// Single DES lives in OpenSSL's legacy provider; it is loaded into a context of our own so the
// process-wide default context stays as the rest of the program expects it.
class DesCipher {
public:
    static const DesCipher& Instance()
    {
        static DesCipher instance;
        return instance;
    }

    // Callers pass whole 8-byte blocks, so padding is off and written plus tail equals the input
    // size; the extra 8 bytes of room cover what OpenSSL may write in one call.
    QByteArray Run(const QByteArray& input, const unsigned char key[8], bool encrypt) const
    {
        if (!m_cipher)
            throw Error(QStringLiteral("DES is not available: OpenSSL's legacy provider could not be loaded"));
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        QByteArray out(input.size() + 8, Qt::Uninitialized);
        int written = 0;
        int tail = 0;
        if (!ctx || EVP_CipherInit_ex2(ctx.get(), m_cipher, key, nullptr, encrypt ? 1 : 0, nullptr) != 1
            || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
            || EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                   reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) != 1
            || EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &tail) != 1)
            throw Error(QStringLiteral("DES failed"));
        out.truncate(written + tail);
        return out;
    }

private:
    DesCipher()
    {
        m_context = OSSL_LIB_CTX_new();
        if (!m_context)
            return;
        m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
        // Loading a provider by hand stops OpenSSL from adding the default one to this context by
        // itself, so it is loaded too. On any failure m_cipher stays null, and Run throws.
        m_default = OSSL_PROVIDER_load(m_context, "default");
        if (m_legacy && m_default)
            m_cipher = EVP_CIPHER_fetch(m_context, "DES-ECB", nullptr);
    }
    ~DesCipher()
    {
        EVP_CIPHER_free(m_cipher);
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
        OSSL_LIB_CTX_free(m_context);
    }

    OSSL_LIB_CTX* m_context = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
    EVP_CIPHER* m_cipher = nullptr;
};

// Uses the first 8 bytes of keyText and fills the rest with zeros, e.g. "abc" gives
// a,b,c,0,0,0,0,0; bytes past the eighth are ignored.
void MakeKey(const QByteArray& keyText, unsigned char key[8])
{
    for (int i = 0; i < 8; ++i)
        key[i] = i < keyText.size() ? static_cast<unsigned char>(keyText[i]) : 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray FieldEncryptBytes(const QByteArray& plain, const QByteArray& keyText)
{
    // A trailing zero byte would be lost when decryption strips padding, so it is refused. This
    // test comes before the empty case.
    if (!plain.isEmpty() && plain.back() == '\0')
        throw CipherError(QStringLiteral("Error: the last char is NULL char."));
    if (plain.isEmpty())
        return {};
    unsigned char key[8];
    MakeKey(keyText, key);
    QByteArray padded = plain;
    // Pads with zeros to a block multiple: 10 bytes become 16, which encrypt to 16 bytes and 32
    // hex digits.
    if (padded.size() % 8 != 0)
        padded.append(8 - padded.size() % 8, '\0');
    return DesCipher::Instance().Run(padded, key, true).toHex().toUpper();
}

QByteArray FieldDecryptBytes(const QByteArray& hex, const QByteArray& keyText)
{
    // A lone last digit is dropped unread. Every pair is checked before the cut to whole blocks,
    // so 35 digits give 17 checked bytes, of which 16 are decrypted.
    const qsizetype pairs = hex.size() / 2;
    QByteArray cipher(pairs, Qt::Uninitialized);
    for (qsizetype i = 0; i < pairs; ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            throw CipherError(QStringLiteral("Error: not a Hex String"));
        cipher[i] = char(high << 4 | low);
    }
    cipher.truncate(cipher.size() - cipher.size() % 8);
    if (cipher.isEmpty())
        return {};
    unsigned char key[8];
    MakeKey(keyText, key);
    QByteArray plain = DesCipher::Instance().Run(cipher, key, false);
    // Removes every trailing zero, the padding included. Since encryption refuses text ending in
    // zero, this restores the original bytes.
    while (!plain.isEmpty() && plain.back() == '\0')
        plain.chop(1);
    return plain;
}

QString FieldEncrypt(const QString& text, const QString& key)
{
    return QString::fromLatin1(FieldEncryptBytes(ToStored(text), ToStored(key)));
}

QString FieldDecrypt(const QString& hex, const QString& key)
{
    // A character outside Latin-1 is not a hex digit; mapping it to '?' keeps that so.
    return FromStored(FieldDecryptBytes(hex.toLatin1(), ToStored(key)));
}

} // namespace qbk
