/*
 * Tests the main window's page tree: searching page names, moving pages by command and by drag and
 * drop, auto-expand, copying a name, enabling popup items, keyboard shortcuts, and files dropped
 * on the tree or the attachment list. Each test builds its own notebook with OpenBook from (level,
 * name) lines. StoredTree reads the file through a separate read-only Notebook, so tests can tell
 * changes in the view from what is saved. Dialogs are answered through the m_prompts queues, and
 * the last test checks that dialogs raised by a drop wait until events are processed after it.
 */
#include "WindowFixture.h"

#include "ui/widgets/RichEditor.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using namespace qbk;

class NavigationTest : public WindowTest {
protected:
    // Not called from a SetUp, so a test can first inspect the window with no notebook open.
    void OpenBook(const TreeLines& tree)
    {
        m_path = MakeNotebook(u"nav.qbk"_qs, QString(), tree);
        Open(m_path);
    }

    // Opened read-only through its own Notebook, so the result is what the file holds, not the
    // window's unsaved tree.
    TreeLines StoredTree()
    {
        Notebook book;
        book.Open(m_path, QString(), Access::ReadOnly);
        TreeLines lines;
        book.LoadTree(lines);
        return lines;
    }

    void Select(const QString& name) { Tree()->setCurrentItem(Node(name)); }

    QString m_path;
};

// One row of the parameterised search test; label names the generated test and is what PrintTo
// prints.
struct SearchCase {
    const char* label;
    QString text;
    bool matchCase;
    bool wholeWord;
    QString found;   // empty: no match, the selection stays
    friend void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.label; }
};

class SearchOptions : public NavigationTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchOptions, FindsTheNextMatchingPageDown)
{
    OpenBook({{0, u"Start"_qs}, {0, u"XABCX"_qs}, {1, u"ABC"_qs}, {0, u"abc"_qs}, {0, u"中文页面"_qs}, {0, u"ÄBC"_qs}});
    Select(u"Start"_qs);
    const SearchCase& c = GetParam();
    // Find is filled as {text, true, matchCase, wholeWord}; without a match Start stays selected.
    m_window->Find = {c.text, true, c.matchCase, c.wholeWord};
    m_window->FindDialogFind();
    EXPECT_EQ(Tree()->currentItem()->text(0), c.found.isEmpty() ? u"Start"_qs : c.found);
}

