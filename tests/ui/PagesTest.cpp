/*
 * Exercises page work in an open notebook: naming, creating, renaming and deleting pages,
 * switching between them, the layout toggles, storing on switch, on close and when idle, and what
 * happens when the notebook file vanishes or cannot grow. PagesTest opens one password-protected
 * notebook at m_path and has helpers that reopen that file through a separate Notebook to check
 * what reached storage, apart from the window's state. Tests act as a user would, with key clicks,
 * tree selection and named actions, and queue dialog answers in m_prompts in the order they will
 * be asked. VanishedFileTest repeats one scenario for each way of leaving a notebook, and
 * AutoSaveTest shortens the idle delay before the window is built.
 */
#include "WindowFixture.h"

#include "ui/widgets/RichEditor.h"

#include "document/Rtf.h"

#include "storage/FuncUnit.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSplitter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

using namespace qbk;

namespace {

// The question expected before each delete, as title and text joined by '|'.
const QString kDeleteQuestion = QStringLiteral("警告|确定要删除当前选中的页面吗？(包含子页面)");

QString Today()
{
    // The date part of new page names, in the system locale's short format, so expected names
    // follow the locale the tests run under.
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

} // namespace

// A notebook open in the window, with helpers to read its rows straight from the file.
class PagesTest : public WindowTest {
protected:
    void OpenBook(const TreeLines& tree, const QMap<QString, QByteArray>& documents = {})
    {
        // Creates pages.qbk with the password pw and queues that password for the one prompt the
        // opening raises.
        m_path = MakeNotebook(u"pages.qbk"_qs, u"pw"_qs, tree, documents);
        m_prompts.passwords.enqueue(u"pw"_qs);
        Open(m_path);
        // A failed ASSERT returns only from this helper, not from the calling test.
        ASSERT_EQ(m_window->NotebookPath(), m_path);
    }

    // The raw stored TDATA of a page; nullopt when the page has no row.
    std::optional<QByteArray> StoredDocument(const QString& name)
    {
        // Opens its own read-only connection, so the check sees the file rather than the window's
        // state.
        Notebook book;
        book.Open(m_path, u"pw"_qs, Access::ReadOnly);
        DataSet row(book.connection());
        row.OpenQuery(TextRowQuery(name));
        if (row.Eof())
            return std::nullopt;
        // A row whose TDATA is null reads as an empty document, which is how a newly created page
        // is stored.
        return row.IsNull(u"TDATA"_qs) ? QByteArray() : row.AsBlob(u"TDATA"_qs);
    }

    QString DocumentText(const QString& name)
    {
        Notebook book;
        book.Open(m_path, u"pw"_qs, Access::ReadOnly);
        QTextDocument doc;
        // ReadRtfOrText decodes both RTF and plain text, so either kind of stored document
        // compares as plain text.
        ReadRtfOrText(book.LoadPageDocument(name), &doc);
        return doc.toPlainText();
    }

    TreeLines StoredTree()
    {
        Notebook book;
        book.Open(m_path, u"pw"_qs, Access::ReadOnly);
        TreeLines lines;
        book.LoadTree(lines);
        return lines;
    }

    int FileRows(const QString& page)
    {
        Notebook book;
        book.Open(m_path, u"pw"_qs, Access::ReadOnly);
        DataSet rows(book.connection());
        rows.OpenQuery(FileRowsQuery(page));
        // The number of FILEDATA rows FileRowsQuery finds for the page.
        return rows.RecordCount();
    }

    void AddAttachmentRow(const QString& page)
    {
        Notebook book;
        // Opened for writing, unlike the read helpers above.
        book.Open(m_path, u"pw"_qs);
        DataSet rows(book.connection());
        rows.OpenTable(u"FILEDATA"_qs);
        rows.Append();
        // Only the UNIT key is set, which is enough for FileRows to count the row under that page.
        rows.SetText(u"UNIT"_qs, UnitKey(page));
        rows.Post();
    }

    void Select(const QString& name) { Tree()->setCurrentItem(Node(name)); }

    void Type(const QString& text)
    {
        Editor()->setFocus();
        Editor()->moveCursor(QTextCursor::End);
        // Types key by key at the end of the document, so the editor receives real key events.
        QTest::keyClicks(Editor(), text);
    }

