#include "WindowFixture.h"

#include "ui/window/QtPrompts.h"

#include "notebook/Attachments.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace qbk;

namespace {

const QString kPassword = u"pw"_qs;
// A path that is a file but cannot be read (tests may run as root, so permissions would not do).
const QString kUnreadable = u"/proc/self/mem"_qs;
const QString kImportTitle = u"导入文件和文件夹"_qs;
const QString kExportPrompt = u"选择导出位置(按目录结构导出)！"_qs;

} // namespace

// A notebook open in a shown window; files to import are made below "in", exports go to "out".
class TransferWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        QDir(m_dir.path()).mkpath(u"out"_qs);
        m_window->show();
    }

    void OpenBook(const TreeLines& tree, const QMap<QString, QByteArray>& documents = {})
    {
        m_path = MakeNotebook(u"transfer.qbk"_qs, kPassword, tree, documents);
        m_prompts.passwords.enqueue(kPassword);
        Open(m_path);
        ASSERT_EQ(m_window->NotebookPath(), m_path);
        // Only what the commands ask counts.
        m_prompts.dialogTitles.clear();
    }

    QString In(const QString& relative) const { return PathOf(u"in/"_qs + relative); }
    QString Out(const QString& relative = {}) const { return PathOf(u"out/"_qs + relative); }

    QString MakeFile(const QString& relative, const QByteArray& bytes)
    {
        const QString path = In(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        return path;
    }

    // Only this page selected, whatever keys earlier tests in this process left held: the
    // export takes every selected page.
    void Select(const QString& page) { Tree()->setCurrentItem(Node(page), 0, QItemSelectionModel::ClearAndSelect); }

    // What the notebook file holds, read on a connection of its own.
    struct Stored {
        QStringList tree;   // "." per level, then the name
        QMap<QString, QByteArray> documents;
        QMap<QString, QStringList> attachments;
    };
    Stored ReadBack()
    {
        Notebook book;
        book.Open(m_path, kPassword, Access::ReadOnly);
        TreeLines lines;
        book.LoadTree(lines);
        Stored stored;
        for (const TreeLine& line : lines) {
            stored.tree << QString(line.level, u'.') + line.name;
            stored.documents.insert(line.name, book.LoadPageDocument(line.name));
            for (qint64 id : AttachmentIds(book.connection(), line.name))
                stored.attachments[line.name] << ReadAttachmentItem(book.connection(), kPassword, id).name;
        }
        return stored;
    }

    // Every file and folder below root ("folder/", "folder/file") with the bytes of each file.
    static QMap<QString, QByteArray> Contents(const QString& root)
    {
        QMap<QString, QByteArray> contents;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(root).relativeFilePath(path);
            if (it.fileInfo().isDir()) {
                contents.insert(relative + u'/', {});
            } else {
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                contents.insert(relative, file.readAll());
            }
        }
        return contents;
    }

    // Drops the paths on the tree as another program would.
    void DropOnTree(const QStringList& paths) { SendDrop(Tree(), paths); }

    QString m_path;
};

