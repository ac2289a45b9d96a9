#include "DocumentDump.h"

#include "document/Rtf.h"

#include <QBuffer>
#include <QFont>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <gtest/gtest.h>

using namespace qbk;
using namespace qbk::test;

namespace {

// Writes a one-paragraph document holding the text in the given format, with no format meaning the
// default.
QByteArray WriteText(const QString& text, const QTextCharFormat& format = QTextCharFormat())
{
    QTextDocument doc;
    QTextCursor(&doc).insertText(text, format);
    return WriteRtf(&doc);
}

// The fallback bytes GB18030 has for the text, as RTF escapes.
QByteArray Escapes(const QString& text)
{
    // Bytes are printed as lowercase hex padded to two digits, so a byte of value 7 becomes \'07,
    // matching how the writer spells them.
    QStringEncoder gb("GB18030");
    const QByteArray bytes = gb.encode(text);
    QByteArray out;
    for (char b : bytes)
        out += "\\'" + QByteArray::number(uchar(b), 16).rightJustified(2, '0');
    return out;
}

// Entry 0 of the font table is the document default font with \fcharset0. The Chinese family gets
// charset 134, its name as escaped bytes and the English name in \*\falt. The colour table starts
// with an empty entry, so red is \cf1.
TEST(Writer, HeaderFontTableAndColourTable)
{
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Noto Sans")));
    QTextCursor(&doc).insertText(QStringLiteral("x"), Family(QStringLiteral("宋体")) + Foreground(Qt::red));
    const QByteArray rtf = WriteRtf(&doc);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Noto Sans;}"
                               "{\\f1\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5{\\*\\falt SimSun};}}"))
        << rtf.constData();
    EXPECT_TRUE(rtf.contains("{\\colortbl;\\red255\\green0\\blue0;}")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\f1\\cf1 x\\par")) << rtf.constData();
    EXPECT_TRUE(rtf.endsWith("}"));
}

TEST(Writer, ChineseFontWithoutAKnownEnglishNameKeepsItsNameInFalt)
{
    QTextDocument doc;
    QTextCursor(&doc).insertText(QStringLiteral("x"), Family(QStringLiteral("方正字体")));
    const QByteArray rtf = WriteRtf(&doc);
    EXPECT_TRUE(rtf.contains("\\fcharset134 " + Escapes(QStringLiteral("方正字体")) +
                             "{\\*\\falt \\uc0\\u26041 \\uc0\\u27491 \\uc0\\u23383 \\uc0\\u20307 };}"))
        << rtf.constData();
}

