/*
 * Checks the RTF reader by running ReadRtf or ReadRtfOrText on hand-written input and comparing
 * the result with what is expected. Most suites are parameterised: TextCase compares the flattened
 * text from DocumentText, while FormatCase and LinkCase compare the Dump rendering of paragraphs
 * and fragments. Picture tests build PNG bytes with Png and Hex, feed them through ReadInto, and
 * inspect the single image with OnlyPicture. Table and input tests check whole-document dumps and
 * document state. The last two suites feed input large enough to reach the document in pieces, and
 * require the same result as reading it whole.
 */
#include "DocumentDump.h"

#include "document/Rtf.h"
#include "document/RtfFormat.h"

#include <QBuffer>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <gtest/gtest.h>

using namespace qbk;
using namespace qbk::test;

namespace {

// Reads into a fresh document. A failed read is recorded as a failure but does not stop the
// caller, so the text comparison still runs on whatever the document holds.
QString TextOf(const QByteArray& rtf)
{
    QTextDocument doc;
    EXPECT_TRUE(ReadRtf(rtf, &doc));
    return DocumentText(&doc);
}

// The name becomes the gtest parameter name through the lambda in each INSTANTIATE call, so it may
// hold only letters, digits and underscores.
struct TextCase
{
    // Shown in failure output by PrintTo and used as the test's parameter name.
    const char* name;
    QByteArray rtf;
    QString text;
};

// gtest prints parameters through PrintTo; printing only the name keeps raw RTF bytes out of the
// test listing and failure messages.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Empty fixture that only binds TextCase as the parameter type for TEST_P.
class ReaderText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ReaderText, GivesTheText)
{
    EXPECT_EQ(TextOf(GetParam().rtf), GetParam().text);
}

// Syntax: control words and symbols, groups, destinations, \bin.
INSTANTIATE_TEST_SUITE_P(Syntax, ReaderText, ::testing::Values(
    TextCase{"OneDelimitingSpaceIsConsumed", R"({\rtf1 a\b  b\b0 c})", "a bc"},
    TextCase{"ParameterEndsAtTheFirstNonDigit", R"({\rtf1\fs20x})", "x"},
    TextCase{"NegativeParameter", R"({\rtf1\fi-360 x})", "x"},
    TextCase{"ControlSymbols", R"({\rtf1 a\~b\-c\_d})", QStringLiteral("a\u00A0b\u00ADc\u2011d")},
    TextCase{"BackslashLineEndIsPar", "{\\rtf1 a\\\nb\\\r\nc}", "a\nb\nc"},
    TextCase{"BareLineEndsAreIgnored", "{\\rtf1 a\r\nb\nc}", "abc"},
    TextCase{"EscapedBracesAndBackslash", R"({\rtf1 \{x\}\\})", "{x}\\"},
    TextCase{"UnknownIgnorableDestinationIsSkipped", R"({\rtf1 a{\*\madeupdest b{c}\par}d})", "ad"},
    TextCase{"UnknownControlWordWithoutStarIsIgnored", R"({\rtf1 a\madeupword b})", "ab"},
    TextCase{"KnownNonTextDestinationsAreSkipped",
             R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\stylesheet{\s0 Normal;}})"
             R"({\info{\title T}}{\*\generator G;}{\header H}{\footnote F}{\*\themedata 0101}x})", "x"},
    TextCase{"BinBytesInsideASkippedGroupAreNotStructure", "{\\rtf1 {\\*\\madeup \\bin4 }}{{}x}", "x"},
    TextCase{"BinBytesInTheBodyAreNotText", "{\\rtf1 a\\bin3 xyzb}", "ab"},
    TextCase{"LastParagraphCountsWithoutPar", R"({\rtf1 a\par b})", "a\nb"},
    TextCase{"FinalParEndsTheLastParagraph", R"({\rtf1 a\par b\par})", "a\nb"},
    TextCase{"EmptyParagraphsAreKept", R"({\rtf1 a\par\par b})", "a\n\nb"},
    TextCase{"TextOutsideTheDocumentGroupIsIgnored", R"({\rtf1 a}junk after the last brace)", "a"},
    TextCase{"StrayClosingBraceEndsTheDocument", R"({\rtf1 a}} b})", "a"},
    TextCase{"EndOfFileInsideAGroup", R"({\rtf1 a{\b b)", "ab"},
    TextCase{"EndOfFileAfterABackslash", "{\\rtf1 a\\", "a"},
    TextCase{"EndOfFileInsideAHexEscape", "{\\rtf1 a\\'4", "a"},
    TextCase{"EndOfFileInsideAPicture", "{\\rtf1 a{\\pict\\pngblip 8950", "a"},
    TextCase{"HugeParametersDoNotOverflow", R"({\rtf1\fs99999999999999999{\uc99999999999 \u99999999999999 }a})", "a"}),
    [](const auto& info) { return std::string(info.param.name); });

