/*
 * Converts between QImage and the bitmap forms that RTF pictures carry, and stores picture images
 * and their original bytes as resources of a QTextDocument. PackedDib writes a packed DIB at the
 * image's own depth. ImageFromPackedDib reads one back; it builds 32-bit and two 16-bit layouts
 * itself and passes anything else to Qt's BMP reader behind a generated file header.
 * AddPictureResource stores an image under a numbered "qbkimg:" name, with an optional source
 * record under the matching "qbkimg-src:" name. PictureSourceFor returns that record only while
 * the stored image's cacheKey still matches.
 */
#include "document/RtfPictures.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QVariant>
#include <QtEndian>

#include <atomic>
#include <cstring>

namespace qbk::rtf {

namespace {

// Byte size of a BITMAPINFOHEADER. It is also the offset at which colour masks or the colour table
// start.
constexpr int kInfoHeaderSize = 40;
// Values of the header's compression field: plain pixels, three colour masks after the header, and
// four masks that include alpha.
constexpr quint32 kBiRgb = 0;
constexpr quint32 kBiBitfields = 3;
constexpr quint32 kBiAlphaBitfields = 6;
// Pictures larger than this many pixels are not built by hand (Qt's own
// readers apply their allocation limit to the rest).
constexpr qint64 kMaxPixels = 64 * 1024 * 1024;

// Prefix of every name that AddPictureResource makes; a decimal counter follows it. The same
// number after kSourceScheme names the kept source.
const QString kImageScheme = QStringLiteral("qbkimg:");
const QString kSourceScheme = QStringLiteral("qbkimg-src:");

// DIB fields are little-endian on every host. These helpers read and write them through unaligned
// char pointers.
void PutLe16(char* p, quint16 v) { qToLittleEndian(v, p); }
void PutLe32(char* p, quint32 v) { qToLittleEndian(v, p); }
quint16 GetLe16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 GetLe32(const char* p) { return qFromLittleEndian<quint32>(p); }

} // namespace

QByteArray PackedDib(const QImage& source)
{
    // A null image gives an empty array, not a header describing zero pixels.
    if (source.isNull())
        return {};
    QImage image;
    int bpp = 24;
    quint32 compression = kBiRgb;
    QList<QRgb> palette;
    // Chooses bit depth, compression and colour table from the source format. Formats with no
    // direct DIB form fall to the default case and are converted.
    switch (source.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        bpp = 1;
        // MonoLSB keeps the leftmost pixel in the low bit, while DIB rows want it in the high bit,
        // which is Format_Mono's order.
        image = source.convertToFormat(QImage::Format_Mono);
        palette = image.colorTable();
        // A 1-bit DIB needs two palette entries. A missing first entry becomes black and a missing
        // second becomes white, so a one-entry table gains white.
        while (palette.size() < 2)
            palette.append(palette.isEmpty() ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        break;
    case QImage::Format_Indexed8:
        bpp = 8;
        image = source;
        palette = image.colorTable();
        // An indexed image without a colour table gets a grey ramp, so each index still maps to a
        // colour.
        if (palette.isEmpty()) {
            for (int i = 0; i < 256; ++i)
                palette.append(qRgb(i, i, i));
        }
        break;
    case QImage::Format_Grayscale8:
        bpp = 8;
        image = source;
        for (int i = 0; i < 256; ++i)
            palette.append(qRgb(i, i, i));
        break;
    case QImage::Format_RGB16:
        bpp = 16;
        // RGB16 is 5-6-5, which a DIB can only express through BI_BITFIELDS masks. RGB555 below
        // matches the default 16-bit BI_RGB layout and needs no masks.
        compression = kBiBitfields;
        image = source;
        break;
    case QImage::Format_RGB555:
        bpp = 16;
        image = source;
        break;
    default:
        if (source.hasAlphaChannel()) {
            bpp = 32;
            // Format_ARGB32 stores each pixel as a 32-bit 0xAARRGGBB value. On a little-endian
            // host its bytes are B, G, R, A, which is the DIB order the row copy below relies on.
            image = source.convertToFormat(QImage::Format_ARGB32);
        } else {
            bpp = 24;
            // BGR888 stores pixels as blue, green, red, which is the byte order of 24-bit DIB
            // pixels, so rows copy as they are.
            image = source.convertToFormat(QImage::Format_BGR888);
        }
        break;
    }
    const int width = image.width();
    const int height = image.height();
    // Each DIB row is padded to a multiple of 4 bytes. For example, width 10 at 24 bpp is 240
    // bits; (240 + 31) / 32 = 8 words, or 32 bytes, of which 30 hold pixels.
    const qsizetype rowSize = ((qsizetype(width) * bpp + 31) / 32) * 4;
    const qsizetype maskBytes = compression == kBiBitfields ? 12 : 0;
    // Layout: the header, then the three masks when present, then 4 bytes per palette entry; pixel
    // rows start right after.
    const qsizetype headerBytes = kInfoHeaderSize + maskBytes + palette.size() * 4;
    // Zero-filled, so row padding and all header fields not written below are zero.
    QByteArray dib(headerBytes + rowSize * height, '\0');
    char* d = dib.data();
    PutLe32(d + 0, kInfoHeaderSize);
    PutLe32(d + 4, quint32(width));
    PutLe32(d + 8, quint32(height));  // positive: rows bottom-up
    PutLe16(d + 12, 1);
    PutLe16(d + 14, quint16(bpp));
    PutLe32(d + 16, compression);
    // biSizeImage is the padded pixel byte count. Offsets 24 and 28, the resolution, stay zero,
    // and offset 32 records the palette length.
    PutLe32(d + 20, quint32(rowSize * height));
    PutLe32(d + 24, 0);
    PutLe32(d + 28, 0);
    PutLe32(d + 32, quint32(palette.size()));
    PutLe32(d + 36, 0);
    char* p = d + kInfoHeaderSize;
    if (compression == kBiBitfields) {
        // The 5-6-5 red, green and blue masks that match Format_RGB16. ImageFromPackedDib compares
        // against exactly these values to read such a DIB back.
        PutLe32(p, 0xF800);
        PutLe32(p + 4, 0x07E0);
        PutLe32(p + 8, 0x001F);
        p += 12;
    }
    // Palette entries are stored as blue, green, red and then a zero reserved byte.
    for (QRgb rgb : std::as_const(palette)) {
        p[0] = char(qBlue(rgb));
        p[1] = char(qGreen(rgb));
        p[2] = char(qRed(rgb));
        p[3] = 0;
        p += 4;
    }
    // Pixel bytes per row before padding. For example, width 9 at 1 bpp gives (9 + 7) / 8 = 2.
    const qsizetype copyBytes = (qsizetype(width) * bpp + 7) / 8;
    for (int y = 0; y < height; ++y) {
        // Image row y goes to DIB row height-1-y, because a positive height means the bottom row
        // is stored first.
        char* row = d + headerBytes + rowSize * (height - 1 - y);
        const uchar* line = image.constScanLine(y);
        // 16-bit pixels are written one by one as little-endian values, so the bytes are correct
        // on any host. Other depths copy the scanline bytes as they are.
        if (bpp == 16) {
            const auto* px = reinterpret_cast<const quint16*>(line);
            for (int x = 0; x < width; ++x)
                PutLe16(row + 2 * x, px[x]);
        } else {
            std::memcpy(row, line, size_t(copyBytes));
        }
    }
    return dib;
}

QImage ImageFromPackedDib(const QByteArray& dib)
{
    // Data shorter than 12 bytes, the smallest header, cannot be a DIB.
    if (dib.size() < 12)
        return {};
    const char* d = dib.constData();
    const quint32 headerSize = GetLe32(d);
    // The header size must be at least 12 and must fit inside the data.
    if (headerSize < 12 || headerSize > quint32(dib.size()))
        return {};
    int bitCount = 0;
    quint32 compression = kBiRgb;
    quint32 colorsUsed = 0;
    qint64 width = 0;
    qint64 height = 0;
    int paletteEntry = 4;
    // The 12-byte core header holds 16-bit width and height, and its palette entries are 3 bytes
    // with no reserved byte.
    if (headerSize == 12) {  // BITMAPCOREHEADER
        width = GetLe16(d + 4);
        height = GetLe16(d + 6);
        bitCount = GetLe16(d + 10);
        paletteEntry = 3;
    } else {
        // Other headers must reach at least the bit count at offset 14. Compression and colours
        // used are read only when the header is long enough to hold them.
        if (headerSize < 16)
            return {};
        // Read as signed, because a negative height means rows are stored top-down.
        width = qint32(GetLe32(d + 4));
        height = qint32(GetLe32(d + 8));
        bitCount = GetLe16(d + 14);
        if (headerSize >= 20)
            compression = GetLe32(d + 16);
        if (headerSize >= 36)
            colorsUsed = GetLe32(d + 32);
    }
    qint64 paletteBytes = 0;
    if (bitCount >= 1 && bitCount <= 8) {
        // A zero colour count means the full 2^bitCount entries, e.g. 256 at 8 bpp; more than 256
        // entries is refused.
        const quint32 entries = colorsUsed ? colorsUsed : (1u << bitCount);
        if (entries > 256)
            return {};
        paletteBytes = qint64(entries) * paletteEntry;
    }
    qint64 maskBytes = 0;
    // Separate masks follow only a 40-byte header. Longer headers hold them inside, already
    // counted in headerSize.
    if (headerSize == 40 && compression == kBiBitfields)
        maskBytes = 12;
    else if (headerSize == 40 && compression == kBiAlphaBitfields)
        maskBytes = 16;
    // Offset of the first pixel byte. It is checked against the data size here and later written
    // into the generated file header.
    const qint64 pixelOffset = headerSize + maskBytes + paletteBytes;
    if (pixelOffset > dib.size())
        return {};

    // Qt's BMP reader takes 32-bit BI_RGB pixels as opaque; a DIB with an
    // alpha channel (as PackedDib writes one) would lose its transparency.
    if (bitCount == 32 && compression == kBiRgb && headerSize >= 40) {
        const qint64 rows = height < 0 ? -height : height;
        // rows is the absolute height. width * rows is capped by kMaxPixels before anything is
        // allocated.
        if (width <= 0 || rows <= 0 || width * rows > kMaxPixels)
            return {};
        // 32-bit rows are already a multiple of 4 bytes, so no padding is added to the size check.
        if (pixelOffset + width * 4 * rows > dib.size())
            return {};
        QImage image(int(width), int(rows), QImage::Format_ARGB32);
        if (image.isNull())
            return {};
        bool anyAlpha = false;
        for (qint64 y = 0; y < rows; ++y) {
            // A positive height stores the bottom row first, so output row y reads source row
            // rows-1-y.
            const qint64 srcRow = height > 0 ? rows - 1 - y : y;
            const char* src = d + pixelOffset + srcRow * width * 4;
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
            for (qint64 x = 0; x < width; ++x) {
                const auto* px = reinterpret_cast<const uchar*>(src + 4 * x);
                // Each stored pixel is blue, green, red, alpha.
                dst[x] = qRgba(px[2], px[1], px[0], px[3]);
                anyAlpha = anyAlpha || px[3] != 0;
            }
        }
        // A 32-bit DIB whose fourth bytes are all zero carries no alpha.
        if (!anyAlpha) {
            // With every fourth byte zero, the pixels would read as fully transparent. The loop
            // below sets each pixel's top byte to 0xFF so all of them are opaque.
            image = image.convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] |= 0xFF000000u;
            }
        }
        return image;
    }