    // In-place editing as the user does it: edit, type, Enter (or Escape).
    void RenameInPlace(const QString& from, const QString& to, bool accept = true)
    {
        QTreeWidgetItem* node = Node(from);
        ASSERT_NE(node, nullptr) << from.toStdString();
        Tree()->setCurrentItem(node);
        Tree()->editItem(node);
        // The in-place line editor is found as a child of the tree's viewport.
        auto* editor = Tree()->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(to);
        QTest::keyClick(editor, accept ? Qt::Key_Return : Qt::Key_Escape);
        // Enter commits through a queued call, and the closed editor is deleted later; the next
        // edit must not find it.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The notebook OpenBook made; empty until OpenBook runs.
    QString m_path;
};

TEST_F(PagesTest, NewPageNamesFillTheSmallestGap)
{
    const QString d = Today();
    struct Case {
        TreeLines tree;
        QString expected;
    };
    // The expected name is the date with the smallest index n for which no page anywhere in the
    // tree contains "date (n)": (0) and (2) give (1), a name merely containing "date (0)" still
    // takes (0), and the nested (0) and (1) give (2).
    const Case cases[] = {
        {{}, d + u" (0)"_qs},
        {{{0, d + u" (0)"_qs}, {0, d + u" (2)"_qs}}, d + u" (1)"_qs},
        {{{0, u"x "_qs + d + u" (0) y"_qs}}, d + u" (1)"_qs},
        {{{0, d + u" (1)"_qs}}, d + u" (0)"_qs},
        {{{0, u"P"_qs}, {1, d + u" (0)"_qs}, {2, d + u" (1)"_qs}}, d + u" (2)"_qs},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh window and file, so the old window is released and pages.qbk
        // removed before OpenBook recreates it.
        m_window = nullptr;
        MakeWindow();
        QFile::remove(PathOf(u"pages.qbk"_qs));
        OpenBook(c.tree);
        EXPECT_EQ(m_window->NewPageName(), c.expected);
    }
}

TEST_F(PagesTest, CreatedPagesGoToTheEndWithTheirRowAndAreNotOpened)
{
    const QString d = Today();
    OpenBook({{0, u"A"_qs}, {1, u"A1"_qs}, {0, u"B"_qs}}, {{u"A"_qs, QByteArray("shown page")}});
    Select(u"A"_qs);
    Trigger("TreeMenu_Parent");   // beside a top-level page: the end of the top level
    Trigger("TreeMenu_Child");    // below A: after A1
    // Traced: Parent with top-level A current adds "date (0)" at the end of the top level, then
    // Child with A still current adds "date (1)" after A1.
    EXPECT_EQ(TreeShape(), (QStringList{u"A"_qs, u".A1"_qs, u".d1"_qs, u"B"_qs, u"d0"_qs}).replaceInStrings(
                               u"d0"_qs, d + u" (0)"_qs).replaceInStrings(u"d1"_qs, d + u" (1)"_qs));
    // Creating pages leaves A current and shown; neither new page is opened.
    EXPECT_EQ(m_window->CurrentPageName, u"A"_qs);
    EXPECT_EQ(Tree()->currentItem(), Node(u"A"_qs));
    EXPECT_EQ(Editor()->toPlainText(), u"shown page"_qs);
    EXPECT_EQ(StoredDocument(d + u" (0)"_qs), QByteArray()) << "a new page has a row with no document";
    // All five pages are in the stored tree, so the creations reached the file.
    EXPECT_EQ(StoredTree().size(), 5);

    // Below a collapsed page the new one stays hidden.
    Node(u"B"_qs)->setExpanded(false);
    Select(u"B"_qs);
    Trigger("TreeMenu_Child");
    EXPECT_FALSE(Node(u"B"_qs)->isExpanded());

    // With no page selected both commands add a top-level page.
    Tree()->setCurrentItem(nullptr);
    Trigger("TreeMenu_Child");
    // The new page gets (3), since (0) to (2) are taken by now.
    EXPECT_EQ(Tree()->topLevelItem(Tree()->topLevelItemCount() - 1)->text(0), d + u" (3)"_qs);
}

TEST_F(PagesTest, CreationNeedsAnOpenNotebook)
{
    // No notebook is open, so the command adds nothing.
    Trigger("TreeMenu_Parent");
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
}

TEST_F(PagesTest, RenameMovesRowsAndKeepsChildren)
{
    OpenBook({{0, u"A"_qs}, {1, u"Child"_qs}}, {{u"A"_qs, QByteArray("text of A")}, {u"Child"_qs, QByteArray("child")}});
    // Two attachment rows for A and one for Child, to check that a rename moves only the renamed
    // page's rows.
    AddAttachmentRow(u"A"_qs);
    AddAttachmentRow(u"A"_qs);
    AddAttachmentRow(u"Child"_qs);
    RenameInPlace(u"A"_qs, u"Renamed"_qs);
    // The rename moves A's document and both of its attachment rows to the new key, leaves Child's
    // row with Child, and updates the current page name and the page label.
    EXPECT_EQ(m_prompts.errors, QStringList{});
    EXPECT_EQ(TreeShape(), (QStringList{u"Renamed"_qs, u".Child"_qs}));
    EXPECT_EQ(StoredTree(), (TreeLines{{0, u"Renamed"_qs}, {1, u"Child"_qs}}));
    EXPECT_EQ(DocumentText(u"Renamed"_qs), u"text of A"_qs);
    EXPECT_EQ(StoredDocument(u"A"_qs), std::nullopt);
    EXPECT_EQ(FileRows(u"Renamed"_qs), 2);
    EXPECT_EQ(FileRows(u"A"_qs), 0);
    EXPECT_EQ(FileRows(u"Child"_qs), 1);
    EXPECT_EQ(m_window->CurrentPageName, u"Renamed"_qs);
    EXPECT_EQ(Widget<QLabel>("Activc_Page")->text(), u"活动页面: Renamed"_qs);

    // Only the letter case changes: a new key all the same.
    RenameInPlace(u"Renamed"_qs, u"renamed"_qs);
    EXPECT_EQ(DocumentText(u"renamed"_qs), u"text of A"_qs);
    EXPECT_EQ(StoredDocument(u"Renamed"_qs), std::nullopt);
}

TEST_F(PagesTest, RenameOntoAnExistingNameSelectsThatPage)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}}, {{u"A"_qs, QByteArray("a")}, {u"B"_qs, QByteArray("b")}});
    // Renaming onto the existing name B changes neither page's name.
    RenameInPlace(u"A"_qs, u"B"_qs);
    EXPECT_EQ(TreeShape(), (QStringList{u"A"_qs, u"B"_qs}));
    // Instead B is selected and shown with its own document, A keeps its document, and no tip is
    // shown.
    EXPECT_EQ(Tree()->currentItem(), Node(u"B"_qs));
    EXPECT_EQ(m_window->CurrentPageName, u"B"_qs);
    EXPECT_EQ(Editor()->toPlainText(), u"b"_qs);
    EXPECT_EQ(DocumentText(u"A"_qs), u"a"_qs);
    EXPECT_TRUE(m_prompts.tips.isEmpty());

    RenameInPlace(u"B"_qs, u"B"_qs);   // Enter without a change
    RenameInPlace(u"B"_qs, u"C"_qs, false);   // Escape
    // Neither an unchanged name nor an Escape changes the tree.
    EXPECT_EQ(TreeShape(), (QStringList{u"A"_qs, u"B"_qs}));
}

