#include "document/Rtf.h"
#include "document/RtfCodePages.h"
#include "document/RtfFormat.h"
#include "document/RtfPictures.h"

#include <QImage>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qbk {

namespace {

using rtf::CharProps;
using rtf::ParaProps;

// Deeper groups are skipped whole; real files stay far below this.
constexpr int kMaxGroupDepth = 512;
// Tables wider than this (Word's limit is 63) keep the rest in the last column.
constexpr int kMaxColumns = 64;
// Cell edges stay within what the widest table the writer writes reaches
// (every column as wide as the writer allows).
constexpr int kMaxTableEdge = kMaxColumns * rtf::kMaxTwips;
// Displayed pictures are never made larger than this (pixels a side).
constexpr qreal kMaxPictureSide = 16384;

enum class Dest : quint8 {
    Text,       // document text
    ListText,   // the bullet or number of a list item, put before the item's text
    Discard,    // groups whose own text is not shown (shapes, objects, fields)
    FontTable,
    ColorTable,
    FieldInst,
    Picture,
};

enum class Kw : quint16 {
    Unknown,
    // destinations
    SkipDest, TextDest, DiscardDest, ListTextDest, FontTbl, ColorTbl, Pict, Field, FldInst, FldRslt,
    // document
    Ansi, Mac, Pc, Pca, AnsiCpg, Deff, Uc, U, Bin,
    // text
    Par, Line, Tab, Page, Sect, EmDash, EnDash, EmSpace, EnSpace, QmSpace, Bullet, LQuote, RQuote,
    LDblQuote, RDblQuote, Zwj, Zwnj, Zwbo, Zwnbo, LtrMark, RtlMark, ChFtn,
    // character
    Plain, B, I, Ul, UlDotted, UlDash, UlDashDot, UlDashDotDot, UlWave, UlNone, Strike, Fs, F, Cf, Cb,
    ChCbPat, Highlight, Super, Sub, NoSuperSub, Caps, SCaps,
    // paragraph
    Pard, Ql, Qc, Qr, Qj, Li, Ri, Fi, Sb, Sa, Sl, SlMult, InTbl, Itap, PageBb, Tx, Tqr, Tqc, TqDec,
    RtlPar, LtrPar,
    // tables
    TRowD, TrLeft, CellX, Cell, Row, NestCell, NestRow, ClMgf, ClMrg, ClVmgf, ClVmrg,
    // font and colour tables
    FCharset, Cpg, Red, Green, Blue,
    // pictures
    PngBlip, JpegBlip, DiBitmap, WBitmap, WMetafile, EmfBlip, MacPict, PmMetafile, PicW, PicH,
    PicWGoal, PicHGoal, PicScaleX, PicScaleY, WbmBitsPixel, WbmWidthBytes,
};

const std::unordered_map<std::string_view, Kw>& Keywords()
{
    static const std::unordered_map<std::string_view, Kw> table = [] {
        std::unordered_map<std::string_view, Kw> t{
            {"fonttbl", Kw::FontTbl}, {"colortbl", Kw::ColorTbl}, {"pict", Kw::Pict},
            {"field", Kw::Field}, {"fldinst", Kw::FldInst}, {"fldrslt", Kw::FldRslt},
            {"listtext", Kw::ListTextDest}, {"pntext", Kw::ListTextDest},
            {"result", Kw::TextDest}, {"ud", Kw::TextDest},
            {"object", Kw::DiscardDest}, {"shp", Kw::DiscardDest}, {"shpinst", Kw::DiscardDest},
            {"shpgrp", Kw::DiscardDest}, {"sp", Kw::DiscardDest}, {"sv", Kw::DiscardDest},
            {"shppict", Kw::DiscardDest}, {"upr", Kw::DiscardDest},
            {"rtf", Kw::Unknown}, {"ansi", Kw::Ansi}, {"mac", Kw::Mac}, {"pc", Kw::Pc}, {"pca", Kw::Pca},
            {"ansicpg", Kw::AnsiCpg}, {"deff", Kw::Deff}, {"uc", Kw::Uc}, {"u", Kw::U}, {"bin", Kw::Bin},
            {"par", Kw::Par}, {"line", Kw::Line}, {"lbr", Kw::Line}, {"tab", Kw::Tab}, {"page", Kw::Page},
            {"sect", Kw::Sect}, {"column", Kw::Sect}, {"emdash", Kw::EmDash}, {"endash", Kw::EnDash},
            {"emspace", Kw::EmSpace}, {"enspace", Kw::EnSpace}, {"qmspace", Kw::QmSpace},
            {"bullet", Kw::Bullet}, {"lquote", Kw::LQuote}, {"rquote", Kw::RQuote},
            {"ldblquote", Kw::LDblQuote}, {"rdblquote", Kw::RDblQuote}, {"zwj", Kw::Zwj},
            {"zwnj", Kw::Zwnj}, {"zwbo", Kw::Zwbo}, {"zwnbo", Kw::Zwnbo}, {"ltrmark", Kw::LtrMark},
            {"rtlmark", Kw::RtlMark}, {"chftn", Kw::ChFtn},
            {"plain", Kw::Plain}, {"b", Kw::B}, {"i", Kw::I}, {"ul", Kw::Ul}, {"uld", Kw::UlDotted},
            {"uldash", Kw::UlDash}, {"ulldash", Kw::UlDash}, {"ulthdash", Kw::UlDash},
            {"ulthldash", Kw::UlDash}, {"uldashd", Kw::UlDashDot}, {"ulthdashd", Kw::UlDashDot},
            {"uldashdd", Kw::UlDashDotDot}, {"ulthdashdd", Kw::UlDashDotDot}, {"ulthd", Kw::UlDotted},
            {"ulwave", Kw::UlWave}, {"ulhwave", Kw::UlWave}, {"ululdbwave", Kw::UlWave},
            {"uldb", Kw::Ul}, {"ulth", Kw::Ul}, {"ulw", Kw::Ul}, {"ulnone", Kw::UlNone},
            {"strike", Kw::Strike}, {"striked", Kw::Strike}, {"fs", Kw::Fs}, {"f", Kw::F},
            {"cf", Kw::Cf}, {"cb", Kw::Cb}, {"chcbpat", Kw::ChCbPat}, {"highlight", Kw::Highlight},
            {"super", Kw::Super}, {"sub", Kw::Sub}, {"nosupersub", Kw::NoSuperSub}, {"caps", Kw::Caps},
            {"scaps", Kw::SCaps},
            {"pard", Kw::Pard}, {"ql", Kw::Ql}, {"qc", Kw::Qc}, {"qr", Kw::Qr}, {"qj", Kw::Qj},
            {"qd", Kw::Qj}, {"li", Kw::Li}, {"lin", Kw::Li}, {"ri", Kw::Ri}, {"rin", Kw::Ri},
            {"fi", Kw::Fi}, {"sb", Kw::Sb}, {"sa", Kw::Sa}, {"sl", Kw::Sl}, {"slmult", Kw::SlMult},
            {"intbl", Kw::InTbl}, {"itap", Kw::Itap}, {"pagebb", Kw::PageBb}, {"tx", Kw::Tx},
            {"tqr", Kw::Tqr}, {"tqc", Kw::Tqc}, {"tqdec", Kw::TqDec}, {"rtlpar", Kw::RtlPar},
            {"ltrpar", Kw::LtrPar},
            {"trowd", Kw::TRowD}, {"trleft", Kw::TrLeft}, {"cellx", Kw::CellX}, {"cell", Kw::Cell},
            {"row", Kw::Row}, {"nestcell", Kw::NestCell}, {"nestrow", Kw::NestRow},
            {"clmgf", Kw::ClMgf}, {"clmrg", Kw::ClMrg}, {"clvmgf", Kw::ClVmgf}, {"clvmrg", Kw::ClVmrg},
            {"fcharset", Kw::FCharset}, {"cpg", Kw::Cpg}, {"red", Kw::Red}, {"green", Kw::Green},
            {"blue", Kw::Blue},
            {"pngblip", Kw::PngBlip}, {"jpegblip", Kw::JpegBlip}, {"dibitmap", Kw::DiBitmap},
            {"wbitmap", Kw::WBitmap}, {"wmetafile", Kw::WMetafile}, {"emfblip", Kw::EmfBlip},
            {"macpict", Kw::MacPict}, {"pmmetafile", Kw::PmMetafile}, {"picw", Kw::PicW},
            {"pich", Kw::PicH}, {"picwgoal", Kw::PicWGoal}, {"pichgoal", Kw::PicHGoal},
            {"picscalex", Kw::PicScaleX}, {"picscaley", Kw::PicScaleY},
            {"wbmbitspixel", Kw::WbmBitsPixel}, {"wbmwidthbytes", Kw::WbmWidthBytes},
        };
        // Destinations whose content is never text of the document.
        for (std::string_view skip :
             {"stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl",
              "footerr", "footerf", "footnote", "annotation", "nonshppict", "listtable",
              "listoverridetable", "revtbl", "rsidtbl", "themedata", "colorschememapping", "datastore",
              "latentstyles", "xmlnstbl", "mmathPr", "generator", "pgdsctbl", "filetbl", "docvar",
              "template", "userprops", "xe", "tc", "txe", "rxe", "objdata", "objclass", "sn", "shprslt",
              "do", "pn", "pntxta", "pntxtb", "fldtype", "falt", "panose", "bkmkstart", "bkmkend",
              "atnid", "atnauthor", "atndate", "atnref", "atnparent", "atrfstart", "atrfend", "atnicn",
              "atntime", "private", "listpicture", "passwordhash", "wgrffmtfilter", "fchars", "lchars",
              "ftnsep", "ftnsepc", "aftnsep", "aftnsepc", "ftncn", "aftncn", "expandedcolortbl",
              "blipuid", "picprop", "nesttableprops", "pgp", "title", "subject", "author", "operator",
              "keywords", "comment", "doccomm", "company", "category", "manager", "hlinkbase",
              "creatim", "revtim", "printim", "buptim", "background", "pnseclvl", "protusertbl",
              "defchp", "defpap", "formfield", "datafield", "mhtmltag", "htmltag", "fontemb",
              "fontfile", "ffdeftext", "ffformat", "ffhelptext", "ffname", "ffstattext", "ffentrymcr",
              "ffexitmcr", "ffl", "objalias", "objsect", "objname", "endnote",
              // text boxes: other word processors do not count them as the text either
              "shptxt", "nonesttables"}) {
            t.emplace(skip, Kw::SkipDest);
        }
        return t;
    }();
    return table;
}

// Hex digit values; kHexStop marks the characters that end a run of picture
// data (backslash and braces), -1 everything else.
constexpr int kHexStop = -2;
constexpr auto kHexDigit = [] {
    std::array<int, 256> t{};
    for (int& v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[size_t(c)] = c - '0';
    for (int c = 'a'; c <= 'f'; ++c)
        t[size_t(c)] = c - 'a' + 10;
    for (int c = 'A'; c <= 'F'; ++c)
        t[size_t(c)] = c - 'A' + 10;
    t['\\'] = t['{'] = t['}'] = kHexStop;
    return t;
}();

int HexValue(uchar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Kw Lookup(std::string_view word)
{
    const auto& table = Keywords();
    const auto it = table.find(word);
    return it == table.end() ? Kw::Unknown : it->second;
}

struct State
{
    CharProps chr;
    ParaProps para;
    Dest dest = Dest::Text;
    quint8 uc = 1;
    int field = -1;
};

struct FontEntry
{
    QString name;
    int charset = -1;
    int cpg = 0;
};

struct Field
{
    QString instruction;
    Dest outer = Dest::Text;
};

enum class Merge : quint8 { None, First, Continue };

struct CellDef
{
    int right = 0;
    Merge horizontal = Merge::None;
    Merge vertical = Merge::None;
};

struct RowDef
{
    int left = 0;
    std::vector<CellDef> cells;
    int cellsUsed = 0;  // \cell marks the row had
};

struct PictureData
{
    enum class Kind { Unknown, Png, Jpeg, Dib, WBitmap, Wmf, Emf, MacPict, PmMetafile };
    Kind kind = Kind::Unknown;
    QByteArray keyword;  // as written, with parameter: "wmetafile8"
    QByteArray data;
    int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
    int bitsPerPixel = 0, widthBytes = 0;
    int nibble = -1;
};

// Where text goes next: the block the cursor is in may be unused (Fresh), in
// use (Open), or closed by \par (Ended: the next content opens a new block).
enum class BlockState { Fresh, Open, Ended };

class Reader
{
public:
    Reader(QTextDocument* doc, const QTextCursor& at, bool protectFirstBlock)
        : doc_(doc), cursor_(at)
    {
        if (protectFirstBlock) {
            protectedBlock_ = cursor_.block();
            blockState_ = BlockState::Open;
        }
        stack_.reserve(64);
    }

    void Parse(const QByteArray& bytes);
    QTextCursor Cursor() const { return cursor_; }

private:
    // syntax
    void OpenGroup();
    void CloseGroup();
    void ControlSequence();
    void ControlWord(std::string_view word, bool hasParam, int param);
    void ControlSymbol(char c);
    void TextBytes();
    void PictureHex();
    void SkipGroup();

    // characters
    void AddBytes(const char* data, qsizetype size);
    void FlushBytes();
    void EmitText(QStringView text);
    void EmitChar(char16_t c) { EmitText(QStringView(&c, 1)); }
    void EmitUnicode(int value);
    bool ConsumeFallback();
    int CurrentCodePage();
    rtf::SymbolFont CurrentSymbolFont();
    const FontEntry* Font(int number) const;

    // document building
    void AppendRunText(QStringView text);
    void EnsureContentContext();
    void FlushPendingListText();
    void FlushRun();
    void FinalizeBlock(const ParaProps& para);
    void Paragraph();
    void PageBreak(bool breakPage);
    void InsertObject(const QTextCharFormat& format);
    const QTextCharFormat& CharFormat(const CharProps& props);
    QTextBlockFormat BlockFormat(const ParaProps& para) const;
    void Finish();

    // tables
    void EnsureCell();
    void StartTable();
    void EndTable();
    void EndCell();
    void EndRow();

    // destinations
    void FinishFontEntry();
    void FinishColor();
    void FinishPicture();
    int LinkFromField(int field);

    QTextDocument* doc_;
    QTextCursor cursor_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    bool done_ = false;

    State st_;
    std::vector<State> stack_;
    bool ignorable_ = false;
    int skipCount_ = 0;

    QByteArray bytes_;
    rtf::TextDecoders decoders_;
    int ansiCodePage_ = 1252;
    int deff_ = 0;
    int cachedCodePageFont_ = INT_MIN;
    int cachedCodePage_ = 1252;
    rtf::SymbolFont cachedSymbol_ = rtf::SymbolFont::None;

    std::unordered_map<int, FontEntry> fonts_;
    bool fontEntryOpen_ = false;
    int fontNumber_ = 0;
    FontEntry fontEntry_;

    std::vector<std::optional<QColor>> colors_;
    int red_ = -1, green_ = -1, blue_ = -1;

    std::vector<Field> fields_;
    QStringList links_;
    int footnotes_ = 0;

    bool inPicture_ = false;
    size_t pictureDepth_ = 0;
    PictureData picture_;

    // the run of same-format text not yet in the document
    QString run_;
    CharProps runProps_;
    bool charDirty_ = true;
    QString listText_;
    CharProps listTextProps_;

    CharProps cachedFormatProps_;
    QTextCharFormat cachedFormat_;
    bool haveCachedFormat_ = false;

    BlockState blockState_ = BlockState::Fresh;
    QTextBlock protectedBlock_;
    std::optional<ParaProps> blockParaApplied_;
    ParaProps blockPara_;
    bool paraDirty_ = true;
    bool pageBreakPending_ = false;

    QTextTable* table_ = nullptr;
    int row_ = 0;
    int col_ = 0;
    int cursorRow_ = -1;
    int cursorCol_ = -1;
    bool rowEnded_ = false;
    RowDef rowDef_;
    CellDef cellDef_;
    std::vector<RowDef> rowDefs_;
};

void Reader::Parse(const QByteArray& bytes)
{
    p_ = bytes.constData();
    end_ = p_ + bytes.size();
    while (p_ < end_ && !done_) {
        const char c = *p_;
        if (c == '{') {
            ++p_;
            OpenGroup();
        } else if (c == '}') {
            ++p_;
            CloseGroup();
        } else if (c == '\\') {
            ++p_;
            ControlSequence();
        } else if (c == '\r' || c == '\n') {
            ++p_;
        } else if (st_.dest == Dest::Picture) {
            PictureHex();
        } else {
            TextBytes();
        }
    }
    Finish();
}

void Reader::OpenGroup()
{
    FlushBytes();
    skipCount_ = 0;
    ignorable_ = false;
    if (stack_.size() >= kMaxGroupDepth) {
        // Too deep to be real: skip the group without keeping state for it.
        stack_.push_back(st_);
        SkipGroup();
        return;
    }
    stack_.push_back(st_);
}

void Reader::CloseGroup()
{
    FlushBytes();
    skipCount_ = 0;
    ignorable_ = false;
    if (stack_.empty()) {
        done_ = true;
        return;
    }
    if (inPicture_ && stack_.size() == pictureDepth_)
        FinishPicture();
    if (st_.dest == Dest::FontTable && fontEntryOpen_)
        FinishFontEntry();
    const bool leavingFontTable = st_.dest == Dest::FontTable && stack_.back().dest != Dest::FontTable;
    st_ = stack_.back();
    stack_.pop_back();
    charDirty_ = true;
    paraDirty_ = true;
    if (leavingFontTable)
        cachedCodePageFont_ = INT_MIN;
    if (stack_.empty())
        done_ = true;  // the document's group is closed; what follows is not RTF
}

void Reader::SkipGroup()
{
    // Skips to the end of the group opened last, whose state is on the stack.
    int depth = 1;
    while (p_ < end_) {
        const char c = *p_++;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0)
                break;
        } else if (c == '\\' && p_ < end_) {
            if (*p_ == 'b' && end_ - p_ > 3 && p_[1] == 'i' && p_[2] == 'n' && (p_[3] == '-' || (p_[3] >= '0' && p_[3] <= '9'))) {
                p_ += 3;
                bool negative = false;
                if (*p_ == '-') {
                    negative = true;
                    ++p_;
                }
                qint64 n = 0;
                while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
                    n = qMin<qint64>(n * 10 + (*p_ - '0'), INT_MAX);
                    ++p_;
                }
                if (p_ < end_ && *p_ == ' ')
                    ++p_;
                if (!negative)
                    p_ += qMin<qint64>(n, end_ - p_);
            } else {
                ++p_;  // an escaped brace or backslash is not structure
            }
        }
    }
    if (depth == 0) {
        st_ = stack_.back();
        stack_.pop_back();
        if (stack_.empty())
            done_ = true;
        // "\*\unknown" loose inside a picture's own group ends the picture.
        if (inPicture_ && stack_.size() < pictureDepth_)
            inPicture_ = false;
    }
    charDirty_ = true;
    paraDirty_ = true;
}

