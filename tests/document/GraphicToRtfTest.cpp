/*
 * Checks GraphicToRtf output, a {\pict\dibitmap ...} group carrying uppercase hex of a 40-byte
 * bitmap info header, an optional mask block and palette, then rows stored bottom-up. Tests check
 * the bytes directly through DibOf and the little-endian readers. They also read the group back
 * through InsertRtf and compare pixels. One parameterised suite covers nine pixel formats; the
 * rest pin down row order, palette byte order, empty input and the size at which the picture is
 * shown.
 */
#include "DocumentDump.h"

#include "document/Rtf.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace qbk;
using namespace qbk::test;

namespace {

const QByteArray kPrefix = "{\\rtf1 {\\pict\\dibitmap ";
const QByteArray kSuffix = " }}";

QByteArray DibOf(const QByteArray& group)
{
    EXPECT_TRUE(group.startsWith(kPrefix));
    EXPECT_TRUE(group.endsWith(kSuffix));
    // The hex body is what lies between the fixed prefix and suffix; it must already be uppercase
    // before it is decoded.
    const QByteArray hex = group.mid(kPrefix.size(), group.size() - kPrefix.size() - kSuffix.size());
    EXPECT_EQ(hex, hex.toUpper());
    return QByteArray::fromHex(hex);
}

// Reads unsigned little-endian fields at a byte offset in the decoded bitmap.
quint32 Le32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 Le16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

QImage InsertedPicture(const QByteArray& group)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    InsertRtf(cursor, group);
    // The picture is expected as the first fragment of the first paragraph.
    const QTextFragment fragment = doc.begin().begin().fragment();
    EXPECT_TRUE(fragment.charFormat().isImageFormat());
    return doc.resource(QTextDocument::ImageResource, QUrl(fragment.charFormat().toImageFormat().name())).value<QImage>();
}

TEST(GraphicToRtf, TwoByTwoAt24BitsIsExactly112HexDigits)
{
    QImage image(2, 2, QImage::Format_RGB888);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(255, 255, 255));
    // Header: size 40, 2 x 2, 1 plane, 24 bits, BI_RGB, 16 bytes of pixels, no
    // resolution, no palette. Rows bottom-up, pixels blue-green-red, each row
    // padded from 6 to 8 bytes.
    const QByteArray expected = kPrefix +
                                "28000000" "02000000" "02000000" "0100" "1800" "00000000" "10000000"
                                "00000000" "00000000" "00000000" "00000000"
                                "FF0000" "FFFFFF" "0000"
                                "0000FF" "00FF00" "0000" + kSuffix;
    const QByteArray group = GraphicToRtf(image);
    EXPECT_EQ(group, expected);
    // 112 hex digits are 56 bytes: the 40-byte header plus two rows of 8 bytes.
    EXPECT_EQ(group.size() - kPrefix.size() - kSuffix.size(), 112);
}

