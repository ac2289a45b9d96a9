/*
 * Checks AddPage, RenamePage, DeletePages and ReplaceTree, which change a notebook's page rows and
 * its stored tree together and keep a PageTreeModel in step. The fixture stores the tree A, its
 * child A1 and B, and gives each page a text row. It also puts a document and one attachment row
 * on A and builds m_tree from the same lines, so model and file agree before each test. Tests
 * compare the model with the stored tree and count rows per page through StoredPageOf. They also
 * compare the file's bytes to show that a refused or failed change writes nothing.
 */
#include "notebook/NotebookFiles.h"
#include "notebook/Pages.h"
#include "storage/Derivations.h"
#include "storage/Layout.h"
#include "storage/PageRows.h"

#include "TestSupport.h"

#include <QFile>

using namespace qbk;

class PageOperationsTest : public TempDirTest {
protected:
    void SetUp() override
    {
        m_path = PathOf(u"book.qbk"_qs);
        CreateNotebook(m_path, u"pw"_qs);
        m_book.Open(m_path, u"pw"_qs);
        SetTree({{0, u"A"_qs}, {1, u"A1"_qs}, {0, u"B"_qs}});
        m_book.SavePageDocument(u"A"_qs, "text of A");
        AddAttachmentRow(u"A"_qs);
    }

    void SetTree(const TreeLines& lines)
    {
        // Stores the tree, ensures a text row for each line, and rebuilds the model from the same
        // lines, so model, tree and rows agree.
        m_book.SaveTree(lines);
        for (const TreeLine& line : lines)
            m_book.EnsurePageRow(line.name);
        m_tree = PageTreeModel(lines);
    }

    void AddAttachmentRow(const QString& page)
    {
        DataSet rows(m_book.connection());
        rows.OpenTable(u"FILEDATA"_qs);
        rows.Append();
        // Only UNIT is set, so the row counts as an attachment of the page with no file name or
        // data.
        rows.SetText(u"UNIT"_qs, UnitKey(page));
        rows.Post();
    }

    // Rows left behind by a page that is no longer in the tree.
    void LeaveRows(const QString& name, const QByteArray& document)
    {
        // SavePageDocument makes the row if it is missing, so this leaves a document under a name
        // the tree does not hold.
        m_book.SavePageDocument(name, document);
    }

    // Gives the counts of text rows and attachments for the page's key, and whether a document is
    // held.
    StoredPage Rows(const QString& name) { return StoredPageOf(m_book.connection(), UnitKey(name)); }

    TreeLines StoredTree()
    {
        TreeLines lines;
        m_book.LoadTree(lines);
        return lines;
    }