// Characters: \uN and its fallback, code pages by font charset.
INSTANTIATE_TEST_SUITE_P(Characters, ReaderText, ::testing::Values(
    TextCase{"UnicodeBelow32768", R"({\rtf1 \u20013?\u25991?})", QStringLiteral("中文")},
    TextCase{"UnicodeNegative", R"({\rtf1 \u-10916?})", QStringLiteral("한")},
    TextCase{"UnicodeAbove32767", R"({\rtf1 \u54620?})", QStringLiteral("한")},
    TextCase{"SurrogatePair", R"({\rtf1 \u-10179?\u-9047?})", QStringLiteral("\U0001F4A9")},
    TextCase{"FallbackSkipsUcEscapedBytes", R"({\rtf1\uc2 \u20013\'d6\'d0x})", QStringLiteral("中x")},
    TextCase{"FallbackSkipsUcPlainCharacters", R"({\rtf1\uc2 \u20013ab c})", QStringLiteral("中 c")},
    TextCase{"UcZeroSkipsNothing", R"({\rtf1\uc0\u20013 x})", QStringLiteral("中x")},
    TextCase{"FallbackDefaultsToOne", R"({\rtf1 \u20013\'d6\'d0})", QStringLiteral("中\u00D0")},
    TextCase{"UcBelongsToTheGroup", R"({\rtf1{\uc2\u20013\'d6\'d0}\u25991?})", QStringLiteral("中文")},
    TextCase{"BraceEndsTheFallback", R"({\rtf1\uc4{\u20013}x})", QStringLiteral("中x")},
    TextCase{"ControlWordCountsAsOneFallbackCharacter", R"({\rtf1\uc1\u8220\ldblquote x})", QStringLiteral("\u201Cx")},
    TextCase{"WordPadGbkUnderAnsiCodePage1252",
             R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fnil\fcharset134 SimSun;}}\f0\'d6\'d0\'ce\'c4})", QStringLiteral("中文")},
    TextCase{"AnsiCodePageWhenNoFontHasACharset",
             R"({\rtf1\ansi\ansicpg936{\fonttbl{\f0\fnil SimSun;}}\f0\'d6\'d0})", QStringLiteral("中")},
    TextCase{"DefaultFontWhenTextHasNoFont",
             R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fnil\fcharset134 SimSun;}}\'d6\'d0})", QStringLiteral("中")},
    TextCase{"DefaultFontWhenTheFontHasNoCharset",
             R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fnil\fcharset134 SimSun;}{\f1\fnil Arial;}}\f1\'d6\'d0})",
             QStringLiteral("中")},
    TextCase{"CpgOverridesTheCharset",
             R"({\rtf1\ansi{\fonttbl{\f0\fnil\fcharset0\cpg936 X;}}\f0\'d6\'d0})", QStringLiteral("中")},
    TextCase{"DoubleByteCharacterWithARawTrailByte", R"({\rtf1\ansi\ansicpg932 \'83A})", QStringLiteral("\u30A2")},
    TextCase{"RawHighBytes", "{\\rtf1\\ansi\\ansicpg936 \xd6\xd0}", QStringLiteral("中")},
    TextCase{"Big5", R"({\rtf1{\fonttbl{\f0\fcharset136 M;}}\f0\'a4\'a4})", QStringLiteral("中")},
    TextCase{"ShiftJis", R"({\rtf1{\fonttbl{\f0\fcharset128 M;}}\f0\'82\'a0})", QStringLiteral("\u3042")},
    TextCase{"Hangul", R"({\rtf1{\fonttbl{\f0\fcharset129 M;}}\f0\'c7\'d1})", QStringLiteral("한")},
    TextCase{"Cyrillic", R"({\rtf1{\fonttbl{\f0\fcharset204 M;}}\f0\'cf\'f0\'e8})", QStringLiteral("При")},
    TextCase{"Windows1252", R"({\rtf1\ansi \'e9\'80})", QStringLiteral("é€")},
    TextCase{"FontChangeSplitsTheByteRun",
             R"({\rtf1{\fonttbl{\f0\fcharset134 A;}{\f1\fcharset204 B;}}\f0\'d6\'d0\f1\'cf})", QStringLiteral("中П")},
    TextCase{"SymbolFontBullet", R"({\rtf1{\fonttbl{\f1\fnil\fcharset2 Symbol;}}\f1\'b7})", QStringLiteral("\u2022")},
    TextCase{"SpecialCharacterWords",
             R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\tab x\line y})",
             QStringLiteral("\u2014\u2013\u2022\u2018\u2019\u201C\u201D\tx\ny")},
    TextCase{"ControlCharactersAreNotText", "{\\rtf1 a\x01\x02\\'07b\\u7?c}", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds an expected string from the codec itself rather than a literal, for cases where the
// result depends on how that codec treats a lead byte followed by a non-trail byte.
QString Decoded(const char* codec, const QByteArray& bytes)
{
    QStringDecoder decoder(codec);
    return decoder.decode(bytes);
}

// In a double-byte code page a raw lead byte takes the next byte as its trail even when that
// is a backslash or a brace: those bytes are then part of a character, not RTF syntax.
INSTANTIATE_TEST_SUITE_P(DoubleByteTrailBytes, ReaderText, ::testing::Values(
    TextCase{"ShiftJisBackslash", "{\\rtf1\\ansi\\ansicpg932 \x95\\\x8e\xa6}", QStringLiteral("表示")},
    TextCase{"ShiftJisBraces", "{\\rtf1\\ansi\\ansicpg932 \x83{\x83}x}", QStringLiteral("ボマx")},
    TextCase{"GbkBackslashAndBraces", "{\\rtf1\\ansi\\ansicpg936 \x81\\\x81{\x81}\xd6\xd0}", QStringLiteral("乗亄亇中")},
    TextCase{"Big5Backslashes", "{\\rtf1\\ansi\\ansicpg950 \xb3\\\xa5\\\xbb\\}", QStringLiteral("許功蓋")},
    TextCase{"HangulLeadBeforeABrace", "{\\rtf1\\ansi\\ansicpg949 \xb0}AB}",
             Decoded("windows-949", "\xb0}") + u"AB"_qs},
    TextCase{"CodePageOfTheFontsCharset",
             "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \x95\\}", QStringLiteral("表")},
    TextCase{"WholeCharacterThenAControlWord", "{\\rtf1\\ansi\\ansicpg936 \xd6\xd0\\par \xb0\\}", QStringLiteral("中\n癨")},
    TextCase{"GbkFourByteCharacter", "{\\rtf1\\ansi\\ansicpg936 \x81\x30\x81\x30\\par x}", QStringLiteral("\u0080\nx")},
    TextCase{"FallbackSkipsAWholeCharacter", "{\\rtf1\\ansi\\ansicpg932\\uc2 \\u34920\x95\\x}", QStringLiteral("表x")},
    TextCase{"SkippedDestination", "{\\rtf1\\ansi\\ansicpg932 {\\*\\bkmkstart \x95\\}x}", QStringLiteral("x")},
    TextCase{"SingleByteCodePageKeepsTheSyntax", "{\\rtf1\\ansi\\ansicpg1252 \xe9\\par x}", QStringLiteral("é\nx")}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields, lists and tables as text.
INSTANTIATE_TEST_SUITE_P(Structure, ReaderText, ::testing::Values(
    TextCase{"OtherFieldsShowTheirResult", R"({\rtf1 p{\field{\*\fldinst PAGE}{\fldrslt 3}}q})", "p3q"},
    TextCase{"FieldInstructionIsNotText", R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://a"}{\fldrslt b}}})", "b"},
    TextCase{"WordPadBullet",
             R"({\rtf1{\fonttbl{\f1\fnil\fcharset2 Symbol;}}{\pntext\f1\'B7\tab}{\*\pn\pnlvlblt\pnf1\pnindent0{\pntxtb\'B7}}\fi-360\li720 Item\par})",
             QStringLiteral("\u2022\tItem")},
    TextCase{"WordNumberedList", R"({\rtf1 {\listtext\pard\plain 1.\tab}One\par{\listtext\pard\plain 2.\tab}Two\par})",
             "1.\tOne\n2.\tTwo"},
    TextCase{"TableCellsEachOnALine",
             R"({\rtf1 before\par\trowd\cellx1000\cellx2000\pard\intbl a\cell b\cell\row\pard after\par})",
             "before\na\nb\nafter"},
    TextCase{"NestedTableKeepsItsText",
             R"({\rtf1\trowd\cellx3000\pard\intbl outer\par\itap2 x\nestcell y\nestcell{\*\nesttableprops\trowd\cellx1000\cellx2000\nestrow}{\nonesttables\par}\itap1 end\cell\row})",
             "outer\nx\ny\nend"},
    TextCase{"FootnoteNumberButNotItsText", R"({\rtf1 a{\super\chftn{\footnote\chftn  note}}b})", "a1b"},
    TextCase{"TextBoxesAreNotText", R"({\rtf1 a{\shp{\*\shpinst{\sp{\sn x}{\sv 1}}{\shptxt box}}{\shprslt old}}b})", "ab"},
    TextCase{"UnicodeVersionOfUpr", R"({\rtf1 {\upr{ansi}{\*\ud{unicode}}}})", "unicode"}),
    [](const auto& info) { return std::string(info.param.name); });

// dump holds the expected Dump text: one line per paragraph, "P{...}" with its block format, then
// each fragment as «text»{character format}.
struct FormatCase
{
    const char* name;
    QByteArray rtf;
    std::string dump;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class ReaderFormat : public ::testing::TestWithParam<FormatCase>
{
};

// Compares the full Dump of the document, so an extra paragraph or a split fragment fails the case
// as well as a wrong format.
TEST_P(ReaderFormat, GivesTheFormats)
{
    QTextDocument doc;
    // ASSERT rather than EXPECT, so a failed read stops the case before a meaningless dump
    // comparison.
    ASSERT_TRUE(ReadRtf(GetParam().rtf, &doc));
    EXPECT_EQ(Dump(doc), GetParam().dump);
}

// \fs counts half points, so \fs21 gives pt=10.5. Colour index 0 is the colour table's empty first
// entry and means automatic, so \cf0, \highlight0 and \chcbpat0 leave no fg or bg in the dump.
INSTANTIATE_TEST_SUITE_P(Character, ReaderFormat, ::testing::Values(
    FormatCase{"BoldAndItalicSwitch", R"({\rtf1 a\b b\i c\b0 d\i0 e})",
               "P{} «a»{} «b»{bold} «c»{bold italic} «d»{italic} «e»{}\n"},
    FormatCase{"UnderlineUlnoneAndUl0", R"({\rtf1 \ul a\ulnone b\ul c\ul0 d\ulwave e})",
               "P{} «a»{underline=1} «b»{} «c»{underline=1} «d»{} «e»{underline=6}\n"},
    FormatCase{"StrikeOut", R"({\rtf1 \strike a\strike0 b})", "P{} «a»{strike} «b»{}\n"},
    FormatCase{"SizeInHalfPoints", R"({\rtf1 \fs21 a\fs48 b})", "P{} «a»{pt=10.5} «b»{pt=24}\n"},
    FormatCase{"FontsFromTheTableWithEncodedNames",
               R"({\rtf1{\fonttbl{\f0\fswiss Arial;}{\f1\fnil\fcharset134 \'cb\'ce\'cc\'e5;}}\f0 a\f1 b})",
               "P{} «a»{font=Arial} «b»{font=宋体}\n"},
    FormatCase{"FontTableWithoutEntryGroups", R"({\rtf1{\fonttbl\f0\fswiss\fcharset0 Helvetica;\f1 Courier;}\f1 a})",
               "P{} «a»{font=Courier}\n"},
    FormatCase{"TextColourAndAutomatic", R"({\rtf1{\colortbl;\red255\green0\blue0;}\cf1 a\cf0 b})",
               "P{} «a»{fg=#ff0000} «b»{}\n"},
    FormatCase{"HighlightIsBackground", R"({\rtf1{\colortbl;\red255\green255\blue0;}\highlight1 a\highlight0 b})",
               "P{} «a»{bg=#ffff00} «b»{}\n"},
    FormatCase{"ChcbpatIsBackground", R"({\rtf1{\colortbl;\red18\green52\blue86;}\chcbpat1 a\chcbpat0 b})",
               "P{} «a»{bg=#123456} «b»{}\n"},
    FormatCase{"CbIsBackground", R"({\rtf1{\colortbl;\red18\green52\blue86;}\cb1 a\cb0 b})",
               "P{} «a»{bg=#123456} «b»{}\n"},
    FormatCase{"ColourEntryZeroIsAutomatic", R"({\rtf1{\colortbl;\red255\green0\blue0;}\highlight0\chcbpat0\cf0 a})",
               "P{} «a»{}\n"},
    FormatCase{"SuperSubAndNoSuperSub", R"({\rtf1 \super a\sub b\nosupersub c})",
               "P{} «a»{super} «b»{sub} «c»{}\n"},
    FormatCase{"PlainResetsTheCharacterFormat", R"({\rtf1 \b\i\ul\fs30 a\plain b})",
               "P{} «a»{pt=15 bold italic underline=1} «b»{}\n"},
    FormatCase{"GroupsRestoreTheFormat", R"({\rtf1 {\b a{\i b}c}d})",
               "P{} «a»{bold} «b»{bold italic} «c»{bold} «d»{}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Twips are divided by 15 to give the dumped lengths, e.g. \li300 gives left=20 and \fi-150 gives
// indent=-10. \sl360\slmult1 is 360/240 of a line, shown as line=150/1. A negative \sl with
// \slmult0 is exact (type 2) and a positive one is at-least (type 3). \tx720 gives a tab at 48,
// and \tqr makes the next tab type 1.
INSTANTIATE_TEST_SUITE_P(Paragraph, ReaderFormat, ::testing::Values(
    FormatCase{"AlignmentLastsUntilPard", R"({\rtf1\qc a\par b\par\pard c})",
               "P{center} «a»{}\nP{center} «b»{}\nP{} «c»{}\n"},
    FormatCase{"AllAlignments", R"({\rtf1\ql a\par\qc b\par\qr c\par\qj d})",
               "P{} «a»{}\nP{center} «b»{}\nP{right} «c»{}\nP{justify} «d»{}\n"},
    FormatCase{"IndentsAndSpacingInTwips", R"({\rtf1\li300\ri150\fi-150\sb75\sa150 a})",
               "P{left=20 right=10 indent=-10 top=5 bottom=10} «a»{}\n"},
    FormatCase{"LineSpacingMultiple", R"({\rtf1\sl360\slmult1 a})", "P{line=150/1} «a»{}\n"},
    FormatCase{"LineSpacingExactly", R"({\rtf1\sl-300\slmult0 a})", "P{line=20/2} «a»{}\n"},
    FormatCase{"LineSpacingAtLeast", R"({\rtf1\sl300\slmult0 a})", "P{line=20/3} «a»{}\n"},
    FormatCase{"TabStops", R"({\rtf1\tx720\tqr\tx2880 a})", "P{tab=48/0 tab=192/1} «a»{}\n"},
    FormatCase{"PageBreakBetweenParagraphsMarksTheNext", R"({\rtf1 a\par\page b})", "P{} «a»{}\nP{pagebreak} «b»{}\n"},
    FormatCase{"PageBreakInsideAParagraphSplitsIt", R"({\rtf1 a\page b})", "P{} «a»{}\nP{pagebreak} «b»{}\n"},
    FormatCase{"LastParagraphWithoutParKeepsItsFormat", R"({\rtf1 a\par\pard\qc b})", "P{} «a»{}\nP{center} «b»{}\n"},
    FormatCase{"LastParagraphFormattedInsideAGroup", R"({\rtf1 {\pard\qr b}})", "P{right} «b»{}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// dump holds the expected Dump text, where href= shows the anchor target the reader set on the
// field result.
struct LinkCase
{
    const char* name;
    QByteArray rtf;
    QString href;
    std::string dump;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class ReaderLink : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(ReaderLink, MakesAnAnchorOverTheResult)
{
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(GetParam().rtf, &doc));
    EXPECT_EQ(Dump(doc), GetParam().dump);
}

// A link result gets underline=1 and fg=#0000ff unless it sets its own colour, as \cf1 does in the
// second case. \\l makes the target a "#" bookmark reference, and doubled backslashes in the
// quoted path collapse to single ones.
INSTANTIATE_TEST_SUITE_P(Fields, ReaderLink, ::testing::Values(
    LinkCase{"QuotedUrl", R"({\rtf1 a{\field{\*\fldinst{HYPERLINK "https://example.com/x?y=1"}}{\fldrslt{b}}}c})", "",
             "P{} «a»{} «b»{underline=1 fg=#0000ff href=https://example.com/x?y=1} «c»{}\n"},
    LinkCase{"UnquotedUrlAndOwnColourKept",
             R"({\rtf1{\colortbl;\red255\green0\blue0;}{\field{\*\fldinst HYPERLINK http://a.b/ }{\fldrslt\cf1 b}}})", "",
             "P{} «b»{underline=1 fg=#ff0000 href=http://a.b/}\n"},
    LinkCase{"BookmarkSwitch", R"({\rtf1{\field{\*\fldinst HYPERLINK \\l "top"}{\fldrslt up}}})", "",
             "P{} «up»{underline=1 fg=#0000ff href=#top}\n"},
    LinkCase{"DoubledBackslashesInThePath",
             R"({\rtf1{\field{\*\fldinst HYPERLINK "C:\\\\dir\\\\a.doc"}{\fldrslt f}}})", "",
             "P{} «f»{underline=1 fg=#0000ff href=C:\\dir\\a.doc}\n"},
    LinkCase{"FormattingInsideTheResult",
             R"({\rtf1{\field{\*\fldinst{HYPERLINK "u"}}{\fldrslt{\ul pro\b ject}}}\b0 x})", "",
             "P{} «pro»{underline=1 fg=#0000ff href=u} «ject»{bold underline=1 fg=#0000ff href=u} «x»{}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Turns bytes into hex with every third digit upper-cased, so the reader must accept mixed case.
// With spacing 7, a break follows digits 7, 14, 21 and so on. These land on i = 6, 13 and 20,
// whose parity alternates, so the breaks alternate between a space and CR LF. A spacing of 0 or
// less adds no breaks.
QByteArray Hex(const QByteArray& bytes, int spacing)
{
    QByteArray hex = bytes.toHex();
    QByteArray out;
    for (qsizetype i = 0; i < hex.size(); ++i) {
        out.append(i % 3 == 0 ? char(std::toupper(hex[i])) : hex[i]);
        if (spacing > 0 && (i + 1) % spacing == 0)
            out.append(i % 2 ? "\r\n" : " ");
    }
    return out;
}

// Encodes the image as PNG into an in-memory buffer, giving the bytes a \pict group would carry.
QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Walks every fragment of every block and keeps the image resource and display size of the last
// image found. Adjacent image characters with the same format can share one fragment, so fragment
// lengths are summed to count images. The count must be exactly one; with none, a null image is
// returned and the size is left untouched.
QImage OnlyPicture(const QTextDocument& doc, QSizeF* displaySize = nullptr)
{
    QImage found;
    int count = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            count += it.fragment().length();
            const QTextImageFormat image = f.toImageFormat();
            // The image format's name is the key under which the reader stored the picture as a
            // document resource.
            found = doc.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
            if (displaySize)
                *displaySize = QSizeF(image.width(), image.height());
        }
    }
    EXPECT_EQ(count, 1);
    return found;
}

// Both images go to ARGB32 first, so images with the same pixels but different storage formats
// compare equal.
bool SamePixels(const QImage& a, const QImage& b)
{
    return a.size() == b.size() && a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

// \picw7\pich5 give the pixel size, while \picwgoal150\pichgoal75 give the display size in twips:
// 150/15 = 10 and 75/15 = 5. Hex with spacing 7 puts spaces and CR LF inside the data.
TEST(ReaderPicture, PngHexWithWhitespaceAndMixedCase)
{
    const QImage image = TestImage(7, 5, QImage::Format_RGB32);
    QTextDocument doc;
    ReadInto(doc, "{\\rtf1 a{\\pict\\pngblip\\picw7\\pich5\\picwgoal150\\pichgoal75\n" + Hex(Png(image), 7) + "}b}");
    QSizeF size;
    EXPECT_TRUE(SamePixels(OnlyPicture(doc, &size), image));
    EXPECT_EQ(size, QSizeF(10, 5));
    // In plain text the picture is the object replacement character between its neighbours.
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("a\uFFFCb"));
}

// The single space after the \bin count only ends the control word, so the count equals the PNG
// size and every following byte is data, even braces or backslashes.
TEST(ReaderPicture, BinaryData)
{
    const QImage image = TestImage(3, 4, QImage::Format_RGB32);
    const QByteArray png = Png(image);
    QTextDocument doc;
    ReadInto(doc, "{\\rtf1 {\\pict\\pngblip\\bin" + QByteArray::number(png.size()) + " " + png + "}x}");
    EXPECT_TRUE(SamePixels(OnlyPicture(doc), image));
    EXPECT_EQ(DocumentText(&doc), "x");
}

// 1500 twips is 100 px, and \picscalex50 halves it to 50. 750 twips is 50 px, and \picscaley200
// doubles it to 100.
TEST(ReaderPicture, GoalSizeIsScaled)
{
    QTextDocument doc;
    ReadInto(doc, "{\\rtf1 {\\pict\\pngblip\\picwgoal1500\\pichgoal750\\picscalex50\\picscaley200 " +
                      Png(TestImage(2, 2, QImage::Format_RGB32)).toHex() + "}}");
    QSizeF size;
    OnlyPicture(doc, &size);
    EXPECT_EQ(size, QSizeF(50, 100));
}

// With no goal size, the displayed size falls back to the decoded image's pixel size.
TEST(ReaderPicture, WithoutGoalSizeThePixelSizeIsShown)
{
    QTextDocument doc;
    ReadInto(doc, "{\\rtf1 {\\pict\\pngblip " + Png(TestImage(6, 3, QImage::Format_RGB32)).toHex() + "}}");
    QSizeF size;
    OnlyPicture(doc, &size);
    EXPECT_EQ(size, QSizeF(6, 3));
}

// Only the \shppict picture may reach the document; the \nonshppict alternative holds a metafile
// and must be skipped, which OnlyPicture's count of one checks.
TEST(ReaderPicture, ShapePictureIsPreferredAndNestedIdsAreSkipped)
{
    const QImage image = TestImage(4, 4, QImage::Format_RGB32);
    QTextDocument doc;
    // Without skipping \*\blipuid its hex would be read as picture data.
    ReadInto(doc, "{\\rtf1 {\\*\\shppict{\\pict{\\*\\picprop{\\sp{\\sn a}{\\sv 1}}}\\pngblip{\\*\\blipuid 0123456789abcdef}" +
                      Png(image).toHex() + "}}{\\nonshppict{\\pict\\wmetafile8 0100090000}}}");
    EXPECT_TRUE(SamePixels(OnlyPicture(doc), image));
}

// \wbmwidthbytes6 is two pixels of three bytes per row. Each pixel reads blue, green, red, so the
// first triple 0000ff is red.
TEST(ReaderPicture, DeviceDependentBitmap)
{
    // 2 x 2, 24 bits, rows top-down: red, green / blue, white.
    QTextDocument doc;
    ReadInto(doc, R"({\rtf1 {\pict\wbitmap0\picw2\pich2\wbmbitspixel24\wbmplanes1\wbmwidthbytes6 )"
                  "0000ff00ff00ff0000ffffff}}");
    const QImage image = OnlyPicture(doc);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));
}

// The goal size gives the placeholder size: 1440/15 = 96 and 720/15 = 48. The text after the
// picture, including the next paragraph, must still be read.
TEST(ReaderPicture, MetafileBecomesAPlaceholderOfItsSizeAndTheLoadGoesOn)
{
    QTextDocument doc;
    ReadInto(doc, R"({\rtf1 a{\pict\wmetafile8\picw2540\pich1270\picwgoal1440\pichgoal720 010009000003}b\par c})");
    QSizeF size;
    const QImage placeholder = OnlyPicture(doc, &size);
    EXPECT_FALSE(placeholder.isNull());
    EXPECT_EQ(size, QSizeF(96, 48));
    EXPECT_EQ(DocumentText(&doc), "ab\nc");
    // The metafile's own bytes go out again, so other programs can still show it.
    const QByteArray written = WriteRtf(&doc);
    // The writer must reproduce the group with its original control words and data, so the
    // metafile survives a read and write.
    EXPECT_TRUE(written.contains("{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720\n010009000003\n}"))
        << written.constData();
}

// A truncated PNG still yields a non-null placeholder, sized from the goal: 300/15 = 20 in both
// directions.
TEST(ReaderPicture, DamagedPngBecomesAPlaceholder)
{
    QTextDocument doc;
    ReadInto(doc, R"({\rtf1 a{\pict\pngblip\picwgoal300\pichgoal300 89504e470d0a1a0a0000}b})");
    QSizeF size;
    EXPECT_FALSE(OnlyPicture(doc, &size).isNull());
    EXPECT_EQ(size, QSizeF(20, 20));
    EXPECT_EQ(DocumentText(&doc), "ab");
}

// A \pict group with no data inserts no object character at all, so plain text has no replacement
// character between a and b.
TEST(ReaderPicture, EmptyPictureGroupAddsNothing)
{
    QTextDocument doc;
    ReadInto(doc, R"({\rtf1 a{\pict\pngblip}b})");
    EXPECT_EQ(doc.toPlainText(), "ab");
}

// Cell widths come from successive \cellx differences in twips: 1500/15 = 100, then (4500 -
// 1500)/15 = 200, shown as fixed lengths "1:". A \par inside a cell starts a second paragraph in
// the same cell rather than ending it.
TEST(ReaderTable, RowDefinitionBeforeTheCells)
{
    QTextDocument doc;
    ReadInto(doc, R"({\rtf1 before\par\trowd\trgaph108\cellx1500\cellx4500)"
                  R"(\pard\intbl a\cell b\par b2\cell\row\trowd\cellx1500\cellx4500\pard\intbl c\cell d\cell\row)"
                  R"(\pard after\par})");
    EXPECT_EQ(Dump(doc),
              "P{} «before»{}\n"
              "T 2x2 [1:100,1:200]\n"
              " C0,0 span 1x1\n  P{} «a»{}\n"
              " C0,1 span 1x1\n  P{} «b»{}\n  P{} «b2»{}\n"
              " C1,0 span 1x1\n  P{} «c»{}\n"
              " C1,1 span 1x1\n  P{} «d»{}\n"
              "P{} «after»{}\n");
}

// Each row's \trowd comes after its cells, so the reader must hold the cell text until \row gives
// the widths: 1000/15 = 66.67 for both cells.
TEST(ReaderTable, RowDefinitionAfterTheCellsAsWordWritesIt)
{
    QTextDocument doc;
    ReadInto(doc, R"({\rtf1\pard\intbl{a\cell b\cell}{\trowd\cellx1000\cellx2000\row}\pard\intbl{c\cell d\cell})"
                  R"({\trowd\cellx1000\cellx2000\row}\pard x})");
    EXPECT_EQ(Dump(doc),
              "P{}\n"
              "T 2x2 [1:66.67,1:66.67]\n"
              " C0,0 span 1x1\n  P{} «a»{}\n"
              " C0,1 span 1x1\n  P{} «b»{}\n"
              " C1,0 span 1x1\n  P{} «c»{}\n"
              " C1,1 span 1x1\n  P{} «d»{}\n"
              "P{} «x»{}\n");
}

// \clmgf with \clmrg joins the first two cells of row 0 into span 1x2. \clvmgf with \clvmrg joins
// column 2 over both rows into span 2x1. A merged-away cell still has its own \cell, which must
// not create a cell.
TEST(ReaderTable, MergedCells)
{
    QTextDocument doc;
    ReadInto(doc, R"({\rtf1\trowd\clmgf\cellx1000\clmrg\cellx2000\clvmgf\cellx3000)"
                  R"(\pard\intbl wide\cell\cell tall\cell\row)"
                  R"(\trowd\cellx1000\cellx2000\clvmrg\cellx3000\pard\intbl a\cell b\cell\cell\row})");
    EXPECT_EQ(Dump(doc),
              "P{}\n"
              "T 2x3 [1:66.67,1:66.67,1:66.67]\n"
              " C0,0 span 1x2\n  P{} «wide»{}\n"
              " C0,2 span 2x1\n  P{} «tall»{}\n"
              " C1,0 span 1x1\n  P{} «a»{}\n"
              " C1,1 span 1x1\n  P{} «b»{}\n"
              "P{}\n");
}

// The bullet group's \pard would end table mode, but the marker text is kept and joined to the
// item inside the cell.
TEST(ReaderTable, ListItemInACellStaysInTheCell)
{
    // Word resets the paragraph inside the bullet group, before \intbl of the item.
    QTextDocument doc;
    ReadInto(doc, R"({\rtf1 x\par\trowd\cellx1000{\listtext\pard\plain 1.\tab}\pard\intbl\ls1 item\cell\row})");
    EXPECT_EQ(Dump(doc),
              "P{} «x»{}\n"
              "T 1x1 [1:66.67]\n"
              " C0,0 span 1x1\n  P{} «1.\titem»{}\n"
              "P{}\n");
}

// Each input fails the read for a different reason: no header at all, a leading space, a truncated
// header, a UTF-8 byte order mark before the header, or no bytes. In every case the existing
// content must remain.
TEST(ReaderInput, BytesThatAreNotRtfLeaveTheDocumentAlone)
{
    for (const QByteArray& bytes : {QByteArray("plain text"), QByteArray(" {\\rtf1 x}"), QByteArray("{\\rt"),
                                    QByteArray("\xEF\xBB\xBF{\\rtf1 x}"), QByteArray()}) {
        QTextDocument doc;
        doc.setPlainText("kept");
        EXPECT_FALSE(ReadRtf(bytes, &doc)) << bytes.constData();
        EXPECT_EQ(doc.toPlainText(), "kept");
    }
}

// A successful read replaces the content and clears the undo stack, yet leaves undo enabled for
// later edits.
TEST(ReaderInput, ReadingReplacesTheWholeDocumentAndItsUndoHistory)
{
    QTextDocument doc;
    QTextCursor(&doc).insertText("old");
    ASSERT_TRUE(doc.isUndoAvailable());
    ASSERT_TRUE(ReadRtf(R"({\rtf1 new})", &doc));
    EXPECT_EQ(doc.toPlainText(), "new");
    EXPECT_FALSE(doc.isUndoAvailable());
    EXPECT_TRUE(doc.isUndoRedoEnabled());
}

// 100000 nested groups must be dropped rather than recursed into. The text before and after them
// still reads, including the space after the closing braces.
TEST(ReaderInput, DeepNestingIsCutOffNotFollowed)
{
    const int depth = 100000;
    const QByteArray rtf = "{\\rtf1 x" + QByteArray(depth, '{') + "y" + QByteArray(depth, '}') + " z}";
    EXPECT_EQ(TextOf(rtf), "x z");
    // Unbalanced: the end of the file comes first.
    EXPECT_EQ(TextOf("{\\rtf1 x" + QByteArray(depth, '{') + "y"), "x");
}

// Bytes that are not RTF are decoded as UTF-8 when valid, with a byte order mark removed.
// Otherwise they fall back to GBK. A backslash word without the leading brace is kept as literal
// text.
TEST(ReaderInput, ReadRtfOrTextDecodesPlainText)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("\xE4\xB8\xAD\xE6\x96\x87 utf-8"), QStringLiteral("中文 utf-8")},
        {QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD"), QStringLiteral("中")},
        {QByteArray("\xD6\xD0\xCE\xC4 gbk"), QStringLiteral("中文 gbk")},
        {QByteArray("\\rtf1 {\\b not rtf}"), QStringLiteral("\\rtf1 {\\b not rtf}")},
        {QByteArray("{\\rtf1 {\\b rtf}}"), QStringLiteral("rtf")},
    };
    for (const Case& c : cases) {
        QTextDocument doc;
        ReadRtfOrText(c.bytes, &doc);
        EXPECT_EQ(doc.toPlainText(), c.text);
    }
}

} // namespace

namespace {

// Long runs of text reach the document in pieces; the pieces must not show.
struct LongRun
{
    // Also the gtest parameter name, so letters, digits and underscores only.
    const char* name;
    QByteArray head;       // before the repeated bytes
    QByteArray unit;       // repeated
    QString unitText;      // what one unit reads as
};

void PrintTo(const LongRun& c, std::ostream* os) { *os << c.name; }

class ReaderLongRun : public ::testing::TestWithParam<LongRun>
{
};

// The whole run sits in one bold group, so any seam between pieces would show up as a split block,
// a lost character or a second format.
TEST_P(ReaderLongRun, ReadsAsOneRunOfOneFormat)
{
    const LongRun& c = GetParam();
    constexpr int kUnits = 150000;   // several pieces, with units cut at every offset
    QByteArray rtf = c.head + "{\\b ";
    QString text;
    for (int i = 0; i < kUnits; ++i) {
        rtf += c.unit;
        text += c.unitText;
    }
    // Closes the bold group and then the document group.
    rtf += "}}";
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(rtf, &doc));
    EXPECT_EQ(DocumentText(&doc), text);
    EXPECT_EQ(doc.blockCount(), 1);
    // One format from the first character to the last.
    QTextCursor first(&doc);
    // A cursor's character format is that of the character before it, so position 1 gives the
    // first character and End gives the last.
    first.setPosition(1);
    QTextCursor last(&doc);
    last.movePosition(QTextCursor::End);
    EXPECT_TRUE(first.charFormat().font().bold());
    EXPECT_EQ(first.charFormat(), last.charFormat());
}

INSTANTIATE_TEST_SUITE_P(Pieces, ReaderLongRun, ::testing::Values(
    LongRun{"Ascii", "{\\rtf1\\ansi ", "ab", QStringLiteral("ab")},
    LongRun{"GbkRawBytes", "{\\rtf1\\ansi\\ansicpg936 ", "\xd6\xd0\xce\xc4", QStringLiteral("中文")},
    LongRun{"Utf8RawBytes", "{\\rtf1\\ansi\\ansicpg65001 ", "\xe5\xa2\xa8\xe7\xac\xba", QStringLiteral("墨笺")},
    LongRun{"ShiftJisBackslashTrails", "{\\rtf1\\ansi\\ansicpg932 ", "\x95\\", QStringLiteral("表")},
    LongRun{"Gb18030FourBytes", "{\\rtf1\\ansi\\ansicpg936 ", "\x81\x30\x81\x30" "a", QStringLiteral("\u0080a")},
    LongRun{"UnicodeEscapes", "{\\rtf1\\ansi ", "\\u22696?", QStringLiteral("墨")}),
    [](const auto& info) { return std::string(info.param.name); });

// Plain text goes into the document a megabyte at a time.
struct PlainCase
{
    const char* name;
    QByteArray text;
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

// The middle part starts exactly at byte `at`, so a chosen offset places it across the
// one-megabyte piece boundary.
QByteArray AroundTheFirstPiece(const QByteArray& middle, qsizetype at)
{
    // Long lines up to byte `at`, then `middle`.
    QByteArray text(at, 'a');
    // Newlines at 65536, 131072 and so on keep lines long but bounded. With `at` just under a
    // megabyte there are 15 of them, and none at byte 0.
    for (qsizetype line = 65536; line < at; line += 65536)
        text[line] = '\n';
    text += middle;
    text += "\nthe rest\n";
    return text;
}

class PlainTextPieces : public ::testing::TestWithParam<PlainCase>
{
};

// The reference document decodes all the bytes at once with DecodePlainText. The pieced read must
// give the same blocks and text.
TEST_P(PlainTextPieces, GiveWhatTheWholeTextGives)
{
    const QByteArray& bytes = GetParam().text;
    QTextDocument whole;
    whole.setPlainText(rtf::DecodePlainText(bytes));
    QTextDocument pieces;
    ReadRtfOrText(bytes, &pieces);
    EXPECT_EQ(pieces.blockCount(), whole.blockCount());
    EXPECT_EQ(DocumentText(&pieces), DocumentText(&whole));
}

// 1048576 bytes, the piece size the boundary cases aim at.
constexpr qsizetype kMegabyte = 1 << 20;

// With `at` one megabyte minus 2, "x\r\ny" puts CR at the last byte of the first piece and LF at
// the first byte of the next. With minus 1, a three-byte UTF-8 character starts on the last byte.
// The byte order mark shifts everything by three bytes.
INSTANTIATE_TEST_SUITE_P(Boundaries, PlainTextPieces, ::testing::Values(
    PlainCase{"CrLfAcrossTheBoundary", AroundTheFirstPiece("x\r\ny", kMegabyte - 2)},
    PlainCase{"CrAloneAtTheBoundary", AroundTheFirstPiece("x\ry", kMegabyte - 2)},
    PlainCase{"Utf8CharacterAcrossTheBoundary", AroundTheFirstPiece("\xe5\xa2\xa8", kMegabyte - 1)},
    PlainCase{"ByteOrderMarkAndUtf8", "\xEF\xBB\xBF" + AroundTheFirstPiece("\xe5\xa2\xa8", kMegabyte - 2)},
    PlainCase{"GbkCharacterAcrossTheBoundary", AroundTheFirstPiece("\xd6\xd0", kMegabyte - 1)},
    PlainCase{"CrLfAtTheVeryEnd", QByteArray(kMegabyte - 1, 'a') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
