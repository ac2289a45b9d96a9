/*
 * Drives the main window's rich-text editor through its toolbar actions, combo boxes, popup menu,
 * file dialogs and drops, and checks what each leaves in the editor's QTextDocument and in files
 * on disk. Each fixture test starts from a fresh notebook of two top-level pages with the first
 * one shown. Dialogs are answered from queues in m_prompts, and the titles, errors, tips and URLs
 * recorded there are checked afterwards. Persistence is tested by switching to the other page and
 * back, so the reloaded document must come from storage. A few tests call the RTF and link helpers
 * directly, without the window.
 */
#include "WindowFixture.h"

#include "ui/widgets/RichEditor.h"

#include "document/Rtf.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMimeData>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>

#include <csignal>
#include <sys/resource.h>

using namespace qbk;

namespace {

// Qt reads GIF but does not write it: a 1 x 1 picture, byte for byte.
const QByteArray kOnePixelGif = QByteArray::fromHex(
    "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");

// Sums the lengths of fragments whose format is an image, so adjacent images that share one
// fragment still count one each; an empty document gives 0.
int ImageCount(const QTextDocument* doc)
{
    int count = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                count += it.fragment().length();
        }
    }
    return count;
}

} // namespace

// A notebook with two pages, the first one shown; what is stored is read back after a switch.
class EditorTest : public WindowTest {
protected:
    // Every test gets its own notebook file with the pages Page and Other at level 0; selecting
    // Page loads it into the editor that the helpers below work on.
    void SetUp() override
    {
        WindowTest::SetUp();
        m_path = MakeNotebook(u"editor.qbk"_qs, QString(), {{0, u"Page"_qs}, {0, u"Other"_qs}});
        Open(m_path);
        Tree()->setCurrentItem(Node(u"Page"_qs));
    }

    // The modified flag is set explicitly after the text is replaced, so the page switch in
    // StoreAndReload has a changed document to store.
    void SetText(const QString& text)
    {
        Editor()->setPlainText(text);
        Editor()->document()->setModified(true);
    }

    // The anchor goes to from and the position to to; equal values, as in Select(1, 1), just place
    // the caret.
    void Select(int from, int to)
    {
        QTextCursor cursor = Editor()->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        Editor()->setTextCursor(cursor);
    }

    // QTextCursor::charFormat reports the format of the character before the cursor, hence the +
    // 1: FormatAt(2) reads the character at index 2.
    QTextCharFormat FormatAt(int position) const
    {
        QTextCursor cursor(Editor()->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }

    // Leave the page and come back: what the editor shows now was read from the file.
    void StoreAndReload()
    {
        Tree()->setCurrentItem(Node(u"Other"_qs));
        Tree()->setCurrentItem(Node(u"Page"_qs));
    }

    // setCurrentIndex does not emit activated, the signal for a user's choice, so it is emitted by
    // hand. ASSERT_GE returns only from this helper, so the test is marked failed but the caller
    // goes on.
    void Choose(QComboBox* list, const QString& text)
    {
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
        Q_EMIT list->activated(index);
    }

    // Writes a solid-colour image of the given size and format to PathOf(name) and returns that
    // path, for the prompt queues or a drop.
    QString WritePicture(const QString& name, QSize size, const char* format)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x20, 0x80, 0xC0));
        const QString path = PathOf(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    // Writes raw bytes, for content that must not be a valid image or is already encoded; the
    // QFile closes the file when it goes out of scope.
    QString WriteFile(const QString& name, const QByteArray& content)
    {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // Path of the notebook created in SetUp.
    QString m_path;
};

// Bold is applied last, after three other styles, and then removed on its own; after each store
// and reload, only the weight may change.
TEST_F(EditorTest, BoldTogglesAloneAndIsStored)
{
    SetText(u"styled"_qs);
    Select(0, 6);
    for (const char* name : {"Tool_Italic", "Tool_Underline", "Tool_StrikeOut", "Tool_Bold"})
        Trigger(name);
    // Checked before the reload: formatting alone must count as a change to store.
    EXPECT_TRUE(Editor()->document()->isModified());
    StoreAndReload();
    QTextCharFormat f = FormatAt(2);
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.fontItalic() && f.fontUnderline() && f.fontStrikeOut());

    Select(0, 6);
    Trigger("Tool_Bold");
    StoreAndReload();
    f = FormatAt(2);
    // EXPECT_LE accepts normal or any lighter weight, so it does not matter how the cleared bold
    // is stored.
    EXPECT_LE(f.fontWeight(), QFont::Normal);
    EXPECT_TRUE(f.fontItalic() && f.fontUnderline() && f.fontStrikeOut());
}