    // 16-bit pixels in the two layouts Qt has formats for are taken as they
    // are, so that they come back exactly as PackedDib wrote them.
    if (bitCount == 16 && headerSize >= 40) {
        bool layout565 = false;
        if (compression == kBiBitfields) {
            // A 40-byte header needs 12 more bytes for the masks read at offset 40. A longer
            // header already contains them within the size checked earlier.
            if (headerSize == 40 && dib.size() < 52)
                return {};
            const char* masks = d + 40;  // after the header, or inside a V4/V5 header
            // Only the exact masks PackedDib writes count as 5-6-5. Any other masks fall through
            // to Qt's reader.
            layout565 = GetLe32(masks) == 0xF800 && GetLe32(masks + 4) == 0x07E0 && GetLe32(masks + 8) == 0x001F;
        }
        // Plain BI_RGB 16-bit data is 5-5-5, which matches Format_RGB555.
        if (compression == kBiRgb || layout565) {
            const qint64 rows = height < 0 ? -height : height;
            // Rows are padded to 4 bytes. For example, width 3 is 48 bits, which gives (48 + 31) /
            // 32 * 4 = 8 bytes.
            const qint64 rowBytes = ((width * 16 + 31) / 32) * 4;
            if (width <= 0 || rows <= 0 || width * rows > kMaxPixels || pixelOffset + rowBytes * rows > dib.size())
                return {};
            QImage image(int(width), int(rows), layout565 ? QImage::Format_RGB16 : QImage::Format_RGB555);
            if (image.isNull())
                return {};
            for (qint64 y = 0; y < rows; ++y) {
                const qint64 srcRow = height > 0 ? rows - 1 - y : y;
                const char* src = d + pixelOffset + srcRow * rowBytes;
                auto* dst = reinterpret_cast<quint16*>(image.scanLine(int(y)));
                for (qint64 x = 0; x < width; ++x)
                    dst[x] = GetLe16(src + 2 * x);
            }
            return image;
        }
    }