void Reader::ControlSequence()
{
    if (p_ >= end_)
        return;
    const char c = *p_;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        const char* start = p_;
        while (p_ < end_ && ((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z')))
            ++p_;
        const std::string_view word(start, size_t(p_ - start));
        bool hasParam = false;
        bool negative = false;
        qint64 value = 0;
        if (p_ + 1 < end_ && *p_ == '-' && p_[1] >= '0' && p_[1] <= '9') {
            negative = true;
            ++p_;
        }
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            hasParam = true;
            value = qMin<qint64>(value * 10 + (*p_ - '0'), INT_MAX);
            ++p_;
        }
        if (p_ < end_ && *p_ == ' ')
            ++p_;
        ControlWord(word, hasParam, int(negative ? -value : value));
    } else {
        ++p_;
        ControlSymbol(c);
    }
}

bool Reader::ConsumeFallback()
{
    if (skipCount_ <= 0)
        return false;
    --skipCount_;
    return true;
}

void Reader::ControlSymbol(char c)
{
    if (c == '\'') {
        // Two hex digits; a broken escape drops the digits it has.
        int value = 0;
        int digits = 0;
        while (digits < 2 && p_ < end_ && HexValue(uchar(*p_)) >= 0) {
            value = value * 16 + HexValue(uchar(*p_));
            ++p_;
            ++digits;
        }
        if (digits < 2)
            value = -1;
        if (value < 0 || ConsumeFallback() || st_.dest == Dest::Picture)
            return;
        const char byte = char(value);
        AddBytes(&byte, 1);
        return;
    }
    if (c == '\\' || c == '{' || c == '}') {
        if (ConsumeFallback() || st_.dest == Dest::Picture)
            return;
        AddBytes(&c, 1);
        return;
    }
    if (c == '*') {
        ignorable_ = true;
        return;
    }
    FlushBytes();
    if (ConsumeFallback())
        return;
    switch (c) {
    case '~': EmitChar(0x00A0); break;
    case '-': EmitChar(0x00AD); break;
    case '_': EmitChar(0x2011); break;
    case '\r':
    case '\n': Paragraph(); break;
    default: break;  // \| \: and unknown symbols carry nothing we show
    }
}

void Reader::ControlWord(std::string_view word, bool hasParam, int param)
{
    FlushBytes();
    const Kw kw = Lookup(word);
    if (ignorable_) {
        ignorable_ = false;
        if (kw == Kw::Unknown) {
            SkipGroup();
            return;
        }
    }
    if (kw == Kw::Bin) {
        if (hasParam && param > 0) {
            const qint64 n = qMin<qint64>(param, end_ - p_);
            if (st_.dest == Dest::Picture && skipCount_ == 0)
                picture_.data.append(p_, n);
            ConsumeFallback();
            p_ += n;
        }
        return;
    }
    if (ConsumeFallback())
        return;

    const int on = hasParam ? param : 1;  // "\b" and "\b1" switch on, "\b0" off
    CharProps& chr = st_.chr;
    ParaProps& para = st_.para;
    switch (kw) {
    case Kw::Unknown: break;

    case Kw::SkipDest: SkipGroup(); break;
    case Kw::TextDest:
        if (st_.dest == Dest::Discard || st_.dest == Dest::ListText)
            st_.dest = Dest::Text;
        break;
    case Kw::DiscardDest:
        if (st_.dest == Dest::Text || st_.dest == Dest::ListText)
            st_.dest = Dest::Discard;
        break;
    case Kw::ListTextDest:
        if (st_.dest == Dest::Text)
            st_.dest = Dest::ListText;
        else
            SkipGroup();
        break;
    case Kw::FontTbl:
        st_.dest = Dest::FontTable;
        fontEntryOpen_ = false;
        break;
    case Kw::ColorTbl:
        st_.dest = Dest::ColorTable;
        colors_.clear();
        red_ = green_ = blue_ = -1;
        break;
    case Kw::Pict:
        if (inPicture_ || st_.dest == Dest::FontTable || st_.dest == Dest::ColorTable) {
            SkipGroup();
            break;
        }
        inPicture_ = true;
        pictureDepth_ = stack_.size();
        picture_ = PictureData();
        st_.dest = Dest::Picture;
        break;
    case Kw::Field:
        fields_.push_back(Field{QString(), st_.dest});
        st_.field = int(fields_.size()) - 1;
        if (st_.dest == Dest::Text)
            st_.dest = Dest::Discard;
        break;
    case Kw::FldInst:
        if (st_.field >= 0)
            st_.dest = Dest::FieldInst;
        else
            SkipGroup();
        break;
    case Kw::FldRslt:
        if (st_.field >= 0) {
            st_.dest = fields_[size_t(st_.field)].outer;
            if (st_.dest == Dest::Text) {
                const int link = LinkFromField(st_.field);
                if (link >= 0) {
                    chr.link = link;
                    charDirty_ = true;
                }
            }
        }
        break;

    case Kw::Ansi: ansiCodePage_ = 1252; break;
    case Kw::Mac: ansiCodePage_ = 10000; break;
    case Kw::Pc: ansiCodePage_ = 437; break;
    case Kw::Pca: ansiCodePage_ = 850; break;
    case Kw::AnsiCpg:
        if (param > 0)
            ansiCodePage_ = param;
        cachedCodePageFont_ = INT_MIN;
        break;
    case Kw::Deff:
        deff_ = param;
        cachedCodePageFont_ = INT_MIN;
        break;
    case Kw::Uc: st_.uc = quint8(qBound(0, param, 10)); break;
    case Kw::U:
        EmitUnicode(param);
        skipCount_ = st_.uc;
        break;
    case Kw::Bin: break;

    case Kw::Par: Paragraph(); break;
    case Kw::Line: EmitChar(QChar::LineSeparator); break;
    case Kw::Tab: EmitChar('\t'); break;
    case Kw::Page: PageBreak(true); break;
    case Kw::Sect: PageBreak(false); break;
    case Kw::EmDash: EmitChar(0x2014); break;
    case Kw::EnDash: EmitChar(0x2013); break;
    case Kw::EmSpace: EmitChar(0x2003); break;
    case Kw::EnSpace: EmitChar(0x2002); break;
    case Kw::QmSpace: EmitChar(0x2005); break;
    case Kw::Bullet: EmitChar(0x2022); break;
    case Kw::LQuote: EmitChar(0x2018); break;
    case Kw::RQuote: EmitChar(0x2019); break;
    case Kw::LDblQuote: EmitChar(0x201C); break;
    case Kw::RDblQuote: EmitChar(0x201D); break;
    case Kw::Zwj: EmitChar(0x200D); break;
    case Kw::Zwnj: EmitChar(0x200C); break;
    case Kw::Zwbo: EmitChar(0x200B); break;
    case Kw::Zwnbo: EmitChar(0xFEFF); break;
    case Kw::LtrMark: EmitChar(0x200E); break;
    case Kw::RtlMark: EmitChar(0x200F); break;
    case Kw::ChFtn:
        if (st_.dest == Dest::Text)
            EmitText(QString::number(++footnotes_));
        break;

    case Kw::Plain: {
        const int link = chr.link;
        chr = CharProps();
        chr.link = link;
        charDirty_ = true;
        cachedCodePageFont_ = INT_MIN;
        break;
    }
    case Kw::B: chr.bold = on != 0; charDirty_ = true; break;
    case Kw::I: chr.italic = on != 0; charDirty_ = true; break;
    case Kw::Ul: chr.underline = on ? rtf::Underline::Single : rtf::Underline::None; charDirty_ = true; break;
    case Kw::UlDotted: chr.underline = on ? rtf::Underline::Dotted : rtf::Underline::None; charDirty_ = true; break;
    case Kw::UlDash: chr.underline = on ? rtf::Underline::Dash : rtf::Underline::None; charDirty_ = true; break;
    case Kw::UlDashDot: chr.underline = on ? rtf::Underline::DashDot : rtf::Underline::None; charDirty_ = true; break;
    case Kw::UlDashDotDot: chr.underline = on ? rtf::Underline::DashDotDot : rtf::Underline::None; charDirty_ = true; break;
    case Kw::UlWave: chr.underline = on ? rtf::Underline::Wave : rtf::Underline::None; charDirty_ = true; break;
    case Kw::UlNone: chr.underline = rtf::Underline::None; charDirty_ = true; break;
    case Kw::Strike: chr.strike = on != 0; charDirty_ = true; break;
    case Kw::Fs:
        chr.halfPoints = (hasParam && param > 0) ? qMin(param, rtf::kMaxHalfPoints) : 0;
        charDirty_ = true;
        break;
    case Kw::F:
        if (st_.dest == Dest::FontTable) {
            if (fontEntryOpen_)
                FinishFontEntry();
            fontEntryOpen_ = true;
            fontNumber_ = param;
            fontEntry_ = FontEntry();
        } else {
            chr.font = qMax(param, 0);
            charDirty_ = true;
        }
        break;
    case Kw::Cf: chr.fg = qMax(param, 0); charDirty_ = true; break;
    case Kw::Cb: chr.cb = qMax(param, 0); charDirty_ = true; break;
    case Kw::ChCbPat: chr.chcbpat = qMax(param, 0); charDirty_ = true; break;
    case Kw::Highlight: chr.highlight = qMax(param, 0); charDirty_ = true; break;
    case Kw::Super: chr.valign = on ? rtf::VAlign::Super : rtf::VAlign::Normal; charDirty_ = true; break;
    case Kw::Sub: chr.valign = on ? rtf::VAlign::Sub : rtf::VAlign::Normal; charDirty_ = true; break;
    case Kw::NoSuperSub: chr.valign = rtf::VAlign::Normal; charDirty_ = true; break;
    case Kw::Caps: chr.caps = on ? rtf::Caps::All : rtf::Caps::None; charDirty_ = true; break;
    case Kw::SCaps: chr.caps = on ? rtf::Caps::Small : rtf::Caps::None; charDirty_ = true; break;

    case Kw::Pard:
        // The bullet group of a list item resets its own paragraph, which
        // would otherwise take a table cell's item out of the table.
        if (st_.dest != Dest::ListText) {
            para = ParaProps();
            paraDirty_ = true;
        }
        break;
    case Kw::Ql: para.align = rtf::Align::Left; paraDirty_ = true; break;
    case Kw::Qc: para.align = rtf::Align::Center; paraDirty_ = true; break;
    case Kw::Qr: para.align = rtf::Align::Right; paraDirty_ = true; break;
    case Kw::Qj: para.align = rtf::Align::Justify; paraDirty_ = true; break;
    case Kw::Li: para.li = param; paraDirty_ = true; break;
    case Kw::Ri: para.ri = param; paraDirty_ = true; break;
    case Kw::Fi: para.fi = param; paraDirty_ = true; break;
    case Kw::Sb: para.sb = param; paraDirty_ = true; break;
    case Kw::Sa: para.sa = param; paraDirty_ = true; break;
    case Kw::Sl: para.sl = param; paraDirty_ = true; break;
    case Kw::SlMult: para.slMult = on != 0; paraDirty_ = true; break;
    case Kw::InTbl:
        if (st_.dest != Dest::ListText) {
            para.inTable = true;
            paraDirty_ = true;
        }
        break;
    case Kw::Itap:
        if (st_.dest != Dest::ListText) {
            para.inTable = param > 0;
            paraDirty_ = true;
        }
        break;
    case Kw::PageBb: para.pageBreakBefore = on != 0; paraDirty_ = true; break;
    case Kw::Tx:
        para.tabs.append(rtf::TabStop{param, para.nextTabKind});
        para.nextTabKind = rtf::TabKind::Left;
        paraDirty_ = true;
        break;
    case Kw::Tqr: para.nextTabKind = rtf::TabKind::Right; break;
    case Kw::Tqc: para.nextTabKind = rtf::TabKind::Center; break;
    case Kw::TqDec: para.nextTabKind = rtf::TabKind::Decimal; break;
    case Kw::RtlPar: para.rtl = true; paraDirty_ = true; break;
    case Kw::LtrPar: para.rtl = false; paraDirty_ = true; break;

    case Kw::TRowD:
        rowDef_ = RowDef();
        cellDef_ = CellDef();
        break;
    case Kw::TrLeft: rowDef_.left = qBound(-kMaxTableEdge, param, kMaxTableEdge); break;
    case Kw::CellX:
        if (rowDef_.cells.size() < 4096) {
            cellDef_.right = qBound(-kMaxTableEdge, param, kMaxTableEdge);
            rowDef_.cells.push_back(cellDef_);
        }
        cellDef_ = CellDef();
        break;
    case Kw::ClMgf: cellDef_.horizontal = Merge::First; break;
    case Kw::ClMrg: cellDef_.horizontal = Merge::Continue; break;
    case Kw::ClVmgf: cellDef_.vertical = Merge::First; break;
    case Kw::ClVmrg: cellDef_.vertical = Merge::Continue; break;
    case Kw::Cell:
        if (st_.dest == Dest::Text)
            EndCell();
        break;
    case Kw::Row:
        if (st_.dest == Dest::Text)
            EndRow();
        break;
    case Kw::NestCell:
    case Kw::NestRow:
        // Tables inside cells keep their text: each inner cell a paragraph.
        if (st_.dest == Dest::Text && kw == Kw::NestCell)
            Paragraph();
        break;

    case Kw::FCharset:
        if (st_.dest == Dest::FontTable)
            fontEntry_.charset = param;
        break;
    case Kw::Cpg:
        if (st_.dest == Dest::FontTable)
            fontEntry_.cpg = param;
        break;
    case Kw::Red: red_ = qBound(0, param, 255); break;
    case Kw::Green: green_ = qBound(0, param, 255); break;
    case Kw::Blue: blue_ = qBound(0, param, 255); break;

    case Kw::PngBlip: picture_.kind = PictureData::Kind::Png; picture_.keyword = "pngblip"; break;
    case Kw::JpegBlip: picture_.kind = PictureData::Kind::Jpeg; picture_.keyword = "jpegblip"; break;
    case Kw::DiBitmap: picture_.kind = PictureData::Kind::Dib; picture_.keyword = "dibitmap"; break;
    case Kw::WBitmap: picture_.kind = PictureData::Kind::WBitmap; picture_.keyword = "wbitmap"; break;
    case Kw::WMetafile:
        picture_.kind = PictureData::Kind::Wmf;
        picture_.keyword = "wmetafile" + QByteArray::number(hasParam ? param : 1);
        break;
    case Kw::EmfBlip: picture_.kind = PictureData::Kind::Emf; picture_.keyword = "emfblip"; break;
    case Kw::MacPict: picture_.kind = PictureData::Kind::MacPict; picture_.keyword = "macpict"; break;
    case Kw::PmMetafile:
        picture_.kind = PictureData::Kind::PmMetafile;
        picture_.keyword = "pmmetafile" + QByteArray::number(param);
        break;
    case Kw::PicW: picture_.picw = param; break;
    case Kw::PicH: picture_.pich = param; break;
    case Kw::PicWGoal: picture_.goalw = param; break;
    case Kw::PicHGoal: picture_.goalh = param; break;
    case Kw::PicScaleX: picture_.scalex = param; break;
    case Kw::PicScaleY: picture_.scaley = param; break;
    case Kw::WbmBitsPixel: picture_.bitsPerPixel = param; break;
    case Kw::WbmWidthBytes: picture_.widthBytes = param; break;
    }
}

void Reader::TextBytes()
{
    const char* start = p_;
    while (p_ < end_) {
        const char c = *p_;
        if (c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n')
            break;
        ++p_;
    }
    qsizetype n = p_ - start;
    if (skipCount_ > 0) {
        const qsizetype skipped = qMin<qsizetype>(skipCount_, n);
        skipCount_ -= int(skipped);
        start += skipped;
        n -= skipped;
    }
    if (n > 0)
        AddBytes(start, n);
}

void Reader::PictureHex()
{
    // Hex digits two at a time; white space and other letters are skipped.
    // The run ends at the next backslash or brace.
    const char* q = p_;
    QByteArray& data = picture_.data;
    const qsizetype old = data.size();
    const qsizetype chunk = qMin<qsizetype>((end_ - q) / 2 + 1, 64 * 1024);
    if (data.capacity() - old < chunk)
        data.reserve(qMax(old + chunk, data.capacity() * 2));
    data.resize(old + chunk);
    char* out = data.data() + old;
    char* const outEnd = out + chunk;
    int nibble = picture_.nibble;
    while (q < end_ && out < outEnd) {
        if (nibble < 0 && end_ - q >= 2) {
            const int hi = kHexDigit[uchar(q[0])];
            const int lo = kHexDigit[uchar(q[1])];
            if ((hi | lo) >= 0) {
                *out++ = char(hi << 4 | lo);
                q += 2;
                continue;
            }
        }
        const int v = kHexDigit[uchar(*q)];
        if (v == kHexStop)
            break;
        ++q;
        if (v < 0)
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            *out++ = char(nibble << 4 | v);
            nibble = -1;
        }
    }
    data.resize(out - data.data());
    picture_.nibble = nibble;
    p_ = q;
}

void Reader::AddBytes(const char* data, qsizetype size)
{
    // Control characters other than tab are not text in RTF.
    const char* run = data;
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 && c != '\t') {
            bytes_.append(run, data + i - run);
            run = data + i + 1;
        }
    }
    bytes_.append(run, data + size - run);
}