// The first two characters are already bold; bold over the whole mixed selection must make all
// five bold instead of turning bold off.
TEST_F(EditorTest, BoldOnAMixedSelectionMakesItAllBold)
{
    SetText(u"mixed"_qs);
    Select(0, 2);
    Trigger("Tool_Bold");
    Select(0, 5);
    Trigger("Tool_Bold");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(FormatAt(i).fontWeight(), QFont::Bold) << i;
}

// The caret at 8 is inside block 1 ("second" spans 6 to 11), so only that block is right-aligned;
// the selection 0..8 then touches blocks 0 and 1, so both are centred.
TEST_F(EditorTest, AlignmentOfTheCaretsParagraphOnly)
{
    SetText(u"first\nsecond\nthird"_qs);
    Select(8, 8);
    Trigger("Tool_RightJustify");
    StoreAndReload();
    const QTextDocument* doc = Editor()->document();
    EXPECT_FALSE(doc->findBlockByNumber(0).blockFormat().alignment() & Qt::AlignRight);
    EXPECT_TRUE(doc->findBlockByNumber(1).blockFormat().alignment() & Qt::AlignRight);
    EXPECT_FALSE(doc->findBlockByNumber(2).blockFormat().alignment() & Qt::AlignRight);
    Select(0, 8);
    Trigger("Tool_Center");
    EXPECT_TRUE(doc->findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(doc->findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHCenter);
}

TEST_F(EditorTest, SizesFontsAndColours)
{
    // Initial toolbar state: size 12 among 16 entries, the automatic background entry and colour
    // index 0.
    EXPECT_EQ(Widget<QComboBox>("Tool_Size")->currentText(), u"12"_qs);
    EXPECT_EQ(Widget<QComboBox>("Tool_Size")->count(), 16);
    EXPECT_EQ(Widget<QComboBox>("Tool_BackColor")->currentText(), u"窗口颜色"_qs);
    EXPECT_EQ(Widget<QComboBox>("Tool_Color")->currentIndex(), 0);

    SetText(u"big text"_qs);
    Select(0, 3);
    Choose(Widget<QComboBox>("Tool_Size"), u"38"_qs);
    Choose(Widget<QComboBox>("Tool_Color"), u"红色"_qs);
    Choose(Widget<QComboBox>("Tool_BackColor"), u"黄色"_qs);
    // The first listed family is used, whatever fonts the system provides.
    Choose(Widget<QComboBox>("Tool_Font"), Widget<QComboBox>("Tool_Font")->itemText(0));
    StoreAndReload();
    QTextCharFormat f = FormatAt(1);
    EXPECT_EQ(f.fontPointSize(), 38);
    EXPECT_EQ(f.foreground().color(), QColor(Qt::red));
    EXPECT_EQ(f.background().color(), QColor(Qt::yellow));
    EXPECT_EQ(f.fontFamilies().toStringList().value(0), Widget<QComboBox>("Tool_Font")->itemText(0));
    // Character 5 lies in "text", outside the selection 0..3, and must not carry the size 38.
    EXPECT_FALSE(FormatAt(5).hasProperty(QTextFormat::FontPointSize) && FormatAt(5).fontPointSize() == 38);

    // The window colour as background and the window text as colour mean automatic.
    Select(0, 3);
    Choose(Widget<QComboBox>("Tool_BackColor"), u"窗口颜色"_qs);
    Choose(Widget<QComboBox>("Tool_Color"), u"窗口文字"_qs);
    StoreAndReload();
    f = FormatAt(1);
    // Automatic is stored as no brush at all, not as a brush of the palette colour; the size set
    // earlier survives.
    EXPECT_FALSE(f.hasProperty(QTextFormat::BackgroundBrush));
    EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(f.fontPointSize(), 38);
}

// Clearing the modified flag first shows that the insertion itself sets it.
TEST_F(EditorTest, TheDateIsTypedOverTheSelection)
{
    SetText(u"aXXXb"_qs);
    Editor()->document()->setModified(false);
    Select(1, 4);
    Trigger("Tool_InTime");
    const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    const QString text = Editor()->toPlainText();
    EXPECT_TRUE(text.startsWith(u"a"_qs + date + u' ')) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u"b"_qs));
    EXPECT_FALSE(text.contains(u"XXX"_qs));
    EXPECT_TRUE(Editor()->document()->isModified());
    // The date and a space replace "XXX", and the caret ends after that space, just before "b".
    EXPECT_EQ(Editor()->textCursor().position(), text.size() - 1);
}

