#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <optional>

// What the reader and the writer share: the RTF properties we keep, and how
// they map onto Qt's text formats.
class QTextCursor;

namespace qbk::rtf {

// Twips (1/1440 inch) per pixel at 96 pixels per inch.
constexpr qreal kTwipsPerPixel = 15.0;
// Lengths beyond this many twips (22 inches, Word's widest page) are cut to it.
constexpr int kMaxTwips = 31680;
// Word's largest font size, 1638 points, in half points.
constexpr int kMaxHalfPoints = 3276;

enum class Underline : quint8 { None, Single, Dotted, Dash, DashDot, DashDotDot, Wave };
enum class VAlign : quint8 { Normal, Super, Sub };
enum class Caps : quint8 { None, All, Small };
enum class Align : quint8 { Left, Center, Right, Justify };
enum class TabKind : quint8 { Left, Right, Center, Decimal };

struct TabStop
{
    int position = 0;  // twips
    TabKind kind = TabKind::Left;
    bool operator==(const TabStop&) const = default;
};

// Character properties as RTF states them; colours and fonts are indexes
// into the file's tables. Zero sizes and indexes mean "not given".
struct CharProps
{
    int font = -1;
    int halfPoints = 0;
    int fg = 0;
    int highlight = 0;
    int chcbpat = 0;
    int cb = 0;
    int link = -1;
    Underline underline = Underline::None;
    VAlign valign = VAlign::Normal;
    Caps caps = Caps::None;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool operator==(const CharProps&) const = default;
};

// Paragraph properties; lengths in twips.
struct ParaProps
{
    Align align = Align::Left;
    int li = 0;
    int ri = 0;
    int fi = 0;
    int sb = 0;
    int sa = 0;
    int sl = 0;
    bool slMult = false;
    bool inTable = false;
    bool pageBreakBefore = false;
    bool rtl = false;
    TabKind nextTabKind = TabKind::Left;
    QList<TabStop> tabs;
    bool operator==(const ParaProps&) const = default;
};

// Character properties with the tables resolved.
struct CharLook
{
    CharProps props;
    QString family;
    std::optional<QColor> foreground;
    std::optional<QColor> background;
    QString href;
};

QTextCharFormat ToCharFormat(const CharLook& look);
CharLook FromCharFormat(const QTextCharFormat& format);

QTextBlockFormat ToBlockFormat(const ParaProps& para);
ParaProps FromBlockFormat(const QTextBlockFormat& format);

// Links look like links: underlined, and blue where no colour is given.
inline const QColor kLinkColor{0, 0, 255};

// The target of a HYPERLINK field instruction ("" for other fields):
// HYPERLINK "url" [\l "bookmark"] [other switches]. Backslashes inside the
// quotes are doubled, as field instructions require.
QString HyperlinkTarget(const QString& instruction);

// Plain text bytes: UTF-8 when valid (without its byte order mark), else GB18030.
QString DecodePlainText(const QByteArray& bytes);

// Inserts plain text bytes, decoded as DecodePlainText decodes them, at the cursor. The text
// goes in a piece at a time, so it is never held whole beside the document.
void InsertPlainText(QTextCursor& cursor, QByteArrayView bytes);

} // namespace qbk::rtf
