#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>

namespace qbk {

// The side of a thumbnail and of every image the attachment list shows.
inline constexpr int kThumbnailSize = 96;

// Whether an attachment's name marks a picture: its lower-cased extension occurs within
// ".jpg.bmp.png.gif". Only pictures get a thumbnail and their dimensions in the information text.
bool IsPictureName(const QString& name);

// A picture reduced onto a white square of kThumbnailSize pixels, centred, scaled down to fit
// and never enlarged, with the picture's own dimensions.
struct Thumbnail {
    QImage image;
    int width = 0;
    int height = 0;
};

// Where the picture lands on the square: the scaled size and the offsets.
struct ThumbnailPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
ThumbnailPlacement PlaceThumbnail(int width, int height);

// Decodes the picture's bytes with the decoder its name's extension selects (the first frame
// of an animated GIF; transparency flattened onto white) and draws its thumbnail. Nothing for
// a name without a decoder and for bytes that do not decode. Works in memory only.
std::optional<Thumbnail> MakeThumbnail(const QByteArray& bytes, const QString& name);

// The thumbnail as a Windows BMP file (uncompressed, 24 bits), as VDATA stores it.
QByteArray ThumbnailBmp(const QImage& thumbnail);
// A stored thumbnail read back; a null image unless it is a BMP of kThumbnailSize square.
QImage ReadThumbnailBmp(const QByteArray& bmp);

// The date and time of an information text: digits only and at most 19 bytes, so that every
// information text fits its column.
QString AttachmentDateText(const QDateTime& when);

// "添加日期: <date time>  大小: <size>" and, for a picture whose thumbnail was made,
// "  尺寸: <W> x <H>". dateText comes from AttachmentDateText, or from an older notebook.
QString AttachmentInfoText(const QString& dateText, qint64 size, const Thumbnail* thumbnail = nullptr);

// Attachment names and information texts are stored enciphered in columns of 255 characters,
// which hold at most 120 bytes of stored text.
inline constexpr int kMaxFieldBytes = 120;
bool FitsAttachmentField(const QString& text);

} // namespace qbk
