#pragma once

#include <QtGlobal>

#include <string_view>

namespace qbk::rtf {

// The control words the reader acts on. Words that several writers spell differently share
// one value (\ul, \uldb, \ulth, ...); destinations whose content is never document
// text are SkipDest.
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

// The keyword a control word (without its backslash and parameter) stands for; Unknown for
// words the reader passes over.
Kw LookupKeyword(std::string_view word);

} // namespace qbk::rtf
