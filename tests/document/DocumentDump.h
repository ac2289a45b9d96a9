#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTextCharFormat>

#include <string>

class QTextDocument;

namespace qbk::test {

// A readable account of a document's structure and formats, read straight
// from Qt's accessors: one line per paragraph with its non-default block
// properties, then its runs as «text» followed by the run's character
// properties; tables with their column widths and cell spans; pictures with
// their display size, pixel size and a hash of their pixels. Equal dumps mean
// equal text and formatting.
std::string Dump(const QTextDocument& doc);

// Reads RTF written inline in a test into a new document.
QTextDocument* ReadInto(QTextDocument& doc, const QByteArray& rtf);

// Character formats, spelled the way tests need them.
QTextCharFormat Bold();
QTextCharFormat Italic();
QTextCharFormat Family(const QString& family);
QTextCharFormat PointSize(qreal size);
QTextCharFormat Foreground(const QColor& color);
QTextCharFormat Background(const QColor& color);
QTextCharFormat Link(const QString& href);  // with the underline and blue of a link
QTextCharFormat operator+(QTextCharFormat a, const QTextCharFormat& b);

// A picture whose pixels differ from place to place, so that a flipped,
// shifted or recoloured copy does not compare equal.
QImage TestImage(int width, int height, QImage::Format format);

} // namespace qbk::test