// The group is the 23-byte prefix "{\rtf1 {\pict\dibitmap ", the hex digits, then the 3-byte "
// }}"; a 2 x 2 image must give 112 upper-case hex digits, that is 56 bytes of data.
TEST_F(EditorTest, PictureGroupOfATwoByTwoBitmap)
{
    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(Qt::white);
    const QByteArray rtf = GraphicToRtf(image);
    ASSERT_TRUE(rtf.startsWith("{\\rtf1 {\\pict\\dibitmap "));
    ASSERT_TRUE(rtf.endsWith(" }}"));
    const QByteArray hex = rtf.mid(23, rtf.size() - 23 - 3);
    EXPECT_EQ(hex.size(), 112);
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]+$"_qs).match(QString::fromLatin1(hex)).hasMatch());
}

TEST_F(EditorTest, PictureGoesInAtTheCaretAndUndoRemovesIt)
{
    SetText(u"ab"_qs);
    Select(1, 1);
    // Three files are queued, but only the first may be inserted.
    m_prompts.openNames.enqueue({WritePicture(u"one.png"_qs, {20, 10}, "PNG"), WritePicture(u"two.png"_qs, {5, 5}, "PNG"),
                                 WritePicture(u"three.bmp"_qs, {5, 5}, "BMP")});
    Trigger("Tool_InPic");
    // A dialog record is a '|'-separated list whose first part is the title and whose last part
    // marks multiple selection.
    EXPECT_EQ(m_prompts.dialogTitles.last().section(u'|', 0, 0), u"选择插入图片"_qs);
    EXPECT_TRUE(m_prompts.dialogTitles.last().endsWith(u"|multiple"_qs));
    EXPECT_EQ(ImageCount(Editor()->document()), 1) << "only the first chosen picture";
    // One image at the caret: the caret moves from 1 to 2 and the text grows from 2 characters to
    // 3.
    EXPECT_EQ(Editor()->textCursor().position(), 2);
    EXPECT_EQ(Editor()->toPlainText().size(), 3);
    StoreAndReload();
    EXPECT_EQ(ImageCount(Editor()->document()), 1);
    Select(1, 1);
    m_prompts.openNames.enqueue({WritePicture(u"four.jpg"_qs, {8, 8}, "JPG")});
    Trigger("Tool_InPic");
    EXPECT_EQ(ImageCount(Editor()->document()), 2);
    // One undo removes only the second insertion, leaving the image stored before the reload.
    Editor()->undo();
    EXPECT_EQ(ImageCount(Editor()->document()), 1);
}