TEST_F(PagesTest, NamesTheTreeCannotCarryAreRefused)
{
    OpenBook({{0, u"A"_qs}}, {{u"A"_qs, QByteArray("a")}});
    // An empty name, a leading space, a leading tab and a line break: each is refused.
    for (const QString& bad : {u""_qs, u" lead"_qs, u"\tlead"_qs, u"two\nlines"_qs}) {
        RenameInPlace(u"A"_qs, bad);
        EXPECT_EQ(TreeShape(), QStringList{u"A"_qs}) << bad.toStdString();
    }
    // One tip for each refused name, and A's document is kept.
    EXPECT_EQ(m_prompts.tips.size(), 4);
    EXPECT_EQ(DocumentText(u"A"_qs), u"a"_qs);
}

TEST_F(PagesTest, DeletingABranchRemovesAllItsRows)
{
    OpenBook({{0, u"A"_qs}, {1, u"B"_qs}, {2, u"C"_qs}, {0, u"D"_qs}},
             {{u"A"_qs, QByteArray("a")}, {u"C"_qs, QByteArray("c")}, {u"D"_qs, QByteArray("d")}});
    AddAttachmentRow(u"C"_qs);
    Select(u"A"_qs);
    // The first question is answered No.
    m_prompts.questions.enqueue(false);
    Trigger("TreeMenu_Delele");
    EXPECT_EQ(TreeShape().size(), 4) << "Cancel changes nothing";

    m_prompts.questions.enqueue(true);
    // Yes deletes A with B and C below it, from the tree, the stored tree and the rows, including
    // C's attachment row; both questions are the same delete question.
    Trigger("TreeMenu_Delele");
    EXPECT_EQ(m_prompts.questionsAsked, (QStringList{kDeleteQuestion, kDeleteQuestion}));
    EXPECT_EQ(TreeShape(), QStringList{u"D"_qs});
    EXPECT_EQ(StoredTree(), (TreeLines{{0, u"D"_qs}}));
    for (const QString& gone : {u"A"_qs, u"B"_qs, u"C"_qs})
        EXPECT_EQ(StoredDocument(gone), std::nullopt) << gone.toStdString();
    EXPECT_EQ(FileRows(u"C"_qs), 0);
    // The neighbour is shown; the deleted page was not stored again.
    EXPECT_EQ(m_window->CurrentPageName, u"D"_qs);
    EXPECT_EQ(Editor()->toPlainText(), u"d"_qs);

    m_prompts.questions.enqueue(true);
    // Deleting the last page leaves an empty tree, no current page and an empty editor.
    Trigger("TreeMenu_Delele");
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(m_window->CurrentPageName.isEmpty());
    EXPECT_TRUE(Editor()->toPlainText().isEmpty());
}

TEST_F(PagesTest, DeletingAPageWithItsOwnDescendantSelected)
{
    OpenBook({{0, u"Abc"_qs}, {1, u"Kid"_qs}, {0, u"abc"_qs}, {0, u"Other"_qs}},
             {{u"Abc"_qs, QByteArray("A")}, {u"abc"_qs, QByteArray("lower")}});
    Select(u"Abc"_qs);
    // Abc is shown with an unsaved edit, and its child Kid is selected as well.
    Editor()->insertPlainText(u"unsaved "_qs);
    Node(u"Kid"_qs)->setSelected(true);
    m_prompts.questions.enqueue(true);
    Trigger("TreeMenu_Delele");
    // Deleting removes Abc and Kid from the tree and the rows without storing the edit; abc, which
    // differs only in letter case, keeps its document.
    EXPECT_EQ(TreeShape(), (QStringList{u"abc"_qs, u"Other"_qs}));
    EXPECT_EQ(StoredDocument(u"Abc"_qs), std::nullopt);
    EXPECT_EQ(StoredDocument(u"Kid"_qs), std::nullopt);
    EXPECT_EQ(DocumentText(u"abc"_qs), u"lower"_qs);
    EXPECT_TRUE(m_window->CurrentPageName.isEmpty());
    EXPECT_TRUE(Editor()->toPlainText().isEmpty());
    // The page label drops its name once no page is current.
    EXPECT_EQ(Widget<QLabel>("Activc_Page")->text(), u"活动页面:"_qs);
}

