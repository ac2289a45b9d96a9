#include "document/Rtf.h"
#include "document/RtfCodePages.h"
#include "document/RtfFormat.h"
#include "document/RtfPictures.h"

#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <array>
#include <cstring>
#include <cmath>
#include <variant>
#include <vector>

namespace qbk {

namespace {

using rtf::CharLook;
using rtf::ParaProps;

// Width of the text between margins (A4 less 2 cm margins, about) that tables
// without fixed column widths are spread over.
constexpr int kTextWidthTwips = 9000;
// Hex digits per line of picture data, so each line carries half as many bytes.
constexpr int kHexPerLine = 128;

// Highlight backgrounds go out as \highlight and Pattern backgrounds as \chcbpat with \cb.
enum class Background : quint8 { None, Highlight, Pattern };

// Character properties as the writer puts them out: indexes into our tables.
struct OutProps
{
    // -1 means no font given, and a halfPoints of 0 means no size given; both are undone only by
    // \plain. fg and bg of 0 refer to the colour table's automatic entry.
    int font = -1;
    int halfPoints = 0;
    int fg = 0;
    int bg = 0;
    Background bgKind = Background::None;
    rtf::Underline underline = rtf::Underline::None;
    rtf::VAlign valign = rtf::VAlign::Normal;
    rtf::Caps caps = rtf::Caps::None;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    // The defaulted comparison lets SwitchTo return early when nothing changed.
    bool operator==(const OutProps&) const = default;
};

// Word shows backgrounds with \highlight only in these 16 colours.
constexpr std::array<QRgb, 16> kHighlightColors = {
    0xFF000000, 0xFF0000FF, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFFFF0000, 0xFFFFFF00, 0xFFFFFFFF,
    0xFF000080, 0xFF008080, 0xFF008000, 0xFF800080, 0xFF800000, 0xFF808000, 0xFF808080, 0xFFC0C0C0,
};

// English names of the Chinese fonts of Windows, for {\*\falt}.
QString FontAlias(const QString& family)
{
    static const QHash<QString, QString> aliases{
        {QStringLiteral("宋体"), QStringLiteral("SimSun")},
        {QStringLiteral("新宋体"), QStringLiteral("NSimSun")},
        {QStringLiteral("黑体"), QStringLiteral("SimHei")},
        {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei")},
        {QStringLiteral("楷体"), QStringLiteral("KaiTi")},
        {QStringLiteral("仿宋"), QStringLiteral("FangSong")},
        {QStringLiteral("等线"), QStringLiteral("DengXian")},
        {QStringLiteral("隶书"), QStringLiteral("LiSu")},
        {QStringLiteral("幼圆"), QStringLiteral("YouYuan")},
        {QStringLiteral("楷体_GB2312"), QStringLiteral("KaiTi_GB2312")},
        {QStringLiteral("仿宋_GB2312"), QStringLiteral("FangSong_GB2312")},
        {QStringLiteral("华文宋体"), QStringLiteral("STSong")},
        {QStringLiteral("华文楷体"), QStringLiteral("STKaiti")},
        {QStringLiteral("华文细黑"), QStringLiteral("STXihei")},
    };
    // Returns an empty string for names without an alias; Header then writes the name itself in
    // \falt.
    return aliases.value(family);
}

bool IsCjkFont(const QString& family)
{
    // Any non-ASCII character marks the font as CJK; otherwise a case-insensitive substring match
    // is tried, so "Noto Sans CJK SC" matches "CJK".
    for (QChar ch : family) {
        if (ch.unicode() >= 0x80)
            return true;
    }
    static const char* const kNames[] = {"SimSun", "NSimSun", "SimHei", "Microsoft YaHei", "KaiTi", "FangSong",
                                         "DengXian", "CJK", "WenQuanYi", "Source Han", "STSong", "STKaiti",
                                         "STXihei", "STHeiti", "PingFang", "Hiragino Sans GB", "YouYuan", "LiSu"};
    for (const char* name : kNames) {
        if (family.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString ListMarker(const QTextList* list, const QTextBlock& block)
{
    // The three bullet styles get fixed characters; all other styles, such as numbered ones, get
    // Qt's item text for this block.
    switch (list->format().style()) {
    case QTextListFormat::ListDisc: return QStringLiteral("\u2022");
    case QTextListFormat::ListCircle: return QStringLiteral("\u25E6");
    case QTextListFormat::ListSquare: return QStringLiteral("\u25AA");
    default: return list->itemText(block);
    }
}

// The children of a frame in order, leaving out the empty paragraphs that Qt
// keeps before a table at the start and after a table at the end: the reader
// gets them back from Qt, so writing them would add a paragraph each time.
using Item = std::variant<QTextBlock, QTextFrame*>;

// Nested frames are kept as one item each and are not descended into; blocks that are not valid
// are skipped.
std::vector<Item> FrameItems(QTextFrame::iterator it, bool trimAroundTables)
{
    std::vector<Item> items;
    for (; !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame())
            items.emplace_back(frame);
        else if (it.currentBlock().isValid())
            items.emplace_back(it.currentBlock());
    }
    // At most one trailing and one leading empty paragraph are dropped. For example, [empty,
    // table, text] loses its first item, while [text, table] is unchanged. A length of 1 or less
    // means the block holds only its separator.
    if (trimAroundTables && items.size() >= 2) {
        auto emptyBlock = [](const Item& item) {
            return std::holds_alternative<QTextBlock>(item) && std::get<QTextBlock>(item).length() <= 1;
        };
        auto isTable = [](const Item& item) {
            return std::holds_alternative<QTextFrame*>(item) &&
                   qobject_cast<QTextTable*>(std::get<QTextFrame*>(item)) != nullptr;
        };
        if (emptyBlock(items.back()) && isTable(items[items.size() - 2]))
            items.pop_back();
        // The size is checked again because the trailing item may already have been removed.
        if (items.size() >= 2 && emptyBlock(items.front()) && isTable(items[1]))
            items.erase(items.begin());
    }
    return items;
}

std::vector<Item> CellItems(const QTextTableCell& cell)
{
    // Cell contents are not trimmed, so the paragraphs around a nested table in a cell are kept.
    return FrameItems(cell.begin(), false);
}

// The RTF being written: appends without Qt's per-call checks, growing by doubling.
class OutBuffer
{
public:
    void Reserve(qsizetype n)
    {
        // Reserve only grows the buffer; it does not move the write position.
        if (end_ - pos_ < n)
            Grow(n);
    }
    // Returns a pointer to n bytes the caller must fill, and moves the write position past them.
    char* Space(qsizetype n)
    {
        if (end_ - pos_ < n)
            Grow(n);
        char* p = pos_;
        pos_ += n;
        return p;
    }
    void Append(const char* s, qsizetype n) { std::memcpy(Space(n), s, size_t(n)); }
    void Append(const char* s) { Append(s, qsizetype(std::strlen(s))); }
    void Append(const QByteArray& b) { Append(b.constData(), b.size()); }
    void Append(char c) { *Space(1) = c; }
    void Number(qint64 value)
    {
        // 24 characters hold the 20 digits of the largest 64-bit value plus a sign.
        char digits[24];
        char* end = digits + sizeof digits;
        char* p = end;
        const bool negative = value < 0;
        // Negating as unsigned also handles the most negative value without overflow. For example,
        // -305 writes 5, 0, 3 backwards, then the minus sign.
        quint64 v = negative ? 0 - quint64(value) : quint64(value);
        do {
            *--p = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (negative)
            *--p = '-';
        Append(p, end - p);
    }
    const char* Data() const { return begin_; }
    qsizetype Size() const { return pos_ - begin_; }

private:
    void Grow(qsizetype n)
    {
        const qsizetype used = Size();
        // The capacity at least doubles, or grows to the used size plus n plus 4096 if that is
        // more. The pointers are reset afterwards because the resize may move the data.
        const qsizetype capacity = qMax(buffer_.size() * 2, used + n + 4096);
        buffer_.resize(capacity);
        begin_ = buffer_.data();
        pos_ = begin_ + used;
        end_ = begin_ + capacity;
    }

    QByteArray buffer_;
    char* begin_ = nullptr;
    char* pos_ = nullptr;
    char* end_ = nullptr;
};

// Whether any character of the text is written (control characters, frame
// marks and stray object characters are not).
bool Writable(QStringView text)
{
    // Matches what WriteText drops, so WriteRuns emits no format changes for fragments that would
    // produce no output.
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if ((c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && c != QChar::ObjectReplacementCharacter && c != 0xFDD0 &&
            c != 0xFDD1)
            return true;
    }
    return false;
}

class Writer
{
public:
    explicit Writer(const QTextDocument* doc) : doc_(doc) {}
    QByteArray Write();

private:
    void WriteItems(const std::vector<Item>& items, bool inTable, bool endsCell);
    void WriteTable(const QTextTable* table);
    void WriteFlattened(const QTextFrame* frame);
    void WriteBlock(const QTextBlock& block, bool inTable, bool endsCell);
    void WriteParaProps(const ParaProps& para);
    void WriteRuns(const QTextBlock& block, const QString& marker);
    void WritePicture(const QTextImageFormat& format);
    void SwitchTo(const OutProps& want);
    void WriteText(QStringView text);
    void WriteUnicode(char32_t codePoint);
    void OpenLink(const QString& href);
    void CloseLink();

    void Control(const char* word);
    void Control(const char* word, qint64 value);
    OutProps Props(const CharLook& look);
    int FontIndex(const QString& family);
    int ColorIndex(const QColor& color);
    QByteArray Header() const;

    const QTextDocument* doc_;
    OutBuffer body_;
    // Set by Control and cleared once anything that ends a control word is written.
    bool delimit_ = false;  // a control word was written last and text may follow
    OutProps cur_;
    int uc_ = 1;
    bool inLink_ = false;
    OutProps linkSaved_;
    int linkSavedUc_ = 1;
    QString linkHref_;

    QStringList fonts_;
    QHash<QString, int> fontIndex_;
    QList<QRgb> colors_;
    QHash<QRgb, int> colorIndex_;
};

void Writer::Control(const char* word)
{
    body_.Append(word);
    // Numbers ended by a parameter are included: text starting with a digit would otherwise run
    // into the number.
    delimit_ = true;
}

void Writer::Control(const char* word, qint64 value)
{
    body_.Append(word);
    body_.Number(value);
    delimit_ = true;
}

int Writer::FontIndex(const QString& family)
{
    const auto it = fontIndex_.constFind(family);
    if (it != fontIndex_.constEnd())
        return it.value();
    // Indexes follow first use, so the font Write registers first becomes f0.
    const int index = int(fonts_.size());
    fonts_.append(family);
    fontIndex_.insert(family, index);
    return index;
}

int Writer::ColorIndex(const QColor& color)
{
    const QRgb rgb = color.rgb();
    const auto it = colorIndex_.constFind(rgb);
    if (it != colorIndex_.constEnd())
        return it.value();
    colors_.append(rgb);
    // The index is taken after appending, so colours are numbered from 1. The empty first entry
    // that Header writes in \colortbl is entry 0. Colours are keyed by rgb(), so colours differing
    // only in alpha share an entry.
    const int index = int(colors_.size());  // entry 0 is "automatic"
    colorIndex_.insert(rgb, index);
    return index;
}

OutProps Writer::Props(const CharLook& look)
{
    OutProps out;
    const rtf::CharProps& p = look.props;
    if (!look.family.isEmpty())
        out.font = FontIndex(look.family);
    out.halfPoints = p.halfPoints;
    out.bold = p.bold;
    out.italic = p.italic;
    out.strike = p.strike;
    out.underline = p.underline;
    out.valign = p.valign;
    out.caps = p.caps;
    if (look.foreground)
        out.fg = ColorIndex(*look.foreground);
    if (look.background) {
        const QRgb rgb = look.background->rgb();
        out.bg = ColorIndex(*look.background);
        // Only an exact match with Word's 16 highlight colours uses \highlight: pure yellow
        // becomes Highlight, a pale yellow becomes Pattern. Either way out.bg is an index into the
        // colour table.
        const bool wordColor = std::find(kHighlightColors.begin(), kHighlightColors.end(), rgb) != kHighlightColors.end();
        out.bgKind = wordColor ? Background::Highlight : Background::Pattern;
    }
    return out;
}

void Writer::SwitchTo(const OutProps& want)
{
    if (want == cur_)
        return;
    // Only \plain takes a font or a size back to "not given".
    if ((cur_.font >= 0 && want.font < 0) || (cur_.halfPoints > 0 && want.halfPoints == 0)) {
        Control("\\plain");
        cur_ = OutProps();
    }
    if (want.font != cur_.font)
        Control("\\f", want.font);
    if (want.halfPoints != cur_.halfPoints)
        Control("\\fs", want.halfPoints);
    if (want.bold != cur_.bold)
        Control(want.bold ? "\\b" : "\\b0");
    if (want.italic != cur_.italic)
        Control(want.italic ? "\\i" : "\\i0");
    if (want.underline != cur_.underline) {
        switch (want.underline) {
        case rtf::Underline::None: Control("\\ulnone"); break;
        case rtf::Underline::Single: Control("\\ul"); break;
        case rtf::Underline::Dotted: Control("\\uld"); break;
        case rtf::Underline::Dash: Control("\\uldash"); break;
        case rtf::Underline::DashDot: Control("\\uldashd"); break;
        case rtf::Underline::DashDotDot: Control("\\uldashdd"); break;
        case rtf::Underline::Wave: Control("\\ulwave"); break;
        }
    }
    if (want.strike != cur_.strike)
        Control(want.strike ? "\\strike" : "\\strike0");
    if (want.valign != cur_.valign) {
        switch (want.valign) {
        case rtf::VAlign::Normal: Control("\\nosupersub"); break;
        case rtf::VAlign::Super: Control("\\super"); break;
        case rtf::VAlign::Sub: Control("\\sub"); break;
        }
    }
    if (want.caps != cur_.caps) {
        // The old caps style is turned off before the new one is turned on, because all caps and
        // small caps have separate switches.
        if (cur_.caps == rtf::Caps::All)
            Control("\\caps0");
        if (cur_.caps == rtf::Caps::Small)
            Control("\\scaps0");
        if (want.caps == rtf::Caps::All)
            Control("\\caps");
        if (want.caps == rtf::Caps::Small)
            Control("\\scaps");
    }
    if (want.fg != cur_.fg)
        Control("\\cf", want.fg);
    if (want.bgKind != cur_.bgKind || want.bg != cur_.bg) {
        // The old kind of background is cleared before the new one is set, so a change from
        // highlight to pattern does not leave both set.
        if (cur_.bgKind == Background::Highlight && want.bgKind != Background::Highlight)
            Control("\\highlight0");
        if (cur_.bgKind == Background::Pattern && want.bgKind != Background::Pattern)
            Control("\\chcbpat0\\cb0");
        if (want.bgKind == Background::Highlight)
            Control("\\highlight", want.bg);
        if (want.bgKind == Background::Pattern) {
            Control("\\chcbpat", want.bg);
            Control("\\cb", want.bg);
        }
    }
    cur_ = want;
}

void Writer::WriteUnicode(char32_t cp)
{
    unsigned char fallback[4];
    const int n = rtf::Gb18030Bytes(cp, fallback);
    auto signedUnit = [](char16_t unit) { return qint64(qint16(unit)); };
    if (cp > 0xFFFF) {
        // A surrogate pair: the fallback bytes belong after the second half.
        if (uc_ != 0) {
            Control("\\uc", 0);
            uc_ = 0;
        }
        Control("\\u", signedUnit(QChar::highSurrogate(cp)));
        Control("\\uc", n);
        uc_ = n;
        Control("\\u", signedUnit(QChar::lowSurrogate(cp)));
    } else {
        if (uc_ != n) {
            Control("\\uc", n);
            uc_ = n;
        }
        Control("\\u", signedUnit(char16_t(cp)));
    }
    static const char kHex[] = "0123456789abcdef";
    // The fallback bytes follow as \'xx escapes, which a reader without Unicode support shows
    // instead.
    for (int i = 0; i < n; ++i) {
        const char escape[4] = {'\\', '\'', kHex[fallback[i] >> 4], kHex[fallback[i] & 15]};
        body_.Append(escape, 4);
    }
    // A hex escape ends cleanly, so text may follow without a space.
    delimit_ = false;
}

void Writer::WriteText(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        // Printable ASCII goes out as it is, in one piece.
        qsizetype j = i;
        // The run stops at controls, non-ASCII and the three RTF special characters. For example,
        // "a{b" goes out as "a", "\{", "b".
        while (j < size) {
            const char16_t c = text[j].unicode();
            if (c < 0x20 || c > 0x7E || c == '\\' || c == '{' || c == '}')
                break;
            ++j;
        }
        if (j > i) {
            // A space ends the previous control word. RTF drops that space, so it never shows in
            // the text.
            if (delimit_) {
                body_.Append(' ');
                delimit_ = false;
            }
            char* out = body_.Space(j - i);
            for (qsizetype k = i; k < j; ++k)
                *out++ = char(text[k].unicode());
            i = j;
            continue;
        }
        const char16_t c = text[i].unicode();
        ++i;
        switch (c) {
        case '\\': body_.Append("\\\\"); delimit_ = false; continue;
        case '{': body_.Append("\\{"); delimit_ = false; continue;
        case '}': body_.Append("\\}"); delimit_ = false; continue;
        case '\t': Control("\\tab"); continue;
        case '\n':
        case '\r':
        case 0x2028:
        // Line and paragraph separators inside a block become \line, because a block is one RTF
        // paragraph.
        case 0x2029: Control("\\line"); continue;
        case 0x00A0: body_.Append("\\~"); delimit_ = false; continue;
        case 0x00AD: body_.Append("\\-"); delimit_ = false; continue;
        case 0x2011: body_.Append("\\_"); delimit_ = false; continue;
        case QChar::ObjectReplacementCharacter:
        case 0xFDD0:
        case 0xFDD1:
            continue;  // pictures are written from their format; frame marks are structure
        default: break;
        }
        // The remaining control characters are dropped.
        if (c < 0x20)
            continue;
        char32_t cp = c;
        // A lone surrogate with no low half after it is written as its own code unit.
        if (QChar::isHighSurrogate(c) && i < size && text[i].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text[i].unicode());
            ++i;
        }
        WriteUnicode(cp);
    }
}

void Writer::OpenLink(const QString& href)
{
    linkSaved_ = cur_;
    linkSavedUc_ = uc_;
    inLink_ = true;
    linkHref_ = href;
    body_.Append("{\\field{\\*\\fldinst{HYPERLINK \"");
    delimit_ = false;
    // Inside the quotes a backslash is doubled for the field, and each of
    // those again for RTF; a quote cannot be written, so it is escaped as in URLs.
    QString escaped;
    // A path such as C:\x becomes C:\\x here, and WriteText doubles each backslash again, giving
    // four in the RTF.
    escaped.reserve(href.size());
    for (QChar ch : href) {
        if (ch == u'\\')
            escaped += QLatin1String("\\\\");
        else if (ch == u'"')
            escaped += QLatin1String("%22");
        else
            escaped += ch;
    }
    WriteText(escaped);
    body_.Append("\"}}{\\fldrslt{");
    delimit_ = false;
    uc_ = linkSavedUc_;  // the instruction's groups are closed again
}

void Writer::CloseLink()
{
    // Closes the text group, the fldrslt group and the field group. The reader returns to the
    // format saved at OpenLink, so cur_ and uc_ are set back to match.
    body_.Append("}}}");
    delimit_ = false;
    cur_ = linkSaved_;
    uc_ = linkSavedUc_;
    inLink_ = false;
    linkHref_.clear();
}

void Writer::WritePicture(const QTextImageFormat& format)
{
    const QString name = format.name();
    const QImage image = rtf::PictureImage(doc_, name);
    rtf::PictureSource source;
    // Prefers picture data the helpers already hold for this name. Otherwise the image is
    // re-encoded as PNG, and a null image with no such data writes nothing.
    const bool kept = rtf::PictureSourceFor(doc_, name, image, &source);
    if (!kept) {
        if (image.isNull())
            return;
        source.kind = "pngblip";
        source.data = rtf::EncodePng(image);
    }
    // For PNG and JPEG data, picw and pich are the image's pixel size.
    if (!image.isNull() && (source.kind == "pngblip" || source.kind == "jpegblip")) {
        source.picw = image.width();
        source.pich = image.height();
    }
    qreal width = format.hasProperty(QTextFormat::ImageWidth) ? format.width() : 0;
    qreal height = format.hasProperty(QTextFormat::ImageHeight) ? format.height() : 0;
    const QSizeF natural = image.isNull() ? QSizeF(64, 64) : QSizeF(image.size());
    // A missing dimension follows from the other and the natural aspect ratio: for a natural
    // 200x100 and a width of 50, the height is 25. A null image counts as 64x64.
    if (width <= 0 && height <= 0) {
        width = natural.width();
        height = natural.height();
    } else if (width <= 0) {
        width = natural.height() > 0 ? height * natural.width() / natural.height() : height;
    } else if (height <= 0) {
        height = natural.width() > 0 ? width * natural.height() / natural.width() : width;
    }
    body_.Append("{\\pict\\");
    body_.Append(source.kind);
    Control("\\picw", source.picw);
    Control("\\pich", source.pich);
    // Display sizes are converted from pixels to twips and kept between 1 and 1e9.
    auto goal = [](qreal pixels) { return qint64(qBound<qreal>(1, std::round(pixels * rtf::kTwipsPerPixel), 1e9)); };
    Control("\\picwgoal", goal(width));
    Control("\\pichgoal", goal(height));
    body_.Append('\n');
    // Two hex digits a byte from a table, kHexPerLine digits a line.
    static const auto kPairs = [] {
        std::array<char, 512> t{};
        const char* digits = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            t[size_t(2 * b)] = digits[b >> 4];
            t[size_t(2 * b + 1)] = digits[b & 15];
        }
        return t;
    }();
    const auto* data = reinterpret_cast<const unsigned char*>(source.data.constData());
    const qsizetype n = source.data.size();
    const qsizetype perLine = kHexPerLine / 2;
    // One newline per started line: 130 bytes at 64 per line make 3 lines, so 263 characters are
    // reserved and filled exactly.
    const qsizetype lines = (n + perLine - 1) / perLine;
    char* out = body_.Space(2 * n + lines);
    for (qsizetype i = 0; i < n; i += perLine) {
        const qsizetype stop = qMin(n, i + perLine);
        for (qsizetype k = i; k < stop; ++k) {
            std::memcpy(out, &kPairs[size_t(2 * data[k])], 2);
            out += 2;
        }
        *out++ = '\n';
    }
    body_.Append('}');
    delimit_ = false;
}

void Writer::WriteParaProps(const ParaProps& p)
{
    // Only non-default values are written, because each paragraph starts with \pard, which resets
    // them.
    switch (p.align) {
    case rtf::Align::Left: break;
    case rtf::Align::Center: Control("\\qc"); break;
    case rtf::Align::Right: Control("\\qr"); break;
    case rtf::Align::Justify: Control("\\qj"); break;
    }
    if (p.li)
        Control("\\li", p.li);
    if (p.ri)
        Control("\\ri", p.ri);
    if (p.fi)
        Control("\\fi", p.fi);
    if (p.sb)
        Control("\\sb", p.sb);
    if (p.sa)
        Control("\\sa", p.sa);
    if (p.sl) {
        Control("\\sl", p.sl);
        // \slmult 1 makes \sl a multiple of single spacing; 0 makes it a fixed or minimum spacing.
        Control("\\slmult", p.slMult ? 1 : 0);
    }
    if (p.pageBreakBefore)
        Control("\\pagebb");
    if (p.rtl)
        Control("\\rtlpar");
    for (const rtf::TabStop& tab : p.tabs) {
        // A tab's kind word must come before its \tx position.
        switch (tab.kind) {
        case rtf::TabKind::Left: break;
        case rtf::TabKind::Right: Control("\\tqr"); break;
        case rtf::TabKind::Center: Control("\\tqc"); break;
        case rtf::TabKind::Decimal: Control("\\tqdec"); break;
        }
        Control("\\tx", tab.position);
    }
}

void Writer::WriteRuns(const QTextBlock& block, const QString& marker)
{
    // The list marker is written once, before the first fragment that produces output, and in that
    // fragment's format.
    bool markerDone = marker.isEmpty();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (!format.isImageFormat() && !Writable(fragment.text()))
            continue;  // nothing of it would be written, so neither is its format
        const CharLook look = rtf::FromCharFormat(format);
        // A change of link target closes the open field before a new one is opened. Runs with the
        // same href stay in one field.
        if (look.href != linkHref_) {
            if (inLink_)
                CloseLink();
            if (!look.href.isEmpty())
                OpenLink(look.href);
        }
        SwitchTo(Props(look));
        if (!markerDone) {
            // A list item's bullet or number is written as its text.
            WriteText(marker);
            Control("\\tab");
            markerDone = true;
        }
        if (format.isImageFormat()) {
            const QTextImageFormat image = format.toImageFormat();
            const QString text = fragment.text();
            // An image fragment writes one picture for each object replacement character it holds.
            for (QChar ch : text) {
                if (ch == QChar::ObjectReplacementCharacter)
                    WritePicture(image);
            }
        } else {
            WriteText(fragment.text());
        }
    }
    if (inLink_)
        CloseLink();
    // If no fragment produced output, the marker is written after the loop in the block's own
    // character format.
    if (!markerDone) {
        SwitchTo(Props(rtf::FromCharFormat(block.charFormat())));
        WriteText(marker);
        Control("\\tab");
    }
}

void Writer::WriteBlock(const QTextBlock& block, bool inTable, bool endsCell)
{
    ParaProps para = rtf::FromBlockFormat(block.blockFormat());
    QString marker;
    // Indent levels of the block and of its list are converted from indent widths in pixels to
    // twips and added to the left indent, clamped to ±1e9.
    qreal indentPixels = block.blockFormat().indent() * doc_->indentWidth();
    if (const QTextList* list = block.textList()) {
        marker = ListMarker(list, block);
        indentPixels += list->format().indent() * doc_->indentWidth();
    }
    para.li = int(qBound<qreal>(-1e9, para.li + std::round(indentPixels * rtf::kTwipsPerPixel), 1e9));
    Control("\\pard");
    if (inTable)
        Control("\\intbl");
    WriteParaProps(para);
    // A length of 1 or less means only the paragraph separator, so there are no runs to write.
    if (block.length() <= 1 && marker.isEmpty()) {
        // An empty paragraph still has the size and font of its mark.
        SwitchTo(Props(rtf::FromCharFormat(block.charFormat())));
    } else {
        WriteRuns(block, marker);
    }
    // The last paragraph of a cell ends with \cell instead of \par.
    Control(endsCell ? "\\cell" : "\\par");
    body_.Append('\n');
    delimit_ = false;
}

void Writer::WriteFlattened(const QTextFrame* frame)
{
    // Tables inside table cells go out as their cells' paragraphs.
    for (const Item& item : FrameItems(frame->begin(), false)) {
        if (std::holds_alternative<QTextBlock>(item))
            WriteBlock(std::get<QTextBlock>(item), true, false);
        else
            WriteFlattened(std::get<QTextFrame*>(item));
    }
}

void Writer::WriteItems(const std::vector<Item>& items, bool inTable, bool endsCell)
{
    for (size_t i = 0; i < items.size(); ++i) {
        const bool last = i + 1 == items.size();
        if (std::holds_alternative<QTextBlock>(items[i])) {
            WriteBlock(std::get<QTextBlock>(items[i]), inTable, endsCell && last);
            continue;
        }
        QTextFrame* frame = std::get<QTextFrame*>(items[i]);
        const auto* table = qobject_cast<const QTextTable*>(frame);
        // Within a table, nested tables and other frames are flattened into paragraphs; outside,
        // only tables get table structure.
        if (inTable || !table)
            WriteFlattened(frame);
        else
            WriteTable(table);
        // When a cell ends with a frame, an empty paragraph is added to carry the \cell.
        if (endsCell && last) {
            Control("\\pard\\intbl\\cell");
            body_.Append('\n');
            delimit_ = false;
        }
    }
    // An empty item list still produces one empty cell, so the row keeps its cell count.
    if (endsCell && items.empty()) {
        Control("\\pard\\intbl\\cell");
        body_.Append('\n');
        delimit_ = false;
    }
}

void Writer::WriteTable(const QTextTable* table)
{
    const int rows = table->rows();
    const int columns = table->columns();
    if (rows <= 0 || columns <= 0)
        return;
    const QList<QTextLength> constraints = table->format().columnWidthConstraints();
    std::vector<int> widths(size_t(columns), 0);
    qint64 fixedTotal = 0;
    int variable = 0;
    auto twips = [](qreal value) { return int(qBound<qreal>(0, std::round(value), rtf::kMaxTwips)); };
    // Fixed widths are converted from pixels to twips, and percentages are taken of
    // kTextWidthTwips. Variable columns share what remains, with at least 360 twips each. For
    // example, a fixed 3000 beside two variable columns gives each (9000 - 3000) / 2 = 3000 twips.
    for (int c = 0; c < columns; ++c) {
        const QTextLength length = c < constraints.size() ? constraints[c] : QTextLength();
        if (length.type() == QTextLength::FixedLength)
            widths[size_t(c)] = twips(length.rawValue() * rtf::kTwipsPerPixel);
        else if (length.type() == QTextLength::PercentageLength)
            widths[size_t(c)] = twips(kTextWidthTwips * length.rawValue() / 100.0);
        else
            ++variable;
        fixedTotal += widths[size_t(c)];
    }
    if (variable > 0) {
        const int share = int(qMax<qint64>((kTextWidthTwips - fixedTotal) / variable, 360));
        for (int c = 0; c < columns; ++c) {
            const QTextLength length = c < constraints.size() ? constraints[c] : QTextLength();
            if (length.type() == QTextLength::VariableLength)
                widths[size_t(c)] = share;
        }
    }

    for (int r = 0; r < rows; ++r) {
        Control("\\trowd");
        Control("\\trgaph", 108);
        qint64 right = 0;
        for (int c = 0; c < columns; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.isValid()) {
                // A spanning cell is marked as the first of its merge in its own column and as a
                // continuation in each column or row it covers.
                if (cell.column() == c && cell.columnSpan() > 1)
                    Control("\\clmgf");
                else if (cell.column() < c)
                    Control("\\clmrg");
                if (cell.row() == r && cell.rowSpan() > 1)
                    Control("\\clvmgf");
                else if (cell.row() < r)
                    Control("\\clvmrg");
            }
            // \cellx takes a cumulative right edge, so each column's width is added to the
            // previous edge.
            right += widths[size_t(c)];
            Control("\\cellx", right);
        }
        body_.Append('\n');
        delimit_ = false;
        for (int c = 0; c < columns; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // Positions covered by a merged cell are written as empty cells, so every row has the
            // same number of cells as its \cellx list.
            if (!cell.isValid() || cell.row() != r || cell.column() != c) {
                Control("\\pard\\intbl\\cell");
                body_.Append('\n');
                delimit_ = false;
                continue;
            }
            WriteItems(CellItems(cell), true, true);
        }
        Control("\\row");
        body_.Append('\n');
        delimit_ = false;
    }
}

QByteArray Writer::Header() const
{
    QByteArray out;
    // Called after the body is written, when fonts_ and colors_ hold every entry the body uses.
    out.reserve(256 + fonts_.size() * 64 + colors_.size() * 32);
    out.append("{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl");
    static const char kHex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < fonts_.size(); ++i) {
        QString name = fonts_[i];
        // A semicolon would end the font-table entry early, so it is removed.
        name.remove(u';');
        const bool cjk = IsCjkFont(name);
        // CJK fonts get charset 134; all others get 0.
        out.append("{\\f" + QByteArray::number(i) + "\\fnil\\fcharset" + (cjk ? "134 " : "0 "));
        for (qsizetype k = 0; k < name.size(); ++k) {
            const char16_t c = name[k].unicode();
            if (c >= 0x20 && c < 0x7F) {
                if (c == '\\' || c == '{' || c == '}')
                    out.append('\\');
                out.append(char(c));
            } else {
                // Non-ASCII characters of the name go out as GB18030 bytes in hex escapes, which
                // fits the 936 code page the header declares.
                char32_t cp = c;
                if (QChar::isHighSurrogate(c) && k + 1 < name.size() && name[k + 1].isLowSurrogate())
                    cp = QChar::surrogateToUcs4(c, name[++k].unicode());
                unsigned char bytes[4];
                const int n = rtf::Gb18030Bytes(cp, bytes);
                for (int b = 0; b < n; ++b) {
                    const char escape[4] = {'\\', '\'', kHex[bytes[b] >> 4], kHex[bytes[b] & 15]};
                    out.append(escape, 4);
                }
            }
        }
        if (cjk) {
            const QString alias = FontAlias(name);
            out.append("{\\*\\falt ");
            if (!alias.isEmpty()) {
                out.append(alias.toLatin1());
            } else {
                for (QChar ch : std::as_const(name)) {
                    if (ch.unicode() >= 0x20 && ch.unicode() < 0x7F && ch != u'\\' && ch != u'{' && ch != u'}')
                        out.append(char(ch.unicode()));
                    else
                        out.append("\\uc0\\u" + QByteArray::number(qint16(ch.unicode())) + ' ');
                }
            }
            out.append('}');
        }
        out.append(";}");
    }
    // The semicolon directly after \colortbl is the automatic entry 0 that ColorIndex numbers
    // around.
    out.append("}\n{\\colortbl;");
    for (QRgb rgb : colors_) {
        out.append("\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) +
                   "\\blue" + QByteArray::number(qBlue(rgb)) + ';');
    }
    out.append("}\n\\viewkind4\\uc1\n");
    return out;
}

