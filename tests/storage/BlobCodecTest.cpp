/*
 * Tests the blob codec, in which a stored blob is a zlib stream whose bytes at key-derived
 * positions are rotated. VisitedPositions picks those positions from the stored length and a key
 * or nibble table. PermuteForEncoding and PermuteForDecoding rotate the bytes at those positions
 * and undo the rotation. BlobEncode, BlobDecode, BlobDecodedSize, ReencodeBlob and SummarizeBlob
 * are checked for round trips, for damaged, cut or oversized input, and for the errors each one
 * raises. Several tests build a stored form by hand: they compress with zlib, then permute over
 * the final length, because the positions depend on that length.
 */
#include "storage/Errors.h"
#include "storage/FuncUnit.h"

#include "TestSupport.h"

#include <QRandomGenerator>

#include <gmock/gmock.h>

#include <zlib.h>

using namespace qbk;

namespace {

// Inclusive list from, from + step, ... up to to; empty when from > to, so ranges that end short
// are written by their last member.
QList<qint64> Range(qint64 from, qint64 to, qint64 step)
{
    QList<qint64> list;
    for (qint64 v = from; v <= to; v += step)
        list.append(v);
    return list;
}

// A nibble table with every entry 1, so each running sum is its index plus one.
Nibbles AllOnes()
{
    Nibbles n;
    n.fill(1);
    return n;
}

// Seeded generator: the same size and seed always give the same bytes, so random cases repeat from
// run to run.
QByteArray RandomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

} // namespace

// Read as f = N div c32, where the sum of all ones is 32: for 1000, f = 31, so positions 31, 62,
// ... 992 stay below the length.
TEST(PermutationPositions, WorkedExamplesWithAllNibblesOne)
{
    // Here 20 div 32 is 0, yet the expected list steps by 1 and stops before position 20.
    EXPECT_EQ(VisitedPositions(20, AllOnes()), Range(1, 19, 1));
    EXPECT_EQ(VisitedPositions(1000, AllOnes()), Range(31, 992, 31));
    // 64 = 2 x 32: the last position equals the length and is not visited.
    EXPECT_EQ(VisitedPositions(64, AllOnes()), Range(2, 62, 2));
}

TEST(PermutationPositions, RepeatsAreVisitedOnceAndGuardsHold)
{
    // Value-initialised, so every entry is zero except the two set below.
    Nibbles n{};
    n[0] = 2;
    n[5] = 3;
    // Sums 2,2,2,2,2,5,...,5: f = 100 div 5 = 20, positions 40 and 100 (past the end).
    EXPECT_EQ(VisitedPositions(100, n), QList<qint64>{40});

    Nibbles zeros{};
    EXPECT_TRUE(VisitedPositions(50, zeros).isEmpty());   // c32 = 0
    Nibbles onlyFirst{};
    onlyFirst[0] = 9;
    // c1 = 9 > N - 1 is set to 1, but c32 = 9: f = 1, p1 = 1 and nothing after it moves.
    EXPECT_EQ(VisitedPositions(5, onlyFirst), QList<qint64>{1});
}

// One pinned case: a stored length, a key, and the positions expected for them.
struct KnownPositions {
    qint64 length;
    QString key;
    QList<qint64> positions;
};

class PermutationKnownAnswer : public ::testing::TestWithParam<KnownPositions> {};

// Each case compares positions derived from a string key, including an empty key and non-Latin
// keys, against a fixed list.
TEST_P(PermutationKnownAnswer, MatchesIndependentImplementation)
{
    EXPECT_EQ(VisitedPositions(GetParam().length, GetParam().key), GetParam().positions);
}

INSTANTIATE_TEST_SUITE_P(Pinned, PermutationKnownAnswer,
    ::testing::Values(
        KnownPositions{1000, u"abc"_qs, {24, 40, 92, 116, 148, 200, 232, 272, 320, 360, 396, 432, 456, 468, 524,
                                         532, 552, 560, 608, 616, 656, 712, 748, 760, 816, 836, 864, 908, 932, 936}},
        KnownPositions{64, u""_qs, {1, 3, 7, 17, 22, 35, 48, 55, 57}},
        KnownPositions{20, u"密码"_qs, {2, 9}},
        KnownPositions{5, u"k"_qs, {3}}));

TEST(PermutationPositions, EncodingRotatesTowardsTheEnd)
{
    QByteArray buffer("abcdefghij");
    // Each visited byte moves to the next visited position and the last wraps to the first: 'b'
    // goes from 1 to 4, 'e' from 4 to 7, and 'h' from 7 to 1.
    PermuteForEncoding(buffer, {1, 4, 7});
    EXPECT_EQ(buffer, QByteArray("ahcdbfgeij"));
    PermuteForDecoding(buffer, {1, 4, 7});
    EXPECT_EQ(buffer, QByteArray("abcdefghij"));
}

