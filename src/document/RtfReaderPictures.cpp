#include "document/RtfReader.h"
#include "document/RtfPictures.h"

#include <QImage>
#include <QTextDocument>

#include <array>
#include <cmath>

namespace qbk::rtf {

namespace {

// Displayed pictures are never made larger than this (pixels a side).
constexpr qreal kMaxPictureSide = 16384;

// Hex digit values; kHexStop marks the characters that end a run of picture
// data (backslash and braces), -1 everything else.
constexpr int kHexStop = -2;
constexpr auto kHexDigit = [] {
    std::array<int, 256> t{};
    for (int& v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[size_t(c)] = c - '0';
    for (int c = 'a'; c <= 'f'; ++c)
        t[size_t(c)] = c - 'a' + 10;
    for (int c = 'A'; c <= 'F'; ++c)
        t[size_t(c)] = c - 'A' + 10;
    t['\\'] = t['{'] = t['}'] = kHexStop;
    return t;
}();

} // namespace

void Reader::PictureHex()
{
    // Hex digits two at a time; white space and other letters are skipped.
    // The run ends at the next backslash or brace.
    const char* q = p_;
    QByteArray& data = picture_.data;
    const qsizetype old = data.size();
    const qsizetype chunk = qMin<qsizetype>((end_ - q) / 2 + 1, 64 * 1024);
    if (data.capacity() - old < chunk)
        data.reserve(qMax(old + chunk, data.capacity() * 2));
    data.resize(old + chunk);
    char* out = data.data() + old;
    char* const outEnd = out + chunk;
    int nibble = picture_.nibble;
    while (q < end_ && out < outEnd) {
        if (nibble < 0 && end_ - q >= 2) {
            const int hi = kHexDigit[uchar(q[0])];
            const int lo = kHexDigit[uchar(q[1])];
            if ((hi | lo) >= 0) {
                *out++ = char(hi << 4 | lo);
                q += 2;
                continue;
            }
        }
        const int v = kHexDigit[uchar(*q)];
        if (v == kHexStop)
            break;
        ++q;
        if (v < 0)
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            *out++ = char(nibble << 4 | v);
            nibble = -1;
        }
    }
    data.resize(out - data.data());
    picture_.nibble = nibble;
    p_ = q;
}

void Reader::FinishPicture()
{
    inPicture_ = false;
    PictureData pict = std::move(picture_);
    picture_ = PictureData();
    if (pict.data.isEmpty())
        return;
    const QByteArray data = std::exchange(pict.data, QByteArray());

    QImage image;
    PictureSource source;
    bool haveSource = false;
    bool bitmap = true;
    QString label;
    switch (pict.kind) {
    case PictureData::Kind::Unknown:
    case PictureData::Kind::Png:
    case PictureData::Kind::Jpeg:
        image = QImage::fromData(data);
        source.data = data;
        haveSource = true;
        if (data.startsWith("\x89PNG\r\n\x1a\n")) {
            source.kind = "pngblip";
        } else if (data.startsWith("\xFF\xD8\xFF")) {
            source.kind = "jpegblip";
        } else if (!image.isNull()) {
            source.kind = "pngblip";
            source.data = EncodePng(image);
        } else {
            source.kind = pict.keyword.isEmpty() ? QByteArray("pngblip") : pict.keyword;
        }
        label = QStringLiteral("?");
        break;
    case PictureData::Kind::Dib:
    case PictureData::Kind::WBitmap:
        image = pict.kind == PictureData::Kind::Dib
                    ? ImageFromPackedDib(data)
                    : ImageFromDdb(data, pict.picw, pict.pich, pict.bitsPerPixel, pict.widthBytes);
        if (!image.isNull()) {
            // Kept as PNG, so that saving the page does not encode it again.
            source.kind = "pngblip";
            source.data = EncodePng(image);
            haveSource = true;
        }
        label = QStringLiteral("BMP");
        break;
    case PictureData::Kind::Wmf:
    case PictureData::Kind::Emf:
    case PictureData::Kind::MacPict:
    case PictureData::Kind::PmMetafile:
        bitmap = false;
        source.kind = pict.keyword;
        source.data = data;
        haveSource = true;
        label = pict.kind == PictureData::Kind::Wmf   ? QStringLiteral("WMF")
                : pict.kind == PictureData::Kind::Emf ? QStringLiteral("EMF")
                                                      : QStringLiteral("PICT");
        break;
    }
    source.picw = pict.picw;
    source.pich = pict.pich;

    // Display size: the goal size (twips) scaled, else the picture's own size.
    const qreal sx = pict.scalex > 0 ? pict.scalex / 100.0 : 1.0;
    const qreal sy = pict.scaley > 0 ? pict.scaley / 100.0 : 1.0;
    qreal width = 0;
    qreal height = 0;
    if (pict.goalw > 0 && pict.goalh > 0) {
        width = pict.goalw / kTwipsPerPixel;
        height = pict.goalh / kTwipsPerPixel;
    } else if (bitmap && !image.isNull()) {
        width = image.width();
        height = image.height();
    } else if (!bitmap && pict.picw > 0 && pict.pich > 0) {
        width = pict.picw * 96.0 / 2540.0;  // metafile extents are in 0.01 mm
        height = pict.pich * 96.0 / 2540.0;
    } else if (bitmap && pict.picw > 0 && pict.pich > 0) {
        width = pict.picw;
        height = pict.pich;
    }
    width *= sx;
    height *= sy;
    if (width <= 0 || height <= 0) {
        width = image.isNull() ? 64 : image.width();
        height = image.isNull() ? 64 : image.height();
    }
    // Whole twips, as the size is written again.
    width = qMax(1.0, std::round(qMin(width, kMaxPictureSide) * kTwipsPerPixel)) / kTwipsPerPixel;
    height = qMax(1.0, std::round(qMin(height, kMaxPictureSide) * kTwipsPerPixel)) / kTwipsPerPixel;

    if (image.isNull())
        image = PicturePlaceholder(QSize(qRound(width), qRound(height)), label);

    // Shown where its group stands in the text; shapes and objects (whose own
    // text is discarded) show their pictures too.
    const Dest outer = pictureDepth_ >= 1 && pictureDepth_ <= stack_.size() ? stack_[pictureDepth_ - 1].dest : Dest::Text;
    if (outer != Dest::Text && outer != Dest::Discard)
        return;
    const QString name = AddPictureResource(doc_, image, haveSource ? &source : nullptr);
    QTextImageFormat format;
    format.merge(CharFormat(st_.chr));
    format.setName(name);
    format.setWidth(width);
    format.setHeight(height);
    InsertObject(format);
}

} // namespace qbk::rtf
