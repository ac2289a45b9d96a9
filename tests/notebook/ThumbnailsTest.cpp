/*
 * Tests picture attachments and what is derived from them: where PlaceThumbnail puts a picture in
 * the kThumbnailSize square (96 pixels, as the BMP test reads back), what MakeThumbnail decodes
 * and draws, the BMP bytes ThumbnailBmp writes and ReadThumbnailBmp accepts, the info text built
 * for an attachment and whether it fits its field, the file names made for saving attachments, and
 * the icon group chosen by extension. Pictures are made with the Pictures.h helpers, so every
 * expected pixel colour is known in advance.
 */
#include "notebook/Attachments.h"
#include "notebook/FileNames.h"
#include "notebook/Thumbnails.h"

#include "storage/Errors.h"
#include "storage/TextCodec.h"

#include "Pictures.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

using namespace qbk;

namespace {

struct GeometryCase {
    const char* label;
    int width, height;
    ThumbnailPlacement expected;
};

void PrintTo(const GeometryCase& c, std::ostream* out)
{
    *out << c.label;
}

class ThumbnailGeometry : public ::testing::TestWithParam<GeometryCase> {};

// Compares red, green and blue only, each within tolerance; alpha is ignored.
bool SameColour(QRgb a, QColor b, int tolerance = 0)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// The pixels of the drawn rectangle have the colour, the ones just outside it are white.
void ExpectDrawnAt(const QImage& thumbnail, const ThumbnailPlacement& at, const QColor& colour, int tolerance = 0)
{
    ASSERT_EQ(thumbnail.size(), QSize(kThumbnailSize, kThumbnailSize));
    // right and bottom are the last pixels inside, so the rectangle runs from x to right and from
    // y to bottom inclusive.
    const int right = at.x + at.width - 1;
    const int bottom = at.y + at.height - 1;
    for (const QPoint inside : {QPoint(at.x, at.y), QPoint(right, bottom), QPoint(at.x, bottom), QPoint(right, at.y)})
        EXPECT_TRUE(SameColour(thumbnail.pixel(inside), colour, tolerance)) << inside.x() << "," << inside.y();
    for (const QPoint outside : {QPoint(at.x - 1, at.y), QPoint(at.x, at.y - 1), QPoint(right + 1, bottom),
                                 QPoint(right, bottom + 1)}) {
        // Points outside the square are skipped: a picture placed at x 0 has no left neighbour to
        // test.
        if (QRect(0, 0, kThumbnailSize, kThumbnailSize).contains(outside)) {
            EXPECT_TRUE(SameColour(thumbnail.pixel(outside), Qt::white)) << outside.x() << "," << outside.y();
        }
    }
}

} // namespace