// written is the exact output expected between \pard and \par for the text.
struct EscapeCase
{
    const char* name;
    QString text;
    QByteArray written;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class WriterEscape : public ::testing::TestWithParam<EscapeCase>
{
};

TEST_P(WriterEscape, WritesTheCharacters)
{
    const QByteArray rtf = WriteText(GetParam().text);
    // Accepts the text with or without a delimiting space after \pard, so the case checks the
    // escaping rather than the writer's choice of delimiter.
    EXPECT_TRUE(rtf.contains("\\pard " + GetParam().written + "\\par\n") ||
                rtf.contains("\\pard" + GetParam().written + "\\par\n"))
        << rtf.constData();
}

INSTANTIATE_TEST_SUITE_P(Text, WriterEscape, ::testing::Values(
    EscapeCase{"AsciiAsItIs", "Hello, world! 1+1=2", "Hello, world! 1+1=2"},
    EscapeCase{"BackslashAndBraces", "a\\b{c}", "a\\\\b\\{c\\}"},
    EscapeCase{"Tab", "a\tb", "a\\tab b"},
    EscapeCase{"LineBreak", QStringLiteral("a\u2028b"), "a\\line b"},
    EscapeCase{"SpecialSpacesAndHyphens", QStringLiteral("a\u00A0b\u00ADc\u2011d"), "a\\~b\\-c\\_d"},
    EscapeCase{"Chinese", QStringLiteral("中"), "\\uc2\\u20013\\'d6\\'d0"},
    EscapeCase{"UnicodeAbove32767IsNegative", QStringLiteral("한"), "\\uc4\\u-10916" + Escapes(QStringLiteral("한"))},
    EscapeCase{"FourByteFallback", QStringLiteral("\u00DF"), "\\uc4\\u223" + Escapes(QStringLiteral("\u00DF"))},
    EscapeCase{"SurrogatePair", QStringLiteral("\U0001F600"),
               "\\uc0\\u-10179\\uc4\\u-8704" + Escapes(QStringLiteral("\U0001F600"))},
    EscapeCase{"UcOnlyWhenTheCountChanges", QStringLiteral("中文\u00DF中"),
               "\\uc2\\u20013\\'d6\\'d0\\u25991\\'ce\\'c4\\uc4\\u223" + Escapes(QStringLiteral("\u00DF")) +
                   "\\uc2\\u20013\\'d6\\'d0"},
    EscapeCase{"TextRightAfterFallbackBytes", QStringLiteral("中a"), "\\uc2\\u20013\\'d6\\'d0a"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same character written inside and then outside the link field must give the same text when
// read back.
TEST(Writer, UcIsWrittenAgainAfterAGroupEnds)
{
    // The link's group ends with \uc4 in force; outside it \uc is 1 again for the reader.
    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertText(QStringLiteral("\u00DF"), Link(QStringLiteral("u")));
    cursor.insertText(QStringLiteral("\u00DF"), QTextCharFormat());
    const QByteArray rtf = WriteRtf(&doc);
    EXPECT_EQ(rtf.count("\\uc4"), 2) << rtf.constData();
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(rtf, &back));
    EXPECT_EQ(back.toPlainText(), QStringLiteral("\u00DF\u00DF"));
}

// Yellow is written as \highlight and any other background as both \chcbpat and \cb. Each is
// switched off with index 0 before the next run.
TEST(Writer, WordHighlightColoursAsHighlightOthersAsPattern)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertText("a", Background(QColor(255, 255, 0)));
    cursor.insertText("b", Background(QColor(0x12, 0x34, 0x56)));
    cursor.insertText("c", QTextCharFormat());
    const QByteArray rtf = WriteRtf(&doc);
    EXPECT_TRUE(rtf.contains("{\\colortbl;\\red255\\green255\\blue0;\\red18\\green52\\blue86;}")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("\\highlight1 a\\highlight0\\chcbpat2\\cb2 b\\chcbpat0\\cb0 c")) << rtf.constData();
}

TEST(Writer, LinkIsAHyperlinkField)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertText("see ");
    cursor.insertText("here", Link(QStringLiteral("file:///C:/a\\b c")));
    cursor.insertText(".", QTextCharFormat());
    const QByteArray rtf = WriteRtf(&doc);
    EXPECT_TRUE(rtf.contains("see {\\field{\\*\\fldinst{HYPERLINK \"file:///C:/a\\\\\\\\b c\"}}{\\fldrslt{\\ul\\cf1 here}}}."))
        << rtf.constData();
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(rtf, &back));
    EXPECT_EQ(Dump(back), Dump(doc));
}

TEST(Writer, AnchorWithoutTheLinkLookIsWrittenWithIt)
{
    QTextCharFormat anchor;
    anchor.setAnchor(true);
    anchor.setAnchorHref(QStringLiteral("http://a"));
    const QByteArray rtf = WriteText(QStringLiteral("x"), anchor);
    EXPECT_TRUE(rtf.contains("{\\fldrslt{\\ul\\cf1 x}}}")) << rtf.constData();
    EXPECT_TRUE(rtf.contains("{\\colortbl;\\red0\\green0\\blue255;}")) << rtf.constData();
}