const FontEntry* Reader::Font(int number) const
{
    const auto it = fonts_.find(number);
    return it == fonts_.end() ? nullptr : &it->second;
}

int Reader::CurrentCodePage()
{
    if (st_.dest == Dest::FontTable) {
        if (fontEntry_.cpg > 0)
            return fontEntry_.cpg;
        const int cp = rtf::CodePageForCharset(fontEntry_.charset);
        return cp ? cp : ansiCodePage_;
    }
    const int font = st_.chr.font >= 0 ? st_.chr.font : deff_;
    if (font == cachedCodePageFont_)
        return cachedCodePage_;
    // The font's own code page, else the default font's, else \ansicpg.
    int cp = 0;
    for (int number : {font, deff_}) {
        if (const FontEntry* entry = Font(number)) {
            cp = entry->cpg > 0 ? entry->cpg : rtf::CodePageForCharset(entry->charset);
            if (cp)
                break;
        }
    }
    cachedCodePageFont_ = font;
    cachedCodePage_ = cp ? cp : ansiCodePage_;
    const FontEntry* entry = Font(font);
    cachedSymbol_ = entry ? rtf::SymbolFontFor(entry->charset, entry->name) : rtf::SymbolFont::None;
    return cachedCodePage_;
}

rtf::SymbolFont Reader::CurrentSymbolFont()
{
    if (st_.dest == Dest::FontTable)
        return rtf::SymbolFont::None;
    CurrentCodePage();
    return cachedSymbol_;
}