TEST_F(PagesTest, SwitchingStoresOnlyModifiedPages)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}, {0, u"NoRow"_qs}}, {{u"B"_qs, QByteArray("{\\rtf1 b}")}});
    {
        Notebook book;
        book.Open(m_path, u"pw"_qs);
        // NoRow stays in the tree but loses its rows, like a page an older file left without one.
        book.DeletePageRows(u"NoRow"_qs);
    }
    // B's stored bytes before switching, to show that visiting B without changing it writes
    // nothing.
    const auto storedB = StoredDocument(u"B"_qs);
    Select(u"A"_qs);
    EXPECT_EQ(Widget<QLabel>("Activc_Page")->text(), u"活动页面: A"_qs);
    EXPECT_FALSE(Editor()->document()->isModified());
    // A newly shown page is unmodified with the cursor at its start.
    EXPECT_EQ(Editor()->textCursor().position(), 0);
    Type(u"typed into A"_qs);
    Select(u"B"_qs);
    // Leaving A stores the typed text, and coming back shows it.
    Select(u"A"_qs);
    EXPECT_EQ(Editor()->toPlainText(), u"typed into A"_qs);
    EXPECT_EQ(DocumentText(u"A"_qs), u"typed into A"_qs);
    EXPECT_EQ(StoredDocument(u"B"_qs), storedB) << "an unmodified page is not written";

    // A page an older file left without a row gets one: what is typed there is kept.
    Select(u"NoRow"_qs);
    Type(u"kept"_qs);
    Select(u"A"_qs);
    EXPECT_EQ(DocumentText(u"NoRow"_qs), u"kept"_qs);
}

TEST_F(PagesTest, TextTypedWithNoPageShownIsNeverStored)
{
    OpenBook({{0, u"A"_qs}}, {{u"A"_qs, QByteArray("{\\rtf1 a}")}});
    const auto before = StoredDocument(u"A"_qs);
    // Typed with no page current.
    Type(u"nowhere"_qs);
    Trigger("Menu_Open");   // cancelled, but it flushes first
    Select(u"A"_qs);
    EXPECT_EQ(Editor()->toPlainText(), u"a"_qs);
    // A's stored bytes are unchanged, so the stray text reached no page.
    EXPECT_EQ(StoredDocument(u"A"_qs), before);
}

TEST_F(PagesTest, UnreadableDocumentIsNeverOverwrittenByAnotherPage)
{
    OpenBook({{0, u"Good"_qs}, {0, u"Broken"_qs}}, {{u"Good"_qs, QByteArray("good text")}});
    {
        Notebook book;
        book.Open(m_path, u"pw"_qs);
        DataSet row(book.connection());
        row.OpenQuery(TextRowQuery(u"Broken"_qs));
        row.Edit();
        // Bytes that cannot be decoded as a stored blob.
        row.SetBlob(u"TDATA"_qs, QByteArray("garbage that is not a stored blob"));
        row.Post();
    }
    const auto broken = StoredDocument(u"Broken"_qs);
    Select(u"Good"_qs);
    Type(u" more"_qs);
    Select(u"Broken"_qs);
    // Leaving Good stores its edit; showing Broken then reports one "Data error", shows an empty
    // editor and still makes Broken current.
    EXPECT_EQ(m_prompts.errors, QStringList{u"Data error"_qs});
    EXPECT_TRUE(Editor()->toPlainText().isEmpty());
    EXPECT_EQ(m_window->CurrentPageName, u"Broken"_qs);
    Select(u"Good"_qs);
    // Leaving Broken without typing leaves its unreadable bytes as they were.
    EXPECT_EQ(StoredDocument(u"Broken"_qs), broken);
    EXPECT_EQ(DocumentText(u"Good"_qs), u"good text more"_qs);

    // What the user types there is the user's to keep.
    Select(u"Broken"_qs);
    Type(u"rewritten"_qs);
    Select(u"Good"_qs);
    EXPECT_EQ(DocumentText(u"Broken"_qs), u"rewritten"_qs);
}

TEST_F(PagesTest, PlainTextDocumentsOpenAsText)
{
    OpenBook({{0, u"T"_qs}}, {{u"T"_qs, QByteArray("just text, {not rtf}")}});
    Select(u"T"_qs);
    // Bytes that are not RTF are shown as they stand, braces included.
    EXPECT_EQ(Editor()->toPlainText(), u"just text, {not rtf}"_qs);
}

