#pragma once

#include <QByteArray>
#include <QString>

class QImage;
class QTextCursor;
class QTextDocument;

// A page's document is stored as RTF. Qt has no RTF, so these read RTF into a
// QTextDocument and write one out again. None of them throws.
//
// What the reader builds:
// - character formats: font family (only where the RTF names a font with \f),
//   point size (only where \fs is given), bold, italic, underline styles,
//   strike-out, super/subscript, capitals, text colour, background colour;
// - block formats: alignment, indents, spacing, line height, tab stops, page
//   break before;
// - pictures: a QTextImageFormat whose name is an image resource of the
//   document (a QImage), with width/height set to the display size in pixels
//   (96 per inch, so 15 twips a pixel); pictures that cannot be decoded (WMF,
//   EMF, ...) get a grey placeholder image of the same size;
// - links: characters with anchor + href from HYPERLINK fields, underlined and
//   blue unless the RTF gives them a colour;
// - tables as QTextTable with fixed column widths from \cellx; lists as the
//   bullet or number text that the RTF shows for them.
namespace qbk {

// True when the bytes begin with "{\rtf", the test every RTF reader applies.
bool LooksLikeRtf(const QByteArray& bytes);

// Replaces the document's whole content (and its undo history) by the RTF.
// Returns false, leaving the document untouched, when the bytes are not RTF.
// Damaged RTF (unbalanced braces, cut short) gives what was read before the
// damage and still returns true.
bool ReadRtf(const QByteArray& bytes, QTextDocument* doc);

// RTF when the bytes are RTF, else plain text: UTF-8 when the bytes are valid
// UTF-8 (a byte order mark is dropped), otherwise GB18030.
void ReadRtfOrText(const QByteArray& bytes, QTextDocument* doc);

// Replaces the cursor's selection by an RTF fragment as one undoable edit and
// leaves the cursor behind the inserted content. The paragraph the cursor is
// in keeps its own format; paragraphs the fragment adds take the fragment's.
// Bytes that are not RTF are inserted as they would be by ReadRtfOrText.
void InsertRtf(QTextCursor& cursor, const QByteArray& rtf);

// The whole document as RTF: "{\rtf1\ansi\ansicpg936\deff0", a font table
// (f0 is the document's default font), a colour table, then the text. ASCII
// is written as itself; every other character as \uN with GB18030 fallback
// bytes. Writing what this wrote and read back gives the same bytes again.
QByteArray WriteRtf(const QTextDocument* doc);

// The picture group the editor inserts for a picture:
//   "{\rtf1 {\pict\dibitmap " + hex + " }}"
// where hex is a packed DIB (BITMAPINFOHEADER, colour table, bottom-up rows
// padded to 4 bytes) as uppercase hex digits without separators. Bit depth:
//   Format_Mono, Format_MonoLSB                 -> 1 bit, 2-entry palette
//   Format_Indexed8, Format_Grayscale8          -> 8 bit, the image's palette
//                                                  (a grey ramp for greyscale)
//   Format_RGB16                                -> 16 bit, BI_BITFIELDS 5-6-5
//   Format_RGB555                               -> 16 bit, BI_RGB 5-5-5
//   any format with an alpha channel            -> 32 bit BGRA, not premultiplied
//   every other format                          -> 24 bit BGR
// A null image gives an empty QByteArray.
QByteArray GraphicToRtf(const QImage& image);

// The document's text as a user reads it: one line per paragraph (table cells
// each on their own line), line breaks as line ends, pictures left out.
QString DocumentText(const QTextDocument* doc);

} // namespace qbk