TEST_F(TransferWindowTest, ChosenFilesBecomePagesBelowTheSelectedPage)
{
    OpenBook({{0, u"A"_qs}, {1, u"A1"_qs}, {0, u"B"_qs}});
    Select(u"A"_qs);
    m_prompts.openNames.enqueue({MakeFile(u"notes.txt"_qs, "plain notes\n"), MakeFile(u"report.doc"_qs, "DOC")});
    Trigger("TreeMenu_File");

    EXPECT_EQ(m_prompts.dialogTitles, QStringList{u"选择文件|All files|*.*|multiple"_qs});
    const QStringList shape{u"A"_qs, u".A1"_qs, u".notes.txt"_qs, u".report.doc"_qs, u"B"_qs};
    EXPECT_EQ(TreeShape(), shape);
    // The last file's page is selected and shown.
    EXPECT_EQ(Tree()->currentItem(), Node(u"report.doc"_qs));
    EXPECT_EQ(m_window->CurrentPageName, u"report.doc"_qs);
    const Stored stored = ReadBack();
    EXPECT_EQ(stored.tree, shape);
    EXPECT_EQ(stored.documents[u"notes.txt"_qs], "plain notes\n");
    EXPECT_TRUE(stored.attachments[u"notes.txt"_qs].isEmpty());
    EXPECT_EQ(stored.attachments[u"report.doc"_qs], QStringList{u"report.doc"_qs});
    EXPECT_EQ(m_prompts.progressTitles, QStringList{kImportTitle});
    EXPECT_EQ(m_prompts.progressOpen, 0);
    EXPECT_TRUE(m_prompts.errors.isEmpty()) << m_prompts.errors.join(u'\n').toStdString();
    EXPECT_TRUE(m_prompts.tips.isEmpty());

    // A cancelled dialog changes nothing; the tool button asks the same.
    m_prompts.openNames.enqueue({});
    Trigger("Tool_File");
    EXPECT_EQ(m_prompts.dialogTitles.size(), 2);
    EXPECT_EQ(TreeShape(), shape);
}

TEST_F(TransferWindowTest, AFolderBecomesAPageWithItsSubfoldersAndIsShown)
{
    OpenBook({{0, u"A"_qs}});
    MakeFile(u"Trip/Trip.rtf"_qs, "{\\rtf1 trip text}");
    MakeFile(u"Trip/Trip.txt"_qs, "attached text");
    MakeFile(u"Trip/trip.RTF"_qs, "case differs");
    MakeFile(u"Trip/Photos/p1.bin"_qs, "1");
    QDir().mkpath(In(u"Trip/Empty"_qs));
    // No page selected: the new pages go to the end of the top level.
    Tree()->setCurrentItem(nullptr);
    m_prompts.folders.enqueue(In(u"Trip"_qs));
    Trigger("TreeMenu_Folder");

    EXPECT_EQ(m_prompts.dialogTitles, QStringList{u"选择需要导入的文件夹(不包含子文件夹)！"_qs});
    const QStringList shape{u"A"_qs, u"Trip"_qs, u".Empty"_qs, u".Photos"_qs};
    EXPECT_EQ(TreeShape(), shape);
    EXPECT_EQ(m_window->CurrentPageName, u"Trip"_qs);
    EXPECT_EQ(Editor()->toPlainText().trimmed(), u"trip text"_qs);
    const Stored stored = ReadBack();
    EXPECT_EQ(stored.tree, shape);
    EXPECT_EQ(stored.attachments[u"Trip"_qs], (QStringList{u"Trip.txt"_qs, u"trip.RTF"_qs}));
    EXPECT_EQ(stored.attachments[u"Photos"_qs], QStringList{u"p1.bin"_qs});

    // The same folder again: its name is a page already, so nothing is made and that page is
    // shown.
    Select(u"A"_qs);
    m_prompts.folders.enqueue(In(u"Trip"_qs));
    Trigger("Tool_Folder");
    EXPECT_EQ(TreeShape(), shape);
    EXPECT_EQ(m_window->CurrentPageName, u"Trip"_qs);
    EXPECT_TRUE(m_prompts.tips.isEmpty());
    EXPECT_TRUE(m_prompts.errors.isEmpty()) << m_prompts.errors.join(u'\n').toStdString();
}

TEST_F(TransferWindowTest, WithoutANotebookNothingIsAsked)
{
    Trigger("TreeMenu_File");
    Trigger("TreeMenu_Folder");
    EXPECT_TRUE(m_prompts.dialogTitles.isEmpty());
    EXPECT_EQ(m_prompts.unexpected, 0);
}