TEST_F(PagesTest, WrapAndLayoutToggles)
{
    OpenBook({{0, u"A"_qs}});
    m_window->show();
    QApplication::processEvents();
    QAction* wrap = m_window->findChild<QAction*>(u"PMenu_Wrap"_qs);
    QAction* toolWrap = m_window->findChild<QAction*>(u"Tool_Wrap"_qs);
    // The wrap action's text starts with a mnemonic and then alternates between the manual and
    // automatic wrap texts, with the tool button's tooltip following.
    EXPECT_EQ(wrap->text(), u"手动换行(&H)"_qs);
    Trigger("PMenu_Wrap");
    EXPECT_EQ(Editor()->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(wrap->text(), u"自动换行"_qs);
    EXPECT_EQ(toolWrap->toolTip(), u"自动换行"_qs);
    // Tool_Wrap toggles the same state as PMenu_Wrap.
    Trigger("Tool_Wrap");
    EXPECT_EQ(Editor()->lineWrapMode(), QTextEdit::WidgetWidth);
    EXPECT_EQ(wrap->text(), u"手动换行"_qs);

    // The tree alone, and back at its width.
    const int treeWidth = Widget<RollUpPanel>("ExPanelTree")->width();
    Trigger("TreeMenu_Mode");
    EXPECT_FALSE(Widget("DataPanel")->isVisible());
    Trigger("TreeMenu_Mode");
    QApplication::processEvents();
    EXPECT_TRUE(Widget("DataPanel")->isVisible());
    EXPECT_EQ(Widget<RollUpPanel>("ExPanelTree")->width(), treeWidth);

    // The editor's toggle: one panel rolled up unrolls both, then both roll up.
    Widget<RollUpPanel>("ExPanelFile")->SetRolled(true);
    Trigger("PMenu_Mode");
    EXPECT_FALSE(Widget<RollUpPanel>("ExPanelTree")->IsRolled());
    EXPECT_FALSE(Widget<RollUpPanel>("ExPanelFile")->IsRolled());
    Trigger("Tool_Mode");
    EXPECT_TRUE(Widget<RollUpPanel>("ExPanelTree")->IsRolled());
    EXPECT_TRUE(Widget<RollUpPanel>("ExPanelFile")->IsRolled());
    Trigger("PMenu_Mode");

    // The attachment list alone.
    Trigger("ViewMenu_Mode");
    EXPECT_FALSE(Widget("RichPanel")->isVisible());
    Trigger("ViewMenu_Mode");
    EXPECT_TRUE(Widget("RichPanel")->isVisible());
}

// F11 acts by focus: in the tree it toggles the tree-only view, in the editor it rolls the panels
// up while DataPanel stays visible.
TEST_F(PagesTest, F11ActsForTheAreaWithTheFocus)
{
    OpenBook({{0, u"A"_qs}});
    m_window->show();
    // The window is made active so focus and key presses behave as for a user.
    QApplication::setActiveWindow(m_window.get());
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_F11);
    EXPECT_FALSE(Widget("DataPanel")->isVisible());
    QTest::keyClick(Tree(), Qt::Key_F11);
    Editor()->setFocus();
    QTest::keyClick(Editor(), Qt::Key_F11);
    EXPECT_TRUE(Widget<RollUpPanel>("ExPanelTree")->IsRolled());
    EXPECT_TRUE(Widget("DataPanel")->isVisible());
}

TEST_F(PagesTest, AVanishedNotebookFileIsReportedAndTheEditIsKept)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}});
    Select(u"A"_qs);
    Type(u"unsaved words"_qs);
    // The notebook file is removed while A holds an unsaved edit.
    ASSERT_TRUE(QFile::remove(m_path));
    Select(u"B"_qs);
    // Switching reports one error naming the path and keeps A selected with the edit still
    // modified.
    ASSERT_EQ(m_prompts.errors.size(), 1);
    EXPECT_TRUE(m_prompts.errors.first().contains(m_path));
    EXPECT_EQ(Editor()->toPlainText(), u"unsaved words"_qs) << "the edit stays in the editor";
    EXPECT_TRUE(Editor()->document()->isModified());
    EXPECT_EQ(Tree()->currentItem(), Node(u"A"_qs));
    RenameInPlace(u"A"_qs, u"C"_qs);
    // A rename then reports a second error and changes nothing.
    EXPECT_EQ(m_prompts.errors.size(), 2);
    EXPECT_EQ(TreeShape(), (QStringList{u"A"_qs, u"B"_qs}));
    EXPECT_FALSE(QFile::exists(m_path)) << "nothing recreates the file";
}

TEST_F(PagesTest, AnEditThatCouldNotBeStoredIsKeptAndStoredLater)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}}, {{u"B"_qs, QByteArray("b")}});
    Select(u"A"_qs);
    // Text that does not compress, so that storing it must make the file larger.
    QString typed;
    // 60000 characters drawn at random from 20000 code points from 一 onward, with a fixed seed so
    // each run types the same text.
    QRandomGenerator generator(9);
    for (int i = 0; i < 60000; ++i)
        typed += QChar(u'一' + generator.bounded(20000));
    Editor()->insertPlainText(typed);
    {
        // The limit is the file's current size, so storing the larger edit must fail.
        FileSizeLimit limit(QFileInfo(m_path).size());
        Select(u"B"_qs);
    }
    ASSERT_EQ(m_prompts.errors.size(), 1);
    // A failed store keeps A selected and current, with its edit still modified and in the editor.
    EXPECT_EQ(Tree()->currentItem(), Node(u"A"_qs)) << "the page with the edit stays selected";
    EXPECT_EQ(m_window->CurrentPageName, u"A"_qs);
    EXPECT_TRUE(Editor()->document()->isModified());
    EXPECT_EQ(Editor()->toPlainText(), typed);

    Select(u"B"_qs);
    // With the limit gone, the next switch stores A's edit with no further error.
    EXPECT_EQ(m_prompts.errors.size(), 1);
    EXPECT_EQ(Editor()->toPlainText(), u"b"_qs);
    EXPECT_EQ(DocumentText(u"A"_qs), typed);
}

