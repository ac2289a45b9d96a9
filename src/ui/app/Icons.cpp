/*
 * Paints icons rather than loading image files. ThemedIcon returns the desktop theme's icon when
 * the theme has one, and otherwise a set of pixmaps with a glyph drawn centred. ProgramIconImage
 * draws the program's notebook icon on a 64-unit grid scaled to the requested size, and
 * ProgramIcon collects that drawing at several sizes.
 */
#include "Icons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace qbk {

namespace {

QPixmap GlyphPixmap(const QString& glyph, const QColor& colour, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setBold(true);
    // Glyphs of more than one character get a smaller font so they fit the square. At size 32, one
    // character is drawn 24 px high and two are drawn 14 px high (32 * 9 / 20 = 14.4, truncated).
    font.setPixelSize(glyph.size() > 1 ? size * 9 / 20 : size * 3 / 4);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    return pixmap;
}

} // namespace

QIcon ThemedIcon(const QString& themeName, const QString& glyph, const QColor& colour)
{
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    QIcon icon;
    // Several sizes let QIcon pick the nearest pixmap for each menu or toolbar.
    for (int size : {16, 22, 24, 32, 48})
        icon.addPixmap(GlyphPixmap(glyph, colour, size));
    return icon;
}

QImage ProgramIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is in 64ths of the image. At size 128, s is 2, so the cover starts at
    // x = 12 and is 104 px wide.
    const qreal s = size / 64.0;
    // A bound notebook in ink blue with a pale page and the character 笺 on it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x23, 0x3d, 0x5c));
    painter.drawRoundedRect(QRectF(6 * s, 3 * s, 52 * s, 58 * s), 6 * s, 6 * s);
    painter.setBrush(QColor(0xf4, 0xef, 0xe1));
    painter.drawRoundedRect(QRectF(14 * s, 8 * s, 40 * s, 48 * s), 3 * s, 3 * s);
    painter.setBrush(QColor(0xb0, 0x3a, 0x2e));
    painter.drawRect(QRectF(8 * s, 3 * s, 3 * s, 58 * s));
    QFont font;
    font.setPixelSize(int(30 * s));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x23, 0x3d, 0x5c));
    // The text rect is the same as the page's, so the character is centred on the page.
    painter.drawText(QRectF(14 * s, 8 * s, 40 * s, 48 * s), Qt::AlignCenter, QStringLiteral("笺"));
    return image;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

} // namespace qbk