TEST_F(TransferWindowTest, FilesDroppedOnTheTreeAreImportedOnceTheDropHasEnded)
{
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}});
    Select(u"B"_qs);
    const QString folder = In(u"Drop"_qs);
    MakeFile(u"Drop/inside.txt"_qs, "x");
    const QString other = MakeNotebook(u"other.qbk"_qs, QString(), {{0, u"O"_qs}});
    const QString second = MakeNotebook(u"second.QBK"_qs, QString(), {{0, u"S"_qs}});

    DropOnTree({folder, other, second});
    // Nothing happens inside the drop itself.
    EXPECT_EQ(TreeShape(), (QStringList{u"A"_qs, u"B"_qs}));
    QApplication::processEvents();

    // Two notebook files among others are files like any other.
    const QStringList shape{u"A"_qs, u"B"_qs, u".Drop"_qs, u".other.qbk"_qs, u".second.QBK"_qs};
    EXPECT_EQ(TreeShape(), shape);
    EXPECT_EQ(m_window->NotebookPath(), m_path);
    EXPECT_EQ(m_window->CurrentPageName, u"second.QBK"_qs);
    const Stored stored = ReadBack();
    EXPECT_EQ(stored.tree, shape);
    EXPECT_EQ(stored.attachments[u"other.qbk"_qs], QStringList{u"other.qbk"_qs});
    EXPECT_EQ(stored.attachments[u"Drop"_qs], QStringList{u"inside.txt"_qs});
    EXPECT_TRUE(m_window->DropList.isEmpty());

    // A single notebook file is opened instead.
    DropOnTree({other});
    QApplication::processEvents();
    EXPECT_EQ(m_window->NotebookPath(), other);
    EXPECT_EQ(TreeShape(), QStringList{u"O"_qs});
}

TEST_F(TransferWindowTest, FilesDroppedWithoutANotebookAreLetGo)
{
    MakeFile(u"a.txt"_qs, "a");
    DropOnTree({In(u"a.txt"_qs)});
    QApplication::processEvents();
    EXPECT_TRUE(TreeShape().isEmpty());
    EXPECT_TRUE(m_window->DropList.isEmpty());
    EXPECT_TRUE(m_prompts.errors.isEmpty());
}

struct ExportCase {
    const char* label;
    const char* action;
    QStringList written;   // below "out"
    friend void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.label; }
};

class ExportKinds : public TransferWindowTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportKinds, WritesTheSelectedPagesAsFolders)
{
    // B has neither document nor attachment: its folder is made and removed again.
    m_path = MakeNotebook(u"transfer.qbk"_qs, kPassword, {{0, u"Plan"_qs}, {1, u"A"_qs}, {1, u"B"_qs}, {0, u"Other"_qs}},
                          {{u"Plan"_qs, "{\\rtf1 plan}"}, {u"A"_qs, "{\\rtf1 a}"}, {u"Other"_qs, "{\\rtf1 other}"}});
    {
        Notebook book;
        book.Open(m_path, kPassword);
        AddNewAttachment(book, u"A"_qs, MakeFile(u"a.bin"_qs, "attached"));
    }
    m_prompts.passwords.enqueue(kPassword);
    Open(m_path);
    Select(u"Plan"_qs);
    m_prompts.folders.enqueue(Out());
    Trigger(GetParam().action);