    // Every other DIB goes to Qt's BMP reader behind a 14-byte file header. The header holds "BM",
    // the total file size at offset 2, and at offset 10 the pixel offset, which is pixelOffset
    // plus these 14 bytes.
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    PutLe32(file.data() + 2, quint32(14 + dib.size()));
    PutLe32(file.data() + 10, quint32(14 + pixelOffset));
    file.append(dib);
    return QImage::fromData(file, "BMP");
}

QImage ImageFromDdb(const QByteArray& bits, int width, int height, int bitsPerPixel, int widthBytes)
{
    // Sizes are checked before anything is allocated. A non-positive size, or more than kMaxPixels
    // pixels, gives a null image.
    if (width <= 0 || height <= 0 || qint64(width) * height > kMaxPixels)
        return {};
    if (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return {};
    const qint64 minRow = (qint64(width) * bitsPerPixel + 7) / 8;
    // Without an explicit widthBytes, rows are padded to 2-byte words. For example, width 10 at 1
    // bpp is 10 bits; (10 + 15) / 16 = 1 word, or 2 bytes.
    qint64 rowBytes = widthBytes > 0 ? widthBytes : ((qint64(width) * bitsPerPixel + 15) / 16) * 2;
    // Each row must be long enough for its pixels, and all rows must fit in the data.
    if (rowBytes < minRow || rowBytes * height > bits.size())
        return {};
    QImage image;
    if (bitsPerPixel == 1) {
        image = QImage(width, height, QImage::Format_Mono);
        if (image.isNull())
            return {};
        // Bit value 0 is black and 1 is white.
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // Only the pixel bytes of each row are copied; any row padding beyond minRow is skipped.
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), bits.constData() + rowBytes * y, size_t(minRow));
    } else if (bitsPerPixel == 24) {
        image = QImage(width, height, QImage::Format_BGR888);
        if (image.isNull())
            return {};
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), bits.constData() + rowBytes * y, size_t(minRow));
    } else {
        // 32-bit pixels are read as blue, green, red with the fourth byte ignored, so the result
        // is opaque.
        image = QImage(width, height, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        for (int y = 0; y < height; ++y) {
            const auto* src = reinterpret_cast<const uchar*>(bits.constData() + rowBytes * y);
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                dst[x] = qRgb(src[4 * x + 2], src[4 * x + 1], src[4 * x]);
        }
    }
    return image;
}