void Reader::FlushBytes()
{
    if (bytes_.isEmpty())
        return;
    if (st_.dest == Dest::Discard || st_.dest == Dest::Picture) {
        bytes_.clear();
        return;
    }
    const int cp = CurrentCodePage();
    QString text = decoders_.Decode(cp, CurrentSymbolFont(), bytes_.constData(), bytes_.size());
    bytes_.clear();
    // Bytes the code page has no character for come out as SUB (U+001A).
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0x1A)
            text[i] = QChar::ReplacementCharacter;
        else if (c < 0x20 && c != '\t')
            text.remove(i--, 1);
    }
    EmitText(text);
}

void Reader::EmitUnicode(int value)
{
    if (value < 0)
        value += 65536;
    if (value < 0)
        return;
    if (value > 0xFFFF) {
        // Not 16-bit as RTF says, but some writers put the code point itself.
        if (value > 0x10FFFF)
            return;
        const char32_t cp = char32_t(value);
        const QChar pair[2] = {QChar::highSurrogate(cp), QChar::lowSurrogate(cp)};
        EmitText(QStringView(pair, 2));
        return;
    }
    if (value < 0x20 && value != '\t')
        return;
    if (value >= 0xF020 && value <= 0xF0FF) {
        // A symbol font's byte moved into the private use area. List bullets
        // are such characters even where the bullet group names no font.
        rtf::SymbolFont symbol = CurrentSymbolFont();
        if (symbol == rtf::SymbolFont::None && st_.dest == Dest::ListText)
            symbol = rtf::SymbolFont::Symbol;
        if (symbol != rtf::SymbolFont::None)
            value = rtf::SymbolCharacter(symbol, uchar(value - 0xF000));
    }
    EmitChar(char16_t(value));
}

