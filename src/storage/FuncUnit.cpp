/*
 * Turns long values into their stored form and back: the plain bytes are deflated at level 1, then
 * a few bytes of the zlib stream are rotated among positions taken from an MD5 of the codec salt,
 * the stored length and the key. BlobEncode and BlobDecode do this on whole buffers. SummarizeBlob
 * and ReencodeBlob instead go through InflatePieces, which reads a stored blob through a
 * BlobReader one 32 KiB piece at a time and undoes the rotation as the pieces arrive, so only
 * pieces are held. Every decoding path refuses output beyond a limit and reports a stream that
 * ends early as TruncatedDataError. LowerExt and SizeText are small text helpers for file names
 * and byte counts.
 */
#include "FuncUnit.h"

#include "Constants.h"
#include "Derivations.h"
#include "Errors.h"
#include "TextCodec.h"

#include <QLocale>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qbk {

namespace {

// Piece size for feeding deflate, for reading stored blobs and for the buffers of InflatePieces
// and Deflater.
constexpr int kChunk = 32768;

// Gives zlib's result codes readable names for error messages; an unknown code shows as its
// number.
QString ZlibMessage(int code)
{
    switch (code) {
    case Z_NEED_DICT: return QStringLiteral("Need dictionary");
    case Z_STREAM_END: return QStringLiteral("Stream end");
    case Z_OK: return QStringLiteral("OK");
    case Z_ERRNO: return QStringLiteral("File error");
    case Z_STREAM_ERROR: return QStringLiteral("Stream error");
    case Z_DATA_ERROR: return QStringLiteral("Data error");
    case Z_MEM_ERROR: return QStringLiteral("Insufficient memory");
    case Z_BUF_ERROR: return QStringLiteral("Buffer error");
    case Z_VERSION_ERROR: return QStringLiteral("Incompatible version");
    default: return QStringLiteral("zlib error %1").arg(code);
    }
}

// Deflates the whole input, fed in pieces of 32 KiB, straight into the result.
QByteArray Compress(const QByteArray& plain)
{
    z_stream zs{};
    // Level 1, a 32 KiB window with zlib header and trailer, memory level 8; Deflater uses the
    // same settings, so both paths write the same kind of stream.
    int rc = deflateInit2(&zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK)
        throw CompressionError(ZlibMessage(rc));

    // Sized by deflateBound for the whole input, so the output never has to grow; it is cut to the
    // produced length afterwards.
    QByteArray out(qsizetype(deflateBound(&zs, uLong(plain.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    qint64 remaining = plain.size();
    do {
        // The input is handed over in pieces and the last one goes with Z_FINISH. Example: 70000
        // bytes go in as 32768, 32768 and 4464, the third with Z_FINISH.
        const uInt take = uInt(std::min<qint64>(remaining, kChunk));
        zs.avail_in = take;
        remaining -= take;
        rc = deflate(&zs, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
    } while (remaining > 0 && rc == Z_OK);
    // total_out is read before deflateEnd releases the stream state.
    const qsizetype produced = qsizetype(zs.total_out);
    deflateEnd(&zs);
    // deflateBound leaves room for everything, so one Z_FINISH call ends the stream.
    if (rc != Z_STREAM_END)
        throw CompressionError(ZlibMessage(rc == Z_OK ? Z_BUF_ERROR : rc));
    out.truncate(produced);
    return out;
}

// Inflates up to the end of the zlib stream; bytes after it are ignored. Every blob this
// program writes is a whole stream, so input that ends before the stream does is damage:
// TruncatedDataError, carrying what could be decoded. Output beyond limit bytes is refused
// before it is made, so a small blob cannot inflate into all of memory.
QByteArray Decompress(const QByteArray& stored, qsizetype limit)
{
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK)
        throw DecompressionError(ZlibMessage(rc));

    // One byte more than the limit lets a stream of exactly limit bytes end normally while
    // any byte beyond it shows.
    const qsizetype capacity = limit + 1;
    // Starts at four times the stored size, at least 1 byte and at most the capacity or 64 MiB.
    // Example: 1000 stored bytes start with a 4000-byte buffer, which doubles as it fills.
    QByteArray out(std::clamp<qsizetype>(stored.size() * 4, 1, std::min<qsizetype>(capacity, 64 << 20)),
                   Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.constData()));
    zs.avail_in = uInt(stored.size());
    // Ends the stream before throwing, because each failure below leaves the loop by exception.
    auto fail = [&zs](auto error) {
        inflateEnd(&zs);
        throw error;
    };
    for (;;) {
        // Doubling never passes the capacity. Once the buffer reaches limit + 1 bytes and fills,
        // total_out exceeds limit and the check below throws, so no further growth is needed.
        if (qsizetype(zs.total_out) == out.size())
            out.resize(std::min(out.size() * 2, capacity));
        zs.next_out = reinterpret_cast<Bytef*>(out.data()) + zs.total_out;
        // avail_out is a 32-bit count, so at most 1 GiB of room is offered per call.
        zs.avail_out = uInt(std::min<qsizetype>(out.size() - qsizetype(zs.total_out), 1 << 30));
        rc = inflate(&zs, Z_NO_FLUSH);
        if (qsizetype(zs.total_out) > limit)
            fail(DecompressionError(QStringLiteral("Data error: the data decodes to more than %1").arg(SizeText(limit))));
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_NEED_DICT)   // a preset dictionary is never written; such a header is not ours
            fail(DecompressionError(ZlibMessage(rc)));
        // Z_BUF_ERROR only means that no progress was made this call; the buffer grows next turn,
        // or the early-end check below decides.
        if (rc < 0 && rc != Z_BUF_ERROR)
            fail(DecompressionError(ZlibMessage(rc)));
        // No progress is possible once the input is used up with room left for output.
        if (zs.avail_in == 0 && zs.avail_out != 0) {
            out.truncate(qsizetype(zs.total_out));
            fail(TruncatedDataError(QStringLiteral("Data error: the data ends early"), std::move(out)));
        }
    }
    out.truncate(qsizetype(zs.total_out));
    inflateEnd(&zs);
    // Growing by doubling may have left up to half the buffer unused.
    if (out.capacity() - out.size() > out.size() / 4)
        out.squeeze();
    return out;
}

// Inflates a stored blob of the given length, read a piece at a time and put back into
// decoding order on the way, handing each piece of plain bytes to take(data, size), with the
// refusals of Decompress. Returns the plain bytes' count.
template <typename Take>
qint64 InflatePieces(qint64 length, const BlobReader& read, const QString& key, qsizetype limit, Take&& take)
{
    // The few bytes that encoding moved, in their decoding places (see PermuteForDecoding).
    QList<qint64> positions;
    // Holds the stored bytes at the positions, then rotated left by one, so that moved[k] is the
    // byte that belongs at positions[k] after decoding, as PermuteForDecoding would place it.
    QList<char> moved;
    if (length >= 3)
        positions = VisitedPositions(length, key);
    // With a single position nothing was moved by encoding, so nothing is restored.
    if (positions.size() >= 2) {
        for (qint64 position : positions) {
            char byte = 0;
            read(position, &byte, 1);
            moved.append(byte);
        }
        moved.append(moved.takeFirst());
    }

    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK)
        throw DecompressionError(ZlibMessage(rc));
    // Calls inflateEnd on every way out, including a throw from read or take.
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    QByteArray in(kChunk, Qt::Uninitialized);
    QByteArray out(kChunk, Qt::Uninitialized);
    qint64 offset = 0;
    qsizetype nextMoved = 0;
    for (;;) {
        // Fetches the next piece only once the previous one is consumed. Positions ascend, so
        // nextMoved only moves forward, putting back each moved byte that falls inside this piece.
        if (zs.avail_in == 0 && offset < length) {
            const qsizetype size = qsizetype(std::min<qint64>(length - offset, kChunk));
            read(offset, in.data(), size);
            for (; nextMoved < moved.size() && positions[nextMoved] < offset + size; ++nextMoved)
                in[positions[nextMoved] - offset] = moved[nextMoved];
            zs.next_in = reinterpret_cast<Bytef*>(in.data());
            zs.avail_in = uInt(size);
            offset += size;
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        if (qint64(zs.total_out) > limit)
            throw DecompressionError(QStringLiteral("Data error: the data decodes to more than %1").arg(SizeText(limit)));
        // The output buffer is reused each turn, so take must use or copy the piece before
        // returning.
        const qsizetype produced = out.size() - qsizetype(zs.avail_out);
        if (produced > 0)
            take(out.constData(), produced);
        if (rc == Z_STREAM_END)
            return qint64(zs.total_out);
        if (rc == Z_NEED_DICT || (rc < 0 && rc != Z_BUF_ERROR))
            throw DecompressionError(ZlibMessage(rc));
        // All stored bytes are given and there is room left, yet the stream has not ended: damage.
        // No partial bytes are kept, since the pieces went to take already.
        if (zs.avail_in == 0 && offset == length && zs.avail_out != 0)
            throw TruncatedDataError(QStringLiteral("Data error: the data ends early"), QByteArray());
    }
}

BlobReader ReaderOf(const QByteArray& stored)
{
    // Copies straight from stored, held by reference: stored must outlive the reader, and every
    // offset plus size must stay within it, as InflatePieces keeps them within length.
    return [&stored](qint64 offset, char* data, qsizetype size) {
        std::memcpy(data, stored.constData() + offset, size_t(size));
    };
}

// A level-1 zlib stream written a piece at a time into one growing buffer.
class Deflater {
public:
    explicit Deflater(qsizetype expected)
        : m_out(std::max<qsizetype>(expected, kChunk), Qt::Uninitialized)
    {
        const int rc = deflateInit2(&m_zs, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK)
            throw CompressionError(ZlibMessage(rc));
    }
    ~Deflater() { deflateEnd(&m_zs); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void Add(const char* data, qsizetype size) { Pump(data, size, Z_NO_FLUSH); }

    QByteArray Finish()
    {
        Pump(nullptr, 0, Z_FINISH);
        m_out.truncate(qsizetype(m_zs.total_out));
        // The buffer is moved out, so the Deflater has no output left after Finish.
        return std::move(m_out);
    }

private:
    void Pump(const char* data, qsizetype size, int flush)
    {
        m_zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_zs.avail_in = uInt(size);
        for (;;) {
            if (qsizetype(m_zs.total_out) == m_out.size())
                m_out.resize(m_out.size() + m_out.size() / 2);
            m_zs.next_out = reinterpret_cast<Bytef*>(m_out.data()) + m_zs.total_out;
            m_zs.avail_out = uInt(std::min<qsizetype>(m_out.size() - qsizetype(m_zs.total_out), 1 << 30));
            const int rc = deflate(&m_zs, flush);
            if (rc == Z_STREAM_ERROR)
                throw CompressionError(ZlibMessage(rc));
            // Without Z_FINISH it returns once all input is consumed; with it, it keeps going
            // until the end of the stream is written.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : m_zs.avail_in == 0)
                return;
        }
    }

    z_stream m_zs{};
    QByteArray m_out;
};

} // namespace

Nibbles PermutationNibbles(qint64 length, const QString& key)
{
    // The salt's bytes, the length in decimal, then the key in its stored form.
    const QByteArray text = QByteArray(constants::kCodecSalt) + QByteArray::number(length) + ToStored(key);
    const QByteArray digest = Md5(text);
    Nibbles nibbles{};
    for (int i = 0; i < 16; ++i) {
        const auto byte = std::uint8_t(digest[i]);
        nibbles[2 * i] = byte >> 4;
        nibbles[2 * i + 1] = byte & 0x0F;
    }
    return nibbles;
}

QList<qint64> VisitedPositions(qint64 length, const Nibbles& nibbles)
{
    // Prefix sums of the nibbles; since nibbles are never negative these never fall, so positions
    // ascend and equal ones sit side by side, which the duplicate check relies on.
    qint64 sums[32];
    qint64 running = 0;
    for (int i = 0; i < 32; ++i) {
        running += nibbles[i];
        sums[i] = running;
    }
    // A first sum beyond the last byte becomes 1; every later sum is at least as large and the
    // factor works out to 1, so only position 1 is kept and nothing is permuted.
    if (sums[0] > length - 1)
        sums[0] = 1;
    if (sums[31] == 0)
        return {};
    // Spreads the positions over the buffer. Example: length 1000 with a total of 240 gives factor
    // 4, so sums 3, 10, … give positions 12, 40, … up to 960. With length 100 the factor is 0 and
    // becomes 1, so positions stop at the first sum beyond 99.
    qint64 factor = length / sums[31];
    if (factor == 0)
        factor = 1;

    QList<qint64> visited;
    const qint64 first = sums[0] * factor;
    if (first > length - 1)
        return {};
    visited.append(first);
    qint64 previous = first;
    for (int i = 1; i < 32; ++i) {
        const qint64 position = sums[i] * factor;
        if (position > length - 1)
            break;
        if (position != previous)
            visited.append(position);
        previous = position;
    }
    return visited;
}

QList<qint64> VisitedPositions(qint64 length, const QString& key)
{
    if (length < 3)
        return {};
    return VisitedPositions(length, PermutationNibbles(length, key));
}

void PermuteForEncoding(QByteArray& buffer, const QList<qint64>& positions)
{
    if (positions.size() < 2)
        return;
    char* data = buffer.data();
    // Each byte moves to the next visited position and the last wraps to the first. Example:
    // positions 2, 5, 9 holding a, b, c come to hold c, a, b.
    char inHand = data[positions[0]];
    for (int j = 1; j < positions.size(); ++j)
        std::swap(inHand, data[positions[j]]);
    data[positions[0]] = inHand;
}

void PermuteForDecoding(QByteArray& buffer, const QList<qint64>& positions)
{
    if (positions.size() < 2)
        return;
    char* data = buffer.data();
    // The reverse rotation: positions 2, 5, 9 holding c, a, b come back to a, b, c.
    const char kept = data[positions[0]];
    for (int j = 1; j < positions.size(); ++j)
        data[positions[j - 1]] = data[positions[j]];
    data[positions.last()] = kept;
}

void BlobEncode(QByteArray& stream, const QString& key)
{
    if (stream.isEmpty())
        return;
    QByteArray plain;
    // The caller's buffer is emptied first and the plain bytes are released before permuting, to
    // lower peak memory; on a throw the caller's buffer is left empty.
    plain.swap(stream);
    QByteArray stored = Compress(plain);
    plain = QByteArray();
    PermuteForEncoding(stored, VisitedPositions(stored.size(), key));
    stream.swap(stored);
}

void BlobDecode(QByteArray& stream, const QString& key, qsizetype limit)
{
    if (stream.isEmpty())
        return;
    QByteArray stored;
    // As in BlobEncode, the stored bytes leave the caller's buffer first, and a throw leaves it
    // empty.
    stored.swap(stream);
    if (stored.size() >= 3)
        PermuteForDecoding(stored, VisitedPositions(stored.size(), key));
    QByteArray plain = Decompress(stored, limit);
    stored = QByteArray();
    stream.swap(plain);
}

BlobSummary SummarizeBlob(qint64 length, const BlobReader& read, const QString& key, qsizetype limit)
{
    BlobSummary summary;
    // No stored bytes: size 0 and CRC 0, zlib's starting value, which is the summary of no bytes.
    if (length == 0)
        return summary;
    summary.size = InflatePieces(length, read, key, limit, [&summary](const char* data, qsizetype size) {
        summary.crc = quint32(crc32(summary.crc, reinterpret_cast<const Bytef*>(data), uInt(size)));
    });
    return summary;
}

BlobSummary SummarizeBlob(const QByteArray& stored, const QString& key, qsizetype limit)
{
    return SummarizeBlob(stored.size(), ReaderOf(stored), key, limit);
}

qint64 BlobDecodedSize(const QByteArray& stream, const QString& key)
{
    return SummarizeBlob(stream, key).size;
}

QByteArray ReencodeBlob(qint64 length, const BlobReader& read, const QString& oldKey, const QString& newKey,
                        BlobSummary* summary, qsizetype limit)
{
    BlobSummary plain;
    QByteArray result;
    if (length > 0) {
        // The same bytes deflated again take as much room as before.
        Deflater deflater(qsizetype(length) + 1024);
        plain.size = InflatePieces(length, read, oldKey, limit, [&plain, &deflater](const char* data, qsizetype size) {
            plain.crc = quint32(crc32(plain.crc, reinterpret_cast<const Bytef*>(data), uInt(size)));
            deflater.Add(data, size);
        });
        // As BlobEncode, nothing is stored for no bytes.
        if (plain.size > 0) {
            result = deflater.Finish();
            PermuteForEncoding(result, VisitedPositions(result.size(), newKey));
        }
    }
    if (summary)
        *summary = plain;
    return result;
}

QByteArray ReencodeBlob(const QByteArray& stored, const QString& oldKey, const QString& newKey, BlobSummary* summary,
                        qsizetype limit)
{
    return ReencodeBlob(stored.size(), ReaderOf(stored), oldKey, newKey, summary, limit);
}

QString LowerExt(const QString& name)
{
    // Scans from the end and stops at the first separator. Example: "archive.tar.GZ" gives ".gz",
    // "C:\a.b\file" gives empty text.
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name[i];
        if (c == u'.') {
            QString ext = name.mid(i);
            for (QChar& ch : ext) {
                // Only A to Z; adding 32 turns them into a to z.
                if (ch >= u'A' && ch <= u'Z')
                    ch = QChar(ch.unicode() + 32);
            }
            return ext;
        }
        if (c == u'/' || c == u'\\' || c == u':')
            return {};
    }
    return {};
}

namespace {

// The digit pattern "#.##": at most two decimals, no trailing zeros, no leading zero.
QString FormatHashDotHash(double value)
{
    // Works in whole hundredths. Example: 1.5 gives 150, so whole 1 and fraction 50, which is cut
    // to "5", giving "1.5". 0.25 gives ".25"; a value that rounds to 0 gives empty text and no
    // minus sign.
    const double rounded = std::round(std::fabs(value) * 100.0);
    qint64 hundredths = qint64(rounded);
    const bool negative = value < 0 && hundredths != 0;
    const qint64 whole = hundredths / 100;
    int fraction = int(hundredths % 100);
    QString text;
    if (whole != 0)
        text = QString::number(whole);
    if (fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
        if (digits.endsWith(u'0'))
            digits.chop(1);
        // The decimal point follows the default locale.
        text += QLocale().decimalPoint() + digits;
    }
    return negative ? u'-' + text : text;
}

} // namespace

QString SizeText(qint64 bytes)
{
    // Keeps the low 32 bits as a signed number: 3 GiB reads as negative and falls through to the
    // bytes branch.
    const auto n = std::int32_t(std::uint32_t(std::uint64_t(bytes)));
    // The thresholds are strict: 1024 stays in bytes, 1536 gives 1.5 KB and 1048576 gives 1024 KB.
    if (n > 1073741824)
        return FormatHashDotHash(n / 1073741824.0) + QStringLiteral(" GB");
    if (n > 1048576)
        return FormatHashDotHash(n / 1048576.0) + QStringLiteral(" MB");
    if (n > 1024)
        return FormatHashDotHash(n / 1024.0) + QStringLiteral(" KB");
    return FormatHashDotHash(double(n)) + QStringLiteral(" 字节");
}

} // namespace qbk
