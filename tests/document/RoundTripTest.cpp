/*
 * Builds documents in code and checks two things for each. Writing then reading must give an equal
 * Dump and the same DocumentText. Writing the document that was read must reproduce the first
 * write byte for byte. Each DocCase pairs a test name with a builder that fills an empty document.
 * The cases cover plain and multilingual text, characters RTF must escape, character and paragraph
 * formats, links, pictures and tables, including tables at the document's edges.
 */
#include "DocumentDump.h"

#include "document/Rtf.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <functional>

#include <gtest/gtest.h>

using namespace qbk;
using namespace qbk::test;

namespace {

struct DocCase
{
    const char* name;
    // Fills a default-constructed document; it is called once per test, so each test builds its
    // own copy.
    std::function<void(QTextDocument&)> build;
};

// Failure messages show the case name instead of the struct's bytes.
void PrintTo(const DocCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<DocCase>
{
};

TEST_P(RoundTrip, ReadingWhatWasWrittenKeepsTextAndFormats)
{
    QTextDocument doc;
    GetParam().build(doc);
    const QByteArray written = WriteRtf(&doc);
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(written, &back));
    // On failure the written RTF is printed alongside the two dumps.
    EXPECT_EQ(Dump(back), Dump(doc)) << written.constData();
    EXPECT_EQ(DocumentText(&back), DocumentText(&doc));
}

TEST_P(RoundTrip, WritingWhatWasReadGivesTheSameBytes)
{
    QTextDocument doc;
    GetParam().build(doc);
    const QByteArray written = WriteRtf(&doc);
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(written, &back));
    EXPECT_EQ(WriteRtf(&back), written);
}

// Registers the image as a resource under name and returns a format showing it at width x height.
// That size may differ from the pixel size, as with a 12x8 image shown at 24x16.
QTextImageFormat Picture(QTextDocument& doc, const QString& name, const QImage& image, qreal width, qreal height)
{
    doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(width);
    format.setHeight(height);
    return format;
}

// Lets a block format be built and set up in one expression.
QTextBlockFormat Block(std::function<void(QTextBlockFormat&)> set)
{
    QTextBlockFormat f;
    set(f);
    return f;
}