TEST_P(ThumbnailGeometry, PlacesThePictureCentredAndNeverEnlarged)
{
    const GeometryCase& c = GetParam();
    // Worked cases: 50x30 fits and stays 50x30, centred at (96-50)/2 = 23 and (96-30)/2 = 33.
    // 300x150 scales by 96/300 to 96x48 at y 24. 97x300 gives width 97*96/300 = 31.04, so 31, and
    // x (96-31)/2 = 32. 1000x5 gives height 0.48, raised to 1 so the line shows, at y 47.
    const ThumbnailPlacement place = PlaceThumbnail(c.width, c.height);
    EXPECT_EQ(place.x, c.expected.x);
    EXPECT_EQ(place.y, c.expected.y);
    EXPECT_EQ(place.width, c.expected.width);
    EXPECT_EQ(place.height, c.expected.height);

    const auto thumbnail = MakeThumbnail(EncodedPicture(FilledImage(c.width, c.height, Qt::red), "png"), u"p.png"_qs);
    ASSERT_TRUE(thumbnail);
    // width and height report the picture's own size, not the size it is drawn at.
    EXPECT_EQ(thumbnail->width, c.width);
    EXPECT_EQ(thumbnail->height, c.height);
    ExpectDrawnAt(thumbnail->image, c.expected, Qt::red);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailGeometry,
    ::testing::Values(GeometryCase{"small_50x30_unscaled", 50, 30, {23, 33, 50, 30}},
                      GeometryCase{"wide_300x150", 300, 150, {0, 24, 96, 48}},
                      GeometryCase{"exactly_wide_96x10_scale_1", 96, 10, {0, 43, 96, 10}},
                      GeometryCase{"tall_10x96", 10, 96, {43, 0, 10, 96}},
                      GeometryCase{"square_200", 200, 200, {0, 0, 96, 96}},
                      GeometryCase{"tall_97x300", 97, 300, {32, 0, 31, 96}},
                      GeometryCase{"thin_line_stays_visible_1000x5", 1000, 5, {0, 47, 96, 1}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MakeThumbnail, FlattensTransparencyOntoWhite)
{
    QImage picture(50, 30, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // Left half is blue at alpha 128, right half stays fully transparent.
    for (int x = 0; x < 25; ++x)
        for (int y = 0; y < 30; ++y)
            picture.setPixelColor(x, y, QColor(0, 0, 255, 128));
    const auto thumbnail = MakeThumbnail(EncodedPicture(picture, "png"), u"half.png"_qs);
    ASSERT_TRUE(thumbnail);
    EXPECT_FALSE(thumbnail->image.hasAlphaChannel());
    // x is offset by 23, the centring of a 50-wide picture, so 63 falls in the transparent half
    // and 28 in the blue half; blue at alpha 128 on white gives about 127 for red and green, hence
    // a tolerance of 2.
    EXPECT_TRUE(SameColour(thumbnail->image.pixel(23 + 40, 40), Qt::white));          // transparent part
    EXPECT_TRUE(SameColour(thumbnail->image.pixel(23 + 5, 40), QColor(127, 127, 255), 2));   // half blue on white
}

TEST(MakeThumbnail, TakesTheFirstFrameOfAnAnimatedGif)
{
    const auto thumbnail = MakeThumbnail(TwoFrameGif(), u"anim.gif"_qs);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 1);
    // A 1x1 picture sits at (96-1)/2 = 47, and red is the first frame's colour.
    ExpectDrawnAt(thumbnail->image, {47, 47, 1, 1}, Qt::red);
}

TEST(MakeThumbnail, DecodesJpegAndBmpAndReportsTheirOwnSize)
{
    // 1600x1200 scales by 96/1600 to 96x72, centred at y 12; JPEG shifts colours slightly, hence a
    // tolerance of 8.
    const auto jpeg = MakeThumbnail(EncodedPicture(FilledImage(1600, 1200, QColor(0, 128, 0)), "jpeg"), u"PHOTO.JPG"_qs);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 1600);
    EXPECT_EQ(jpeg->height, 1200);
    ExpectDrawnAt(jpeg->image, {0, 12, 96, 72}, QColor(0, 128, 0), 8);

    // 40x96 is not scaled and centres at x (96-40)/2 = 28.
    const auto bmp = MakeThumbnail(EncodedPicture(FilledImage(40, 96, Qt::black), "bmp"), u"b.bmp"_qs);
    ASSERT_TRUE(bmp);
    ExpectDrawnAt(bmp->image, {28, 0, 40, 96}, Qt::black);
}

TEST(MakeThumbnail, FailsWithoutADecoderOrOnBadBytes)
{
    const QByteArray png = EncodedPicture(FilledImage(10, 10, Qt::red), "png");
    // Non-picture, cut and empty bytes all give no thumbnail.
    EXPECT_FALSE(MakeThumbnail(QByteArray("just some text"), u"fake.png"_qs));
    EXPECT_FALSE(MakeThumbnail(png.left(png.size() / 2 - 20), u"cut.png"_qs));
    EXPECT_FALSE(MakeThumbnail(QByteArray(), u"empty.png"_qs));
    // The decoder is chosen by the extension: none for these.
    EXPECT_FALSE(MakeThumbnail(png, u"scan.jpeg"_qs));
    EXPECT_FALSE(MakeThumbnail(png, u"x.jp"_qs));
    // PNG bytes under a .jpg name fail too, so the content does not choose the decoder.
    EXPECT_FALSE(MakeThumbnail(png, u"p.jpg"_qs));
}

TEST(IsPictureName, ComparesTheLowerCasedExtensionAsASubstring)
{
    // "x.jp" counts because "jp" lies inside the accepted extensions, while "jpeg" does not; a dot
    // in a folder part, as in "dir.png/readme", gives no extension.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"photo.JPG", true}, {u"a.png", true}, {u"b.GIF", true}, {u"c.bmp", true},
        {u"scan.jpeg", false}, {u"x.jp", true}, {u"readme", false}, {u"a.tiff", false},
        {u"dir.png/readme", false},
    };
    for (const auto& [name, picture] : cases)
        EXPECT_EQ(IsPictureName(QString::fromUtf16(name)), picture) << QString::fromUtf16(name).toStdString();
}

