// Finding text inside pages from the tree menu: the dialog, its results, and showing a match.
#include "WindowFixture.h"

#include "document/Rtf.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>

using namespace qbk;

namespace {

QByteArray Rtf(const QByteArray& body)
{
    return "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 " + body + "}";
}

} // namespace

class ContentSearchTest : public WindowTest {
protected:
    void OpenBook(const TreeLines& tree, const QMap<QString, QByteArray>& documents, const QString& password = {})
    {
        m_path = MakeNotebook(u"search.qbk"_qs, password, tree, documents);
        Open(m_path, password.isEmpty() ? std::nullopt : std::optional<QString>(password));
        ASSERT_EQ(m_window->NotebookPath(), m_path);
    }

    QDialog* Dialog() const { return m_window->findChild<QDialog*>(u"ContentSearchDialog"_qs); }
    template <typename T>
    T* Part(const char* name) const
    {
        QDialog* dialog = Dialog();
        T* part = dialog ? dialog->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(part, nullptr) << name;
        return part;
    }
    QTreeWidget* Results() const { return Part<QTreeWidget>("ContentResults"); }
    QString Status() const { return Part<QLabel>("ContentStatus")->text(); }
    bool Running() const { return Part<QPushButton>("ContentStop")->isEnabled(); }

    // Types the text into the dialog and presses Find, without waiting for the search.
    void StartSearch(const QString& text)
    {
        Trigger("TreeMenu_FindText");
        ASSERT_NE(Dialog(), nullptr);
        Part<QLineEdit>("ContentText")->setText(text);
        QTest::mouseClick(Part<QPushButton>("ContentFind"), Qt::LeftButton);
    }

    void WaitForSearch()
    {
        QElapsedTimer timer;
        timer.start();
        while (Running()) {
            ASSERT_LT(timer.elapsed(), 30000) << "the search did not end";
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QApplication::processEvents();
    }

    void Search(const QString& text)
    {
        StartSearch(text);
        WaitForSearch();
    }

    // Each result as "page|count|context".
    QStringList Listed() const
    {
        QStringList listed;
        QTreeWidget* results = Results();
        for (int i = 0; i < results->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = results->topLevelItem(i);
            listed << item->text(0) + u'|' + item->text(1) + u'|' + item->text(2);
        }
        return listed;
    }

    // Clicks the result of the page.
    void Choose(const QString& page)
    {
        QTreeWidget* results = Results();
        const QList<QTreeWidgetItem*> items = results->findItems(page, Qt::MatchExactly, 0);
        ASSERT_EQ(items.size(), 1) << page.toStdString();
        const QRect place = results->visualItemRect(items.first());
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, place.center());
    }

    QString Selected() const { return Editor()->textCursor().selectedText(); }

    QString StoredText(const QString& page)
    {
        Notebook book;
        book.Open(m_path, m_password, Access::ReadOnly);
        QTextDocument document;
        ReadRtfOrText(book.LoadPageDocument(page), &document);
        return document.toPlainText();
    }

    void TypeAtStart(const QString& text)
    {
        Editor()->setFocus();
        Editor()->moveCursor(QTextCursor::Start);
        QTest::keyClicks(Editor(), text);
    }

    QString m_path;
    QString m_password;
};

TEST_F(ContentSearchTest, FindsAWordAndListsThePagesWithTheirLine)
{
    m_password = u"口令"_qs;
    OpenBook({{0, u"Intro"_qs}, {0, u"Work"_qs}, {1, u"Sub"_qs}, {0, u"Empty"_qs}, {0, u"笔记"_qs}},
             {{u"Intro"_qs, Rtf("nothing to see\\par")},
              {u"Work"_qs, Rtf("first line\\par the Needle is here\\par last line\\par")},
              {u"Sub"_qs, Rtf("needle, and needle again\\par")},
              {u"笔记"_qs, Rtf("\\'d5\\'eb needles\\par")}},
             m_password);
    Search(u"needle"_qs);
    // In tree order, each with how often it holds the word and the line of its first match.
    EXPECT_EQ(Listed(), (QStringList{u"Work|1|the Needle is here"_qs, u"Sub|2|needle, and needle again"_qs,
                                     u"笔记|1|针 needles"_qs}));
    EXPECT_TRUE(Status().contains(u"3"_qs)) << Status().toStdString();
    EXPECT_TRUE(m_prompts.errors.isEmpty()) << m_prompts.errors.join(u'\n').toStdString();

    Search(u"针"_qs);
    EXPECT_EQ(Listed(), (QStringList{u"笔记|1|针 needles"_qs}));
    Search(u"haystack"_qs);
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_TRUE(Status().contains(u"haystack"_qs)) << Status().toStdString();
    // The documents were read in memory: nothing went to the temporary folder.
    EXPECT_FALSE(QDir(PathOf(u"~TEST"_qs)).exists());
}