class BlobRoundTrip : public ::testing::TestWithParam<std::pair<QByteArray, QString>> {};

TEST_P(BlobRoundTrip, DecodeUndoesEncode)
{
    const auto& [plain, key] = GetParam();
    // Encoding works in place, so each run starts from its own copy of the plain bytes.
    QByteArray stream = plain;
    BlobEncode(stream, key);
    QByteArray again = plain;
    BlobEncode(again, key);
    EXPECT_EQ(stream, again) << "encoding is deterministic";
    // The decoded size is reported from the stored form alone, before BlobDecode replaces the
    // stream with the plain bytes.
    EXPECT_EQ(BlobDecodedSize(stream, key), plain.size());
    BlobDecode(stream, key);
    EXPECT_EQ(stream, plain);
}

// The cases cover one byte under an empty key, short text, 100000 bytes that compress well, 200000
// random bytes under a 300-character key, and a five-byte value.
INSTANTIATE_TEST_SUITE_P(Keys, BlobRoundTrip,
    ::testing::Values(std::pair{QByteArray("x"), u""_qs},
                      std::pair{QByteArray("Hello, notebook"), u"abc"_qs},
                      std::pair{QByteArray(100000, 'a'), u"密码"_qs},
                      std::pair{RandomBytes(200000, 7), QString(300, u'长')},
                      std::pair{RandomBytes(5, 1), u"k"_qs}));

TEST(BlobCodec, EmptyStaysEmptyUnderAnyKey)
{
    for (const QString& key : {u""_qs, u"abc"_qs, u"密码"_qs}) {
        QByteArray stream;
        BlobEncode(stream, key);
        // Empty input is kept empty rather than turned into a zlib stream of nothing, and both
        // directions accept it under every key.
        EXPECT_TRUE(stream.isEmpty());
        EXPECT_EQ(BlobDecodedSize(stream, key), 0);
        BlobDecode(stream, key);
        EXPECT_TRUE(stream.isEmpty());
    }
}

TEST(BlobCodec, StoredFormIsLevelOneZlibWithMovedBytes)
{
    const QByteArray plain = RandomBytes(4000, 3);
    QByteArray stream = plain;
    BlobEncode(stream, u"abc"_qs);
    // Positions are taken over the stored length, which is the length the decoder sees.
    const QList<qint64> visited = VisitedPositions(stream.size(), u"abc"_qs);
    ASSERT_GE(visited.size(), 2);
    QByteArray unpermuted = stream;
    PermuteForDecoding(unpermuted, visited);
    // When the first visited position is 2 or more, the two header bytes are not moved, so even
    // the stored form starts with them.
    if (visited.first() >= 2) {
        EXPECT_EQ(quint8(stream[0]), 0x78);
        EXPECT_EQ(quint8(stream[1]), 0x01);
    }
    EXPECT_EQ(quint8(unpermuted[0]), 0x78);
    EXPECT_EQ(quint8(unpermuted[1]), 0x01);
    // The unpermuted bytes are an ordinary zlib stream.
    QByteArray out(plain.size(), Qt::Uninitialized);
    // The length goes in as the capacity of out and comes back as the bytes written.
    uLongf outLength = uLongf(out.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outLength,
                         reinterpret_cast<const Bytef*>(unpermuted.constData()), uLong(unpermuted.size())),
              Z_OK);
    EXPECT_EQ(out, plain);
}

TEST(BlobCodec, DecodingAcceptsAnyValidZlibStream)
{
    const QByteArray plain(5000, 'q');
    QByteArray compressed(compressBound(plain.size()), Qt::Uninitialized);
    uLongf length = uLongf(compressed.size());
    // Level 9 gives a header other than the one BlobEncode writes, so this checks that decoding
    // does not insist on its own level.
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(plain.constData()),
              uLong(plain.size()), 9);
    compressed.truncate(int(length));
    PermuteForEncoding(compressed, VisitedPositions(compressed.size(), u"x"_qs));
    BlobDecode(compressed, u"x"_qs);
    EXPECT_EQ(compressed, plain);
}

