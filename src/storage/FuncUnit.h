#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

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

// What a stored blob decodes to, without the bytes themselves: their count and CRC-32.
struct BlobSummary {
    qint64 size = 0;
    quint32 crc = 0;
    friend bool operator==(const BlobSummary&, const BlobSummary&) = default;
};

// The number of bytes a blob decodes to, counted without keeping them (SummarizeBlob's size),
// so a blob of any size costs only its stored bytes.
qint64 BlobDecodedSize(const QByteArray& stream, const QString& key);

// A stored blob read a piece at a time: fills data with size bytes from offset, or throws.
using BlobReader = std::function<void(qint64 offset, char* data, qsizetype size)>;

// Decodes a stored blob of the given length under key as BlobDecode does, with the same
// refusals, keeping only the summary; a stream that ends early is a TruncatedDataError
// without the partial bytes. Holds no more than a piece of it at a time.
BlobSummary SummarizeBlob(qint64 length, const BlobReader& read, const QString& key, qsizetype limit = kMaxBlobSize);
BlobSummary SummarizeBlob(const QByteArray& stored, const QString& key, qsizetype limit = kMaxBlobSize);

// The stored form under newKey of what the stored blob holds under oldKey: BlobDecode then
// BlobEncode, done in pieces, so that only the result is held whole. Throws as BlobDecode
// does; summary, when given, receives what the blob holds.
QByteArray ReencodeBlob(qint64 length, const BlobReader& read, const QString& oldKey, const QString& newKey,
                        BlobSummary* summary = nullptr, qsizetype limit = kMaxBlobSize);
QByteArray ReencodeBlob(const QByteArray& stored, const QString& oldKey, const QString& newKey,
                        BlobSummary* summary = nullptr, qsizetype limit = kMaxBlobSize);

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