void Reader::EmitText(QStringView text)
{
    if (text.isEmpty())
        return;
    switch (st_.dest) {
    case Dest::Text:
        AppendRunText(text);
        break;
    case Dest::ListText:
        if (listText_.isEmpty())
            listTextProps_ = st_.chr;
        listText_ += text;
        break;
    case Dest::FontTable:
        for (QChar ch : text) {
            if (ch == u';') {
                if (fontEntryOpen_)
                    FinishFontEntry();
            } else if (fontEntryOpen_) {
                fontEntry_.name += ch;
            }
        }
        break;
    case Dest::ColorTable:
        for (QChar ch : text) {
            if (ch == u';')
                FinishColor();
        }
        break;
    case Dest::FieldInst:
        if (st_.field >= 0)
            fields_[size_t(st_.field)].instruction += text;
        break;
    case Dest::Discard:
    case Dest::Picture:
        break;
    }
}

void Reader::FinishFontEntry()
{
    fontEntryOpen_ = false;
    // Half a surrogate pair cannot be a font name's character (nor be written
    // in one again): U+FFFD stands for it.
    QString& name = fontEntry_.name;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            ++i;
        else if (name[i].isSurrogate())
            name[i] = QChar::ReplacementCharacter;
    }
    name = name.trimmed();
    fonts_[fontNumber_] = fontEntry_;
    fontEntry_ = FontEntry();
    cachedCodePageFont_ = INT_MIN;
    haveCachedFormat_ = false;
}