TEST_F(ContentSearchTest, ChoosingShowsThePageWithTheMatchSelectedAfterStoringTheShownOne)
{
    OpenBook({{0, u"Intro"_qs}, {0, u"Work"_qs}},
             {{u"Intro"_qs, Rtf("intro\\par")}, {u"Work"_qs, Rtf("first line\\par the Needle is here\\par")}});
    Tree()->setCurrentItem(Node(u"Intro"_qs));
    // What is typed into the shown page is searched too.
    TypeAtStart(u"needle typed "_qs);
    Search(u"needle"_qs);
    EXPECT_EQ(Listed(), (QStringList{u"Intro|1|needle typed intro"_qs, u"Work|1|the Needle is here"_qs}));

    TypeAtStart(u"more "_qs);
    Choose(u"Work"_qs);
    EXPECT_EQ(m_window->CurrentPageName, u"Work"_qs);
    EXPECT_EQ(Tree()->currentItem(), Node(u"Work"_qs));
    EXPECT_EQ(Selected(), u"Needle"_qs);
    EXPECT_EQ(Editor()->textCursor().selectionStart(), int(QStringLiteral("first line\nthe ").size()));
    EXPECT_EQ(StoredText(u"Intro"_qs), u"more needle typed intro"_qs) << "the page switch stored the edit";

    // Back on a page whose text moved since the search: the match is found where it is now.
    Choose(u"Intro"_qs);
    EXPECT_EQ(m_window->CurrentPageName, u"Intro"_qs);
    EXPECT_EQ(Selected(), u"needle"_qs);
    EXPECT_EQ(Editor()->textCursor().selectionStart(), 5);
}

TEST_F(ContentSearchTest, AMatchGoneFromThePageOrAPageGoneFromTheTreeIsSaid)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}}, {{u"A"_qs, Rtf("word\\par")}, {u"B"_qs, Rtf("a word\\par")}});
    Tree()->setCurrentItem(Node(u"A"_qs));
    Search(u"word"_qs);
    ASSERT_EQ(Listed().size(), 2);

    Editor()->selectAll();
    QTest::keyClicks(Editor(), u"other"_qs);
    Choose(u"A"_qs);
    EXPECT_FALSE(Editor()->textCursor().hasSelection());
    EXPECT_TRUE(Status().contains(u"“A”"_qs)) << Status().toStdString();

    Node(u"B"_qs)->setText(0, u"C"_qs);
    Choose(u"B"_qs);
    EXPECT_EQ(m_window->CurrentPageName, u"A"_qs);
    EXPECT_TRUE(Status().contains(u"“B”"_qs)) << Status().toStdString();
}

TEST_F(ContentSearchTest, ASecondSearchReplacesTheFirst)
{
    TreeLines tree;
    for (int i = 0; i < 200; ++i)
        tree.append({0, u"page %1"_qs.arg(i)});
    m_path = PathOf(u"search.qbk"_qs);
    CreateNotebookFile(m_path, DbPassword(QString()));
    {
        // One transaction: a sync for each page would make this test slow.
        Notebook book;
        book.Open(m_path, QString());
        Transaction transaction(book.connection());
        book.SaveTree(tree);
        for (int i = 0; i < 200; ++i)
            book.EnsurePageRow(tree[i].name);
        for (int i = 0; i < 200; ++i)
            book.SavePageDocument(u"page %1"_qs.arg(i), Rtf(i % 50 == 7 ? "alpha beta\\par" : "alpha\\par"));
        transaction.Commit();
    }
    Open(m_path);
    StartSearch(u"alpha"_qs);
    // The first search may have queued what it found; none of it may reach the second's list.
    Part<QLineEdit>("ContentText")->setText(u"beta"_qs);
    QTest::mouseClick(Part<QPushButton>("ContentFind"), Qt::LeftButton);
    WaitForSearch();
    QStringList expected;
    for (int i = 7; i < 200; i += 50)
        expected << u"page %1|1|alpha beta"_qs.arg(i);
    EXPECT_EQ(Listed(), expected);

    // Closing the dialog ends a running search; nothing of it arrives afterwards.
    StartSearch(u"alpha"_qs);
    Dialog()->close();
    EXPECT_FALSE(Running());
    const int listed = int(Listed().size());
    QTest::qWait(50);
    EXPECT_EQ(Listed().size(), listed);
}

TEST_F(ContentSearchTest, OnlyWithANotebook)
{
    // No notebook: the menu item is off, and its key shows nothing.
    m_window->FormCreate({});
    EXPECT_FALSE(Action("TreeMenu_FindText")->isEnabled());
    Trigger("TreeMenu_FindText");
    EXPECT_EQ(Dialog(), nullptr);

    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}}, {{u"A"_qs, Rtf("word\\par")}, {u"B"_qs, Rtf("a word\\par")}});
    EXPECT_TRUE(Action("TreeMenu_FindText")->isEnabled());
    Search(u"word"_qs);
    ASSERT_EQ(Listed().size(), 2);

    // The notebook goes: so does what was found in it, and the search with it.
    m_window->ResetNotebookView();
    EXPECT_FALSE(Action("TreeMenu_FindText")->isEnabled());
    EXPECT_FALSE(Part<QPushButton>("ContentFind")->isEnabled());
    EXPECT_TRUE(Listed().isEmpty());
    QTest::mouseClick(Part<QPushButton>("ContentFind"), Qt::LeftButton);
    EXPECT_FALSE(Running());

    // Another notebook is searched with its own password.
    m_password = u"secret"_qs;
    m_path = MakeNotebook(u"other.qbk"_qs, m_password, {{0, u"X"_qs}}, {{u"X"_qs, Rtf("a word here\\par")}});
    Open(m_path, m_password);
    Search(u"word"_qs);
    EXPECT_EQ(Listed(), (QStringList{u"X|1|a word here"_qs}));
}
