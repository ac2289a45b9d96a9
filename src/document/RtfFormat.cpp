/*
 * Converts the RTF properties that the reader and writer keep to and from Qt's text formats, and
 * holds the field and plain-text helpers they share. ToCharFormat and ToBlockFormat turn a
 * resolved CharLook or ParaProps into formats when reading. FromCharFormat and FromBlockFormat go
 * the other way when writing, converting lengths between twips and pixels at 15 twips to a pixel.
 * FromCharFormat gives links the same look that ToCharFormat gives them. HyperlinkTarget parses
 * HYPERLINK field instructions, and DecodePlainText and InsertPlainText handle bytes that are not
 * RTF.
 */
#include "document/RtfFormat.h"

#include <QStringDecoder>
#include <QTextCursor>
#include <QTextOption>

#include <cmath>

namespace qbk::rtf {

// Sets only what the look gives, so anything left out stays absent from the format rather than
// being set to a default. halfPoints 21 gives 10.5 points, and 0 leaves the size unset. A
// non-empty href makes the text an anchor. Where the RTF gave no underline or colour, it is also
// underlined once and coloured kLinkColor.
QTextCharFormat ToCharFormat(const CharLook& look)
{
    const CharProps& p = look.props;
    QTextCharFormat f;
    if (!look.family.isEmpty())
        f.setFontFamilies(QStringList{look.family});
    if (p.halfPoints > 0)
        f.setFontPointSize(p.halfPoints / 2.0);
    if (p.bold)
        f.setFontWeight(QFont::Bold);
    if (p.italic)
        f.setFontItalic(true);
    Underline underline = p.underline;
    if (!look.href.isEmpty() && underline == Underline::None)
        underline = Underline::Single;
    switch (underline) {
    case Underline::None: break;
    case Underline::Single: f.setUnderlineStyle(QTextCharFormat::SingleUnderline); break;
    case Underline::Dotted: f.setUnderlineStyle(QTextCharFormat::DotLine); break;
    case Underline::Dash: f.setUnderlineStyle(QTextCharFormat::DashUnderline); break;
    case Underline::DashDot: f.setUnderlineStyle(QTextCharFormat::DashDotLine); break;
    case Underline::DashDotDot: f.setUnderlineStyle(QTextCharFormat::DashDotDotLine); break;
    case Underline::Wave: f.setUnderlineStyle(QTextCharFormat::WaveUnderline); break;
    }
    if (p.strike)
        f.setFontStrikeOut(true);
    if (p.valign == VAlign::Super)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (p.valign == VAlign::Sub)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (p.caps == Caps::All)
        f.setFontCapitalization(QFont::AllUppercase);
    else if (p.caps == Caps::Small)
        f.setFontCapitalization(QFont::SmallCaps);
    if (look.foreground)
        f.setForeground(*look.foreground);
    else if (!look.href.isEmpty())
        f.setForeground(kLinkColor);
    if (look.background)
        f.setBackground(*look.background);
    if (!look.href.isEmpty()) {
        f.setAnchor(true);
        f.setAnchorHref(look.href);
    }
    return f;
}

namespace {

// Returns a colour only when the format holds a brush that has a style and a valid colour that is
// not fully transparent; anything else counts as no colour. toRgb gives every result the same
// colour spec, whatever spec the brush used.
std::optional<QColor> BrushColor(const QTextFormat& format, int property)
{
    if (!format.hasProperty(property))
        return std::nullopt;
    const QBrush brush = format.brushProperty(property);
    if (brush.style() == Qt::NoBrush)
        return std::nullopt;
    QColor color = brush.color();
    if (!color.isValid() || color.alpha() == 0)
        return std::nullopt;
    return color.toRgb();
}

} // namespace

// The family and colours go into the look as values. props.font, fg and the other index fields
// stay at their defaults.
CharLook FromCharFormat(const QTextCharFormat& f)
{
    CharLook look;
    CharProps& p = look.props;
    // The first entry of the font families list is used. The single FontFamily property is read
    // only when the list gives no name.
    if (f.hasProperty(QTextFormat::FontFamilies))
        look.family = f.fontFamilies().toStringList().value(0);
    if (look.family.isEmpty() && f.hasProperty(QTextFormat::FontFamily))
        look.family = f.stringProperty(QTextFormat::FontFamily);
    // Point sizes are doubled and rounded, so 10.5 pt gives 21. A pixel counts as 0.75 points at
    // 96 per inch, so 16 px gives 24 half points. The clamp then keeps the result within
    // 0..kMaxHalfPoints.
    if (f.hasProperty(QTextFormat::FontPointSize))
        p.halfPoints = int(std::lround(f.fontPointSize() * 2));
    else if (f.hasProperty(QTextFormat::FontPixelSize))
        p.halfPoints = int(std::lround(f.intProperty(QTextFormat::FontPixelSize) * 1.5));
    p.halfPoints = qBound(0, p.halfPoints, kMaxHalfPoints);
    // Bold only when a weight is set and it is above Medium, so DemiBold counts as bold. Without
    // the property, bold stays false.
    if (f.hasProperty(QTextFormat::FontWeight))
        p.bold = f.fontWeight() > QFont::Medium;
    p.italic = f.fontItalic();
    p.strike = f.fontStrikeOut();
    switch (f.underlineStyle()) {
    case QTextCharFormat::NoUnderline: break;
    case QTextCharFormat::SingleUnderline:
    case QTextCharFormat::SpellCheckUnderline: p.underline = Underline::Single; break;
    case QTextCharFormat::DotLine: p.underline = Underline::Dotted; break;
    case QTextCharFormat::DashUnderline: p.underline = Underline::Dash; break;
    case QTextCharFormat::DashDotLine: p.underline = Underline::DashDot; break;
    case QTextCharFormat::DashDotDotLine: p.underline = Underline::DashDotDot; break;
    case QTextCharFormat::WaveUnderline: p.underline = Underline::Wave; break;
    }
    // An underline set only through fontUnderline, with no style, still becomes Single.
    if (p.underline == Underline::None && f.fontUnderline())
        p.underline = Underline::Single;
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        p.valign = VAlign::Super;
    else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        p.valign = VAlign::Sub;
    if (f.hasProperty(QTextFormat::FontCapitalization)) {
        if (f.fontCapitalization() == QFont::AllUppercase)
            p.caps = Caps::All;
        else if (f.fontCapitalization() == QFont::SmallCaps)
            p.caps = Caps::Small;
    }
    look.foreground = BrushColor(f, QTextFormat::ForegroundBrush);
    look.background = BrushColor(f, QTextFormat::BackgroundBrush);
    if (f.isAnchor())
        look.href = f.anchorHref();
    if (!look.href.isEmpty()) {
        // The look the reader gives links, so that reading it back changes nothing.
        if (p.underline == Underline::None)
            p.underline = Underline::Single;
        if (!look.foreground)
            look.foreground = kLinkColor;
    }
    return look;
}

// Zero lengths and Left alignment set nothing, so those properties stay absent from the block
// format. Lengths go from twips to pixels: li 720 gives a 48 px left margin.
QTextBlockFormat ToBlockFormat(const ParaProps& para)
{
    QTextBlockFormat f;
    switch (para.align) {
    case Align::Left: break;
    case Align::Center: f.setAlignment(Qt::AlignHCenter); break;
    case Align::Right: f.setAlignment(Qt::AlignRight); break;
    case Align::Justify: f.setAlignment(Qt::AlignJustify); break;
    }
    if (para.li)
        f.setLeftMargin(para.li / kTwipsPerPixel);
    if (para.ri)
        f.setRightMargin(para.ri / kTwipsPerPixel);
    if (para.fi)
        f.setTextIndent(para.fi / kTwipsPerPixel);
    if (para.sb)
        f.setTopMargin(para.sb / kTwipsPerPixel);
    if (para.sa)
        f.setBottomMargin(para.sa / kTwipsPerPixel);
    // With slMult, sl is in 240ths of a line, so 360 gives 150% proportional height. Otherwise a
    // positive sl is a minimum height, and a negative sl is an exact height of its size: -300
    // gives a fixed 20 px.
    if (para.sl) {
        if (para.slMult)
            f.setLineHeight(para.sl * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (para.sl > 0)
            f.setLineHeight(para.sl / kTwipsPerPixel, QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(-para.sl / kTwipsPerPixel, QTextBlockFormat::FixedHeight);
    }
    if (para.pageBreakBefore)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    if (para.rtl)
        f.setLayoutDirection(Qt::RightToLeft);
    // Tab positions are converted from twips like the other lengths. A decimal tab becomes a
    // delimiter tab on '.'.
    if (!para.tabs.isEmpty()) {
        QList<QTextOption::Tab> tabs;
        for (const TabStop& stop : para.tabs) {
            QTextOption::Tab tab;
            tab.position = stop.position / kTwipsPerPixel;
            switch (stop.kind) {
            case TabKind::Left: tab.type = QTextOption::LeftTab; break;
            case TabKind::Right: tab.type = QTextOption::RightTab; break;
            case TabKind::Center: tab.type = QTextOption::CenterTab; break;
            case TabKind::Decimal:
                tab.type = QTextOption::DelimiterTab;
                tab.delimiter = u'.';
                break;
            }
            tabs.append(tab);
        }
        f.setTabPositions(tabs);
    }
    return f;
}

namespace {

// Converts pixels to rounded twips, clamped to ±1e9 so that the int conversion cannot overflow; 48
// px gives 720. The test is written so that NaN fails it. NaN is neither above nor below 0 and
// comes out as 0, and infinities give the bounds.
int Twips(qreal pixels)
{
    // Lengths from other sources can be anything; paragraph lengths in RTF
    // are 16-bit numbers in Word, so much less than this is ever meaningful.
    const qreal twips = pixels * kTwipsPerPixel;
    if (!(twips > -1e9 && twips < 1e9))
        return twips > 0 ? 1000000000 : (twips < 0 ? -1000000000 : 0);
    return int(std::lround(twips));
}

} // namespace

// Every length goes back through Twips, so a format set elsewhere with fractional or huge pixel
// values still gives bounded whole twips.
ParaProps FromBlockFormat(const QTextBlockFormat& f)
{
    ParaProps para;
    // Only the horizontal bits are compared. Left, leading and absent alignment all fall to Left.
    switch (f.alignment() & Qt::AlignHorizontal_Mask) {
    case Qt::AlignHCenter: para.align = Align::Center; break;
    case Qt::AlignRight: para.align = Align::Right; break;
    case Qt::AlignJustify: para.align = Align::Justify; break;
    default: break;
    }
    para.li = Twips(f.leftMargin());
    para.ri = Twips(f.rightMargin());
    para.fi = Twips(f.textIndent());
    para.sb = Twips(f.topMargin());
    para.sa = Twips(f.bottomMargin());
    switch (f.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        // Twips multiplies by kTwipsPerPixel, so the value is divided by it first to end in 240ths
        // of a line. Traced: 150% gives 360, then 24 after the division, then 360 again out of
        // Twips.
        para.sl = Twips(f.lineHeight() * 240.0 / 100.0 / kTwipsPerPixel);
        para.slMult = true;
        break;
    case QTextBlockFormat::MinimumHeight:
        para.sl = Twips(f.lineHeight());
        break;
    case QTextBlockFormat::FixedHeight:
        para.sl = -Twips(f.lineHeight());
        break;
    default:
        break;
    }
    para.pageBreakBefore = (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) != 0;
    // Right-to-left is written only where the format holds the property.
    para.rtl = f.hasProperty(QTextFormat::LayoutDirection) && f.layoutDirection() == Qt::RightToLeft;
    // The delimiter character is not read, so every delimiter tab is written as Decimal, which
    // ToBlockFormat reads back with '.'.
    for (const QTextOption::Tab& tab : f.tabPositions()) {
        TabStop stop;
        stop.position = Twips(tab.position);
        switch (tab.type) {
        case QTextOption::LeftTab: stop.kind = TabKind::Left; break;
        case QTextOption::RightTab: stop.kind = TabKind::Right; break;
        case QTextOption::CenterTab: stop.kind = TabKind::Center; break;
        case QTextOption::DelimiterTab: stop.kind = TabKind::Decimal; break;
        }
        para.tabs.append(stop);
    }
    return para;
}

namespace {

// Reads one argument of a field instruction at pos: a quoted string (inside
// which "\\" stands for "\" and "\"" for '"') or a word up to white space.
QString FieldArgument(const QString& text, qsizetype& pos)
{
    // Leaves pos past the argument: after the closing quote, or one past the text's end when the
    // quote is never closed. The callers' pos < size tests treat both as the end.
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    QString value;
    if (pos < text.size() && text[pos] == u'"') {
        ++pos;
        while (pos < text.size() && text[pos] != u'"') {
            if (text[pos] == u'\\' && pos + 1 < text.size() &&
                (text[pos + 1] == u'\\' || text[pos + 1] == u'"')) {
                ++pos;
            }
            value += text[pos++];
        }
        ++pos;
    } else {
        while (pos < text.size() && !text[pos].isSpace())
            value += text[pos++];
    }
    return value;
}

} // namespace

// The first argument must be HYPERLINK, in any case, or the result is empty. The first plain
// argument becomes the URL, and later plain arguments are read and dropped. HYPERLINK "a.htm" \l
// "top" gives a.htm#top, and with no URL the result is just #top.
QString HyperlinkTarget(const QString& instruction)
{
    qsizetype pos = 0;
    const QString kind = FieldArgument(instruction, pos);
    if (kind.compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0)
        return {};
    QString url;
    QString bookmark;
    while (pos < instruction.size()) {
        while (pos < instruction.size() && instruction[pos].isSpace())
            ++pos;
        if (pos >= instruction.size())
            break;
        // A switch other than \l, \o or \t uses up only its two characters. Any word after it is
        // then read as a plain argument.
        if (instruction[pos] == u'\\' && pos + 1 < instruction.size()) {
            const QChar sw = instruction[pos + 1].toLower();
            pos += 2;
            // Switches with an argument: \l bookmark, \o tooltip, \t target frame, \m map.
            if (sw == u'l')
                bookmark = FieldArgument(instruction, pos);
            else if (sw == u'o' || sw == u't')
                FieldArgument(instruction, pos);
            continue;
        }
        const QString arg = FieldArgument(instruction, pos);
        if (url.isEmpty())
            url = arg;
    }
    if (!bookmark.isEmpty())
        url += u'#' + bookmark;
    return url;
}

namespace {

// Takes the view by reference so that dropping the byte order mark also moves the caller's view
// past it. The whole view is checked for UTF-8 before any of it is decoded. Latin-1 is the last
// resort when Qt has no GB18030 codec.
QStringDecoder PlainTextDecoder(QByteArrayView& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    if (bytes.isValidUtf8())
        return QStringDecoder(QStringConverter::Utf8);
    QStringDecoder gb("GB18030");
    return gb.isValid() ? std::move(gb) : QStringDecoder(QStringConverter::Latin1);
}

} // namespace

// Decodes everything in one call, so the whole text is held at once.
QString DecodePlainText(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    QStringDecoder decoder = PlainTextDecoder(view);
    return decoder.decode(view);
}

// Inserts nothing for empty bytes. The decoder keeps its state between calls, so a UTF-8 or
// GB18030 character cut by a 1 MiB boundary is finished by the next piece.
void InsertPlainText(QTextCursor& cursor, QByteArrayView bytes)
{
    constexpr qsizetype kPiece = 1 << 20;
    QStringDecoder decoder = PlainTextDecoder(bytes);
    // A piece that ends in CR keeps it for the next: CR LF is one line end only when the two
    // are inserted together.
    QString carried;
    for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
        QString piece = carried + decoder.decode(bytes.sliced(at, qMin(kPiece, bytes.size() - at)));
        carried.clear();
        // Applies only when more bytes follow, so a CR at the very end of the input is inserted
        // with its piece. A CR as the last byte of the first MiB, with LF first in the next, goes
        // in as CR LF in a single insertText call.
        if (at + kPiece < bytes.size() && piece.endsWith(u'\r')) {
            piece.chop(1);
            carried = QStringLiteral("\r");
        }
        cursor.insertText(piece);
    }
    if (!carried.isEmpty())
        cursor.insertText(carried);
}

} // namespace qbk::rtf