QImage PicturePlaceholder(QSize size, const QString& label)
{
    // Each side is clamped to 16..1024 pixels, so a zero or huge picture size still gives a
    // bounded, visible box.
    const int w = qBound(16, size.width(), 1024);
    const int h = qBound(16, size.height(), 1024);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0xE4, 0xE4, 0xE4));
    QPainter painter(&image);
    painter.setPen(QColor(0x99, 0x99, 0x99));
    painter.drawRect(0, 0, w - 1, h - 1);
    painter.drawLine(0, 0, w - 1, h - 1);
    painter.drawLine(0, h - 1, w - 1, 0);
    // Text needs the font database, which only exists in a GUI application.
    if (!label.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        painter.setPen(QColor(0x44, 0x44, 0x44));
        const QRect box(2, 2, w - 4, h - 4);
        // Fills a slightly enlarged rectangle around the centred label with the background colour,
        // so the crossing lines do not run through the text.
        painter.fillRect(painter.boundingRect(box, Qt::AlignCenter, label).adjusted(-3, -1, 3, 1),
                         QColor(0xE4, 0xE4, 0xE4));
        painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, label);
    }
    // The painter is ended before the image is returned, since it is still painting into it.
    painter.end();
    return image;
}

QByteArray EncodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The result of save is not checked; the array holds whatever the PNG writer put into the
    // buffer.
    image.save(&buffer, "PNG");
    return bytes;
}