void Reader::FinishColor()
{
    // An entry without any component is "automatic" (entry 0, as a rule).
    if (red_ < 0 && green_ < 0 && blue_ < 0)
        colors_.push_back(std::nullopt);
    else
        colors_.push_back(QColor(qMax(red_, 0), qMax(green_, 0), qMax(blue_, 0)));
    red_ = green_ = blue_ = -1;
    haveCachedFormat_ = false;
}

int Reader::LinkFromField(int field)
{
    const QString target = rtf::HyperlinkTarget(fields_[size_t(field)].instruction);
    if (target.isEmpty())
        return -1;
    links_.append(target);
    haveCachedFormat_ = false;
    return int(links_.size()) - 1;
}

const QTextCharFormat& Reader::CharFormat(const CharProps& props)
{
    if (haveCachedFormat_ && props == cachedFormatProps_)
        return cachedFormat_;
    auto color = [this](int index) -> std::optional<QColor> {
        if (index <= 0 || size_t(index) >= colors_.size())
            return std::nullopt;
        return colors_[size_t(index)];
    };
    rtf::CharLook look;
    if (props.font >= 0) {
        if (const FontEntry* entry = Font(props.font))
            look.family = entry->name;
    }
    look.props = props;
    look.foreground = color(props.fg);
    if (props.highlight > 0)
        look.background = color(props.highlight);
    else if (props.chcbpat > 0)
        look.background = color(props.chcbpat);
    else if (props.cb > 0)
        look.background = color(props.cb);
    if (props.link >= 0 && props.link < links_.size())
        look.href = links_[props.link];
    cachedFormat_ = rtf::ToCharFormat(look);
    cachedFormatProps_ = props;
    haveCachedFormat_ = true;
    return cachedFormat_;
}

QTextBlockFormat Reader::BlockFormat(const ParaProps& para) const
{
    return rtf::ToBlockFormat(para);
}

void Reader::AppendRunText(QStringView text)
{
    EnsureContentContext();
    if (charDirty_) {
        if (!(st_.chr == runProps_)) {
            FlushRun();
            runProps_ = st_.chr;
        }
        charDirty_ = false;
    }
    run_ += text;
}

void Reader::FlushRun()
{
    if (run_.isEmpty())
        return;
    cursor_.insertText(run_, CharFormat(runProps_));
    run_.clear();
}

void Reader::FlushPendingListText()
{
    if (listText_.isEmpty())
        return;
    const QString text = std::exchange(listText_, QString());
    if (!(listTextProps_ == runProps_)) {
        FlushRun();
        runProps_ = listTextProps_;
        charDirty_ = true;
    }
    run_ += text;
}

void Reader::EnsureContentContext()
{
    if (paraDirty_) {
        blockPara_ = st_.para;
        paraDirty_ = false;
    }
    if (table_ && !st_.para.inTable)
        EndTable();
    if (st_.para.inTable)
        EnsureCell();
    if (blockState_ == BlockState::Ended) {
        FlushRun();
        cursor_.insertBlock(BlockFormat(st_.para), CharFormat(st_.chr));
        blockParaApplied_ = st_.para;
        blockState_ = BlockState::Open;
    } else if (blockState_ == BlockState::Fresh) {
        blockParaApplied_.reset();
        blockState_ = BlockState::Open;
    }
    FlushPendingListText();
}

void Reader::FinalizeBlock(const ParaProps& para)
{
    FlushRun();
    if (protectedBlock_.isValid() && cursor_.block() == protectedBlock_) {
        pageBreakPending_ = false;
        return;
    }
    ParaProps wanted = para;
    wanted.inTable = false;
    if (table_) {
        wanted.pageBreakBefore = false;  // no page breaks inside a table's cells
    } else if (pageBreakPending_) {
        wanted.pageBreakBefore = true;
        pageBreakPending_ = false;
    }
    if (!blockParaApplied_ || !(*blockParaApplied_ == wanted)) {
        cursor_.setBlockFormat(BlockFormat(wanted));
        blockParaApplied_ = wanted;
    }
    if (cursor_.block().length() <= 1)
        cursor_.setBlockCharFormat(CharFormat(st_.chr));
}

void Reader::Paragraph()
{
    if (st_.dest != Dest::Text)
        return;
    EnsureContentContext();
    FinalizeBlock(st_.para);
    blockState_ = BlockState::Ended;
}