// \picw30\pich20 is the image's pixel size, and the goal is the display size times 15: 60 gives
// 900, and 10.4 gives 156. The hex must span several lines of at most 128 characters each and
// decode back to the same pixels.
TEST(Writer, PictureAsPngBlipWithSizesAndHexLines)
{
    const QImage image = TestImage(30, 20, QImage::Format_RGB32);
    QTextDocument doc;
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic")), image);
    QTextImageFormat format;
    format.setName(QStringLiteral("pic"));
    format.setWidth(60);
    format.setHeight(10.4);
    QTextCursor(&doc).insertImage(format);
    const QByteArray rtf = WriteRtf(&doc);

    const QRegularExpression pict(QStringLiteral("\\{\\\\pict\\\\pngblip\\\\picw30\\\\pich20\\\\picwgoal900\\\\pichgoal156\n([0-9a-f\n]+)\\}"));
    const QRegularExpressionMatch match = pict.match(QString::fromLatin1(rtf));
    ASSERT_TRUE(match.hasMatch()) << rtf.constData();
    const QStringList lines = match.captured(1).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 1);
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 128);
    const QImage decoded = QImage::fromData(QByteArray::fromHex(lines.join(QString()).toLatin1()), "PNG");
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
}

// A resource held as PNG bytes is written as those bytes: the first hex line is the first 128 hex
// digits of the file. With no size on the format, the goal is 5 px times 15 = 75 twips.
TEST(Writer, PictureResourceKeptAsEncodedBytesIsWrittenAsItIs)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    TestImage(5, 5, QImage::Format_RGB32).save(&buffer, "PNG");
    QTextDocument doc;
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic")), png);
    QTextImageFormat format;
    format.setName(QStringLiteral("pic"));
    QTextCursor(&doc).insertImage(format);
    const QByteArray rtf = WriteRtf(&doc);
    EXPECT_TRUE(rtf.contains("\\picw5\\pich5\\picwgoal75\\pichgoal75\n" + png.toHex().left(128) + "\n")) << rtf.constData();
}

// An image whose resource cannot be found leaves no \pict, and the text on either side runs
// together in one paragraph.
TEST(Writer, MissingPictureIsLeftOut)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertText("a");
    QTextImageFormat format;
    format.setName(QStringLiteral("nowhere:1"));
    cursor.insertImage(format);
    cursor.insertText("b");
    const QByteArray rtf = WriteRtf(&doc);
    EXPECT_FALSE(rtf.contains("\\pict"));
    EXPECT_TRUE(rtf.contains("\\pard ab\\par")) << rtf.constData();
}

// The markers are written as ordinary text, so reading back gives the same text without lists.
// Writing that document again gives byte-identical output.
TEST(Writer, ListItemsAreWrittenWithTheirMarkersAsText)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertText("intro");
    cursor.insertList(QTextListFormat::ListDisc);
    cursor.insertText("one");
    cursor.insertBlock();
    cursor.insertText("two");
    cursor.insertBlock(QTextBlockFormat());
    cursor.createList(QTextListFormat::ListDecimal);
    cursor.insertText("three");
    const QByteArray rtf = WriteRtf(&doc);
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(rtf, &back));
    EXPECT_EQ(DocumentText(&back), QStringLiteral("intro\n\u2022\tone\n\u2022\ttwo\n1.\tthree"));
    EXPECT_EQ(DocumentText(&doc), DocumentText(&back));
    EXPECT_EQ(WriteRtf(&back), rtf);
}

// Reading an empty document's output clears the old content and leaves one empty block, and
// writing it again reproduces the same bytes.
TEST(Writer, EmptyDocument)
{
    QTextDocument doc;
    const QByteArray rtf = WriteRtf(&doc);
    QTextDocument back;
    back.setPlainText("old");
    ASSERT_TRUE(ReadRtf(rtf, &back));
    EXPECT_TRUE(back.isEmpty());
    EXPECT_EQ(back.blockCount(), 1);
    EXPECT_EQ(WriteRtf(&back), rtf);
}

} // namespace
