/*
 * Turns a QTextDocument into a text dump by walking its root frame. DumpFrame recurses into nested
 * frames and tables and hands each paragraph to DumpBlock. DumpBlock writes one line per paragraph
 * and joins neighbouring fragments whose printed character properties are equal. The Props helpers
 * print only properties that differ from Qt's defaults, so two documents give the same dump
 * exactly when everything printed agrees. The file also holds small format builders and a
 * generated test image used by the other tests.
 */
#include "DocumentDump.h"

#include "document/Rtf.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace qbk::test {

namespace {

QString Number(qreal v)
{
    // Formats with two decimals, then strips trailing zeros and a dangling dot: 10.50 becomes
    // "10.5", 24.00 becomes "24", 0.00 becomes "0". Values that round to the same two decimals
    // print alike.
    return QString::number(v, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

QString Color(const QTextFormat& f, int property)
{
    // An absent brush and an explicit NoBrush both print nothing, so they compare equal.
    if (!f.hasProperty(property))
        return {};
    const QBrush brush = f.brushProperty(property);
    if (brush.style() == Qt::NoBrush)
        return {};
    // QColor::name() gives "#rrggbb", so alpha is not part of the dump.
    return brush.color().name();
}

QString CharProps(const QTextCharFormat& f)
{
    QStringList p;
    const QStringList families = f.fontFamilies().toStringList();
    // Only the first family is printed; fallback families do not affect the dump.
    if (!families.isEmpty())
        p << QStringLiteral("font=%1").arg(families.first());
    if (f.hasProperty(QTextFormat::FontPointSize))
        p << QStringLiteral("pt=%1").arg(Number(f.fontPointSize()));
    // Any weight above Medium prints as plain "bold", so different heavy weights compare equal.
    if (f.fontWeight() > QFont::Medium)
        p << QStringLiteral("bold");
    if (f.fontItalic())
        p << QStringLiteral("italic");
    if (f.underlineStyle() != QTextCharFormat::NoUnderline)
        p << QStringLiteral("underline=%1").arg(int(f.underlineStyle()));
    if (f.fontStrikeOut())
        p << QStringLiteral("strike");
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        p << QStringLiteral("super");
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        p << QStringLiteral("sub");
    // MixedCase is the default and is left out even when it is set explicitly.
    if (f.hasProperty(QTextFormat::FontCapitalization) && f.fontCapitalization() != QFont::MixedCase)
        p << QStringLiteral("caps=%1").arg(int(f.fontCapitalization()));
    const QString fg = Color(f, QTextFormat::ForegroundBrush);
    if (!fg.isEmpty())
        p << QStringLiteral("fg=%1").arg(fg);
    const QString bg = Color(f, QTextFormat::BackgroundBrush);
    if (!bg.isEmpty())
        p << QStringLiteral("bg=%1").arg(bg);
    if (f.isAnchor())
        p << QStringLiteral("href=%1").arg(f.anchorHref());
    return p.join(u' ');
}

QString ImageProps(const QTextDocument& doc, const QTextImageFormat& f)
{
    // The picture's pixels are looked up in the document's resources under the image format's
    // name.
    const QVariant resource = doc.resource(QTextDocument::ImageResource, QUrl(f.name()));
    QImage image = resource.value<QImage>();
    QString pixels = QStringLiteral("missing");
    if (!image.isNull()) {
        // Converting to ARGB32 first makes images with equal pixels hash equally whatever format
        // they were stored in; each row then contributes exactly width*4 bytes.
        image = image.convertToFormat(QImage::Format_ARGB32);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        for (int y = 0; y < image.height(); ++y)
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4));
        // Pixel size and the first 12 hex digits of the SHA-1, giving e.g. "[picture 24x16 12x8
        // <12 hex>]" for a 12x8 image shown at 24x16.
        pixels = QStringLiteral("%1x%2 %3").arg(image.width()).arg(image.height()).arg(QString::fromLatin1(hash.result().toHex().left(12)));
    }
    // The display size comes from the format and the pixel size from the resource; with no
    // resource the pixel part reads "missing".
    return QStringLiteral("[picture %1x%2 %3]").arg(Number(f.width()), Number(f.height()), pixels);
}

QString BlockProps(const QTextBlockFormat& f)
{
    QStringList p;
    // Only horizontal alignment is printed, and left or default alignment prints nothing.
    switch (f.alignment() & Qt::AlignHorizontal_Mask) {
    case Qt::AlignHCenter: p << QStringLiteral("center"); break;
    case Qt::AlignRight: p << QStringLiteral("right"); break;
    case Qt::AlignJustify: p << QStringLiteral("justify"); break;
    default: break;
    }
    // Zero margins and indents are omitted; a non-zero value prints rounded, so 10.4 prints
    // "bottom=10.4".
    if (f.leftMargin())
        p << QStringLiteral("left=%1").arg(Number(f.leftMargin()));
    if (f.rightMargin())
        p << QStringLiteral("right=%1").arg(Number(f.rightMargin()));
    if (f.textIndent())
        p << QStringLiteral("indent=%1").arg(Number(f.textIndent()));
    if (f.topMargin())
        p << QStringLiteral("top=%1").arg(Number(f.topMargin()));
    if (f.bottomMargin())
        p << QStringLiteral("bottom=%1").arg(Number(f.bottomMargin()));
    if (f.lineHeightType() != QTextBlockFormat::SingleHeight)
        p << QStringLiteral("line=%1/%2").arg(Number(f.lineHeight())).arg(f.lineHeightType());
    if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        p << QStringLiteral("pagebreak");
    for (const QTextOption::Tab& tab : f.tabPositions())
        p << QStringLiteral("tab=%1/%2").arg(Number(tab.position)).arg(int(tab.type));
    return p.join(u' ');
}

void DumpFrame(const QTextDocument& doc, QTextFrame::iterator it, const QString& indent, QString& out);

void DumpBlock(const QTextDocument& doc, const QTextBlock& block, const QString& indent, QString& out)
{
    out += indent + QStringLiteral("P{%1}").arg(BlockProps(block.blockFormat()));
    QString pendingText;
    QString pendingProps;
    // flush emits the pending run only if it has text. pendingProps survives the flush, so the
    // next fragment is still compared against it.
    auto flush = [&] {
        if (!pendingText.isEmpty())
            out += QStringLiteral(" «%1»{%2}").arg(pendingText, pendingProps);
        pendingText.clear();
    };
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat f = fragment.charFormat();
        // Pictures end any pending text run. Each object character of the fragment prints as its
        // own picture, so a fragment of length 2 prints twice.
        if (f.isImageFormat()) {
            flush();
            for (int i = 0; i < fragment.length(); ++i)
                out += u' ' + ImageProps(doc, f.toImageFormat()) + QStringLiteral("{%1}").arg(CharProps(f));
            continue;
        }
        const QString props = CharProps(f);
        // Adjacent fragments whose printed properties match merge, e.g. "ab"{bold} then "c"{bold}
        // gives «abc»{bold}. A split caused by properties not printed therefore does not change
        // the dump.
        if (props != pendingProps)
            flush();
        pendingProps = props;
        pendingText += fragment.text();
    }
    flush();
    // Every paragraph ends its line, so an empty paragraph still shows as "P{...}".
    out += u'\n';
}