void Reader::PageBreak(bool breakPage)
{
    if (st_.dest != Dest::Text)
        return;
    // A break inside a paragraph splits it; one between paragraphs only
    // marks the next one.
    if (blockState_ == BlockState::Open && !run_.isEmpty()) {
        Paragraph();
    } else if (blockState_ == BlockState::Open) {
        const QTextBlock block = cursor_.block();
        if (cursor_.position() > block.position())
            Paragraph();
    }
    if (breakPage)
        pageBreakPending_ = true;
}

void Reader::InsertObject(const QTextCharFormat& format)
{
    EnsureContentContext();
    FlushRun();
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), format);
}

void Reader::StartTable()
{
    FlushRun();
    if (blockState_ == BlockState::Open)
        FinalizeBlock(blockPara_);
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellPadding(2);
    format.setCellSpacing(0);
    table_ = cursor_.insertTable(1, 1, format);
    row_ = 0;
    col_ = 0;
    cursorRow_ = 0;
    cursorCol_ = 0;
    rowEnded_ = false;
    rowDefs_.clear();
    blockState_ = BlockState::Fresh;
}

void Reader::EnsureCell()
{
    if (!table_)
        StartTable();
    if (rowEnded_) {
        FlushRun();
        table_->appendRows(1);
        ++row_;
        col_ = 0;
        rowEnded_ = false;
    }
    // Word allows 63 columns; cells beyond 64 go into the last one.
    if (col_ >= kMaxColumns)
        col_ = kMaxColumns - 1;
    if (col_ >= table_->columns()) {
        FlushRun();
        table_->appendColumns(col_ - table_->columns() + 1);
    }
    if (cursorRow_ != row_ || cursorCol_ != col_) {
        FlushRun();
        cursor_ = table_->cellAt(row_, col_).firstCursorPosition();
        cursorRow_ = row_;
        cursorCol_ = col_;
        blockState_ = BlockState::Fresh;
    }
}

void Reader::EndCell()
{
    if (!st_.para.inTable) {
        // \cell outside \intbl: the writer forgot \intbl; the cell is still one.
        ParaProps& para = st_.para;
        para.inTable = true;
        EnsureContentContext();
        para.inTable = false;
    } else {
        EnsureContentContext();
    }
    FinalizeBlock(st_.para);
    blockState_ = BlockState::Ended;  // the cell's last paragraph is complete
    ++col_;
}

void Reader::EndRow()
{
    if (!table_)
        return;
    FlushRun();
    if (blockState_ == BlockState::Open && cursorRow_ == row_ && cursorCol_ == col_)
        FinalizeBlock(blockPara_);
    if (rowDefs_.size() <= size_t(row_))
        rowDefs_.resize(size_t(row_) + 1);
    rowDefs_[size_t(row_)] = rowDef_;
    rowDefs_[size_t(row_)].cellsUsed = col_;
    rowEnded_ = true;
}