QByteArray Writer::Write()
{
    // f0 is the document's default font: text with no font of its own is in it.
    FontIndex(doc_->defaultFont().family());
    // Four bytes per character plus 4096 is an initial guess; OutBuffer grows if needed.
    body_.Reserve(qsizetype(doc_->characterCount()) * 4 + 4096);
    // Only the top-level frame has empty paragraphs around tables trimmed.
    WriteItems(FrameItems(doc_->rootFrame()->begin(), true), false, false);
    QByteArray out = Header();
    out.reserve(out.size() + body_.Size() + 2);
    out.append(body_.Data(), body_.Size());
    out.append("}");
    return out;
}

void AppendText(const QTextBlock& block, QString& out)
{
    // List items get their marker and a tab in front, as in the RTF output.
    if (const QTextList* list = block.textList())
        out += ListMarker(list, block) + u'\t';
    for (QChar ch : block.text()) {
        switch (ch.unicode()) {
        case QChar::ObjectReplacementCharacter: break;
        case QChar::LineSeparator:
        case QChar::ParagraphSeparator: out += u'\n'; break;
        default: out += ch;
        }
    }
}

void AppendItemsText(const std::vector<Item>& items, QStringList& lines)
{
    for (const Item& item : items) {
        if (std::holds_alternative<QTextBlock>(item)) {
            QString line;
            AppendText(std::get<QTextBlock>(item), line);
            lines.append(line);
            continue;
        }
        const QTextFrame* frame = std::get<QTextFrame*>(item);
        if (const auto* table = qobject_cast<const QTextTable*>(frame)) {
            // Cells are read row by row. A merged cell is read only at its top-left position, so
            // its text appears once.
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    if (cell.isValid() && cell.row() == r && cell.column() == c)
                        AppendItemsText(CellItems(cell), lines);
                }
            }
        } else {
            AppendItemsText(FrameItems(frame->begin(), false), lines);
        }
    }
}

} // namespace

QByteArray WriteRtf(const QTextDocument* doc)
{
    // A missing document gives an RTF document with no content.
    if (!doc)
        return QByteArray("{\\rtf1\\ansi\\ansicpg936\\deff0}");
    return Writer(doc).Write();
}

QString DocumentText(const QTextDocument* doc)
{
    if (!doc)
        return {};
    QStringList lines;
    AppendItemsText(FrameItems(doc->rootFrame()->begin(), true), lines);
    // Each paragraph, including each paragraph of a table cell, becomes one line.
    return lines.join(u'\n');
}

QByteArray GraphicToRtf(const QImage& image)
{
    const QByteArray dib = rtf::PackedDib(image);
    // Returns an empty array when the image yields no DIB.
    if (dib.isEmpty())
        return {};
    QByteArray out;
    out.reserve(dib.size() * 2 + 32);
    out.append("{\\rtf1 {\\pict\\dibitmap ");
    // The DIB goes out as uppercase hex in a single block, without line breaks.
    out.append(dib.toHex().toUpper());
    out.append(" }}");
    return out;
}

} // namespace qbk
