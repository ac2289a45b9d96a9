#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

namespace qbk {

// The stored form of every long value: a zlib stream (level 1) of the plain bytes, with a
// few of its bytes rotated among positions that depend on the key and the stored length.
// Both work in place on the whole buffer. An empty buffer stays empty.
void BlobEncode(QByteArray& stream, const QString& key);   // throws CompressionError

// Largest plain size a blob may decode to: stored files are under 2 GiB.
constexpr qsizetype kMaxBlobSize = 0x7FFFFFFF;
// A page document or the page tree is read into a text document, which holds several bytes
// for each byte of text; this bound keeps that within reach of an ordinary machine while
// staying far above any page a person writes.
constexpr qsizetype kMaxDocumentSize = qsizetype(128) << 20;

// Throws DecompressionError when the data is not a stream under this key or decodes to more
// than limit bytes, and TruncatedDataError (carrying the bytes decoded so far) when the stream
// ends early: every stored blob is a whole stream, so that is damage.
void BlobDecode(QByteArray& stream, const QString& key, qsizetype limit = kMaxBlobSize);

// The number of bytes a blob decodes to, counted without keeping them, so a blob of any size
// costs only its stored bytes. Throws DecompressionError as BlobDecode does, and also when the
// stream ends early.
qint64 BlobDecodedSize(QByteArray stream, const QString& key);

using Nibbles = std::array<std::uint8_t, 32>;

// The 32 nibbles of MD5(codec salt + decimal length + key bytes), high nibble first.
Nibbles PermutationNibbles(qint64 length, const QString& key);

// The visited positions for a buffer of the given length (at least 3) and nibbles.
// Empty when nothing is permuted.
QList<qint64> VisitedPositions(qint64 length, const Nibbles& nibbles);
QList<qint64> VisitedPositions(qint64 length, const QString& key);

void PermuteForEncoding(QByteArray& buffer, const QList<qint64>& positions);
void PermuteForDecoding(QByteArray& buffer, const QList<qint64>& positions);

// The extension of a file name with its dot, lower-cased (A-Z only); empty when the name's
// last '.', '/', '\' or ':' is not a dot. "photo.JPG" gives ".jpg".
QString LowerExt(const QString& name);

// A byte count with a unit: "500 字节", "1.5 KB", "1024 KB", "1 MB". The count is taken as a
// signed 32-bit number, as the notebook stores sizes.
QString SizeText(qint64 bytes);

} // namespace qbk
