/*
 * Supplies the program's icons. ThemedIcon returns the desktop theme's icon when one exists.
 * Otherwise it paints the given glyph text in one colour at five sizes. The program icon is
 * rendered from an embedded SVG resource at eight sizes, 16 to 256 pixels, so QIcon can pick the
 * nearest one for each use.
 */
#include "Icons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace qbk {

namespace {

// Draws bold, centred text on a transparent square. A glyph of more than one character gets a
// smaller font: at size 32, that is 32*9/20 = 14 pixels against 32*3/4 = 24 for a single
// character.
QPixmap GlyphPixmap(const QString& glyph, const QColor& colour, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(glyph.size() > 1 ? size * 9 / 20 : size * 3 / 4);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    return pixmap;
}

} // namespace

// A theme icon, when one exists, is used instead of the glyph. The fallback holds five pixmap
// sizes.
QIcon ThemedIcon(const QString& themeName, const QString& glyph, const QColor& colour)
{
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48})
        icon.addPixmap(GlyphPixmap(glyph, colour, size));
    return icon;
}

// The renderer scales the SVG to fill the whole image, so size alone sets the result's dimensions.
QImage ProgramIconImage(int size)
{
    // The icon the package installs, drawn by the same renderer that made its PNG sizes.
    QSvgRenderer renderer(QStringLiteral(":/icons/quillbrook.svg"));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

} // namespace qbk