TEST(BlobCodec, DamagedAndForeignDataGiveDataError)
{
    const QByteArray plain = RandomBytes(3000, 11);
    QByteArray wrongKey = plain;
    BlobEncode(wrongKey, u"right"_qs);
    QByteArray damaged = wrongKey;
    // XOR with 0x55 changes one byte in the middle of the stored stream.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);

    // The wrong key unpermutes the wrong positions, so all three cases reach inflate as damaged
    // data and give the same bare message.
    EXPECT_EQ(ErrorMessageOf([&] { BlobDecode(wrongKey, u"wrong"_qs); }), u"Data error"_qs);
    EXPECT_EQ(ErrorMessageOf([&] { BlobDecode(damaged, u"right"_qs); }), u"Data error"_qs);
    QByteArray text("this was never encoded");
    EXPECT_EQ(ErrorMessageOf([&] { BlobDecode(text, u""_qs); }), u"Data error"_qs);
}

TEST(BlobCodec, PresetDictionaryHeaderIsRefused)
{
    // 0x78 0xBB: a valid header with FDICT set, then a dictionary id.
    QByteArray stream("\x78\xBB\x00\x00\x00\x01\x03\x00", 8);
    // Permuting for encoding here means the decoder's unpermute gives back the header exactly as
    // written.
    PermuteForEncoding(stream, VisitedPositions(stream.size(), u""_qs));
    EXPECT_FALSE(ErrorMessageOf([&] { BlobDecode(stream, u""_qs); }).isEmpty());
}

// A stored blob cut to its first `keep` bytes, permuted again for the shorter length, as a
// file damaged at the end of a blob would hold it.
QByteArray CutStoredBlob(const QByteArray& plain, const QString& key, qsizetype keep)
{
    QByteArray stream = plain;
    BlobEncode(stream, key);
    // The positions depend on the length, so the bytes are unpermuted at the full length before
    // the cut and permuted again at the new length after it.
    PermuteForDecoding(stream, VisitedPositions(stream.size(), key));
    stream.truncate(keep < 0 ? stream.size() + keep : keep);
    PermuteForEncoding(stream, VisitedPositions(stream.size(), key));
    return stream;
}

// One truncation case, named so that gtest shows the case name.
struct Cut {
    const char* name;
    qsizetype keep;   // bytes kept; negative: bytes dropped from the end
};

class TruncatedBlob : public ::testing::TestWithParam<Cut> {};

// Every stored blob is a whole zlib stream, so one that ends early is damage: an error that
// carries what could be read, never a shorter document passed off as the whole.
TEST_P(TruncatedBlob, IsAnErrorCarryingTheReadablePrefix)
{
    // Random bytes followed by a long run of 'z' give a stream with both stored-looking and
    // well-compressed parts to cut into.
    const QByteArray plain = RandomBytes(100000, 5) + QByteArray(50000, 'z');
    QByteArray stream = CutStoredBlob(plain, u"密码"_qs, GetParam().keep);
    // A size must not be reported for a cut stream.
    EXPECT_THROW(BlobDecodedSize(stream, u"密码"_qs), DecompressionError) << "a size for a cut stream";
    try {
        BlobDecode(stream, u"密码"_qs);
        FAIL() << "a cut stream decoded without an error to " << stream.size() << " bytes";
    } catch (const TruncatedDataError& error) {
        EXPECT_TRUE(error.message().startsWith(u"Data error"_qs)) << error.message().toStdString();
        EXPECT_LE(error.partial().size(), plain.size());
        // Whatever was inflated before the cut must be an exact prefix of the plain bytes.
        EXPECT_EQ(error.partial(), plain.left(error.partial().size()));
    }
}

