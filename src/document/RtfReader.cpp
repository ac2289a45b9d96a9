/*
 * Parses RTF bytes into a QTextDocument through a QTextCursor in one forward pass. At each '{' the
 * group state st_ is pushed on stack_, and at each '}' it is restored. Raw bytes collect in bytes_
 * until the next control word or group edge. FlushBytes then decodes them in the current font's
 * code page, and EmitText routes the text by destination: document text, list bullet text, font or
 * colour table, field instruction, or nowhere. Document text builds up in run_ and is inserted per
 * character format; blocks open lazily and close at Paragraph.
 */
#include "document/RtfReader.h"

#include "document/Rtf.h"
#include "document/RtfKeywords.h"

#include <QTextCursor>
#include <QTextDocument>

#include <utility>

namespace qbk {

namespace rtf {

namespace {

// Gives the value of one hex digit in either case, or -1 for any other character.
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

} // namespace

void Reader::Parse(const QByteArray& bytes)
{
    p_ = bytes.constData();
    end_ = p_ + bytes.size();
    // Stops when the bytes run out or when done_ is set by the outermost group's closing brace.
    // Finish runs either way, so truncated input still flushes its last text, picture and table.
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
    // Pending bytes belong to the current group's font and destination, so they are decoded before
    // the state is pushed.
    FlushBytes();
    skipCount_ = 0;
    ignorable_ = false;
    // The state is still pushed, so SkipGroup can pop it at the matching brace and the stack stays
    // balanced.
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
    // A '}' with no open group ends parsing.
    if (stack_.empty()) {
        done_ = true;
        return;
    }
    // pictureDepth_ is the stack size at \pict. Closing back to that depth closes the picture's
    // own group and completes the picture.
    if (inPicture_ && stack_.size() == pictureDepth_)
        FinishPicture();
    // A font entry that lacks its closing ';' is still recorded when its group ends.
    if (st_.dest == Dest::FontTable && fontEntryOpen_)
        FinishFontEntry();
    // Checked before the state is restored, because only the parent's destination shows whether
    // the table is being left.
    const bool leavingFontTable = st_.dest == Dest::FontTable && stack_.back().dest != Dest::FontTable;
    st_ = stack_.back();
    stack_.pop_back();
    // The restored group may have other character and paragraph properties, so both are compared
    // again at the next text.
    charDirty_ = true;
    paraDirty_ = true;
    // Leaving the font table drops the cached code page, since the font entries it was based on
    // may have changed.
    if (leavingFontTable)
        cachedCodePageFont_ = INT_MIN;
    if (stack_.empty())
        done_ = true;  // the document's group is closed; what follows is not RTF
}

// Counts braces starting from depth 1 and stops right after the brace that brings the depth to 0.
void Reader::SkipGroup()
{
    // Skips to the end of the group opened last, whose state is on the stack. Raw text in a
    // double-byte code page keeps its trail bytes, as in TextBytes.
    const LeadBytes* leads = LeadBytes::For(CurrentCodePage());
    int depth = 1;
    while (p_ < end_) {
        // A multibyte character is stepped over whole, so a trail byte equal to a brace or
        // backslash is not taken as structure.
        if (leads && static_cast<uchar>(*p_) >= 0x80) {
            p_ += leads->CharLength(p_, end_);
            continue;
        }
        const char c = *p_++;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0)
                break;
        } else if (c == '\\' && p_ < end_) {
            // \binN data is skipped by its length, because the raw bytes may contain braces; e.g.
            // "\bin5 " skips the next five bytes. A negative count skips nothing, the count
            // saturates at INT_MAX, and the skip never runs past the end.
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
    // The pushed state is restored only when the closing brace was found; at end of input nothing
    // is popped.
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
    // A lone backslash at the very end of the data is ignored.
    if (p_ >= end_)
        return;
    const char c = *p_;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        // A control word is a run of ASCII letters. Digits after it, with an optional leading '-',
        // form its parameter.
        const char* start = p_;
        while (p_ < end_ && ((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z')))
            ++p_;
        const std::string_view word(start, size_t(p_ - start));
        bool hasParam = false;
        bool negative = false;
        qint64 value = 0;
        // A '-' counts as a sign only when a digit follows it; otherwise it stays for the text.
        if (p_ + 1 < end_ && *p_ == '-' && p_[1] >= '0' && p_[1] <= '9') {
            negative = true;
            ++p_;
        }
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            hasParam = true;
            // The value saturates at INT_MAX, so a long digit run cannot overflow. For example,
            // \fs99999999999 reaches ControlWord as INT_MAX.
            value = qMin<qint64>(value * 10 + (*p_ - '0'), INT_MAX);
            ++p_;
        }
        // A single space after a control word is its delimiter and is consumed; any further spaces
        // are text.
        if (p_ < end_ && *p_ == ' ')
            ++p_;
        ControlWord(word, hasParam, int(negative ? -value : value));
    } else {
        ++p_;
        // Any other character after a backslash is a one-character control symbol.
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
    // \'hh gives one raw byte, which is decoded later together with its neighbours in the current
    // code page.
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
    // Escaped braces and backslashes are literal bytes.
    if (c == '\\' || c == '{' || c == '}') {
        if (ConsumeFallback() || st_.dest == Dest::Picture)
            return;
        AddBytes(&c, 1);
        return;
    }
    // \* makes the next control word's destination optional; ControlWord skips the group if it
    // does not know the word.
    if (c == '*') {
        ignorable_ = true;
        return;
    }
    // The remaining symbols produce characters directly, so pending bytes are emitted first to
    // keep the order.
    FlushBytes();
    if (ConsumeFallback())
        return;
    switch (c) {
    // \~ is a non-breaking space, \- a soft hyphen and \_ a non-breaking hyphen.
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
    const Kw kw = LookupKeyword(word);
    // A known word after \* is handled as if unstarred; only an unknown word causes the skip.
    if (ignorable_) {
        ignorable_ = false;
        if (kw == Kw::Unknown) {
            SkipGroup();
            return;
        }
    }
    // \bin is handled before the fallback check, because its data must be stepped over in every
    // case. The data is added to the picture only when it is not a fallback, and the whole \bin
    // then counts as one fallback item.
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

    // With no parameter the value is 1, so "\b" and "\b1" switch on and "\b0" off.
    const int on = hasParam ? param : 1;  // "\b" and "\b1" switch on, "\b0" off
    CharProps& chr = st_.chr;
    ParaProps& para = st_.para;
    switch (kw) {
    case Kw::Unknown: break;

    case Kw::SkipDest: SkipGroup(); break;
    case Kw::TextDest:
        // These destinations turn discarded or list text back into document text; every other
        // destination is left as it is.
        if (st_.dest == Dest::Discard || st_.dest == Dest::ListText)
            st_.dest = Dest::Text;
        break;
    case Kw::DiscardDest:
        if (st_.dest == Dest::Text || st_.dest == Dest::ListText)
            st_.dest = Dest::Discard;
        break;
    case Kw::ListTextDest:
        // List bullet text is collected only at document level; anywhere else its group is
        // dropped.
        if (st_.dest == Dest::Text)
            st_.dest = Dest::ListText;
        else
            SkipGroup();
        break;
    case Kw::FontTbl:
        st_.dest = Dest::FontTable;
        // No entry is open until an \f appears inside the table.
        fontEntryOpen_ = false;
        break;
    case Kw::ColorTbl:
        st_.dest = Dest::ColorTable;
        // A new colour table replaces the old one. The components start unset (-1) until \red,
        // \green or \blue sets them.
        colors_.clear();
        red_ = green_ = blue_ = -1;
        break;
    case Kw::Pict:
        // A nested picture, or a picture inside the font or colour table, is skipped whole.
        if (inPicture_ || st_.dest == Dest::FontTable || st_.dest == Dest::ColorTable) {
            SkipGroup();
            break;
        }
        inPicture_ = true;
        // Recorded so CloseGroup can tell which brace ends the picture.
        pictureDepth_ = stack_.size();
        picture_ = PictureData();
        st_.dest = Dest::Picture;
        break;
    case Kw::Field:
        // Each field remembers the destination it appeared in, so its result can go back there.
        // Text directly in the field group is discarded meanwhile.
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
            // The result goes back to the field's outer destination. In document text, a hyperlink
            // instruction also gives the result a link index.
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
        // \ansicpg0 keeps the code page already set by \ansi, \mac, \pc or \pca.
        if (param > 0)
            ansiCodePage_ = param;
        cachedCodePageFont_ = INT_MIN;
        break;
    case Kw::Deff:
        deff_ = param;
        cachedCodePageFont_ = INT_MIN;
        break;
    // The count is clamped to 0..10. Being part of st_, it is restored when the group closes.
    case Kw::Uc: st_.uc = quint8(qBound(0, param, 10)); break;
    case Kw::U:
        // The character is emitted first, and the next uc fallback items are then skipped.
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
        // Footnote references are numbered 1, 2, 3, ... in document order.
        if (st_.dest == Dest::Text)
            EmitText(QString::number(++footnotes_));
        break;

    // \plain resets character properties but keeps an active hyperlink, so a field result stays
    // linked.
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
    case Kw::Ul: chr.underline = on ? Underline::Single : Underline::None; charDirty_ = true; break;
    case Kw::UlDotted: chr.underline = on ? Underline::Dotted : Underline::None; charDirty_ = true; break;
    case Kw::UlDash: chr.underline = on ? Underline::Dash : Underline::None; charDirty_ = true; break;
    case Kw::UlDashDot: chr.underline = on ? Underline::DashDot : Underline::None; charDirty_ = true; break;
    case Kw::UlDashDotDot: chr.underline = on ? Underline::DashDotDot : Underline::None; charDirty_ = true; break;
    case Kw::UlWave: chr.underline = on ? Underline::Wave : Underline::None; charDirty_ = true; break;
    case Kw::UlNone: chr.underline = Underline::None; charDirty_ = true; break;
    case Kw::Strike: chr.strike = on != 0; charDirty_ = true; break;
    case Kw::Fs:
        // A missing or non-positive size becomes 0; any other size is capped at kMaxHalfPoints.
        // For example, \fs24 is 12 pt.
        chr.halfPoints = (hasParam && param > 0) ? qMin(param, kMaxHalfPoints) : 0;
        charDirty_ = true;
        break;
    case Kw::F:
        // In the font table, \fN starts a new entry after finishing any entry that lacked its ';'.
        // Elsewhere it selects a font, with negative numbers taken as 0.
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
    case Kw::Super: chr.valign = on ? VAlign::Super : VAlign::Normal; charDirty_ = true; break;
    case Kw::Sub: chr.valign = on ? VAlign::Sub : VAlign::Normal; charDirty_ = true; break;
    case Kw::NoSuperSub: chr.valign = VAlign::Normal; charDirty_ = true; break;
    case Kw::Caps: chr.caps = on ? Caps::All : Caps::None; charDirty_ = true; break;
    case Kw::SCaps: chr.caps = on ? Caps::Small : Caps::None; charDirty_ = true; break;

    case Kw::Pard:
        // The bullet group of a list item resets its own paragraph, which
        // would otherwise take a table cell's item out of the table.
        if (st_.dest != Dest::ListText) {
            // Resetting also clears inTable; \intbl or \itap must follow to keep the paragraph in
            // a table.
            para = ParaProps();
            paraDirty_ = true;
        }
        break;
    case Kw::Ql: para.align = Align::Left; paraDirty_ = true; break;
    case Kw::Qc: para.align = Align::Center; paraDirty_ = true; break;
    case Kw::Qr: para.align = Align::Right; paraDirty_ = true; break;
    case Kw::Qj: para.align = Align::Justify; paraDirty_ = true; break;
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
        // The kind set by a preceding \tqr, \tqc or \tqdec applies to this stop only; the next
        // stop defaults to left.
        para.tabs.append(TabStop{param, para.nextTabKind});
        para.nextTabKind = TabKind::Left;
        paraDirty_ = true;
        break;
    case Kw::Tqr: para.nextTabKind = TabKind::Right; break;
    case Kw::Tqc: para.nextTabKind = TabKind::Center; break;
    case Kw::TqDec: para.nextTabKind = TabKind::Decimal; break;
    case Kw::RtlPar: para.rtl = true; paraDirty_ = true; break;
    case Kw::LtrPar: para.rtl = false; paraDirty_ = true; break;

    case Kw::TRowD:
        // Starts a fresh row definition. Each \cellx then adds the pending cell definition to it.
        rowDef_ = RowDef();
        cellDef_ = CellDef();
        break;
    case Kw::TrLeft: rowDef_.left = qBound(-kMaxTableEdge, param, kMaxTableEdge); break;
    case Kw::CellX:
        // At most 4096 cells per row are kept. Further \cellx words still reset the pending cell.
        if (rowDef_.cells.size() < 4096) {
            cellDef_.right = qBound(-kMaxTableEdge, param, kMaxTableEdge);
            rowDef_.cells.push_back(cellDef_);
        }
        cellDef_ = CellDef();
        break;
    // Merge flags apply to the cell whose \cellx comes next.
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
    // Each component is clamped to 0..255 and takes effect at the ';' that ends the colour entry.
    case Kw::Red: red_ = qBound(0, param, 255); break;
    case Kw::Green: green_ = qBound(0, param, 255); break;
    case Kw::Blue: blue_ = qBound(0, param, 255); break;

    case Kw::PngBlip: picture_.kind = PictureData::Kind::Png; picture_.keyword = "pngblip"; break;
    case Kw::JpegBlip: picture_.kind = PictureData::Kind::Jpeg; picture_.keyword = "jpegblip"; break;
    case Kw::DiBitmap: picture_.kind = PictureData::Kind::Dib; picture_.keyword = "dibitmap"; break;
    case Kw::WBitmap: picture_.kind = PictureData::Kind::WBitmap; picture_.keyword = "wbitmap"; break;
    case Kw::WMetafile:
        picture_.kind = PictureData::Kind::Wmf;
        // The mapping mode stays in the keyword, defaulting to 1 when absent, e.g. "wmetafile8".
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
    // In a double-byte code page a raw lead byte takes the next byte as its trail, even a
    // backslash or a brace.
    const LeadBytes* leads = nullptr;
    bool leadsKnown = false;
    // Looks up the code page at most once per call, and only when a byte of 0x80 or above appears.
    auto charLength = [&](const char* at) {
        if (static_cast<uchar>(*at) < 0x80)
            return 1;
        if (!leadsKnown) {
            leads = LeadBytes::For(CurrentCodePage());
            leadsKnown = true;
        }
        return leads ? leads->CharLength(at, end_) : 1;
    };
    auto isSyntax = [](char c) { return c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n'; };

    // The fallback characters of a \uN are skipped first.
    while (skipCount_ > 0 && p_ < end_ && !isSyntax(*p_)) {
        const int length = charLength(p_);
        p_ += qMin<qsizetype>(length, end_ - p_);
        skipCount_ = qMax(0, skipCount_ - length);
    }
    const char* start = p_;
    while (p_ < end_ && !isSyntax(*p_)) {
        p_ += charLength(p_);
        // A long run reaches the document in pieces, cut between characters (and never inside
        // a UTF-8 sequence), so it is never held whole in every form at once.
        if (p_ - start >= kTextPiece && (p_ == end_ || (static_cast<uchar>(*p_) & 0xC0) != 0x80)) {
            AddBytes(start, p_ - start);
            FlushBytes();
            start = p_;
        }
    }
    if (p_ > start)
        AddBytes(start, p_ - start);
}

void Reader::AddBytes(const char* data, qsizetype size)
{
    // Control characters other than tab are not text in RTF.
    const char* run = data;
    // Drops control bytes by appending the runs between them; e.g. 'a', 0x01, 'b' appends "a" and
    // then "b".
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
    // Null when the table has no font with that number.
    return it == fonts_.end() ? nullptr : &it->second;
}

int Reader::CurrentCodePage()
{
    // While the font table is read, the entry being defined chooses the code page for its own
    // name: its \cpg, then its charset, then the document's code page.
    if (st_.dest == Dest::FontTable) {
        if (fontEntry_.cpg > 0)
            return fontEntry_.cpg;
        const int cp = CodePageForCharset(fontEntry_.charset);
        return cp ? cp : ansiCodePage_;
    }
    // A negative font means none is selected, so the default font applies.
    const int font = st_.chr.font >= 0 ? st_.chr.font : deff_;
    // The result is cached per font number. The cache is set back to INT_MIN whenever fonts,
    // \deff, \ansicpg or \plain change.
    if (font == cachedCodePageFont_)
        return cachedCodePage_;
    // The font's own code page, else the default font's, else \ansicpg.
    int cp = 0;
    // Example: font 3 with no \cpg and an unmapped charset falls back to \deff's entry, and then
    // to ansiCodePage_.
    for (int number : {font, deff_}) {
        if (const FontEntry* entry = Font(number)) {
            cp = entry->cpg > 0 ? entry->cpg : CodePageForCharset(entry->charset);
            if (cp)
                break;
        }
    }
    cachedCodePageFont_ = font;
    cachedCodePage_ = cp ? cp : ansiCodePage_;
    const FontEntry* entry = Font(font);
    // The symbol-font kind is worked out together with the code page and read by
    // CurrentSymbolFont.
    cachedSymbol_ = entry ? SymbolFontFor(entry->charset, entry->name) : SymbolFont::None;
    return cachedCodePage_;
}

SymbolFont Reader::CurrentSymbolFont()
{
    if (st_.dest == Dest::FontTable)
        return SymbolFont::None;
    // Called only to refresh cachedSymbol_ for the current font.
    CurrentCodePage();
    return cachedSymbol_;
}

void Reader::FlushBytes()
{
    if (bytes_.isEmpty())
        return;
    // Bytes in discarded groups or pictures are dropped without being decoded.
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
        // A code point above U+FFFF becomes a surrogate pair; anything above U+10FFFF is dropped.
        const QChar pair[2] = {QChar::highSurrogate(cp), QChar::lowSurrogate(cp)};
        EmitText(QStringView(pair, 2));
        return;
    }
    if (value < 0x20 && value != '\t')
        return;
    // U+F020..U+F0FF goes back to the symbol font's byte, e.g. U+F0B7 to 0xB7, which is then
    // passed to SymbolCharacter.
    if (value >= 0xF020 && value <= 0xF0FF) {
        // A symbol font's byte moved into the private use area. List bullets
        // are such characters even where the bullet group names no font.
        SymbolFont symbol = CurrentSymbolFont();
        if (symbol == SymbolFont::None && st_.dest == Dest::ListText)
            symbol = SymbolFont::Symbol;
        if (symbol != SymbolFont::None)
            value = SymbolCharacter(symbol, uchar(value - 0xF000));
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
        // The first piece of list text fixes the character properties the bullet is shown with.
        if (listText_.isEmpty())
            listTextProps_ = st_.chr;
        listText_ += text;
        break;
    case Dest::FontTable:
        for (QChar ch : text) {
            // ';' ends a font entry; text outside an open entry is dropped.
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
            // Only ';' matters in the colour table; each one ends an entry with the components
            // read since the previous one.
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
    // A well-formed surrogate pair is stepped over as a unit; any lone surrogate becomes U+FFFD.
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            ++i;
        else if (name[i].isSurrogate())
            name[i] = QChar::ReplacementCharacter;
    }
    name = name.trimmed();
    // A repeated font number replaces the earlier entry.
    fonts_[fontNumber_] = fontEntry_;
    fontEntry_ = FontEntry();
    cachedCodePageFont_ = INT_MIN;
    // The cached character format may name this font, so it is rebuilt on next use.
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

// Returns the index in links_ of the field's hyperlink target, or -1 when the instruction gives
// none. Each call appends, so a URL used twice gets two indices.
int Reader::LinkFromField(int field)
{
    const QString target = HyperlinkTarget(fields_[size_t(field)].instruction);
    if (target.isEmpty())
        return -1;
    links_.append(target);
    haveCachedFormat_ = false;
    return int(links_.size()) - 1;
}

const QTextCharFormat& Reader::CharFormat(const CharProps& props)
{
    // Only the most recent properties are cached. Any change to fonts, colours or links clears
    // haveCachedFormat_.
    if (haveCachedFormat_ && props == cachedFormatProps_)
        return cachedFormat_;
    auto color = [this](int index) -> std::optional<QColor> {
        // Index 0 and out-of-range indices give no colour; an "automatic" entry (nullopt) gives
        // none either.
        if (index <= 0 || size_t(index) >= colors_.size())
            return std::nullopt;
        return colors_[size_t(index)];
    };
    CharLook look;
    if (props.font >= 0) {
        if (const FontEntry* entry = Font(props.font))
            look.family = entry->name;
    }
    look.props = props;
    look.foreground = color(props.fg);
    // Background order of precedence: \highlight, then \chcbpat, then \cb.
    if (props.highlight > 0)
        look.background = color(props.highlight);
    else if (props.chcbpat > 0)
        look.background = color(props.chcbpat);
    else if (props.cb > 0)
        look.background = color(props.cb);
    if (props.link >= 0 && props.link < links_.size())
        look.href = links_[props.link];
    cachedFormat_ = ToCharFormat(look);
    cachedFormatProps_ = props;
    haveCachedFormat_ = true;
    return cachedFormat_;
}

QTextBlockFormat Reader::BlockFormat(const ParaProps& para) const
{
    return ToBlockFormat(para);
}

void Reader::AppendRunText(QStringView text)
{
    EnsureContentContext();
    // Properties are compared only after something marked them dirty; a different set ends the
    // current run.
    if (charDirty_) {
        if (!(st_.chr == runProps_)) {
            FlushRun();
            runProps_ = st_.chr;
        }
        charDirty_ = false;
    }
    run_ += text;
    // A run is inserted as soon as it reaches kTextPiece characters, so memory use stays bounded.
    if (run_.size() >= kTextPiece)
        FlushRun();
}

void Reader::FlushRun()
{
    if (run_.isEmpty())
        return;
    cursor_.insertText(run_, CharFormat(runProps_));
    run_.clear();
}

// Moves the collected bullet text to the front of the next run, under the bullet's own properties.
// charDirty_ is set so the text after it is compared again.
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
    // blockPara_ holds the paragraph properties in force at the block's first text. Finish uses it
    // when the input ends mid-paragraph.
    if (paraDirty_) {
        blockPara_ = st_.para;
        paraDirty_ = false;
    }
    // A paragraph outside the table closes the table, and a table paragraph goes into the current
    // cell.
    if (table_ && !st_.para.inTable)
        EndTable();
    if (st_.para.inTable)
        EnsureCell();
    // After a paragraph ends, the next block is created only when content arrives, so a trailing
    // \par leaves no empty block. A Fresh block is the cursor's existing one, whose format is
    // unknown, hence the reset.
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
    // The protected block keeps its format, and any pending page break is dropped.
    if (protectedBlock_.isValid() && cursor_.block() == protectedBlock_) {
        pageBreakPending_ = false;
        return;
    }
    ParaProps wanted = para;
    // inTable and, inside tables, page breaks are cleared before comparing, so neither goes into
    // the block format.
    wanted.inTable = false;
    if (table_) {
        wanted.pageBreakBefore = false;  // no page breaks inside a table's cells
    } else if (pageBreakPending_) {
        wanted.pageBreakBefore = true;
        pageBreakPending_ = false;
    }
    // The block format is set only when it differs from the one last applied.
    if (!blockParaApplied_ || !(*blockParaApplied_ == wanted)) {
        cursor_.setBlockFormat(BlockFormat(wanted));
        blockParaApplied_ = wanted;
    }
    // An empty block (length 1, only its separator) also gets the current character format as its
    // block character format.
    if (cursor_.block().length() <= 1)
        cursor_.setBlockCharFormat(CharFormat(st_.chr));
}

void Reader::Paragraph()
{
    // Paragraph marks outside document text, e.g. in a field instruction, are ignored.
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
        // An open block with no pending run still splits when the cursor is past the block start,
        // i.e. when text was already inserted.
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
    // Inserts a single object-replacement character carrying the given format, after any pending
    // run.
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), format);
}

void Reader::Finish()
{
    FlushBytes();
    if (inPicture_) {
        // Cut short inside a picture: show what arrived.
        FinishPicture();
    }
    FlushRun();
    // An unfinished last paragraph takes the properties in force at its first text.
    if (blockState_ == BlockState::Open)
        FinalizeBlock(blockPara_);
    if (table_)
        EndTable();
}

} // namespace rtf

bool LooksLikeRtf(const QByteArray& bytes)
{
    // Only the prefix is checked: "{\rtf" with nothing before it.
    return bytes.startsWith("{\\rtf");
}

bool ReadRtf(const QByteArray& bytes, QTextDocument* doc)
{
    // Non-RTF input, or no document, returns false and leaves the document untouched.
    if (!doc || !LooksLikeRtf(bytes))
        return false;
    // Undo is off while loading, so the load is not an undoable step; the previous setting is
    // restored afterwards.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    {
        // One edit block: the cursor then leaves layout alone until the end.
        QTextCursor edit(doc);
        edit.beginEditBlock();
        rtf::Reader reader(doc, edit, false);
        reader.Parse(bytes);
        edit.endEditBlock();
    }
    doc->setUndoRedoEnabled(undo);
    return true;
}

void ReadRtfOrText(const QByteArray& bytes, QTextDocument* doc)
{
    // Falls back to plain text only when a document is given and ReadRtf refused the bytes.
    if (!doc || ReadRtf(bytes, doc))
        return;
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    rtf::InsertPlainText(cursor, bytes);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

void InsertRtf(QTextCursor& cursor, const QByteArray& rtf)
{
    QTextDocument* doc = cursor.document();
    if (!doc)
        return;
    cursor.beginEditBlock();
    // Any selection is replaced by the inserted content.
    cursor.removeSelectedText();
    // Non-RTF bytes are pasted as plain text inside the same edit block.
    if (!LooksLikeRtf(rtf)) {
        rtf::InsertPlainText(cursor, rtf);
        cursor.endEditBlock();
        return;
    }
    rtf::Reader reader(doc, cursor, true);
    reader.Parse(rtf);
    // Leaves the caller's cursor at the position where the reader's insertion ended.
    cursor.setPosition(reader.Cursor().position());
    cursor.endEditBlock();
}

} // namespace qbk