TEST(ThumbnailBmp, IsAnUncompressedBmpOf96Square)
{
    const auto thumbnail = MakeThumbnail(EncodedPicture(FilledImage(50, 30, Qt::red), "png"), u"p.png"_qs);
    ASSERT_TRUE(thumbnail);
    const QByteArray bmp = ThumbnailBmp(thumbnail->image);
    // 54 bytes are the 14-byte file header plus the 40-byte info header.
    ASSERT_GE(bmp.size(), 54);
    // Offsets read below: 2 file size, 10 start of pixel data, 14 info header size, 18 width, 22
    // height, 28 bits per pixel, 30 compression.
    auto le32 = [&bmp](int at) { return qFromLittleEndian<qint32>(bmp.constData() + at); };
    auto le16 = [&bmp](int at) { return qFromLittleEndian<qint16>(bmp.constData() + at); };
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    EXPECT_EQ(le32(2), bmp.size());
    EXPECT_EQ(le32(14), 40);           // BITMAPINFOHEADER
    EXPECT_EQ(le32(18), 96);
    EXPECT_EQ(le32(22), 96);
    EXPECT_EQ(le16(28), 24);
    EXPECT_EQ(le32(30), 0);            // no compression
    // At 24 bits per pixel a 96-pixel row is 288 bytes, already a multiple of 4, so the pixels
    // take exactly 96*96*3 = 27648 bytes with no row padding.
    EXPECT_EQ(bmp.size(), le32(10) + 96 * 96 * 3);

    const QImage back = ReadThumbnailBmp(bmp);
    ASSERT_FALSE(back.isNull());
    // Reading back keeps the drawn pixel at the placement corner (23, 33) and the white margin at
    // (0, 0).
    EXPECT_EQ(back.pixel(23, 33), thumbnail->image.pixel(23, 33));
    EXPECT_EQ(back.pixel(0, 0), QColor(Qt::white).rgb());

    // A BMP that is not 96x96, or bytes that merely start with BM, give a null image.
    EXPECT_TRUE(ReadThumbnailBmp(EncodedPicture(FilledImage(95, 96, Qt::red), "bmp")).isNull());
    EXPECT_TRUE(ReadThumbnailBmp(QByteArray("BMnonsense")).isNull());
}

TEST(ThumbnailBmp, IsTheSameWhateverTheScreenOfTheProgramThatMadeIt)
{
    // A picture takes the resolution of the screen it was made on (the window's import on a
    // 100 dpi screen, qbk's with no screen at all); the stored bytes must not.
    auto thumbnail = MakeThumbnail(EncodedPicture(FilledImage(50, 30, Qt::red), "png"), u"p.png"_qs);
    ASSERT_TRUE(thumbnail);
    QImage onScreen = thumbnail->image;
    // 3937 dots per metre is about 100 dpi, the screen in the comment above.
    onScreen.setDotsPerMeterX(3937);
    onScreen.setDotsPerMeterY(3937);
    const QByteArray bmp = ThumbnailBmp(onScreen);
    EXPECT_EQ(bmp, ThumbnailBmp(thumbnail->image));
    ASSERT_GE(bmp.size(), 54);
    // 96 dots per inch, in dots per metre.
    EXPECT_EQ(qFromLittleEndian<qint32>(bmp.constData() + 38), 3780);
    // Offsets 38 and 42 hold the horizontal and vertical resolution; 3780 is 96 / 0.0254 rounded.
    EXPECT_EQ(qFromLittleEndian<qint32>(bmp.constData() + 42), 3780);
}

TEST(AttachmentInfoText, IsBuiltPieceByPiece)
{
    const QString date = AttachmentDateText(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)));
    // Year/month/day with the hour unpadded and minutes and seconds in two digits, as in 9:07:03.
    EXPECT_EQ(date, u"2024/3/5 9:07:03"_qs);
    // 1536 bytes shows as 1.5 KB and 1025 as 1 KB; size 0 leaves the number empty before 字节; a
    // picture adds its own width x height.
    EXPECT_EQ(AttachmentInfoText(date, 1536), u"添加日期: 2024/3/5 9:07:03  大小: 1.5 KB"_qs);
    EXPECT_EQ(AttachmentInfoText(date, 0), u"添加日期: 2024/3/5 9:07:03  大小:  字节"_qs);
    Thumbnail picture;
    picture.width = 50;
    picture.height = 30;
    EXPECT_EQ(AttachmentInfoText(date, 500, &picture), u"添加日期: 2024/3/5 9:07:03  大小: 500 字节  尺寸: 50 x 30"_qs);
    // An older notebook's own date text is taken as it is.
    EXPECT_EQ(AttachmentInfoText(u"2009-1-2 3:04:05"_qs, 1025), u"添加日期: 2009-1-2 3:04:05  大小: 1 KB"_qs);
}