void DumpFrame(const QTextDocument& doc, QTextFrame::iterator it, const QString& indent, QString& out)
{
    for (; !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            auto* table = qobject_cast<QTextTable*>(frame);
            if (!table) {
                // A frame that is not a table is dumped recursively with one more space of indent.
                DumpFrame(doc, frame->begin(), indent + u' ', out);
                continue;
            }
            QStringList widths;
            for (const QTextLength& w : table->format().columnWidthConstraints())
                widths << QStringLiteral("%1:%2").arg(int(w.type())).arg(Number(w.rawValue()));
            out += indent + QStringLiteral("T %1x%2 [%3]\n").arg(table->rows()).arg(table->columns()).arg(widths.join(u','));
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    // cellAt on a position covered by a merged cell returns the spanning cell,
                    // whose origin differs from (r, c). Skipping these prints each merged cell
                    // once, at its top-left.
                    if (cell.row() != r || cell.column() != c)
                        continue;
                    out += indent + QStringLiteral(" C%1,%2 span %3x%4\n").arg(r).arg(c).arg(cell.rowSpan()).arg(cell.columnSpan());
                    // Cell contents are dumped like a frame, with two more spaces of indent.
                    DumpFrame(doc, cell.begin(), indent + QStringLiteral("  "), out);
                }
            }
        } else if (it.currentBlock().isValid()) {
            DumpBlock(doc, it.currentBlock(), indent, out);
        }
    }
}

} // namespace

std::string Dump(const QTextDocument& doc)
{
    QString out;
    // The dump starts at the root frame with no indent.
    DumpFrame(doc, doc.rootFrame()->begin(), QString(), out);
    return out.toStdString();
}

QTextDocument* ReadInto(QTextDocument& doc, const QByteArray& rtf)
{
    // The document is returned whatever ReadRtf reports, so a call can sit inside an expression
    // such as Dump(*ReadInto(doc, rtf)).
    ReadRtf(rtf, &doc);
    return &doc;
}

QTextCharFormat Bold()
{
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    return f;
}

QTextCharFormat Italic()
{
    QTextCharFormat f;
    f.setFontItalic(true);
    return f;
}

QTextCharFormat Family(const QString& family)
{
    QTextCharFormat f;
    f.setFontFamilies({family});
    return f;
}

QTextCharFormat PointSize(qreal size)
{
    QTextCharFormat f;
    f.setFontPointSize(size);
    return f;
}

QTextCharFormat Foreground(const QColor& color)
{
    QTextCharFormat f;
    f.setForeground(color);
    return f;
}

QTextCharFormat Background(const QColor& color)
{
    QTextCharFormat f;
    f.setBackground(color);
    return f;
}

QTextCharFormat Link(const QString& href)
{
    QTextCharFormat f;
    f.setAnchor(true);
    f.setAnchorHref(href);
    f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    // A link prints as "underline=1 fg=#0000ff href=...", together with any merged properties.
    f.setForeground(QColor(0, 0, 255));
    return f;
}

QTextCharFormat operator+(QTextCharFormat a, const QTextCharFormat& b)
{
    // b is merged into a copy of a, so properties set in b override those in a.
    a.merge(b);
    return a;
}

QImage TestImage(int width, int height, QImage::Format format)
{
    // Pixels are always drawn in ARGB32 and converted afterwards. Alpha varies only when ARGB32 is
    // requested; other formats get opaque pixels, so dropping alpha loses nothing. For example, at
    // (1, 2) the channels are red 67, green 152, blue 26 and alpha 120.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 53 + y * 7) & 255, (y * 31 + 90) & 255, (x * y * 13) & 255,
                                       format == QImage::Format_ARGB32 ? ((x + y) * 40) & 255 : 255));
    }
    if (format == QImage::Format_Indexed8)
        return image.convertToFormat(format, Qt::ThresholdDither | Qt::AvoidDither);
    return image.convertToFormat(format);
}

} // namespace qbk::test