TEST_F(EditorTest, DamagedPictureFromTheDialogIsAnErrorAndInsertsNothing)
{
    SetText(u"ab"_qs);
    // Text under a .jpg name must give exactly one error prompt and no image.
    m_prompts.openNames.enqueue({WriteFile(u"broken.jpg"_qs, "not a jpeg")});
    Trigger("Tool_InPic");
    EXPECT_EQ(m_prompts.errors.size(), 1);
    EXPECT_EQ(ImageCount(Editor()->document()), 0);
}

TEST_F(EditorTest, DroppedFilesInsertOnlyPictures)
{
    SetText(u"x"_qs);
    Select(1, 1);
    // The upper-case .PNG and the GIF are inserted (2 images); the text file is ignored, and the
    // damaged .jpg is skipped without the error box that the dialog path shows.
    const QStringList dropped = {WritePicture(u"PHOTO.PNG"_qs, {4, 4}, "PNG"), WriteFile(u"notes.txt"_qs, "text"),
                                 WriteFile(u"damaged.jpg"_qs, "garbage"), WriteFile(u"second.gif"_qs, kOnePixelGif)};
    RichEditor* editor = Editor();
    editor->onFilesDropped(dropped);
    EXPECT_EQ(ImageCount(editor->document()), 2);
    EXPECT_TRUE(m_prompts.errors.isEmpty());
    EXPECT_FALSE(editor->toPlainText().contains(u"text"_qs));
    EXPECT_TRUE(m_window->DropList.isEmpty());
}

TEST_F(EditorTest, ImportReadsByExtension)
{
    const QByteArray rtf = "{\\rtf1\\ansi {\\b bold} plain}";
    struct Case {
        QString name;
        QByteArray content;
        QString text;
        bool bold;
    };
    const Case cases[] = {
        {u"markup.txt"_qs, rtf, QString::fromLatin1(rtf), false},
        {u"doc.dat"_qs, rtf, u"bold plain"_qs, true},
        {u"doc.RTF"_qs, rtf, u"bold plain"_qs, true},
        {u"fake.rtf"_qs, "not rtf at all", u"not rtf at all"_qs, false},
        {u"gbk.txt"_qs, QByteArray("\xD6\xD0\xCE\xC4"), u"中文"_qs, false},
        {u"utf8.txt"_qs, QByteArray("中文"), u"中文"_qs, false},
    };
    // Each case clears the editor, imports one file through the File item, then checks the text,
    // whether character 0 is bold, the modified flag and a caret back at 0. Per the cases, .txt
    // shows RTF markup as text, .dat and upper-case .RTF are parsed as RTF, a .rtf that is not RTF
    // is read as plain text, and text files are accepted as GBK or UTF-8.
    for (const Case& c : cases) {
        Editor()->clear();
        Editor()->document()->setModified(false);
        m_prompts.openNames.enqueue({WriteFile(c.name, c.content)});
        Trigger("PMenu_File");
        EXPECT_EQ(Editor()->toPlainText(), c.text) << c.name.toStdString();
        EXPECT_EQ(FormatAt(0).fontWeight() == QFont::Bold, c.bold) << c.name.toStdString();
        EXPECT_TRUE(Editor()->document()->isModified());
        EXPECT_EQ(Editor()->textCursor().position(), 0);
    }
    EXPECT_EQ(m_prompts.dialogTitles.last(), u"导入文档|RTF文件(*.rtf)|*.rtf|文本文档(*.txt)|*.txt|所有文件(*)|*.*"_qs);
    // The last case, the UTF-8 file, is what the page keeps after the switch.
    StoreAndReload();
    EXPECT_EQ(Editor()->toPlainText(), u"中文"_qs);
}