TEST(AttachmentInfoText, LongestTextFitsItsColumn)
{
    // 2999/12/31 23:59:59 is the longest date, 19 characters, and int max gives the widest
    // dimensions.
    const QString date = AttachmentDateText(QDateTime(QDate(2999, 12, 31), QTime(23, 59, 59)));
    EXPECT_EQ(date.size(), 19);
    Thumbnail huge;
    huge.width = std::numeric_limits<int>::max();
    huge.height = std::numeric_limits<int>::max();
    // The longest size texts of each unit.
    for (qint64 size : {qint64(1048575), qint64(1073741823), qint64(1024), qint64(2147483647)}) {
        // Each size is the largest shown in its unit, up to 2147483647 bytes, so these are the
        // longest info texts.
        const QString info = AttachmentInfoText(date, size, &huge);
        EXPECT_TRUE(FitsAttachmentField(info)) << ToStored(info).size() << " " << info.toStdString();
    }
}

TEST(FitsAttachmentField, CountsStoredBytes)
{
    // Bytes after ToStored are counted, not characters: 120 is the limit, 长 counts two bytes, so
    // 60 of them fit and one more byte does not.
    EXPECT_TRUE(FitsAttachmentField(QString(120, u'a')));
    EXPECT_FALSE(FitsAttachmentField(QString(121, u'a')));
    EXPECT_TRUE(FitsAttachmentField(QString(60, u'长')));    // two bytes each
    EXPECT_FALSE(FitsAttachmentField(QString(60, u'长') + u'a'));
}

TEST(FileNameFor, GivesOneSafeFileName)
{
    // Slashes become underscores, so no name can reach another folder; "." and ".." become
    // underscores one longer than themselves; an empty name gives "_"; a backslash is kept.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"report.txt", u"report.txt"},
        {u"../x", u".._x"},
        {u"a/b", u"a_b"},
        {u"/etc/passwd", u"_etc_passwd"},
        {u"..", u"___"},
        {u".", u"__"},
        {u"", u"_"},
        {u"back\\slash", u"back\\slash"},
        {u"页面", u"页面"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(FileNameFor(QString::fromUtf16(name)), QString::fromUtf16(expected)) << QString::fromUtf16(name).toStdString();
    // An embedded NUL is dropped rather than replaced.
    EXPECT_EQ(FileNameFor(u"a\0b"_qs), u"ab"_qs);
}

TEST(FileNameFor, ShortensOverLongNamesBeforeTheExtension)
{
    // 200 长 are too many bytes for 255; the name is cut before ".pdf" so the extension survives.
    const QString name = FileNameFor(QString(200, u'长') + u".pdf"_qs);
    EXPECT_LE(QFile::encodeName(name).size(), 255);
    EXPECT_TRUE(name.endsWith(u"长.pdf"_qs));
    // NumberedFileName puts " (n)" before the extension and trims the stem so the whole name is
    // exactly 255 bytes; a name with no extension, or only a leading dot as in .hidden, gets the
    // number at the end.
    const QString numbered = NumberedFileName(QString(300, u'x') + u".txt"_qs, 12);
    EXPECT_EQ(QFile::encodeName(numbered).size(), 255);
    EXPECT_TRUE(numbered.endsWith(u"x (12).txt"_qs));
    EXPECT_EQ(NumberedFileName(u"a.txt"_qs, 2), u"a (2).txt"_qs);
    EXPECT_EQ(NumberedFileName(u"README"_qs, 3), u"README (3)"_qs);
    EXPECT_EQ(NumberedFileName(u".hidden"_qs, 2), u".hidden (2)"_qs);
}

TEST(ExtensionGroup, FirstGroupContainingTheExtension)
{
    // As with IsPictureName, the extension matches as a substring of a group's list, groups taken
    // in order: "7" lies in 7z, "do" in doc, and "j" picks WebPage for js although JPG pictures
    // exist; jpeg is in no list, and a dot in a folder part gives Other.
    const std::pair<const char16_t*, AttachmentIcon> cases[] = {
        {u"README", AttachmentIcon::Other},
        {u"scan.jpeg", AttachmentIcon::Other},
        {u"a.7", AttachmentIcon::Archive},        // part of .7z
        {u"b.ZIP", AttachmentIcon::Archive},
        {u"setup.exe", AttachmentIcon::Program},
        {u"notes.do", AttachmentIcon::Document},  // part of .doc
        {u"report.pdf", AttachmentIcon::Document},
        {u"song.mp3", AttachmentIcon::Media},
        {u"x.j", AttachmentIcon::WebPage},        // part of .js
        {u"page.htm", AttachmentIcon::WebPage},
        {u"photo.JPG", AttachmentIcon::Picture},
        {u"icon.ico", AttachmentIcon::Picture},
        {u"dir.zip/readme", AttachmentIcon::Other},
    };
    for (const auto& [name, icon] : cases)
        EXPECT_EQ(ExtensionGroup(QString::fromUtf16(name)), icon) << QString::fromUtf16(name).toStdString();
}