    EXPECT_EQ(m_prompts.dialogTitles.last(), kExportPrompt);
    EXPECT_EQ(Contents(Out()).keys(), GetParam().written);
    EXPECT_EQ(m_prompts.tips, QStringList{u"导出完成！"_qs});
    EXPECT_TRUE(m_prompts.errors.isEmpty()) << m_prompts.errors.join(u'\n').toStdString();
    EXPECT_EQ(m_prompts.progressTitles.last(), u"数据导出"_qs);
    EXPECT_EQ(m_prompts.progressOpen, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Items, ExportKinds,
    ::testing::Values(
        ExportCase{"Documents", "TreeMenu_ToRTF", {u"Plan/"_qs, u"Plan/A/"_qs, u"Plan/A/A.rtf"_qs, u"Plan/Plan.rtf"_qs}},
        ExportCase{"Attachments", "TreeMenu_ToDir", {u"Plan/"_qs, u"Plan/A/"_qs, u"Plan/A/a.bin"_qs}},
        ExportCase{"Both", "TreeMenu_ToAll",
                   {u"Plan/"_qs, u"Plan/A/"_qs, u"Plan/A/A.rtf"_qs, u"Plan/A/a.bin"_qs, u"Plan/Plan.rtf"_qs}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TransferWindowTest, ExportStoresTheEditFirstAndTakesEverySelectedPage)
{
    OpenBook({{0, u"Plan"_qs}, {1, u"A"_qs}, {0, u"Other"_qs}}, {{u"Other"_qs, "{\\rtf1 other}"}});
    Select(u"A"_qs);
    Editor()->insertPlainText(u"typed just now"_qs);
    Node(u"Other"_qs)->setSelected(true);
    m_prompts.folders.enqueue(Out());
    Trigger("TreeMenu_ToRTF");

    const QMap<QString, QByteArray> written = Contents(Out());
    EXPECT_EQ(written.keys(), (QStringList{u"A/"_qs, u"A/A.rtf"_qs, u"Other/"_qs, u"Other/Other.rtf"_qs}));
    EXPECT_TRUE(written[u"A/A.rtf"_qs].contains("typed just now"));
    EXPECT_EQ(m_prompts.tips, QStringList{u"导出完成！"_qs});

    // A cancelled picker ends the command; with no page selected nothing is asked.
    m_prompts.folders.enqueue({});
    Trigger("TreeMenu_ToAll");
    Tree()->setCurrentItem(nullptr);
    Tree()->clearSelection();
    Trigger("TreeMenu_ToAll");
    EXPECT_EQ(m_prompts.dialogTitles, (QStringList{kExportPrompt, kExportPrompt}));
    EXPECT_EQ(m_prompts.tips.size(), 1);
}

TEST_F(TransferWindowTest, CancelHalfWayKeepsWhatWasDoneAndSaysSo)
{
    OpenBook({{0, u"A"_qs}});
    Select(u"A"_qs);
    for (int i = 0; i < 8; ++i)
        MakeFile(u"Many/f%1.bin"_qs.arg(i), QByteArray(100, char('0' + i)));
    m_prompts.cancelProgressWhen = [](qint64 done, qint64 total) { return total > 0 && done == 3; };
    m_prompts.folders.enqueue(In(u"Many"_qs));
    Trigger("TreeMenu_Folder");

    EXPECT_EQ(m_prompts.tips, QStringList{u"导入已取消。已经导入的 1 个页面和 3 个文件已保存。"_qs});
    EXPECT_EQ(m_prompts.progressOpen, 0);
    // The progress counted the files before storing the first.
    ASSERT_FALSE(m_prompts.progressUpdates.isEmpty());
    EXPECT_EQ(m_prompts.progressUpdates.last(), (QPair<qint64, qint64>(3, 8)));
    const QStringList shape{u"A"_qs, u".Many"_qs};
    EXPECT_EQ(TreeShape(), shape);
    // Nothing is selected in place of the page that was shown.
    EXPECT_EQ(m_window->CurrentPageName, u"A"_qs);
    const Stored stored = ReadBack();
    EXPECT_EQ(stored.tree, shape);
    EXPECT_EQ(stored.attachments[u"Many"_qs], (QStringList{u"f0.bin"_qs, u"f1.bin"_qs, u"f2.bin"_qs}));

    // The export stops the same way and leaves what it wrote.
    Select(u"Many"_qs);
    m_prompts.tips.clear();
    m_prompts.folders.enqueue(Out());
    m_prompts.cancelProgressWhen = [](qint64 done, qint64) { return done == 2; };
    Trigger("TreeMenu_ToDir");
    EXPECT_EQ(m_prompts.tips, QStringList{u"导出已取消。已经写出的 2 个文件保留在“%1”中。"_qs.arg(Out())});
    EXPECT_EQ(Contents(Out()).keys(), (QStringList{u"Many/"_qs, u"Many/f0.bin"_qs, u"Many/f1.bin"_qs}));
}

TEST_F(TransferWindowTest, AnErrorNamesTheFileAndKeepsWhatCameBefore)
{
    OpenBook({{0, u"A"_qs}});
    Select(u"A"_qs);
    MakeFile(u"Bad/a/1.txt"_qs, "1");
    const QString unreadable = In(u"Bad/b/2.bin"_qs);
    QDir().mkpath(In(u"Bad/b"_qs));
    ASSERT_TRUE(QFile::link(kUnreadable, unreadable));
    MakeFile(u"Bad/c/3.txt"_qs, "3");
    m_prompts.folders.enqueue(In(u"Bad"_qs));
    Trigger("TreeMenu_Folder");

    ASSERT_EQ(m_prompts.errors.size(), 1);
    EXPECT_TRUE(m_prompts.errors[0].contains(unreadable)) << m_prompts.errors[0].toStdString();
    EXPECT_EQ(m_prompts.progressOpen, 0);
    // The pages stored before the file are shown; the shown page stays.
    const QStringList shape{u"A"_qs, u".Bad"_qs, u"..a"_qs, u"..b"_qs};
    EXPECT_EQ(TreeShape(), shape);
    EXPECT_EQ(ReadBack().tree, shape);
    EXPECT_EQ(m_window->CurrentPageName, u"A"_qs);

    // An export that cannot write a file names it too; what was written stays.
    m_prompts.errors.clear();
    Select(u"Bad"_qs);
    Node(u"A"_qs)->setSelected(true);
    QFile blocker(Out(u"A"_qs));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_prompts.folders.enqueue(Out());
    Trigger("TreeMenu_ToAll");
    ASSERT_EQ(m_prompts.errors.size(), 1);
    EXPECT_TRUE(m_prompts.errors[0].contains(Out(u"A"_qs))) << m_prompts.errors[0].toStdString();
    EXPECT_TRUE(m_prompts.tips.isEmpty());
}

TEST_F(TransferWindowTest, PopupStatesAndKeys)
{
    auto enabled = [this](const char* name) { return Action(name)->isEnabled(); };
    QMenu* menu = Widget<QMenu>("TreeMenu");
    auto openAndClose = [&] {
        m_window->TreeMenuPopup();
        menu->popup(QPoint(0, 0));
        menu->hide();
    };
    m_window->TreeMenuPopup();
    EXPECT_FALSE(enabled("TreeMenu_File"));
    EXPECT_FALSE(enabled("TreeMenu_Folder"));
    EXPECT_FALSE(enabled("TreeMenu_Put"));
    openAndClose();

    // The menu opened without a notebook does not leave the keys dead once there is one.
    OpenBook({{0, u"A"_qs}, {0, u"B"_qs}});
    QApplication::setActiveWindow(m_window.get());
    Tree()->setFocus();
    Select(u"B"_qs);
    m_prompts.openNames.enqueue({MakeFile(u"k.txt"_qs, "k")});
    QTest::keyClick(Tree(), Qt::Key_G, Qt::ControlModifier);
    m_prompts.folders.enqueue({});
    QTest::keyClick(Tree(), Qt::Key_E, Qt::ControlModifier);
    for (Qt::Key key : {Qt::Key_J, Qt::Key_K, Qt::Key_L}) {
        m_prompts.folders.enqueue({});
        QTest::keyClick(Tree(), key, Qt::ControlModifier);
    }
    EXPECT_EQ(m_prompts.dialogTitles,
              (QStringList{u"选择文件|All files|*.*|multiple"_qs, u"选择需要导入的文件夹(不包含子文件夹)！"_qs, kExportPrompt,
                           kExportPrompt, kExportPrompt}));
    EXPECT_EQ(TreeShape(), (QStringList{u"A"_qs, u"B"_qs, u".k.txt"_qs}));

    Tree()->setCurrentItem(nullptr);
    Tree()->clearSelection();
    m_window->TreeMenuPopup();
    EXPECT_TRUE(enabled("TreeMenu_File"));
    EXPECT_TRUE(enabled("TreeMenu_Folder"));
    EXPECT_FALSE(enabled("TreeMenu_Put"));
    Select(u"A"_qs);
    m_window->TreeMenuPopup();
    EXPECT_TRUE(enabled("TreeMenu_Put"));

    // Captions and keys as the menu shows them, the export items in their submenu.
    const std::pair<const char*, const char*> items[] = {
        {"TreeMenu_File", "从文件创建(&G)|Ctrl+G"},  {"TreeMenu_Folder", "从文件夹创建(&E)|Ctrl+E"},
        {"TreeMenu_Put", "数据导出(&S)|"},           {"TreeMenu_ToRTF", "导出文档(&J)|Ctrl+J"},
        {"TreeMenu_ToDir", "导出附件(&K)|Ctrl+K"},   {"TreeMenu_ToAll", "导出文档和附件(&L)|Ctrl+L"},
        {"Tool_File", "从文件创建|"},                {"Tool_Folder", "从文件夹创建|"},
    };
    for (const auto& [name, text] : items) {
        QAction* action = Action(name);
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->text() + u'|' + action->shortcut().toString(), QString::fromUtf8(text)) << name;
    }
    const QList<QAction*> exports = Action("TreeMenu_Put")->menu()->actions();
    ASSERT_EQ(exports.size(), 3);
    EXPECT_EQ(exports[0], Action("TreeMenu_ToRTF"));
    EXPECT_EQ(exports[2], Action("TreeMenu_ToAll"));
    EXPECT_TRUE(Widget<QMenu>("TreeMenu")->actions().contains(Action("TreeMenu_Put")));
}

// The real progress dialog: it stays away for short work, then shows, lets events through
// while the work goes on, and its Cancel button stops the work.
TEST(ProgressDialogTest, AppearsAfterAMomentAndCancels)
{
    QWidget owner;
    owner.show();
    QtPrompts prompts;
    prompts.progressDelay = 150;
    std::unique_ptr<Progress> progress = prompts.ShowProgress(&owner, u"work"_qs);
    auto* dialog = owner.findChild<QDialog*>(u"ProgressDialog"_qs);
    ASSERT_NE(dialog, nullptr);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);

    QElapsedTimer clock;
    clock.start();
    qint64 shownAfter = -1;
    bool going = true;
    for (qint64 done = 0; going && clock.elapsed() < 10000; ++done) {
        going = progress->Update(done, 1000000, u"file %1"_qs.arg(done));
        if (dialog->isVisible() && shownAfter < 0) {
            shownAfter = clock.elapsed();
            EXPECT_GT(ticks, 0);
            // Pressed while the work goes on: only an update can deliver it.
            QMetaObject::invokeMethod(dialog->findChild<QPushButton*>(u"ProgressCancel"_qs), &QPushButton::click,
                                      Qt::QueuedConnection);
        }
    }
    EXPECT_FALSE(going);
    EXPECT_GE(shownAfter, 150);
    EXPECT_FALSE(progress->Update(0, 0, {}));
    // The window under the work does not close while the work goes on.
    EXPECT_FALSE(owner.close());
    EXPECT_TRUE(owner.isVisible());
    progress.reset();
    EXPECT_EQ(owner.findChild<QDialog*>(u"ProgressDialog"_qs), nullptr);
    EXPECT_TRUE(owner.close());
}