namespace {

// Moves a cell's content to another (empty) cell of the same table.
void MoveCellContent(QTextTable* table, int row, int from, int to)
{
    const QTextTableCell source = table->cellAt(row, from);
    const QTextTableCell target = table->cellAt(row, to);
    QTextCursor select = source.firstCursorPosition();
    const QTextBlockFormat firstFormat = select.blockFormat();
    select.setPosition(source.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    const QTextDocumentFragment content = select.selection();
    select.removeSelectedText();
    select.setBlockFormat(QTextBlockFormat());  // the emptied cell keeps nothing of the moved text
    select.setBlockCharFormat(QTextCharFormat());
    QTextCursor at = target.firstCursorPosition();
    at.insertFragment(content);
    at = target.firstCursorPosition();
    at.setBlockFormat(firstFormat);
}

} // namespace

void Reader::EndTable()
{
    FlushRun();
    QTextTable* table = std::exchange(table_, nullptr);
    const int rows = table->rows();

    // Cells stand where their right edges (\cellx) put them on a grid of all
    // the rows' edges: a cell whose edge lies further right spans several
    // columns, as merged cells in files from LibreOffice do. Edges a few
    // twips apart are the same edge.
    constexpr int kSameEdge = 20;
    std::vector<int> grid;
    for (const RowDef& def : rowDefs_) {
        for (const CellDef& cell : def.cells)
            grid.push_back(cell.right);
    }
    std::sort(grid.begin(), grid.end());
    std::vector<int> edges;
    for (int edge : grid) {
        if (edges.empty() || edge - edges.back() > kSameEdge)
            edges.push_back(edge);
    }
    struct Placed
    {
        int column = 0;
        int span = 1;
        Merge horizontal = Merge::None;
        Merge vertical = Merge::None;
    };
    std::vector<std::vector<Placed>> placed(static_cast<size_t>(rows));
    int columnsNeeded = table->columns();
    bool moved = false;
    for (int r = 0; r < rows; ++r) {
        const RowDef* def = size_t(r) < rowDefs_.size() ? &rowDefs_[size_t(r)] : nullptr;
        int next = 0;
        const int cells = def && def->cellsUsed > 0 ? qMin(def->cellsUsed, table->columns()) : table->columns();
        for (int c = 0; c < cells; ++c) {
            Placed p;
            p.column = next;
            if (def && size_t(c) < def->cells.size()) {
                const CellDef& cell = def->cells[size_t(c)];
                const auto edge = std::lower_bound(edges.begin(), edges.end(), cell.right - kSameEdge);
                const int last = qMax(int(edge - edges.begin()), next);
                p.span = last - next + 1;
                p.horizontal = cell.horizontal;
                p.vertical = cell.vertical;
            }
            moved = moved || p.column != c || p.span != 1;
            next = p.column + p.span;
            placed[size_t(r)].push_back(p);
        }
        columnsNeeded = qMax(columnsNeeded, next);
    }
    if (moved && columnsNeeded <= kMaxColumns) {
        table->appendColumns(columnsNeeded - table->columns());
        for (int r = 0; r < rows; ++r) {
            for (int c = int(placed[size_t(r)].size()) - 1; c >= 0; --c) {
                if (placed[size_t(r)][size_t(c)].column != c)
                    MoveCellContent(table, r, c, placed[size_t(r)][size_t(c)].column);
            }
        }
    } else {
        for (auto& row : placed) {
            for (size_t c = 0; c < row.size(); ++c)
                row[c] = Placed{int(c), 1, row[c].horizontal, row[c].vertical};
        }
    }
    const int columns = table->columns();

    // Column widths from the edges.
    if (!edges.empty()) {
        int left = 0;
        for (const RowDef& def : rowDefs_) {
            if (!def.cells.empty()) {
                left = def.left;
                break;
            }
        }
        QList<QTextLength> widths;
        for (int c = 0; c < columns; ++c) {
            if (size_t(c) < edges.size() && (moved || edges.size() == size_t(columns))) {
                widths.append(QTextLength(QTextLength::FixedLength, qMax(edges[size_t(c)] - left, 0) / rtf::kTwipsPerPixel));
                left = edges[size_t(c)];
            } else {
                widths.append(QTextLength());
            }
        }
        if (!moved && edges.size() != size_t(columns)) {
            // Rows disagree and could not be placed: widths of the widest row.
            const RowDef* widest = nullptr;
            for (const RowDef& def : rowDefs_) {
                if (!widest || def.cells.size() > widest->cells.size())
                    widest = &def;
            }
            left = widest->left;
            for (int c = 0; c < columns && size_t(c) < widest->cells.size(); ++c) {
                const int right = widest->cells[size_t(c)].right;
                widths[c] = QTextLength(QTextLength::FixedLength, qMax(right - left, 0) / rtf::kTwipsPerPixel);
                left = right;
            }
        }
        QTextTableFormat format = table->format();
        format.setColumnWidthConstraints(widths);
        table->setFormat(format);
    }

    // Spans: from the grid, from \clmgf/\clmrg across, from \clvmgf/\clvmrg down.
    for (int r = 0; r < rows; ++r) {
        const auto& row = placed[size_t(r)];
        for (size_t i = 0; i < row.size(); ++i) {
            const Placed& p = row[i];
            if (p.horizontal == Merge::Continue || p.vertical == Merge::Continue)
                continue;
            int colSpan = p.span;
            if (p.horizontal == Merge::First) {
                for (size_t j = i + 1; j < row.size() && row[j].horizontal == Merge::Continue; ++j)
                    colSpan += row[j].span;
            }
            int rowSpan = 1;
            if (p.vertical == Merge::First) {
                for (int below = r + 1; below < rows; ++below) {
                    const auto& under = placed[size_t(below)];
                    const auto it = std::find_if(under.begin(), under.end(),
                                                 [&](const Placed& q) { return q.column == p.column; });
                    if (it == under.end() || it->vertical != Merge::Continue)
                        break;
                    ++rowSpan;
                }
            }
            if (rowSpan == 1 && colSpan == 1)
                continue;
            if (p.column + colSpan > columns)
                colSpan = columns - p.column;
            const QTextTableCell existing = table->cellAt(r, p.column);
            if (colSpan >= 1 && existing.row() == r && existing.column() == p.column)
                table->mergeCells(r, p.column, rowSpan, colSpan);
        }
    }

    cursor_.setPosition(table->lastPosition() + 1);
    cursorRow_ = cursorCol_ = -1;
    rowDefs_.clear();
    blockState_ = BlockState::Fresh;
}

void Reader::FinishPicture()
{
    inPicture_ = false;
    PictureData pict = std::move(picture_);
    picture_ = PictureData();
    if (pict.data.isEmpty())
        return;
    const QByteArray data = std::exchange(pict.data, QByteArray());

    QImage image;
    rtf::PictureSource source;
    bool haveSource = false;
    bool bitmap = true;
    QString label;
    switch (pict.kind) {
    case PictureData::Kind::Unknown:
    case PictureData::Kind::Png:
    case PictureData::Kind::Jpeg:
        image = QImage::fromData(data);
        source.data = data;
        haveSource = true;
        if (data.startsWith("\x89PNG\r\n\x1a\n")) {
            source.kind = "pngblip";
        } else if (data.startsWith("\xFF\xD8\xFF")) {
            source.kind = "jpegblip";
        } else if (!image.isNull()) {
            source.kind = "pngblip";
            source.data = rtf::EncodePng(image);
        } else {
            source.kind = pict.keyword.isEmpty() ? QByteArray("pngblip") : pict.keyword;
        }
        label = QStringLiteral("?");
        break;
    case PictureData::Kind::Dib:
    case PictureData::Kind::WBitmap:
        image = pict.kind == PictureData::Kind::Dib
                    ? rtf::ImageFromPackedDib(data)
                    : rtf::ImageFromDdb(data, pict.picw, pict.pich, pict.bitsPerPixel, pict.widthBytes);
        if (!image.isNull()) {
            // Kept as PNG, so that saving the page does not encode it again.
            source.kind = "pngblip";
            source.data = rtf::EncodePng(image);
            haveSource = true;
        }
        label = QStringLiteral("BMP");
        break;
    case PictureData::Kind::Wmf:
    case PictureData::Kind::Emf:
    case PictureData::Kind::MacPict:
    case PictureData::Kind::PmMetafile:
        bitmap = false;
        source.kind = pict.keyword;
        source.data = data;
        haveSource = true;
        label = pict.kind == PictureData::Kind::Wmf   ? QStringLiteral("WMF")
                : pict.kind == PictureData::Kind::Emf ? QStringLiteral("EMF")
                                                      : QStringLiteral("PICT");
        break;
    }
    source.picw = pict.picw;
    source.pich = pict.pich;

    // Display size: the goal size (twips) scaled, else the picture's own size.
    const qreal sx = pict.scalex > 0 ? pict.scalex / 100.0 : 1.0;
    const qreal sy = pict.scaley > 0 ? pict.scaley / 100.0 : 1.0;
    qreal width = 0;
    qreal height = 0;
    if (pict.goalw > 0 && pict.goalh > 0) {
        width = pict.goalw / rtf::kTwipsPerPixel;
        height = pict.goalh / rtf::kTwipsPerPixel;
    } else if (bitmap && !image.isNull()) {
        width = image.width();
        height = image.height();
    } else if (!bitmap && pict.picw > 0 && pict.pich > 0) {
        width = pict.picw * 96.0 / 2540.0;  // metafile extents are in 0.01 mm
        height = pict.pich * 96.0 / 2540.0;
    } else if (bitmap && pict.picw > 0 && pict.pich > 0) {
        width = pict.picw;
        height = pict.pich;
    }
    width *= sx;
    height *= sy;
    if (width <= 0 || height <= 0) {
        width = image.isNull() ? 64 : image.width();
        height = image.isNull() ? 64 : image.height();
    }
    // Whole twips, as the size is written again.
    width = qMax(1.0, std::round(qMin(width, kMaxPictureSide) * rtf::kTwipsPerPixel)) / rtf::kTwipsPerPixel;
    height = qMax(1.0, std::round(qMin(height, kMaxPictureSide) * rtf::kTwipsPerPixel)) / rtf::kTwipsPerPixel;

    if (image.isNull())
        image = rtf::PicturePlaceholder(QSize(qRound(width), qRound(height)), label);

    // Shown where its group stands in the text; shapes and objects (whose own
    // text is discarded) show their pictures too.
    const Dest outer = pictureDepth_ >= 1 && pictureDepth_ <= stack_.size() ? stack_[pictureDepth_ - 1].dest : Dest::Text;
    if (outer != Dest::Text && outer != Dest::Discard)
        return;
    const QString name = rtf::AddPictureResource(doc_, image, haveSource ? &source : nullptr);
    QTextImageFormat format;
    format.merge(CharFormat(st_.chr));
    format.setName(name);
    format.setWidth(width);
    format.setHeight(height);
    InsertObject(format);
}

void Reader::Finish()
{
    FlushBytes();
    if (inPicture_) {
        // Cut short inside a picture: show what arrived.
        FinishPicture();
    }
    FlushRun();
    if (blockState_ == BlockState::Open)
        FinalizeBlock(blockPara_);
    if (table_)
        EndTable();
}

} // namespace

bool LooksLikeRtf(const QByteArray& bytes)
{
    return bytes.startsWith("{\\rtf");
}

bool ReadRtf(const QByteArray& bytes, QTextDocument* doc)
{
    if (!doc || !LooksLikeRtf(bytes))
        return false;
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    {
        // One edit block: the cursor then leaves layout alone until the end.
        QTextCursor edit(doc);
        edit.beginEditBlock();
        Reader reader(doc, edit, false);
        reader.Parse(bytes);
        edit.endEditBlock();
    }
    doc->setUndoRedoEnabled(undo);
    return true;
}

void ReadRtfOrText(const QByteArray& bytes, QTextDocument* doc)
{
    if (!doc || ReadRtf(bytes, doc))
        return;
    doc->setPlainText(rtf::DecodePlainText(bytes));
}

void InsertRtf(QTextCursor& cursor, const QByteArray& rtf)
{
    QTextDocument* doc = cursor.document();
    if (!doc)
        return;
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (!LooksLikeRtf(rtf)) {
        cursor.insertText(rtf::DecodePlainText(rtf));
        cursor.endEditBlock();
        return;
    }
    Reader reader(doc, cursor, true);
    reader.Parse(rtf);
    cursor.setPosition(reader.Cursor().position());
    cursor.endEditBlock();
}

} // namespace qbk