// A zlib stream ends with a four-byte Adler-32 check, so -1 and -4 cut only into the check, and -5
// also takes the last deflate byte.
INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedBlob,
    ::testing::Values(Cut{"HeaderOnly", 2}, Cut{"OneDeflateByte", 3}, Cut{"Half", 40000},
                      Cut{"LastByteOfTheCheckMissing", -1}, Cut{"WholeCheckMissing", -4},
                      Cut{"CheckAndLastDeflateByteMissing", -5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlobCodec, LongerBlobCutShortKeepsTheWholePrefixItCouldRead)
{
    // 300000 equal bytes compress to a short stream, so dropping only the check leaves all the
    // content readable.
    const QByteArray plain(300000, 'a');
    QByteArray stream = CutStoredBlob(plain, u""_qs, -4);
    try {
        BlobDecode(stream, u""_qs);
        FAIL() << "no error";
    } catch (const TruncatedDataError& error) {
        // Only the check is missing: every byte of the content was there.
        EXPECT_EQ(error.partial(), plain);
    }
}

// One size-limit case: the plain size, the limit passed to BlobDecode, and whether decoding must
// succeed.
struct Limit {
    const char* name;
    qsizetype plainSize;
    qsizetype limit;
    bool fits;
};

class DecodedSizeLimit : public ::testing::TestWithParam<Limit> {};

TEST_P(DecodedSizeLimit, RefusesOnlyWhatExceedsIt)
{
    const Limit& c = GetParam();
    const QByteArray plain(c.plainSize, '\0');
    QByteArray stream = plain;
    BlobEncode(stream, u"k"_qs);
    if (c.fits) {
        // The third argument bounds the decoded size; the Exactly case shows that a size equal to
        // the limit is accepted.
        BlobDecode(stream, u"k"_qs, c.limit);
        EXPECT_EQ(stream, plain);
    } else {
        EXPECT_THAT(ErrorMessageOf([&] { BlobDecode(stream, u"k"_qs, c.limit); }).toStdString(),
                    ::testing::StartsWith("Data error: the data decodes to more than"));
    }
}

// Sizes sit on both sides of the bound, including the smallest case of limit 1, and FarAbove uses
// 10 MiB against a limit of 100000.
INSTANTIATE_TEST_SUITE_P(Sizes, DecodedSizeLimit,
    ::testing::Values(Limit{"OneBelow", 99999, 100000, true}, Limit{"Exactly", 100000, 100000, true},
                      Limit{"OneAbove", 100001, 100000, false}, Limit{"FarAbove", 10 << 20, 100000, false},
                      Limit{"ExactlyOneByte", 1, 1, true}, Limit{"TwoForOne", 2, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlobCodec, ABombIsStoppedAtTheLimitNotInflatedWhole)
{
    // Half a megabyte that inflates to 512 MB of zeros, built with zlib directly.
    const qsizetype total = qsizetype(512) << 20;
    // 512 chunks of 1 MiB make up the 512 MiB total.
    const QByteArray zeros(1 << 20, '\0');
    z_stream zs{};
    // Run-length strategy at the best level gives a compressed size far below the inflated size.
    ASSERT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE), Z_OK);
    QByteArray compressed;
    QByteArray piece(1 << 16, Qt::Uninitialized);
    for (qsizetype fed = 0; fed < total; fed += zeros.size()) {
        // zlib takes a non-const input pointer, although deflate only reads through it.
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = uInt(zeros.size());
        // Only the 512th chunk, at fed = 511 MiB, asks deflate to finish the stream.
        const int flush = fed + zeros.size() >= total ? Z_FINISH : Z_NO_FLUSH;
        // Output is drained until deflate leaves room in the 64 KiB piece, so no output is left
        // behind for the next chunk.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(piece.data());
            zs.avail_out = uInt(piece.size());
            deflate(&zs, flush);
            compressed.append(piece.constData(), piece.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    ASSERT_LT(compressed.size(), 1 << 20);
    // The stream is permuted so that BlobDecode can read it as a stored blob under the empty key.
    PermuteForEncoding(compressed, VisitedPositions(compressed.size(), u""_qs));

    QByteArray stream = compressed;
    // 8 << 20 is the 8 MB named in the expected message.
    const qsizetype limit = 8 << 20;
    EXPECT_THAT(ErrorMessageOf([&] { BlobDecode(stream, u""_qs, limit); }).toStdString(),
                ::testing::StartsWith("Data error: the data decodes to more than 8 MB"));
}

TEST(BlobCodec, TrailingBytesAfterTheStreamAreIgnored)
{
    QByteArray stream("page text");
    BlobEncode(stream, u""_qs);
    // The garbage is added after the stream has been unpermuted, and the whole is permuted again
    // at its new length, so it sits after the zlib end in the unpermuted order.
    PermuteForDecoding(stream, VisitedPositions(stream.size(), u""_qs));
    stream.append("garbage");
    PermuteForEncoding(stream, VisitedPositions(stream.size(), u""_qs));
    BlobDecode(stream, u""_qs);
    EXPECT_EQ(stream, QByteArray("page text"));
}

TEST(BlobCodec, OneOrTwoBytesAreDecompressedUnpermuted)
{
    // A header cut short: nothing could be read, and that is damage too.
    QByteArray one("\x78", 1);
    EXPECT_THROW(BlobDecode(one, u"k"_qs), TruncatedDataError);
    QByteArray two("\x78\x01", 2);
    EXPECT_THROW(BlobDecode(two, u"k"_qs), TruncatedDataError);
}

// One re-encoding case: plain bytes, the key they are stored under, and the key to move them to.
struct Recoding {
    const char* name;
    QByteArray plain;
    QString oldKey;
    QString newKey;
};

// Prints only the case name, so gtest does not dump the plain bytes.
void PrintTo(const Recoding& c, std::ostream* out)
{
    *out << c.name;
}

class BlobRecoding : public ::testing::TestWithParam<Recoding> {};

// Re-encoding piece by piece gives exactly the stored form that encoding the plain bytes under
// the new key gives, and reports what they are.
TEST_P(BlobRecoding, GivesTheStoredFormOfTheNewKey)
{
    const Recoding& c = GetParam();
    QByteArray stored = c.plain;
    BlobEncode(stored, c.oldKey);
    QByteArray expected = c.plain;
    BlobEncode(expected, c.newKey);

    // Starts with values no case can produce, so a summary that ReencodeBlob leaves unwritten
    // fails the check.
    BlobSummary summary{-1, 1};
    const QByteArray recoded = ReencodeBlob(stored, c.oldKey, c.newKey, &summary);
    EXPECT_EQ(recoded, expected);
    // The expected summary is the plain size together with zlib's CRC-32 of the plain bytes,
    // started from 0.
    const BlobSummary plain{c.plain.size(), quint32(crc32(0, reinterpret_cast<const Bytef*>(c.plain.constData()),
                                                          uInt(c.plain.size())))};
    EXPECT_EQ(summary, plain);
    EXPECT_EQ(SummarizeBlob(recoded, c.newKey), plain);
    EXPECT_EQ(SummarizeBlob(stored, c.oldKey), plain);
}

// The cases cover empty and one-byte values, a key moved to and from empty, 3 MiB of one byte,
// 300000 random bytes, and an unchanged key.
INSTANTIATE_TEST_SUITE_P(Values, BlobRecoding,
    ::testing::Values(Recoding{"Empty", {}, u"old"_qs, u"new"_qs},
                      Recoding{"OneByte", "x", u""_qs, u"密码"_qs},
                      Recoding{"Text", QByteArray("Hello, notebook"), u"密码"_qs, u""_qs},
                      Recoding{"ManyPiecesOfOneByte", QByteArray(3 << 20, 'a'), u"a"_qs, u"b"_qs},
                      Recoding{"ManyPiecesIncompressible", RandomBytes(300000, 9), u"旧"_qs, QString(40, u'新')},
                      Recoding{"SameKey", RandomBytes(70000, 4), u"k"_qs, u"k"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlobRecoding, AValueThatDoesNotDecodeUnderTheOldKeyIsRefused)
{
    QByteArray stored = RandomBytes(50000, 2);
    BlobEncode(stored, u"right"_qs);
    EXPECT_THROW(ReencodeBlob(stored, u"wrong"_qs, u"new"_qs), DecompressionError);
    EXPECT_THROW(SummarizeBlob(stored, u"wrong"_qs), DecompressionError);
    // Random bytes that were never encoded are refused the same way as a wrong key.
    EXPECT_THROW(ReencodeBlob(RandomBytes(1000, 8), u"right"_qs, u"new"_qs), DecompressionError);
}

TEST(BlobRecoding, AStreamCutShortIsDamageNotAShorterValue)
{
    const QByteArray plain = RandomBytes(100000, 5);
    // The cut sizes are 3 bytes (header and one deflate byte), about 40000 bytes, and only the
    // last check byte missing.
    for (qsizetype keep : {qsizetype(3), qsizetype(40000), qsizetype(-1)}) {
        const QByteArray cut = CutStoredBlob(plain, u"k"_qs, keep);
        EXPECT_THROW(ReencodeBlob(cut, u"k"_qs, u"n"_qs), TruncatedDataError) << keep;
        EXPECT_THROW(SummarizeBlob(cut, u"k"_qs), TruncatedDataError) << keep;
    }
}

TEST(BlobRecoding, TheDecodedSizeIsBounded)
{
    // The value is 200001 zero bytes, one above the smaller limit.
    QByteArray stored(200001, '\0');
    BlobEncode(stored, u"k"_qs);
    EXPECT_THAT(ErrorMessageOf([&] { ReencodeBlob(stored, u"k"_qs, u"n"_qs, nullptr, 200000); }).toStdString(),
                ::testing::StartsWith("Data error: the data decodes to more than"));
    EXPECT_THAT(ErrorMessageOf([&] { SummarizeBlob(stored, u"k"_qs, 200000); }).toStdString(),
                ::testing::StartsWith("Data error: the data decodes to more than"));
    // A limit equal to the size is accepted, so the bound is inclusive.
    EXPECT_EQ(SummarizeBlob(stored, u"k"_qs, 200001).size, 200001);
}
