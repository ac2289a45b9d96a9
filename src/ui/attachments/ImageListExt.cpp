/*
 * Keeps the attachment list's images in one QList whose indices stay fixed across loads. The
 * constructor renders the built-in SVG icons first, in AttachmentIcon order, so Icon() can index
 * by the enum value. Append puts each thumbnail after them, and DropThumbnails cuts the list back
 * to the built-ins.
 */
#include "ImageListExt.h"

#include "notebook/Thumbnails.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace qbk {

namespace {

// In the order of AttachmentIcon.
const char* const kIconFiles[kAttachmentIconCount] = {
    ":/attachments/unknown.svg", ":/attachments/archive.svg", ":/attachments/program.svg",
    ":/attachments/document.svg", ":/attachments/media.svg",   ":/attachments/webpage.svg",
    ":/attachments/picture.svg",
};

QIcon SvgIcon(const QString& file)
{
    QSvgRenderer renderer(file);
    QIcon icon;
    // The list's size, and twice it for screens that scale by two.
    for (int scale : {1, 2}) {
        // A new QPixmap holds undefined pixels, so it is filled transparent to keep the SVG's
        // empty areas see-through.
        QPixmap pixmap(kThumbnailSize * scale, kThumbnailSize * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The renderer scales the whole SVG to the painter's device, here a square kThumbnailSize
        // times scale pixels wide.
        renderer.render(&painter);
        painter.end();
        // With the ratio set, QIcon uses the 2× pixmap on screens scaled by two and the 1× one
        // elsewhere.
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

ImageListExt::ImageListExt()
{
    for (const char* file : kIconFiles)
        m_images.append(SvgIcon(QString::fromLatin1(file)));
}

int ImageListExt::Append(const QImage& thumbnail)
{
    m_images.append(QIcon(QPixmap::fromImage(thumbnail)));
    // The new thumbnail is last, so its index is the size minus one; with the seven built-ins, the
    // first thumbnail gets 7.
    return int(m_images.size()) - 1;
}

void ImageListExt::DropThumbnails()
{
    m_images.resize(kAttachmentIconCount);
}

} // namespace qbk
