#pragma once

#include <QString>

namespace qbk {

// DES-ECB of the text's stored bytes (zero-padded to 8), written as upper-case hex.
// The key is the first 8 bytes of the key text's stored bytes, zero-padded.
// Throws CipherError("Error: the last char is NULL char.") for a text ending in a zero byte.
QString FieldEncrypt(const QString& text, const QString& key);

// The inverse; trailing zero bytes are removed. Accepts lower-case digits; an odd last digit
// and a trailing part shorter than a block are not read.
// Throws CipherError("Error: not a Hex String").
QString FieldDecrypt(const QString& hex, const QString& key);

// The same on byte strings, for callers that hold stored bytes already.
QByteArray FieldEncryptBytes(const QByteArray& plain, const QByteArray& key);
QByteArray FieldDecryptBytes(const QByteArray& hex, const QByteArray& key);

} // namespace qbk
