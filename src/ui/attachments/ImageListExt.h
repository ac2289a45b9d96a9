#pragma once

#include "notebook/Attachments.h"

#include <QIcon>
#include <QImage>
#include <QList>

namespace qbk {

// The images of the attachment list: the seven built-in icons first (drawn from the SVG files
// beside this one, sharp at any scale), then the thumbnails of the current load.
class ImageListExt {
public:
    ImageListExt();

    QIcon Icon(AttachmentIcon icon) const { return m_images.at(int(icon)); }
    QIcon Image(int index) const { return m_images.at(index); }
    int Count() const { return int(m_images.size()); }

    // Appends a thumbnail and returns its index, in one step.
    int Append(const QImage& thumbnail);
    // Removes every image behind the built-in icons.
    void DropThumbnails();

private:
    QList<QIcon> m_images;
};

} // namespace qbk