struct DepthCase
{
    const char* name;
    QImage::Format format;
    int bits;
    quint32 compression;
    // -1 means the palette size is taken from the image itself, as for Indexed8, whose colour
    // count depends on the conversion.
    int colours;  // palette entries; -1: the image's own colour count
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class GraphicDepth : public ::testing::TestWithParam<DepthCase>
{
};

TEST_P(GraphicDepth, HeaderTableAndRowsFollowTheFormat)
{
    const DepthCase& c = GetParam();
    const QImage image = TestImage(5, 3, c.format);
    const QByteArray dib = DibOf(GraphicToRtf(image));
    ASSERT_GE(dib.size(), 40);
    const int colours = c.colours < 0 ? int(image.colorCount()) : c.colours;
    EXPECT_EQ(Le32(dib, 0), 40u);
    EXPECT_EQ(Le32(dib, 4), 5u);
    EXPECT_EQ(Le32(dib, 8), 3u);
    EXPECT_EQ(Le16(dib, 12), 1u);
    EXPECT_EQ(Le16(dib, 14), c.bits);
    EXPECT_EQ(Le32(dib, 16), c.compression);
    // Rows are padded to 4-byte boundaries. Five pixels at 24 bits are 120 bits, so (120+31)/32 =
    // 4 words, or 16 bytes. At 1 bit they take one word of 4 bytes.
    const int rowSize = ((5 * c.bits + 31) / 32) * 4;
    EXPECT_EQ(Le32(dib, 20), quint32(rowSize * 3));
    EXPECT_EQ(Le32(dib, 32), quint32(colours));
    // Compression 3 (BI_BITFIELDS) adds three 4-byte colour masks between the header and the
    // pixels.
    const int masks = c.compression == 3 ? 12 : 0;
    EXPECT_EQ(dib.size(), 40 + masks + 4 * colours + rowSize * 3);
}

TEST_P(GraphicDepth, ReadBackGivesTheSamePixels)
{
    const QImage image = TestImage(5, 3, GetParam().format);
    const QImage back = InsertedPicture(GraphicToRtf(image));
    ASSERT_EQ(back.size(), image.size());
    // Both images are compared as ARGB32, so the stored format may differ as long as the pixels
    // match.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
}

// The case table fixes the depths: Rgb32 is written at 24 bits, Rgb16 at 16 bits with masks,
// Rgb555 at 16 bits without them, and Grayscale8 with a full 256-entry palette.
INSTANTIATE_TEST_SUITE_P(Formats, GraphicDepth, ::testing::Values(
    DepthCase{"Mono", QImage::Format_Mono, 1, 0, 2},
    DepthCase{"MonoLsb", QImage::Format_MonoLSB, 1, 0, 2},
    DepthCase{"Indexed8", QImage::Format_Indexed8, 8, 0, -1},
    DepthCase{"Grayscale8", QImage::Format_Grayscale8, 8, 0, 256},
    DepthCase{"Rgb16", QImage::Format_RGB16, 16, 3, 0},
    DepthCase{"Rgb555", QImage::Format_RGB555, 16, 0, 0},
    DepthCase{"Rgb888", QImage::Format_RGB888, 24, 0, 0},
    DepthCase{"Rgb32", QImage::Format_RGB32, 24, 0, 0},
    DepthCase{"Argb32", QImage::Format_ARGB32, 32, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphicToRtf, TopRowOfThePictureIsTheLastRowOfTheDib)
{
    QImage image(1, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(1, 2, 3));
    image.setPixel(0, 1, qRgb(4, 5, 6));
    const QByteArray dib = DibOf(GraphicToRtf(image));
    // The bottom pixel (4,5,6) comes first, as 06 05 04 plus one pad byte, then the top pixel
    // (1,2,3).
    EXPECT_EQ(dib.mid(40), QByteArray("\x06\x05\x04\x00\x03\x02\x01\x00", 8));
}

TEST(GraphicToRtf, PaletteIsWrittenInBlueGreenRedOrder)
{
    QImage image(1, 1, QImage::Format_Indexed8);
    image.setColorTable({qRgb(10, 20, 30), qRgb(40, 50, 60)});
    image.setPixel(0, 0, 1);
    const QByteArray dib = DibOf(GraphicToRtf(image));
    // Palette entries are blue, green, red, then a zero byte: (10,20,30) becomes 1e 14 0a 00.
    EXPECT_EQ(dib.mid(40, 8), QByteArray("\x1e\x14\x0a\x00\x3c\x32\x28\x00", 8));
    // The single index 1 is followed by three pad bytes to fill its row.
    EXPECT_EQ(dib.mid(48), QByteArray("\x01\x00\x00\x00", 4));
}

TEST(GraphicToRtf, NullImageGivesNothing)
{
    EXPECT_TRUE(GraphicToRtf(QImage()).isEmpty());
}

TEST(GraphicToRtf, PictureIsShownAtItsPixelSize)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    InsertRtf(cursor, GraphicToRtf(TestImage(33, 17, QImage::Format_RGB32)));
    const QTextImageFormat format = doc.begin().begin().fragment().charFormat().toImageFormat();
    // With no size given, the read-back picture is shown at its pixel size, 33x17.
    EXPECT_EQ(format.width(), 33);
    EXPECT_EQ(format.height(), 17);
}

} // namespace