TEST_F(EditorTest, WriteToFileProposesThePageNameAndReports)
{
    SetText(u"page text 中文"_qs);
    const QString rtfPath = PathOf(u"out.rtf"_qs);
    m_prompts.saveNames.enqueue(rtfPath);
    Trigger("PMenu_ToRTF");
    // The save dialog proposes the page name Page; the .rtf target must parse back with ReadRtf to
    // the same text.
    EXPECT_EQ(m_prompts.dialogTitles.last(), u"保存文档|RTF文件(*.rtf)|*.rtf|.rtf|Page"_qs);
    EXPECT_EQ(m_prompts.tips, QStringList{u"导出完成！"_qs});
    QFile rtf(rtfPath);
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(rtf.readAll(), &back));
    EXPECT_EQ(back.toPlainText(), u"page text 中文"_qs);

    const QString textPath = PathOf(u"out.TXT"_qs);
    m_prompts.saveNames.enqueue(textPath);
    Trigger("PMenu_ToRTF");
    QFile text(textPath);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // An upper-case .TXT target is written as UTF-8 plain text.
    EXPECT_EQ(QString::fromUtf8(text.readAll()).trimmed(), u"page text 中文"_qs);
}

TEST_F(EditorTest, AFailedWriteLeavesTheOldFile)
{
    const QString path = WriteFile(u"old.rtf"_qs, "old content");
    // 300 000 bytes from a fixed seed, the same on every run, become 400 000 base64 characters,
    // well over the 64 KiB limit set below.
    QByteArray noise(300000, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    SetText(QString::fromLatin1(noise.toBase64()));
    m_prompts.saveNames.enqueue(path);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; with it
    // ignored, the write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    Trigger("PMenu_ToRTF");
    // Restored right after the export so the reads and checks below are not limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(m_prompts.errors.size(), 1);
    EXPECT_TRUE(m_prompts.tips.isEmpty());
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old content"));
    // Only old.rtf may remain: a leftover temporary or partial file whose name starts with
    // old.rtf, hidden or not, fails this check.
    EXPECT_EQ(QDir(PathOf(QString())).entryList({u"old.rtf*"_qs}, QDir::Files | QDir::Hidden), QStringList{u"old.rtf"_qs});
}

TEST_F(EditorTest, LinksOpenOnlyWithCtrl)
{
    // Shown so that the clicks reach a laid-out viewport. A plain click inside the URL opens
    // nothing; a Ctrl-click reports it without the trailing comma, and neither click changes the
    // text.
    m_window->show();
    SetText(u"see https://www.debian.org/doc, then mail"_qs);
    RichEditor* editor = Editor();
    QTextCursor cursor(editor->document());
    cursor.setPosition(10);
    // The caret rectangle is narrow, so the point is moved 2 pixels right onto the character.
    const QPoint onLink = editor->cursorRect(cursor).center() + QPoint(2, 0);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
    EXPECT_TRUE(m_prompts.urls.isEmpty());
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, onLink);
    EXPECT_EQ(m_prompts.urls, QStringList{u"https://www.debian.org/doc"_qs});
    EXPECT_EQ(editor->toPlainText(), u"see https://www.debian.org/doc, then mail"_qs);
}

TEST(LinkText, DetectsTheUsualForms)
{
    const std::tuple<QString, int, QString> cases[] = {
        {u"go to www.example.org."_qs, 8, u"www.example.org"_qs},
        {u"mailto:someone@example.org"_qs, 3, u"mailto:someone@example.org"_qs},
        {u"(ftp://files.example.org/a)"_qs, 5, u"ftp://files.example.org/a"_qs},
        {u"file:///home/u/a.txt"_qs, 0, u"file:///home/u/a.txt"_qs},
        {u"见https://例子.cn/页面。下一句"_qs, 4, u"https://例子.cn/页面"_qs},
        {u"no link here"_qs, 3, u""_qs},
        {u"http://a.org and more"_qs, 15, u""_qs},
    };
    for (const auto& [text, position, link] : cases)
        EXPECT_EQ(LinkTextAt(text, position), link) << text.toStdString();
}