INSTANTIATE_TEST_SUITE_P(Documents, RoundTrip, ::testing::Values(
    DocCase{"Empty", [](QTextDocument&) {}},
    DocCase{"PlainParagraphs", [](QTextDocument& d) { d.setPlainText(QStringLiteral("one\ntwo\n\nfour\n")); }},
    DocCase{"ChineseLatinAndEmoji", [](QTextDocument& d) {
        // Mixes Chinese, Latin with accents, the euro sign, an emoji outside the BMP, Korean and
        // Japanese, plus full-width punctuation in a second paragraph.
        d.setPlainText(QStringLiteral("中文段落 Latin é ß € 😀 한국어 日本語\n第二段：标点“引号”、顿号。"));
    }},
    DocCase{"CharactersThatNeedEscapes", [](QTextDocument& d) {
        QTextCursor c(&d);
        // Tab, backslash, braces, non-breaking space, soft hyphen and non-breaking hyphen each
        // need special handling in RTF. The line separator after this text is a break inside the
        // paragraph, not a new paragraph.
        c.insertText(QStringLiteral("tab\there back\\slash {braces} nbsp\u00A0soft\u00ADhyphen\u2011line"));
        c.insertText(QString(QChar::LineSeparator));
        c.insertText(QStringLiteral("after the break"));
    }},
    DocCase{"CharacterFormats", [](QTextDocument& d) {
        QTextCursor c(&d);
        QTextCharFormat underline;
        underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        QTextCharFormat wave;
        wave.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        QTextCharFormat dotted;
        dotted.setUnderlineStyle(QTextCharFormat::DotLine);
        QTextCharFormat strike;
        strike.setFontStrikeOut(true);
        QTextCharFormat super;
        super.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        QTextCharFormat sub;
        sub.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        QTextCharFormat caps;
        caps.setFontCapitalization(QFont::AllUppercase);
        QTextCharFormat smallCaps;
        smallCaps.setFontCapitalization(QFont::SmallCaps);
        c.insertText("plain ");
        c.insertText("bold ", Bold());
        c.insertText("italic ", Italic());
        c.insertText("both ", Bold() + Italic());
        c.insertText("underline ", underline);
        c.insertText("wave ", wave);
        c.insertText("dotted ", dotted);
        c.insertText("strike ", strike);
        // Superscript and subscript are put side by side so their boundary must survive.
        c.insertText("x", super);
        c.insertText("y ", sub);
        c.insertText("caps ", caps);
        c.insertText("small ", smallCaps);
        // 10.5 points checks that half-point sizes are kept.
        c.insertText("10.5pt ", PointSize(10.5));
        c.insertText("24pt ", PointSize(24));
        c.insertText("Arial ", Family(QStringLiteral("Arial")));
        // Family names in Chinese, combined with a size or with bold.
        c.insertText(QStringLiteral("宋体 "), Family(QStringLiteral("宋体")) + PointSize(12));
        c.insertText(QStringLiteral("雅黑 "), Family(QStringLiteral("微软雅黑")) + Bold());
        c.insertText("red ", Foreground(Qt::red));
        c.insertText("teal ", Foreground(QColor(0, 128, 128)) + underline);
        c.insertText("yellow ", Background(Qt::yellow));
        // A background and a foreground on the same run, with a colour that is not a named one.
        c.insertText("custom ", Background(QColor(0x12, 0x34, 0x56)) + Foreground(Qt::white));
        c.insertText("back to plain");
    }},
    DocCase{"ParagraphFormats", [](QTextDocument& d) {
        QTextCursor c(&d);
        c.setBlockFormat(Block([](QTextBlockFormat& f) { f.setAlignment(Qt::AlignHCenter); }));
        c.insertText("centred");
        c.insertBlock(Block([](QTextBlockFormat& f) { f.setAlignment(Qt::AlignRight); }));
        c.insertText("right");
        c.insertBlock(Block([](QTextBlockFormat& f) { f.setAlignment(Qt::AlignJustify); }));
        c.insertText("justified");
        c.insertBlock(Block([](QTextBlockFormat& f) {
            // A negative text indent gives a hanging first line; 10.4 checks a fractional spacing.
            f.setLeftMargin(40);
            f.setRightMargin(20);
            f.setTextIndent(-24);
            f.setTopMargin(6);
            f.setBottomMargin(10.4);
        }));
        c.insertText("indented");
        // Proportional, fixed and minimum line heights are each covered once.
        c.insertBlock(Block([](QTextBlockFormat& f) { f.setLineHeight(150, QTextBlockFormat::ProportionalHeight); }));
        c.insertText("one and a half");
        c.insertBlock(Block([](QTextBlockFormat& f) { f.setLineHeight(20, QTextBlockFormat::FixedHeight); }));
        c.insertText("exactly 20");
        c.insertBlock(Block([](QTextBlockFormat& f) { f.setLineHeight(22, QTextBlockFormat::MinimumHeight); }));
        c.insertText("at least 22");
        c.insertBlock(Block([](QTextBlockFormat& f) {
            // Left, right and centre tabs at three positions, with tab characters in the
            // paragraph's text.
            f.setTabPositions({QTextOption::Tab(48, QTextOption::LeftTab), QTextOption::Tab(200, QTextOption::RightTab),
                               QTextOption::Tab(300, QTextOption::CenterTab)});
        }));
        c.insertText("a\tb\tc");
        c.insertBlock(Block([](QTextBlockFormat& f) { f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore); }));
        c.insertText("new page");
        // Two empty paragraphs in a row must both survive.
        c.insertBlock(QTextBlockFormat());
        c.insertBlock(QTextBlockFormat());
        c.insertText("after two empty paragraphs");
    }},
    DocCase{"Links", [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("see ");
        // The link target holds "?" and "&"; the next one is a file URL with non-ASCII characters
        // and a space.
        c.insertText("the site", Link(QStringLiteral("https://example.com/a?b=c&d=e")));
        c.insertText(" or ", QTextCharFormat());
        c.insertText(QStringLiteral("文件"), Link(QStringLiteral("file:///C:/目录/a b.txt")));
        c.insertText(", ", QTextCharFormat());
        c.insertText("bold link", Link(QStringLiteral("https://example.com/")) + Bold());
        // Two neighbouring links with different targets must stay separate runs.
        c.insertText("next to it", Link(QStringLiteral("https://example.org/")));
    }},
    DocCase{"Pictures", [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("before ");
        c.insertImage(Picture(d, QStringLiteral("a"), TestImage(12, 8, QImage::Format_RGB32), 24, 16));
        c.insertText(" between ", QTextCharFormat());
        // ARGB32 pixels with varying alpha, shown at 9 by 10.4 so the display size differs from
        // the 9x9 pixel size.
        c.insertImage(Picture(d, QStringLiteral("b"), TestImage(9, 9, QImage::Format_ARGB32), 9, 10.4));
        c.insertBlock();
        c.insertImage(Picture(d, QStringLiteral("c"), TestImage(4, 4, QImage::Format_RGB32), 4, 4));
        QTextImageFormat linked = Picture(d, QStringLiteral("d"), TestImage(3, 5, QImage::Format_RGB32), 3, 5);
        // A picture that is also a link carries both image and anchor properties.
        linked.merge(Link(QStringLiteral("https://example.com/pic")));
        c.insertImage(linked);
    }},
    DocCase{"Table", [](QTextDocument& d) {
        QTextCursor c(&d);
        c.insertText("before");
        QTextTableFormat format;
        format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100),
                                          QTextLength(QTextLength::FixedLength, 80),
                                          QTextLength(QTextLength::FixedLength, 120)});
        QTextTable* table = c.insertTable(3, 3, format);
        table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("合并"));
        table->cellAt(0, 2).firstCursorPosition().insertText("tall");
        QTextCursor cell = table->cellAt(1, 0).firstCursorPosition();
        cell.insertText("bold", Bold());
        cell.insertBlock(Block([](QTextBlockFormat& f) { f.setAlignment(Qt::AlignRight); }));
        cell.insertText("second paragraph");
        table->cellAt(1, 1).firstCursorPosition().insertText("link", Link(QStringLiteral("u")));
        table->cellAt(2, 0).firstCursorPosition().insertText("a");
        table->cellAt(2, 2).firstCursorPosition().insertText("c");
        // Row 0 columns 0-1 become one cell, and column 2 rows 0-1 become a tall cell; the cells
        // are merged after their text is written.
        table->mergeCells(0, 0, 1, 2);
        table->mergeCells(0, 2, 2, 1);
        // Moving to the end leaves the table so "after" lands in a paragraph after it.
        c.movePosition(QTextCursor::End);
        c.insertText("after");
    }},
    DocCase{"TablesAtTheStartAndTheEnd", [](QTextDocument& d) {
        QTextCursor c(&d);
        QTextTableFormat format;
        format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 50)});
        // The first table opens the document, and the second one, whose first row is left empty,
        // ends it.
        QTextTable* first = c.insertTable(1, 1, format);
        first->cellAt(0, 0).firstCursorPosition().insertText("first");
        c.movePosition(QTextCursor::End);
        c.insertText("middle");
        // A new paragraph keeps "middle" apart from the second table.
        c.insertBlock();
        QTextTable* last = c.insertTable(2, 1, format);
        last->cellAt(1, 0).firstCursorPosition().insertText("last");
    }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
