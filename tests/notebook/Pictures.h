#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>

// Pictures made by the tests, as the bytes of a file.
inline QByteArray EncodedPicture(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

inline QImage FilledImage(int width, int height, const QColor& colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// A GIF of two 1 x 1 frames, red then blue (Qt writes no GIF, so it is put together here).
inline QByteArray TwoFrameGif()
{
    QByteArray gif("GIF89a");
    gif += QByteArray::fromHex("0100" "0100" "80" "00" "00");       // 1 x 1, global table of 2
    gif += QByteArray::fromHex("FF0000" "0000FF");                   // red, blue
    gif += QByteArray::fromHex("21FF0B") + "NETSCAPE2.0" + QByteArray::fromHex("03010000" "00");
    // Each frame: a delay, then one pixel of colour 0 or 1 as the codes clear, index, end
    // (3 bits each, least significant first).
    for (const char* data : {"4401", "4C01"}) {
        gif += QByteArray::fromHex("21F904" "000A0000" "00");
        gif += QByteArray::fromHex("2C" "0000" "0000" "0100" "0100" "00");
        gif += QByteArray::fromHex("02" "02") + QByteArray::fromHex(data) + QByteArray::fromHex("00");
    }
    gif += ';';
    return gif;
}
