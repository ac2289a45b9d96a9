#pragma once

// The RTF reader's state, shared by the files that make it up: RtfReader.cpp (syntax,
// characters, paragraphs), RtfReaderTables.cpp and RtfReaderPictures.cpp. Only Rtf.h is the
// document layer's interface.

#include "document/RtfCodePages.h"
#include "document/RtfFormat.h"

#include <QByteArray>
#include <QColor>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include <climits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

class QTextDocument;
class QTextTable;

namespace qbk::rtf {

// Long runs of text go into the document in pieces of about this many bytes or characters.
constexpr qsizetype kTextPiece = 64 * 1024;
// Deeper groups are skipped whole; real files stay far below this.
constexpr int kMaxGroupDepth = 512;
// Tables wider than this (Word's limit is 63) keep the rest in the last column.
constexpr int kMaxColumns = 64;
// Cell edges stay within what the widest table the writer writes reaches
// (every column as wide as the writer allows).
constexpr int kMaxTableEdge = kMaxColumns * kMaxTwips;

enum class Dest : quint8 {
    Text,       // document text
    ListText,   // the bullet or number of a list item, put before the item's text
    Discard,    // groups whose own text is not shown (shapes, objects, fields)
    FontTable,
    ColorTable,
    FieldInst,
    Picture,
};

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
    SymbolFont CurrentSymbolFont();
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
    TextDecoders decoders_;
    int ansiCodePage_ = 1252;
    int deff_ = 0;
    int cachedCodePageFont_ = INT_MIN;
    int cachedCodePage_ = 1252;
    SymbolFont cachedSymbol_ = SymbolFont::None;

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

} // namespace qbk::rtf