namespace {

// Text that does not compress, so that storing it must make the notebook file larger.
QString IncompressibleText(int length)
{
    QString text;
    // The same seed and loop as the edit test above, so the same text comes out on every call.
    QRandomGenerator generator(9);
    for (int i = 0; i < length; ++i)
        text += QChar(u'一' + generator.bounded(20000));
    return text;
}

// Like DocumentText, but for any path and password, so copies made by Save as can be checked.
QString PageTextIn(const QString& path, const QString& password, const QString& page)
{
    Notebook book;
    book.Open(path, password, Access::ReadOnly);
    QTextDocument doc;
    ReadRtfOrText(book.LoadPageDocument(page), &doc);
    return doc.toPlainText();
}

// Like StoredTree, for any path and password.
TreeLines TreeIn(const QString& path, const QString& password)
{
    Notebook book;
    book.Open(path, password, Access::ReadOnly);
    TreeLines lines;
    book.LoadTree(lines);
    return lines;
}

} // namespace

TEST_F(PagesTest, ClosingAfterAFailedStoreAsksToStoreAgainDiscardOrStay)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}}, {{u"B"_qs, QByteArray("b")}});
    Select(u"A"_qs);
    const QString typed = IncompressibleText(60000);
    Editor()->insertPlainText(typed);
    // Held in an optional so the limit can be lifted from inside a callback and put on again
    // later.
    std::optional<FileSizeLimit> limit(std::in_place, QFileInfo(m_path).size());

    // Storing again fails again; Cancel keeps the window open with the edit.
    m_prompts.answers << Prompts::Answer::Keep << Prompts::Answer::Cancel;
    // close returns false and the window stays.
    EXPECT_FALSE(m_window->close());
    ASSERT_EQ(m_prompts.questionsAsked.size(), 2);
    // The first question offers a retry as its last field.
    EXPECT_TRUE(m_prompts.questionsAsked[0].endsWith(u"|重试"_qs)) << m_prompts.questionsAsked[0].toStdString();
    EXPECT_TRUE(Editor()->document()->isModified());
    EXPECT_EQ(Editor()->toPlainText(), typed);
    EXPECT_EQ(m_window->NotebookPath(), m_path);

    // Once there is room, storing again stores it and the window closes.
    m_prompts.onAnswer = [&](const QString&) { limit.reset(); };
    m_prompts.answers << Prompts::Answer::Keep;
    EXPECT_TRUE(m_window->close());
    EXPECT_EQ(m_prompts.questionsAsked.size(), 3);
    EXPECT_EQ(DocumentText(u"A"_qs), typed);

    // Discard closes, and the file stays as it was.
    m_prompts.onAnswer = nullptr;
    // A fresh window for the Discard case, opening the same file again.
    MakeWindow();
    m_prompts.passwords.enqueue(u"pw"_qs);
    Open(m_path);
    Select(u"B"_qs);
    Editor()->insertPlainText(typed);
    // The limit is set again at the file's new size.
    limit.emplace(QFileInfo(m_path).size());
    m_prompts.answers << Prompts::Answer::Discard;
    // Discard closes without storing: B keeps "b" and A keeps the text stored earlier.
    EXPECT_TRUE(m_window->close());
    limit.reset();
    EXPECT_EQ(m_prompts.questionsAsked.size(), 4);
    EXPECT_EQ(DocumentText(u"B"_qs), u"b"_qs);
    EXPECT_EQ(DocumentText(u"A"_qs), typed);
    EXPECT_EQ(m_prompts.unexpected, 0);
}

// The ways the window leaves a notebook, each of which first stores the user's work.
enum class Leaving { New, Open, Drop, Close };

// One scenario run for each value of Leaving.
class VanishedFileTest : public PagesTest, public ::testing::WithParamInterface<Leaving> {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        // other.qbk has no password, so opening it raises no prompt.
        m_other = MakeNotebook(u"other.qbk"_qs, QString(), {{0, u"Other"_qs}});
    }

    // Leaves the open notebook as the case says; whether the window went on.
    bool Leave()
    {
        const QString created = PathOf(u"created.qbk"_qs);
        // Close reports close's own result; the other cases are true when the window's path has
        // moved to the target.
        switch (GetParam()) {
        case Leaving::New:
            m_prompts.saveNames.enqueue(created);
            Trigger("Menu_New");
            return m_window->NotebookPath() == created;
        case Leaving::Open:
            Open(m_other);
            return m_window->NotebookPath() == m_other;
        case Leaving::Drop:
            // The drop is delivered by calling onFilesDropped directly.
            Tree()->onFilesDropped({m_other});
            return m_window->NotebookPath() == m_other;
        case Leaving::Close:
            return m_window->close();
        }
        // Reached only for a value outside the four cases.
        return false;
    }

    QString m_other;
};