// Case folding finds XABCX first; match case skips to "abc"; whole word rejects XABCX and finds
// the child ABC; folding covers ASCII only, so "äbc" misses "ÄBC"; an empty text finds nothing.
INSTANTIATE_TEST_SUITE_P(Cases, SearchOptions,
    ::testing::Values(SearchCase{"FoldedSubstring", u"abc"_qs, false, false, u"XABCX"_qs},
                      SearchCase{"CaseSensitiveSubstring", u"abc"_qs, true, false, u"abc"_qs},
                      SearchCase{"WholeWordFolded", u"abc"_qs, false, true, u"ABC"_qs},
                      SearchCase{"WholeWordExact", u"abc"_qs, true, true, u"abc"_qs},
                      SearchCase{"Chinese", u"中文"_qs, false, false, u"中文页面"_qs},
                      SearchCase{"OnlyAsciiFolds", u"äbc"_qs, false, false, u""_qs},
                      SearchCase{"EmptyMatchesNothing", u""_qs, false, false, u""_qs}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(NavigationTest, SearchStopsAtTheEndsAndF3RepeatsTheDialogsSearch)
{
    OpenBook({{0, u"page one"_qs}, {0, u"middle"_qs}, {0, u"page two"_qs}});
    Select(u"page two"_qs);
    // Searching down from the last page finds nothing and stays there.
    m_window->Find = {u"page"_qs, true, false, false};
    m_window->FindDialogFind();
    EXPECT_EQ(Tree()->currentItem(), Node(u"page two"_qs));

    Trigger("TreeMenu_Find");
    auto* dialog = m_window->findChild<QDialog*>(u"FindDialog"_qs);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>(u"FindText"_qs)->setText(u"PAGE"_qs);
    dialog->findChild<QRadioButton*>(u"Up"_qs)->setChecked(true);
    dialog->close();
    // FindNext reuses the options set in the dialog even after it closes: "PAGE" upward from "page
    // two" reaches "page one", and a further FindNext at the top stays put.
    Trigger("TreeMenu_FindNext");
    EXPECT_EQ(Tree()->currentItem(), Node(u"page one"_qs));
    EXPECT_EQ(m_window->CurrentPageName, u"page one"_qs);
    Trigger("TreeMenu_FindNext");
    EXPECT_EQ(Tree()->currentItem(), Node(u"page one"_qs));
}

TEST_F(NavigationTest, MovesStayAmongSiblingsAndAreStoredLater)
{
    OpenBook({{0, u"P"_qs}, {1, u"a"_qs}, {1, u"b"_qs}, {2, u"b1"_qs}, {1, u"c"_qs}});
    Select(u"a"_qs);
    // Up on a first child and Down on a last child change nothing; b then moves together with its
    // child b1 and stays current and shown.
    Trigger("TreeMenu_Up");
    EXPECT_EQ(TreeShape(), (QStringList{u"P"_qs, u".a"_qs, u".b"_qs, u"..b1"_qs, u".c"_qs}));
    Select(u"c"_qs);
    Trigger("TreeMenu_Down");
    EXPECT_EQ(TreeShape(), (QStringList{u"P"_qs, u".a"_qs, u".b"_qs, u"..b1"_qs, u".c"_qs}));
    Select(u"b"_qs);
    Trigger("TreeMenu_Down");
    EXPECT_EQ(TreeShape(), (QStringList{u"P"_qs, u".a"_qs, u".c"_qs, u".b"_qs, u"..b1"_qs}));
    EXPECT_EQ(Tree()->currentItem(), Node(u"b"_qs));
    EXPECT_EQ(m_window->CurrentPageName, u"b"_qs);
    Trigger("TreeMenu_Up");
    Trigger("TreeMenu_Up");
    EXPECT_EQ(TreeShape(), (QStringList{u"P"_qs, u".b"_qs, u"..b1"_qs, u".a"_qs, u".c"_qs}));
    // The file keeps the old order until FlushNotebook writes the tree.
    EXPECT_EQ(StoredTree().at(1).name, u"a"_qs) << "moves reach the file with the next tree save";
    m_window->FlushNotebook();
    EXPECT_EQ(StoredTree().at(1).name, u"b"_qs);
}

TEST_F(NavigationTest, DroppingPages)
{
    OpenBook({{0, u"P"_qs}, {1, u"P1"_qs}, {0, u"Q"_qs}, {1, u"Q1"_qs}, {0, u"R"_qs}});
    // R is current and P is added to the selection, with Q collapsed.
    Select(u"R"_qs);
    Node(u"Q"_qs)->setExpanded(false);
    Node(u"P"_qs)->setSelected(true);
    ASSERT_EQ(Tree()->selectedItems().size(), 2);

    // With Alt: the last children of Q, in tree order; Q opens; the shown page stays.
    m_window->TreeViewDragDrop(Node(u"Q"_qs), true);
    // Both selected pages move in tree order, P before R, and P keeps its child P1.
    EXPECT_EQ(TreeShape(), (QStringList{u"Q"_qs, u".Q1"_qs, u".P"_qs, u"..P1"_qs, u".R"_qs}));
    EXPECT_TRUE(Node(u"Q"_qs)->isExpanded());
    EXPECT_EQ(m_window->CurrentPageName, u"R"_qs);
    EXPECT_EQ(Tree()->currentItem(), Node(u"R"_qs));

    // Into its own subtree: refused.
    Tree()->clearSelection();
    Node(u"Q"_qs)->setSelected(true);
    // With Q selected, dropping it on its grandchild P1 or on itself leaves the tree unchanged.
    m_window->TreeViewDragDrop(Node(u"P1"_qs), false);
    m_window->TreeViewDragDrop(Node(u"Q"_qs), true);
    EXPECT_EQ(TreeShape(), (QStringList{u"Q"_qs, u".Q1"_qs, u".P"_qs, u"..P1"_qs, u".R"_qs}));

    // Without Alt: directly before the target, at its level.
    Tree()->clearSelection();
    Node(u"R"_qs)->setSelected(true);
    // R is placed before Q1 as a child of Q, then moved again before P.
    m_window->TreeViewDragDrop(Node(u"Q1"_qs), false);
    EXPECT_EQ(TreeShape(), (QStringList{u"Q"_qs, u".R"_qs, u".Q1"_qs, u".P"_qs, u"..P1"_qs}));
    m_window->TreeViewDragDrop(Node(u"P"_qs), false);
    EXPECT_EQ(TreeShape(), (QStringList{u"Q"_qs, u".Q1"_qs, u".R"_qs, u".P"_qs, u"..P1"_qs}));

    // On empty space: the end of the top level.
    Tree()->clearSelection();
    Node(u"P1"_qs)->setSelected(true);
    // A null target moves P1 to the end of the top level.
    m_window->TreeViewDragDrop(nullptr, false);
    EXPECT_EQ(TreeShape(), (QStringList{u"Q"_qs, u".Q1"_qs, u".R"_qs, u".P"_qs, u"P1"_qs}));
    EXPECT_EQ(StoredTree().size(), 5);
    // The stored tree still begins with P, as created, because a move is not flushed.
    EXPECT_EQ(StoredTree().first().name, u"P"_qs) << "nothing is stored by a move";
}

TEST_F(NavigationTest, AltClickCopiesTheName)
{
    OpenBook({{0, u"名称 A"_qs}});
    QApplication::clipboard()->setText(u"before"_qs);
    Select(u"名称 A"_qs);
    // Only a click with the flag true, Alt held, copies the name; a plain click leaves the
    // clipboard as it was.
    m_window->TreeViewClick(false);
    EXPECT_EQ(QApplication::clipboard()->text(), u"before"_qs);
    m_window->TreeViewClick(true);
    EXPECT_EQ(QApplication::clipboard()->text(), u"名称 A"_qs);
}

TEST_F(NavigationTest, AutoExpandKeepsOnlyThePathOpen)
{
    OpenBook({{0, u"A"_qs}, {1, u"A1"_qs}, {2, u"A2"_qs}, {0, u"B"_qs}, {1, u"B1"_qs}});
    // With auto-expand on, selecting a page opens it and its ancestors, and selecting elsewhere
    // collapses that path: A and A1 close when B is chosen.
    Trigger("TreeMenu_Expand");
    Select(u"A1"_qs);
    EXPECT_TRUE(Node(u"A"_qs)->isExpanded());
    EXPECT_TRUE(Node(u"A1"_qs)->isExpanded());
    Select(u"B"_qs);
    EXPECT_TRUE(Node(u"B"_qs)->isExpanded());
    EXPECT_FALSE(Node(u"A"_qs)->isExpanded());
    EXPECT_FALSE(Node(u"A1"_qs)->isExpanded());
}

TEST_F(NavigationTest, PopupEnablesAsTheStateAllows)
{
    auto enabled = [this](const char* name) { return m_window->findChild<QAction*>(QString::fromLatin1(name))->isEnabled(); };
    // With no notebook open, parent and delete are disabled while the mode item stays enabled.
    m_window->TreeMenuPopup();
    EXPECT_FALSE(enabled("TreeMenu_Parent"));
    EXPECT_FALSE(enabled("TreeMenu_Delele"));
    EXPECT_TRUE(enabled("TreeMenu_Mode"));

    OpenBook({{0, u"Only"_qs}});
    m_window->TreeMenuPopup();
    EXPECT_TRUE(enabled("TreeMenu_Parent"));
    EXPECT_TRUE(enabled("TreeMenu_Child"));
    EXPECT_FALSE(enabled("TreeMenu_Rename"));
    EXPECT_FALSE(enabled("TreeMenu_Find"));
    EXPECT_FALSE(enabled("TreeMenu_FindNext"));
    EXPECT_FALSE(enabled("TreeMenu_Expand"));
    // Once a page is selected and a second one is added with TreeMenu_Parent, every item listed
    // below is enabled.
    Select(u"Only"_qs);
    Trigger("TreeMenu_Parent");
    m_window->TreeMenuPopup();
    for (const char* name : {"TreeMenu_Delele", "TreeMenu_Rename", "TreeMenu_Up", "TreeMenu_Down", "TreeMenu_Find",
                             "TreeMenu_FindNext", "TreeMenu_Expand"})
        EXPECT_TRUE(enabled(name)) << name;
}

TEST_F(NavigationTest, ANotebookFileDroppedOnTheTreeIsOpenedAfterAFlush)
{
    OpenBook({{0, u"A"_qs}});
    const QString other = MakeNotebook(u"Work.QBK"_qs, QString(), {{0, u"Other"_qs}});
    Select(u"A"_qs);
    Editor()->insertPlainText(u"kept"_qs);
    // Dropping one notebook file, here with an upper-case extension, switches to it; the old file
    // must already hold the edit to page A.
    Tree()->onFilesDropped({other});
    EXPECT_EQ(m_window->NotebookPath(), other);
    EXPECT_EQ(TreeShape(), QStringList{u"Other"_qs});
    Notebook book;
    book.Open(m_path, QString());
    EXPECT_TRUE(book.LoadPageDocument(u"A"_qs).contains("kept"));

    // Two files, or other files, are not opened.
    Tree()->onFilesDropped({m_path, other});
    Tree()->onFilesDropped({PathOf(u"notes.txt"_qs)});
    // Neither drop changed the open notebook, and no files are left pending in DropList.
    EXPECT_EQ(m_window->NotebookPath(), other);
    EXPECT_TRUE(m_window->DropList.isEmpty());
}

TEST_F(NavigationTest, KeysWorkWheneverTheirCommandAppliesWhateverAPopupDisabled)
{
    OpenBook({{0, u"Only"_qs}});
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    // Opened with no page selected and one page, the tree's menu disables nearly all.
    auto* treeMenu = m_window->findChild<QMenu*>(u"TreeMenu"_qs);
    ASSERT_NE(treeMenu, nullptr);
    m_window->TreeMenuPopup();
    // Showing and closing each menu leaves the state its popup handler set before any key is sent.
    treeMenu->popup(QPoint(0, 0));
    treeMenu->close();
    // So does the editor's over an empty page.
    auto* editMenu = m_window->findChild<QMenu*>(u"EditMenu"_qs);
    ASSERT_NE(editMenu, nullptr);
    m_window->EditMenuPopup();
    ASSERT_FALSE(Action("PMenu_ToRTF")->isEnabled());
    editMenu->popup(QPoint(0, 0));
    editMenu->close();

    Select(u"Only"_qs);
    Trigger("TreeMenu_Parent");
    // The added page's name is read from the tree order rather than assumed.
    const QString second = m_window->TreeOrder().at(1)->text(0);
    Select(second);
    QApplication::setActiveWindow(m_window.get());
    Tree()->setFocus();
    m_window->Find = {second, true, false, false};
    // Answers no to the delete confirmation, so Delete leaves both pages in place.
    m_prompts.questions.enqueue(false);

    struct Key {
        const char* action;
        QKeySequence keys;
    };
    // The find dialog takes the focus: its key comes last.
    const Key keys[] = {
        {"TreeMenu_Up", QKeySequence(Qt::Key_F5)},        {"TreeMenu_Down", QKeySequence(Qt::Key_F6)},
        {"TreeMenu_Expand", QKeySequence(Qt::Key_F4)},    {"TreeMenu_FindNext", QKeySequence(Qt::Key_F3)},
        {"TreeMenu_Delele", QKeySequence(Qt::Key_Delete)}, {"TreeMenu_Find", QKeySequence(u"Ctrl+F"_qs)},
    };
    // Each action must be enabled again when its key is pressed, and fire exactly once; Up then
    // Down restores the order.
    for (const Key& key : keys) {
        EXPECT_TRUE(Action(key.action)->isEnabled()) << key.action;
        QSignalSpy triggered(Action(key.action), &QAction::triggered);
        QTest::keySequence(Tree(), key.keys);
        EXPECT_EQ(triggered.count(), 1) << key.action;
    }
    EXPECT_EQ(TreeShape(), (QStringList{u"Only"_qs, second})) << "up and down again";
    EXPECT_EQ(m_prompts.questionsAsked, QStringList{u"警告|确定要删除当前选中的页面吗？(包含子页面)"_qs});
    auto* finder = m_window->findChild<QDialog*>(u"FindDialog"_qs);
    ASSERT_NE(finder, nullptr);
    EXPECT_TRUE(finder->isVisible());
    finder->close();

    QApplication::setActiveWindow(m_window.get());
    Editor()->setFocus();
    Editor()->insertPlainText(u"words"_qs);
    // Answers the save dialog that Ctrl+S opens; only that single dialog is counted.
    m_prompts.saveNames.enqueue(QString());
    QSignalSpy written(Action("PMenu_ToRTF"), &QAction::triggered);
    QTest::keySequence(Editor(), QKeySequence(u"Ctrl+S"_qs));
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(m_prompts.dialogTitles.filter(u"保存文档"_qs).size(), 1);
}

TEST_F(NavigationTest, DialogsOfADropComeOnlyOnceTheDropHasEnded)
{
    OpenBook({{0, u"A"_qs}});
    Select(u"A"_qs);
    // A file that cannot be read, dropped on the attachment list: its error box.
    SendDrop(Widget<QAbstractScrollArea>("ListViewFile"), {u"/proc/self/mem"_qs});
    // Dropped events are delivered synchronously here, so the error box may appear only after
    // processEvents.
    EXPECT_TRUE(m_prompts.errors.isEmpty()) << "no box inside the drop";
    QApplication::processEvents();
    EXPECT_EQ(m_prompts.errors.size(), 1);

    // A notebook with a password, dropped on the tree: the password prompt.
    const QString locked = MakeNotebook(u"locked.qbk"_qs, u"pw"_qs, {{0, u"Other"_qs}});
    m_prompts.passwords.enqueue(u"pw"_qs);
    SendDrop(Tree(), {locked});
    // The password prompt waits until after the drop; the notebook switches only once the queued
    // password is given.
    EXPECT_EQ(m_prompts.passwordPrompts, 0) << "no prompt inside the drop";
    EXPECT_EQ(m_window->NotebookPath(), m_path);
    QApplication::processEvents();
    EXPECT_EQ(m_prompts.passwordPrompts, 1);
    EXPECT_EQ(m_window->NotebookPath(), locked);
}
