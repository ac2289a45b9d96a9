#include "Thumbnails.h"

#include "storage/FuncUnit.h"
#include "storage/TextCodec.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace qbk {

namespace {

const QString kPictureExtensions = QStringLiteral(".jpg.bmp.png.gif");

// The decoder a picture's extension selects; empty for none (".jp" counts as a picture
// name, but no decoder reads it).
QByteArray DecoderFor(const QString& extension)
{
    if (extension == u".jpg")
        return QByteArrayLiteral("jpeg");
    if (extension == u".bmp")
        return QByteArrayLiteral("bmp");
    if (extension == u".png")
        return QByteArrayLiteral("png");
    if (extension == u".gif")
        return QByteArrayLiteral("gif");
    return {};
}

} // namespace

bool IsPictureName(const QString& name)
{
    const QString extension = LowerExt(name);
    return !extension.isEmpty() && kPictureExtensions.contains(extension);
}

ThumbnailPlacement PlaceThumbnail(int width, int height)
{
    ThumbnailPlacement place{0, 0, width, height};
    if (width >= kThumbnailSize || height >= kThumbnailSize) {
        // The longer side becomes kThumbnailSize; the other is cut down exactly (integers, so
        // 300 x 150 gives 96 x 48 however the division rounds), and never to nothing.
        if (width > height) {
            place.width = kThumbnailSize;
            place.height = std::max<qint64>(1, qint64(height) * kThumbnailSize / width);
        } else {
            place.height = kThumbnailSize;
            place.width = std::max<qint64>(1, qint64(width) * kThumbnailSize / height);
        }
    }
    place.x = (kThumbnailSize - place.width) / 2;
    place.y = (kThumbnailSize - place.height) / 2;
    return place;
}

std::optional<Thumbnail> MakeThumbnail(const QByteArray& bytes, const QString& name)
{
    const QByteArray format = DecoderFor(LowerExt(name));
    if (format.isEmpty() || bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize declared = reader.size();
    // A large photograph is decoded straight at the thumbnail's size, which the JPEG decoder
    // does at a fraction of the cost of the whole picture.
    if (format == "jpeg" && declared.isValid()) {
        const ThumbnailPlacement place = PlaceThumbnail(declared.width(), declared.height());
        if (place.width < declared.width())
            reader.setScaledSize(QSize(place.width, place.height));
    }
    const QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    Thumbnail thumbnail;
    thumbnail.width = reader.scaledSize().isValid() ? declared.width() : picture.width();
    thumbnail.height = reader.scaledSize().isValid() ? declared.height() : picture.height();
    const ThumbnailPlacement place = PlaceThumbnail(thumbnail.width, thumbnail.height);

    thumbnail.image = QImage(kThumbnailSize, kThumbnailSize, QImage::Format_RGB32);
    thumbnail.image.fill(Qt::white);
    QPainter painter(&thumbnail.image);
    // Drawn over white: transparent parts of PNG and GIF pictures come out white.
    const QRect target(place.x, place.y, place.width, place.height);
    if (picture.size() == target.size())
        painter.drawImage(target.topLeft(), picture);
    else
        painter.drawImage(target, picture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.end();
    return thumbnail;
}

QByteArray ThumbnailBmp(const QImage& thumbnail)
{
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    QImage image = thumbnail.convertToFormat(QImage::Format_RGB32);
    // The header's resolution would otherwise be the screen's of the program that made the
    // thumbnail, and the same picture would be stored differently by the window and by qbk.
    constexpr int kDotsPerMetreAt96Dpi = 3780;
    image.setDotsPerMeterX(kDotsPerMetreAt96Dpi);
    image.setDotsPerMeterY(kDotsPerMetreAt96Dpi);
    writer.write(image);
    return bmp;
}

QImage ReadThumbnailBmp(const QByteArray& bmp)
{
    if (bmp.isEmpty())
        return {};
    QImage image = QImage::fromData(bmp, "bmp");
    if (image.width() != kThumbnailSize || image.height() != kThumbnailSize)
        return {};
    return image;
}

QString AttachmentDateText(const QDateTime& when)
{
    return QLocale::c().toString(when, QStringLiteral("yyyy/M/d H:mm:ss"));
}

QString AttachmentInfoText(const QString& dateText, qint64 size, const Thumbnail* thumbnail)
{
    QString text = QStringLiteral("添加日期: ") + dateText + QStringLiteral("  大小: ") + SizeText(size);
    if (thumbnail)
        text += QStringLiteral("  尺寸: %1 x %2").arg(thumbnail->width).arg(thumbnail->height);
    return text;
}

bool FitsAttachmentField(const QString& text)
{
    return ToStored(text).size() <= kMaxFieldBytes;
}

} // namespace qbk