TEST_P(VanishedFileTest, OffersToSaveTheWorkAsANewFileBeforeLeaving)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}});
    Select(u"A"_qs);
    Type(u"unsaved words"_qs);
    ASSERT_TRUE(QFile::remove(m_path));

    // Cancel: the window stays with the notebook and the edit.
    m_prompts.answers << Prompts::Answer::Cancel;
    // Cancel at the question keeps the notebook, its path and the modified edit; the question
    // names the vanished path.
    EXPECT_FALSE(Leave());
    ASSERT_EQ(m_prompts.questionsAsked.size(), 1);
    EXPECT_TRUE(m_prompts.questionsAsked[0].contains(m_path)) << m_prompts.questionsAsked[0].toStdString();
    EXPECT_EQ(m_window->NotebookPath(), m_path);
    EXPECT_EQ(Editor()->toPlainText(), u"unsaved words"_qs);
    EXPECT_TRUE(Editor()->document()->isModified());
    // Names the cancelled action left unused are cleared so the next Leave starts clean.
    m_prompts.saveNames.clear();
    m_prompts.openNames.clear();

    // Save as: a new file with the notebook and the edit, then the window goes on.
    const QString rescued = PathOf(u"rescued.qbk"_qs);
    // Keep with a save name writes the rescued copy with the password pw, the tree and the edit,
    // and the window then goes on.
    m_prompts.answers << Prompts::Answer::Keep;
    m_prompts.saveNames.enqueue(rescued);
    EXPECT_TRUE(Leave());
    EXPECT_EQ(PageTextIn(rescued, u"pw"_qs, u"A"_qs), u"unsaved words"_qs);
    EXPECT_EQ(TreeIn(rescued, u"pw"_qs), (TreeLines{{0, u"A"_qs}, {0, u"B"_qs}}));
    EXPECT_FALSE(QFile::exists(m_path)) << "nothing recreates the vanished file";
    EXPECT_EQ(m_prompts.unexpected, 0);
    EXPECT_TRUE(m_prompts.errors.isEmpty()) << m_prompts.errors.join(u'\n').toStdString();
}

std::string LeavingName(const ::testing::TestParamInfo<Leaving>& info)
{
    switch (info.param) {
    // Names each test instance after its enum value; "Unknown" covers any other value.
    case Leaving::New: return "New";
    case Leaving::Open: return "Open";
    case Leaving::Drop: return "Drop";
    case Leaving::Close: return "Close";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Ways, VanishedFileTest,
                         ::testing::Values(Leaving::New, Leaving::Open, Leaving::Drop, Leaving::Close), LeavingName);

TEST_F(PagesTest, AVanishedFileAsksOnlyWhenWorkIsUnsavedAndAMoveIsWork)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}});
    Select(u"A"_qs);
    // The file vanishes with nothing typed.
    ASSERT_TRUE(QFile::remove(m_path));
    m_prompts.saveNames.enqueue(PathOf(u"first.qbk"_qs));
    Trigger("Menu_New");
    // With no unsaved work, Menu_New asks nothing and goes on to the new file.
    EXPECT_TRUE(m_prompts.questionsAsked.isEmpty()) << "nothing to lose, nothing to ask";
    EXPECT_EQ(m_window->NotebookPath(), PathOf(u"first.qbk"_qs));

    // MakeNotebook recreates pages.qbk, which was removed above.
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}});
    Select(u"B"_qs);
    // Moving B up is unsaved work until the tree is stored, so this time one question is asked,
    // answered Discard.
    Trigger("TreeMenu_Up");
    ASSERT_TRUE(QFile::remove(m_path));
    m_prompts.answers << Prompts::Answer::Discard;
    m_prompts.saveNames.enqueue(PathOf(u"second.qbk"_qs));
    Trigger("Menu_New");
    EXPECT_EQ(m_prompts.questionsAsked.size(), 1) << "a moved page reaches the file only with the tree";
    EXPECT_EQ(m_window->NotebookPath(), PathOf(u"second.qbk"_qs));
    EXPECT_FALSE(QFile::exists(m_path));
}

TEST_F(PagesTest, SaveAsKeepsTheWorkOfAVanishedFileAndGoesOnWithTheCopy)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}}, {{u"B"_qs, QByteArray("b")}});
    Select(u"A"_qs);
    Type(u"unsaved words"_qs);
    ASSERT_TRUE(QFile::remove(m_path));
    const QString rescued = PathOf(u"rescued.qbk"_qs);
    m_prompts.saveNames.enqueue(rescued);
    // Save as writes the copy from the window, including the unsaved edit of A and B's text.
    Trigger("Menu_SaveAs");
    EXPECT_TRUE(m_prompts.errors.isEmpty()) << m_prompts.errors.join(u'\n').toStdString();
    EXPECT_EQ(m_window->NotebookPath(), rescued);
    EXPECT_EQ(m_window->NotebookPassword(), u"pw"_qs);
    // The window switches to the copy with the same password and keeps A shown, and the edit
    // counts as stored.
    EXPECT_TRUE(m_window->windowTitle().startsWith(u"rescued.qbk"_qs));
    EXPECT_EQ(Tree()->currentItem(), Node(u"A"_qs)) << "the page stays shown";
    EXPECT_EQ(Editor()->toPlainText(), u"unsaved words"_qs);
    EXPECT_FALSE(Editor()->document()->isModified());
    EXPECT_EQ(PageTextIn(rescued, u"pw"_qs, u"A"_qs), u"unsaved words"_qs);
    EXPECT_EQ(PageTextIn(rescued, u"pw"_qs, u"B"_qs), u"b"_qs);

    // Work goes on in the copy.
    Type(u", and more"_qs);
    Select(u"B"_qs);
    // Later switches store into the copy; the vanished file stays gone.
    EXPECT_EQ(PageTextIn(rescued, u"pw"_qs, u"A"_qs), u"unsaved words, and more"_qs);
    EXPECT_FALSE(QFile::exists(m_path));
}

