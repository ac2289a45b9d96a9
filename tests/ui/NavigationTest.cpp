#include "WindowFixture.h"

#include "ui/widgets/RichEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

using namespace qbk;

class NavigationTest : public WindowTest {
protected:
    void OpenBook(const TreeLines& tree)
    {
        m_path = MakeNotebook(u"nav.qbk"_qs, QString(), tree);
        Open(m_path);
    }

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
    m_window->Find = {c.text, true, c.matchCase, c.wholeWord};
    m_window->FindDialogFind();
    EXPECT_EQ(Tree()->currentItem()->text(0), c.found.isEmpty() ? u"Start"_qs : c.found);
}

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
    m_window->Find = {u"page"_qs, true, false, false};
    m_window->FindDialogFind();
    EXPECT_EQ(Tree()->currentItem(), Node(u"page two"_qs));

    Trigger("TreeMenu_Find");
    auto* dialog = m_window->findChild<QDialog*>(u"FindDialog"_qs);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>(u"FindText"_qs)->setText(u"PAGE"_qs);
    dialog->findChild<QRadioButton*>(u"Up"_qs)->setChecked(true);
    dialog->close();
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
    EXPECT_EQ(StoredTree().at(1).name, u"a"_qs) << "moves reach the file with the next tree save";
    m_window->FlushNotebook();
    EXPECT_EQ(StoredTree().at(1).name, u"b"_qs);
}

TEST_F(NavigationTest, DroppingPages)
{
    OpenBook({{0, u"P"_qs}, {1, u"P1"_qs}, {0, u"Q"_qs}, {1, u"Q1"_qs}, {0, u"R"_qs}});
    Select(u"R"_qs);
    Node(u"Q"_qs)->setExpanded(false);
    Node(u"P"_qs)->setSelected(true);
    ASSERT_EQ(Tree()->selectedItems().size(), 2);

    // With Alt: the last children of Q, in tree order; Q opens; the shown page stays.
    m_window->TreeViewDragDrop(Node(u"Q"_qs), true);
    EXPECT_EQ(TreeShape(), (QStringList{u"Q"_qs, u".Q1"_qs, u".P"_qs, u"..P1"_qs, u".R"_qs}));
    EXPECT_TRUE(Node(u"Q"_qs)->isExpanded());
    EXPECT_EQ(m_window->CurrentPageName, u"R"_qs);
    EXPECT_EQ(Tree()->currentItem(), Node(u"R"_qs));

    // Into its own subtree: refused.
    Tree()->clearSelection();
    Node(u"Q"_qs)->setSelected(true);
    m_window->TreeViewDragDrop(Node(u"P1"_qs), false);
    m_window->TreeViewDragDrop(Node(u"Q"_qs), true);
    EXPECT_EQ(TreeShape(), (QStringList{u"Q"_qs, u".Q1"_qs, u".P"_qs, u"..P1"_qs, u".R"_qs}));

    // Without Alt: directly before the target, at its level.
    Tree()->clearSelection();
    Node(u"R"_qs)->setSelected(true);
    m_window->TreeViewDragDrop(Node(u"Q1"_qs), false);
    EXPECT_EQ(TreeShape(), (QStringList{u"Q"_qs, u".R"_qs, u".Q1"_qs, u".P"_qs, u"..P1"_qs}));
    m_window->TreeViewDragDrop(Node(u"P"_qs), false);
    EXPECT_EQ(TreeShape(), (QStringList{u"Q"_qs, u".Q1"_qs, u".R"_qs, u".P"_qs, u"..P1"_qs}));

    // On empty space: the end of the top level.
    Tree()->clearSelection();
    Node(u"P1"_qs)->setSelected(true);
    m_window->TreeViewDragDrop(nullptr, false);
    EXPECT_EQ(TreeShape(), (QStringList{u"Q"_qs, u".Q1"_qs, u".R"_qs, u".P"_qs, u"P1"_qs}));
    EXPECT_EQ(StoredTree().size(), 5);
    EXPECT_EQ(StoredTree().first().name, u"P"_qs) << "nothing is stored by a move";
}

TEST_F(NavigationTest, AltClickCopiesTheName)
{
    OpenBook({{0, u"名称 A"_qs}});
    QApplication::clipboard()->setText(u"before"_qs);
    Select(u"名称 A"_qs);
    m_window->TreeViewClick(false);
    EXPECT_EQ(QApplication::clipboard()->text(), u"before"_qs);
    m_window->TreeViewClick(true);
    EXPECT_EQ(QApplication::clipboard()->text(), u"名称 A"_qs);
}

TEST_F(NavigationTest, AutoExpandKeepsOnlyThePathOpen)
{
    OpenBook({{0, u"A"_qs}, {1, u"A1"_qs}, {2, u"A2"_qs}, {0, u"B"_qs}, {1, u"B1"_qs}});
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
    Tree()->onFilesDropped({other});
    EXPECT_EQ(m_window->NotebookPath(), other);
    EXPECT_EQ(TreeShape(), QStringList{u"Other"_qs});
    Notebook book;
    book.Open(m_path, QString());
    EXPECT_TRUE(book.LoadPageDocument(u"A"_qs).contains("kept"));

    // Two files, or other files, are not opened.
    Tree()->onFilesDropped({m_path, other});
    Tree()->onFilesDropped({PathOf(u"notes.txt"_qs)});
    EXPECT_EQ(m_window->NotebookPath(), other);
    EXPECT_TRUE(m_window->DropList.isEmpty());
}