    QByteArray FileBytes()
    {
        QFile file(m_path);
        // Empty when the file cannot be read; tests compare these bytes before and after a change.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Makes every later store of the tree fail, after whatever the change did before it.
    void FailTreeStores()
    {
        // The trigger aborts every UPDATE of the header row, where the tree is stored; it is
        // created before the tests take the file's bytes.
        m_book.connection().Execute(
            u"CREATE TRIGGER fail_tree BEFORE UPDATE ON QBK3DATA BEGIN SELECT RAISE(ABORT, 'injected'); END"_qs);
    }

    QString m_path;
    Notebook m_book;
    PageTreeModel m_tree;
};

TEST_F(PageOperationsTest, AddingStoresTheTreeAndTheRowTogether)
{
    // Index 0 is A, so the new page becomes its child at level 1 and gets the given name with "
    // (0)" added.
    const int index = AddPage(m_book, m_tree, 0, u"2009-3-5"_qs);
    EXPECT_EQ(m_tree.NameAt(index), u"2009-3-5 (0)"_qs);
    EXPECT_EQ(m_tree.LevelAt(index), 1);
    EXPECT_EQ(StoredTree(), m_tree.Lines());
    EXPECT_EQ(Rows(u"2009-3-5 (0)"_qs).textRows, 1);
    EXPECT_FALSE(Rows(u"2009-3-5 (0)"_qs).hasDocument);
}

TEST_F(PageOperationsTest, ANewPageNeverShowsWhatAnEarlierPageLeft)
{
    LeaveRows(u"2009-3-5 (0)"_qs, "left by a page that was dropped");
    // Leftover rows under "2009-3-5 (0)" make that name taken, so the new page gets " (1)" and
    // starts empty.
    const int index = AddPage(m_book, m_tree, -1, u"2009-3-5"_qs);
    EXPECT_EQ(m_tree.NameAt(index), u"2009-3-5 (1)"_qs);
    EXPECT_TRUE(m_book.LoadPageDocument(m_tree.NameAt(index)).isEmpty());
    EXPECT_EQ(m_book.LoadPageDocument(u"2009-3-5 (0)"_qs), QByteArray("left by a page that was dropped"))
        << "what was left stays where it was";
}

TEST_F(PageOperationsTest, RenamingMovesTheRowsAndStoresTheTree)
{
    // Renames A at index 0; its text row and its attachment move to the new name.
    const RenameResult result = RenamePage(m_book, m_tree, 0, u"Renamed"_qs);
    EXPECT_EQ(result.outcome, RenameResult::Outcome::Renamed);
    EXPECT_EQ(m_tree.NameAt(0), u"Renamed"_qs);
    EXPECT_EQ(StoredTree(), (TreeLines{{0, u"Renamed"_qs}, {1, u"A1"_qs}, {0, u"B"_qs}}));
    EXPECT_EQ(m_book.LoadPageDocument(u"Renamed"_qs), QByteArray("text of A"));
    EXPECT_EQ(Rows(u"Renamed"_qs).attachments, 1);
    EXPECT_EQ(Rows(u"A"_qs).textRows + Rows(u"A"_qs).attachments, 0);
    EXPECT_EQ(Rows(u"A1"_qs).textRows, 1) << "descendants keep their rows";
}

TEST_F(PageOperationsTest, RenamingIsRefusedWhereItWouldHideOrLoseText)
{
    using Outcome = RenameResult::Outcome;
    const QByteArray before = FileBytes();
    // A leading space gives NotStorable, the same name gives Unchanged, and B at index 2 makes the
    // name taken and is reported as the holder; none of these writes to the file.
    EXPECT_EQ(RenamePage(m_book, m_tree, 0, u" lead"_qs).outcome, Outcome::NotStorable);
    EXPECT_EQ(RenamePage(m_book, m_tree, 0, u"A"_qs).outcome, Outcome::Unchanged);
    const RenameResult taken = RenamePage(m_book, m_tree, 0, u"B"_qs);
    EXPECT_EQ(taken.outcome, Outcome::NameTaken);
    EXPECT_EQ(taken.holder, 2);
    EXPECT_EQ(FileBytes(), before);

    // A page dropped from the tree left its text under a name: renaming onto that name would
    // show the old text in place of this page's, and hide this page's for good.
    LeaveRows(u"Old"_qs, "old text");
    // Rows holding a document under Old refuse the rename; the model and A's document stay as they
    // were.
    EXPECT_EQ(RenamePage(m_book, m_tree, 0, u"Old"_qs).outcome, Outcome::HeldByOldRows);
    EXPECT_EQ(m_tree.NameAt(0), u"A"_qs);
    EXPECT_EQ(m_book.LoadPageDocument(u"A"_qs), QByteArray("text of A"));

    // Empty rows left under a name hold nothing: they make way.
    m_book.EnsurePageRow(u"Empty"_qs);
    // The empty row makes way: Empty ends with a single text row, holding A's document.
    EXPECT_EQ(RenamePage(m_book, m_tree, 0, u"Empty"_qs).outcome, Outcome::Renamed);
    EXPECT_EQ(Rows(u"Empty"_qs).textRows, 1);
    EXPECT_EQ(m_book.LoadPageDocument(u"Empty"_qs), QByteArray("text of A"));
}

TEST_F(PageOperationsTest, DeletingRemovesTheBranchAndAllItsRows)
{
    // Deleting index 0 takes A with its child A1, returns their names in tree order, stores the
    // shorter tree and removes both pages' rows; B keeps its row.
    const QStringList names = DeletePages(m_book, m_tree, {0});
    EXPECT_EQ(names, (QStringList{u"A"_qs, u"A1"_qs}));
    EXPECT_EQ(m_tree.Lines(), (TreeLines{{0, u"B"_qs}}));
    EXPECT_EQ(StoredTree(), m_tree.Lines());
    for (const QString& name : names)
        EXPECT_EQ(Rows(name).textRows + Rows(name).attachments, 0) << name.toStdString();
    EXPECT_EQ(Rows(u"B"_qs).textRows, 1);
}

// A failure between the change of the rows and the store of the tree: the file is exactly as
// it was, and so is the model.
struct FailingChange {
    const char* name;
    std::function<void(Notebook&, PageTreeModel&)> change;
    friend void PrintTo(const FailingChange& c, std::ostream* out) { *out << c.name; }
};

class TreeStoreFailure : public PageOperationsTest, public ::testing::WithParamInterface<FailingChange> {};

TEST_P(TreeStoreFailure, LeavesTheFileExactlyAsBefore)
{
    FailTreeStores();
    const QByteArray before = FileBytes();
    const TreeLines lines = m_tree.Lines();
    // The change throws when the tree store fails. The model must keep its lines and no
    // transaction may stay open. After closing, the file must match its earlier bytes with no
    // journal left.
    EXPECT_THROW(GetParam().change(m_book, m_tree), EngineError);
    EXPECT_EQ(m_tree.Lines(), lines);
    EXPECT_FALSE(m_book.connection().InTransaction());
    m_book.Close();
    EXPECT_EQ(FileBytes(), before);
    EXPECT_FALSE(QFile::exists(m_path + u"-journal"_qs));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TreeStoreFailure,
    ::testing::Values(
        FailingChange{"Rename", [](Notebook& book, PageTreeModel& tree) { RenamePage(book, tree, 0, u"New"_qs); }},
        FailingChange{"Delete", [](Notebook& book, PageTreeModel& tree) { DeletePages(book, tree, {0}); }},
        FailingChange{"Add", [](Notebook& book, PageTreeModel& tree) { AddPage(book, tree, 0); }},
        FailingChange{"ReplaceTree",
                      [](Notebook& book, PageTreeModel&) { ReplaceTree(book, {{0, u"New"_qs}}, true); }}),
    [](const ::testing::TestParamInfo<FailingChange>& info) { return std::string(info.param.name); });

TEST_F(PageOperationsTest, AFullDiskDuringARenameChangesNothing)
{
    const QByteArray before = FileBytes();
    {
        FileSizeLimit limit(1500);   // no room for the journal of the change
        // The rename fails before anything is stored; after reopening, A still holds its document.
        EXPECT_THROW(RenamePage(m_book, m_tree, 0, u"New"_qs), EngineError);
    }
    EXPECT_EQ(m_tree.NameAt(0), u"A"_qs);
    m_book.Close();
    EXPECT_EQ(FileBytes(), before);
    m_book.Open(m_path, u"pw"_qs);
    EXPECT_EQ(m_book.LoadPageDocument(u"A"_qs), QByteArray("text of A"));
}

TEST_F(PageOperationsTest, ReplacingTheTreeAddsAndDropsRowsInOneChange)
{
    using Outcome = TreeReplacement::Outcome;
    const TreeLines without = {{0, u"B"_qs}, {0, u"New"_qs}, {1, u"A1"_qs}};
    const QByteArray before = FileBytes();
    // With false, ReplaceTree refuses because A, which the new tree drops, holds a document and an
    // attachment, and it lists A.
    const TreeReplacement refused = ReplaceTree(m_book, without, false);
    EXPECT_EQ(refused.outcome, Outcome::WouldLoseContent);
    EXPECT_EQ(refused.names, QStringList{u"A"_qs}) << "A holds a document and an attachment";
    EXPECT_EQ(FileBytes(), before) << "nothing changes";

    // With true the tree is replaced in one change: A's rows go, New gets a row, and A1 keeps its
    // own.
    EXPECT_EQ(ReplaceTree(m_book, without, true).outcome, Outcome::Replaced);
    EXPECT_EQ(StoredTree(), without);
    EXPECT_EQ(Rows(u"A"_qs).textRows + Rows(u"A"_qs).attachments, 0) << "no rows are left to show through later";
    EXPECT_EQ(Rows(u"New"_qs).textRows, 1);
    EXPECT_EQ(Rows(u"A1"_qs).textRows, 1);

    // Pages without content go without asking.
    EXPECT_EQ(ReplaceTree(m_book, {{0, u"B"_qs}}, false).outcome, Outcome::Replaced);
    // New held only an empty row, so it went without being listed.
    EXPECT_EQ(Rows(u"New"_qs).textRows, 0);

    // A name given twice and a name with a leading space are both refused, and the tree stays as B
    // alone.
    EXPECT_EQ(ReplaceTree(m_book, {{0, u"X"_qs}, {0, u"X"_qs}}, false).outcome, Outcome::NameTwice);
    EXPECT_EQ(ReplaceTree(m_book, {{0, u" X"_qs}}, false).outcome, Outcome::NotStorable);
    EXPECT_EQ(StoredTree(), (TreeLines{{0, u"B"_qs}}));
}