class AutoSaveTest : public PagesTest {
protected:
    void SetUp() override
    {
        // The idle delay is set to 50 ms before the base SetUp runs.
        m_autosaveIdleMs = 50;
        PagesTest::SetUp();
        // The window is shown and made active so focus and typing behave as for a user.
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
    }

    // The idle timer, found by its object name.
    QTimer* IdleTimer() const { return Widget<QTimer>("AutoSaveTimer"); }
};

TEST_F(AutoSaveTest, AnIdleEditorStoresTheShownPageAndLeavesTheEditingAsItWas)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}}, {{u"B"_qs, QByteArray("b")}});
    Select(u"A"_qs);
    QString typed;
    for (int line = 0; line < 80; ++line)
        typed += u"line %1\n"_qs.arg(line);
    Editor()->setFocus();
    Editor()->insertPlainText(typed);
    // Typing starts the idle timer.
    ASSERT_TRUE(IdleTimer()->isActive());
    // The new page's row exists with an empty document, so the optional holds a value.
    EXPECT_TRUE(StoredDocument(u"A"_qs)->isEmpty()) << "nothing before the editor is idle";

    // A selection half way down, scrolled to, and a change that keeps it.
    QTextCursor cursor = Editor()->textCursor();
    cursor.setPosition(typed.indexOf(u"line 40"_qs));
    cursor.setPosition(typed.indexOf(u"line 41"_qs), QTextCursor::KeepAnchor);
    Editor()->setTextCursor(cursor);
    Editor()->ensureCursorVisible();
    // Making the selection bold changes the document again before it goes idle.
    Trigger("Tool_Bold");
    const int anchor = Editor()->textCursor().anchor();
    const int position = Editor()->textCursor().position();
    const int scrolled = Editor()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // Waits up to 5 seconds for the idle store to clear the modified flag.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Editor()->document()->isModified(); }, 5000));
    EXPECT_EQ(DocumentText(u"A"_qs), Editor()->toPlainText());
    {
        Notebook book;
        book.Open(m_path, u"pw"_qs, Access::ReadOnly);
        QTextDocument stored;
        ReadRtfOrText(book.LoadPageDocument(u"A"_qs), &stored);
        QTextCursor at(&stored);
        at.setPosition(typed.indexOf(u"line 40"_qs) + 1);
        EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold) << "the change that started the wait is stored";
    }
    // After the store, the selection, scroll position, focus and current page are as they were
    // before it.
    EXPECT_EQ(Editor()->textCursor().anchor(), anchor);
    EXPECT_EQ(Editor()->textCursor().position(), position);
    EXPECT_EQ(Editor()->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(QApplication::focusWidget(), Editor());
    EXPECT_EQ(Tree()->currentItem(), Node(u"A"_qs));
    EXPECT_TRUE(m_prompts.errors.isEmpty());

    // Typing goes on over the selection as it was.
    QTest::keyClicks(Editor(), u"new"_qs);
    EXPECT_TRUE(Editor()->toPlainText().contains(u"line 39\nnewline 41"_qs)) << Editor()->toPlainText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([this] { return DocumentText(u"A"_qs).contains(u"line 39\nnewline 41"_qs); }, 5000));
    // Only the shown page is stored; B keeps its text.
    EXPECT_EQ(DocumentText(u"B"_qs), u"b"_qs) << "only the shown page";
}

TEST_F(AutoSaveTest, AStoreThatFailsIsShownQuietlyAndTheEditKept)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}});
    Select(u"A"_qs);
    const QString typed = IncompressibleText(60000);
    // The limit is the file's size before typing, so the idle store of the incompressible text
    // cannot fit.
    std::optional<FileSizeLimit> limit(std::in_place, QFileInfo(m_path).size());
    Editor()->insertPlainText(typed);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return Widget<QLabel>("Activc_Page")->text().contains(u"自动保存失败"_qs); }, 5000));
    EXPECT_TRUE(m_prompts.errors.isEmpty()) << "no box while the user types";
    EXPECT_TRUE(Editor()->document()->isModified());
    limit.reset();
    // With the limit lifted, a switch stores A's edit and the label returns to its usual text.
    Select(u"B"_qs);
    EXPECT_EQ(DocumentText(u"A"_qs), typed);
    EXPECT_EQ(Widget<QLabel>("Activc_Page")->text(), u"活动页面: B"_qs);

    // A file that is gone is left to the next switch: nothing is made in its place.
    Select(u"A"_qs);
    ASSERT_TRUE(QFile::remove(m_path));
    Type(u"more"_qs);
    // 300 ms is six times the 50 ms delay; the timer must be stopped, with no error shown, no file
    // made and the edit still modified.
    QTest::qWait(300);
    EXPECT_FALSE(IdleTimer()->isActive());
    EXPECT_TRUE(m_prompts.errors.isEmpty());
    EXPECT_FALSE(QFile::exists(m_path));
    EXPECT_TRUE(Editor()->document()->isModified());
}