QString AddPictureResource(QTextDocument* doc, const QImage& image, const PictureSource* source)
{
    // A single counter is shared by all documents in the process. It is atomic, so concurrent
    // calls never get the same number. Numbering starts at 1.
    static std::atomic<quint64> counter{0};
    const QString id = QString::number(++counter);
    const QString name = kImageScheme + id;
    doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
    if (source) {
        // The image's cacheKey is stored as the fifth item, so PictureSourceFor can tell whether
        // the resource still holds this image.
        const QVariantList kept{source->kind, source->data, source->picw, source->pich, image.cacheKey()};
        doc->addResource(QTextDocument::UserResource, QUrl(kSourceScheme + id), kept);
    }
    return name;
}

QImage PictureImage(const QTextDocument* doc, const QString& name)
{
    const QVariant value = doc->resource(QTextDocument::ImageResource, QUrl(name));
    // Resources may be held as QImage, QPixmap or encoded bytes. Bytes are decoded with the format
    // detected from their content, and any other type gives a null image.
    switch (value.typeId()) {
    case QMetaType::QImage: return value.value<QImage>();
    case QMetaType::QPixmap: return value.value<QPixmap>().toImage();
    case QMetaType::QByteArray: return QImage::fromData(value.toByteArray());
    default: return {};
    }
}

bool PictureSourceFor(const QTextDocument* doc, const QString& name, const QImage& image, PictureSource* out)
{
    if (name.startsWith(kImageScheme)) {
        // Builds the matching source name, e.g. "qbkimg:7" becomes "qbkimg-src:7".
        const QUrl sourceUrl(kSourceScheme + name.mid(kImageScheme.size()));
        const QVariantList kept = doc->resource(QTextDocument::UserResource, sourceUrl).toList();
        // The record must have all five items, and the image passed in must have the stored
        // cacheKey. A replaced or modified image no longer matches, and its source is not used.
        if (kept.size() == 5 && kept[4].toLongLong() == image.cacheKey()) {
            out->kind = kept[0].toByteArray();
            out->data = kept[1].toByteArray();
            out->picw = kept[2].toInt();
            out->pich = kept[3].toInt();
            return true;
        }
        return false;
    }
    // A resource held as encoded bytes can go out as they are.
    const QVariant value = doc->resource(QTextDocument::ImageResource, QUrl(name));
    // For names not made by AddPictureResource, only a resource held as undecoded bytes can be
    // written out unchanged, and only when the bytes start with a PNG or JPEG signature.
    if (value.typeId() != QMetaType::QByteArray)
        return false;
    const QByteArray bytes = value.toByteArray();
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        out->kind = "pngblip";
    else if (bytes.startsWith("\xFF\xD8\xFF"))
        out->kind = "jpegblip";
    else
        return false;
    out->data = bytes;
    // picw and pich become the image's pixel size here, not values read from RTF.
    out->picw = image.width();
    out->pich = image.height();
    return true;
}

} // namespace qbk::rtf