TEST_F(EditorTest, PopupStates)
{
    auto enabled = [this](const char* name) { return m_window->findChild<QAction*>(QString::fromLatin1(name))->isEnabled(); };
    QApplication::clipboard()->clear();
    // With an empty clipboard and an empty page, the editing items and export are disabled while
    // import and wrap stay enabled.
    m_window->EditMenuPopup();
    for (const char* name : {"PMenu_Undo", "PMenu_Cut", "PMenu_Copy", "PMenu_Paste", "PMenu_Delete", "PMenu_SeleteAll", "PMenu_ToRTF"})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(enabled("PMenu_File"));
    EXPECT_TRUE(enabled("PMenu_Wrap"));

    SetText(u"some text"_qs);
    Select(0, 4);
    QApplication::clipboard()->setText(u"clip"_qs);
    m_window->EditMenuPopup();
    for (const char* name : {"PMenu_Undo", "PMenu_Cut", "PMenu_Copy", "PMenu_Paste", "PMenu_Delete", "PMenu_SeleteAll", "PMenu_ToRTF"})
        EXPECT_TRUE(enabled(name)) << name;

    // PMenu_Click takes item numbers; this test expects 5 to delete the selection "some", 6 to
    // select all and 1 to undo.
    m_window->PMenu_Click(5);
    EXPECT_EQ(Editor()->toPlainText(), u" text"_qs);
    m_window->PMenu_Click(6);
    EXPECT_EQ(Editor()->textCursor().selectedText(), u" text"_qs);
    m_window->PMenu_Click(1);
    EXPECT_EQ(Editor()->toPlainText(), u"some text"_qs);
}

TEST_F(EditorTest, CopyAndPasteCarryPicturesBetweenPages)
{
    SetText(u"ab"_qs);
    Select(1, 1);
    // A 6 x 4 picture goes between "a" and "b"; item 3 copies all three characters, and the
    // clipboard must offer text/rtf so the image can travel to the other page.
    m_window->InsertGraphic(QImage(QSize(6, 4), QImage::Format_RGB32));
    Select(0, 3);
    m_window->PMenu_Click(3);
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(u"text/rtf"_qs))
        << QApplication::clipboard()->mimeData()->formats().join(u' ').toStdString();
    Tree()->setCurrentItem(Node(u"Other"_qs));
    m_window->PMenu_Click(4);
    EXPECT_EQ(ImageCount(Editor()->document()), 1);
    EXPECT_EQ(Editor()->toPlainText().size(), 3);
}

TEST_F(EditorTest, LibreOfficeDocumentSurvivesImportStorageAndWriteBack)
{
    // The text and picture count of an RTF file must survive import, store and reload, and export
    // read back with ReadRtf.
    const QString fixture = QStringLiteral(QBK_FIXTURES_DIR "/rtf/lo-formats.rtf");
    m_prompts.openNames.enqueue({fixture});
    Trigger("PMenu_File");
    const QString imported = DocumentText(Editor()->document());
    // A Chinese character or more than 20 characters counts as a real import, so an empty or
    // failed parse stops the test here.
    ASSERT_TRUE(imported.contains(u"中"_qs) || imported.size() > 20) << imported.toStdString();
    const int pictures = ImageCount(Editor()->document());
    EXPECT_GT(pictures, 0);

    StoreAndReload();
    EXPECT_EQ(DocumentText(Editor()->document()), imported);
    EXPECT_EQ(ImageCount(Editor()->document()), pictures);

    const QString written = PathOf(u"written.rtf"_qs);
    m_prompts.saveNames.enqueue(written);
    Trigger("PMenu_ToRTF");
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(file.readAll(), &back));
    EXPECT_EQ(DocumentText(&back), imported);
    EXPECT_EQ(ImageCount(&back), pictures);
}

TEST_F(EditorTest, EditingKeysKeepTheirEditorMeaning)
{
    // The window must be active and the editor focused for the keys to arrive; Delete at 0 removes
    // the next character, and Ctrl+Z restores it, even though the tree's delete command also uses
    // Delete.
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    SetText(u"abc"_qs);
    Select(0, 0);
    Editor()->setFocus();
    QTest::keyClick(Editor(), Qt::Key_Delete);
    EXPECT_EQ(Editor()->toPlainText(), u"bc"_qs) << "Del without a selection deletes the next character";
    QTest::keyClick(Editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor()->toPlainText(), u"abc"_qs);
}
