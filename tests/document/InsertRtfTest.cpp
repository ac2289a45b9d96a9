/*
 * Checks how InsertRtf edits a document through a cursor. It replaces the selection as one undo
 * step and leaves the caret after the inserted content. The paragraph at the cursor keeps its own
 * format, while later paragraphs take the pasted formats. Bytes that are not RTF are inserted as
 * UTF-8 text, and each pasted picture gets a resource name of its own.
 */
#include "DocumentDump.h"

#include "document/Rtf.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qbk;
using namespace qbk::test;

namespace {

TEST(InsertRtf, ReplacesTheSelectionAsOneUndoableEdit)
{
    QTextDocument doc;
    doc.setPlainText("hello world");
    QTextCursor cursor(&doc);
    cursor.setPosition(6);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    InsertRtf(cursor, R"({\rtf1 {\b big} \u20013?\par next})");
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("hello big 中\nnext"));
    // characterCount counts the final paragraph separator, so count minus 1 is the last caret
    // position.
    EXPECT_EQ(cursor.position(), doc.characterCount() - 1);
    EXPECT_FALSE(cursor.hasSelection());
    doc.undo();
    EXPECT_EQ(doc.toPlainText(), "hello world");
    // One undo restores the text and leaves nothing further to undo, so the whole insertion was a
    // single step.
    EXPECT_FALSE(doc.isUndoAvailable());
}

TEST(InsertRtf, PictureGroupPutsTheCaretBehindThePictureAndUndoRemovesIt)
{
    QTextDocument doc;
    doc.setPlainText("ab");
    QTextCursor cursor(&doc);
    cursor.setPosition(1);
    InsertRtf(cursor, GraphicToRtf(TestImage(4, 3, QImage::Format_RGB32)));
    // U+FFFC is the object replacement character that stands for the picture.
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("a\uFFFCb"));
    EXPECT_EQ(cursor.position(), 2);
    doc.undo();
    EXPECT_EQ(doc.toPlainText(), "ab");
}

TEST(InsertRtf, TheParagraphAtTheCursorKeepsItsFormat)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(centred);
    cursor.insertText("ab");
    cursor.setPosition(1);
    InsertRtf(cursor, R"({\rtf1\pard\qr x\par\qr y})");
    // "x" joins the existing centred paragraph, which keeps its alignment, while "y" and the
    // trailing "b" end up in a paragraph with the pasted right alignment.
    EXPECT_EQ(Dump(doc), "P{center} «ax»{}\nP{right} «yb»{}\n");
}

TEST(InsertRtf, BytesThatAreNotRtfAreInsertedAsText)
{
    QTextDocument doc;
    doc.setPlainText("ab");
    QTextCursor cursor(&doc);
    cursor.setPosition(1);
    // Without an RTF header the bytes are decoded as UTF-8 and braces and backslashes stay
    // literal.
    InsertRtf(cursor, QByteArray("\xE4\xB8\xAD {\\b}"));
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("a中 {\\b}b"));
}

TEST(InsertRtf, PicturesKeepResourcesApartFromThoseAlreadyThere)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    const QImage first = TestImage(2, 2, QImage::Format_RGB32);
    const QImage second = TestImage(3, 3, QImage::Format_RGB32);
    InsertRtf(cursor, GraphicToRtf(first));
    InsertRtf(cursor, GraphicToRtf(second));
    QStringList names;
    for (auto it = doc.begin().begin(); !it.atEnd(); ++it)
        names << it.fragment().charFormat().toImageFormat().name();
    ASSERT_EQ(names.size(), 2);
    // The second picture must not reuse the first picture's name, and both resources must keep
    // their own sizes.
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(doc.resource(QTextDocument::ImageResource, QUrl(names[0])).value<QImage>().size(), QSize(2, 2));
    EXPECT_EQ(doc.resource(QTextDocument::ImageResource, QUrl(names[1])).value<QImage>().size(), QSize(3, 3));
}

} // namespace
