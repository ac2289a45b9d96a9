#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

class QTextDocument;

namespace qbk::rtf {

// A packed DIB (BITMAPINFOHEADER, colour table, bottom-up rows) of the image
// at its own bit depth; see GraphicToRtf for the mapping of formats.
QByteArray PackedDib(const QImage& image);

// Reads a packed DIB (\dibitmap data). Null when the data is not one.
QImage ImageFromPackedDib(const QByteArray& dib);

// Reads the bits of a device-dependent bitmap (\wbitmap): rows top-down,
// widthBytes each. Monochrome, 24 and 32 bits per pixel are understood.
QImage ImageFromDdb(const QByteArray& bits, int width, int height, int bitsPerPixel, int widthBytes);

// A visible stand-in for a picture that cannot be shown: a grey box with a
// frame, crossed, and the label when a GUI application is running to draw text.
QImage PicturePlaceholder(QSize size, const QString& label);

QByteArray EncodePng(const QImage& image);

// The bytes a picture was read from, kept beside its image so that writing
// the document again does not re-encode it and keeps pictures we can only
// show as a placeholder (metafiles). Valid only while the image resource is
// the very image it was kept for.
struct PictureSource
{
    QByteArray kind;  // the RTF blip keyword: "pngblip", "jpegblip", "wmetafile8", "emfblip"
    QByteArray data;
    int picw = 0;     // \picw and \pich as read (for metafiles: 0.01 mm)
    int pich = 0;
};

// Adds the image as an image resource under a new unique name, and its
// source beside it when there is one. Returns the name for QTextImageFormat.
QString AddPictureResource(QTextDocument* doc, const QImage& image, const PictureSource* source);

// The image of a picture resource, whatever form the resource holds (QImage,
// QPixmap, encoded bytes). Null when there is none.
QImage PictureImage(const QTextDocument* doc, const QString& name);

// The kept source of the picture, if it still belongs to this image.
bool PictureSourceFor(const QTextDocument* doc, const QString& name, const QImage& image, PictureSource* out);

} // namespace qbk::rtf
