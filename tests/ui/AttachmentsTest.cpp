/*
 * Drives the attachment panel of a shown main window through its menu, keys, mouse, drops and file
 * dialogs, and checks both what the list shows and what the notebook file stores.
 * AttachmentWindowTest opens a three-page notebook with a queued password, finds the list, area
 * and panel by object name, and writes files to attach into the "in" folder. Answers to prompts
 * are queued in m_prompts before the action that asks for them. Pages load attachments in the
 * background, so Select and WaitForLoader pump events until the loader stops before anything is
 * checked. StoredNames and AttachDirectly open the notebook file separately to read or add rows
 * outside the window.
 */
#include "WindowFixture.h"

#include "ui/widgets/RollUpPanel.h"
#include "ui/attachments/AttachmentArea.h"
#include "ui/attachments/AttachmentListView.h"

#include "notebook/Attachments.h"
#include "notebook/Thumbnails.h"
#include "storage/DESUnit.h"
#include "storage/FuncUnit.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace qbk;

namespace {

// Every panel caption starts with this title padded by 20 spaces, then the status text.
const QString kTitle = u"附件"_qs + QString(20, u' ');
const QString kPassword = u"pw"_qs;
// A path that is a file but cannot be read (tests may run as root, so permissions would not do).
const QString kUnreadable = u"/proc/self/mem"_qs;

// Encodes a filled picture as PNG bytes in memory, for files that must decode as images.
QByteArray Png(int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// Returns only the permission bits; a failed stat leaves info zeroed, so a missing path gives 0.
mode_t ModeOf(const QString& path)
{
    struct stat info {};
    stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

// A notebook of three pages open in a shown window; files to attach are made in "in".
class AttachmentWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        m_path = MakeNotebook(u"files.qbk"_qs, kPassword, {{0, u"A"_qs}, {0, u"B"_qs}, {0, u"C"_qs}});
        QDir(m_dir.path()).mkdir(u"in"_qs);
        // The window is shown before opening, and the password is queued before Open so the
        // password prompt finds it.
        m_window->show();
        m_prompts.passwords.enqueue(kPassword);
        Open(m_path);
        ASSERT_EQ(m_window->NotebookPath(), m_path);
        m_list = m_window->findChild<AttachmentListView*>(u"ListViewFile"_qs);
        m_area = m_window->findChild<AttachmentArea*>(u"AttachmentArea"_qs);
        m_panel = m_window->findChild<RollUpPanel*>(u"ExPanelFile"_qs);
        // Missing widgets fail setup here, rather than as null dereferences in each test.
        ASSERT_TRUE(m_list && m_area && m_panel);
    }

    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = PathOf(u"in/"_qs + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    void Select(const QString& page)
    {
        Tree()->setCurrentItem(Node(page));
        WaitForLoader();
    }

    void WaitForLoader()
    {
        // Polls for up to ten seconds; the last processEvents delivers results the loader queued
        // just before it stopped.
        QElapsedTimer timer;
        timer.start();
        while (m_area->Loader().IsRunning() && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(m_area->Loader().IsRunning());
        QApplication::processEvents();
    }

    // Adds files to the shown page through the menu's file dialog.
    void AddThroughMenu(const QStringList& paths)
    {
        m_prompts.openNames.enqueue(paths);
        Trigger("ViewMenu_Add");
    }

    // Attaches n files to a page straight through the core (as an earlier session would have).
    QList<qint64> AttachDirectly(const QString& page, int n, const QString& extension = u"txt"_qs)
    {
        Notebook book;
        book.Open(m_path, kPassword);
        QList<qint64> ids;
        for (int i = 0; i < n; ++i) {
            // Names are page, four-digit index and extension, e.g. "A-0003.txt". A png gets a 30 x
            // 20 picture; anything else gets the index as text.
            const QString path = WriteFile(QStringLiteral("%1-%2.%3").arg(page).arg(i, 4, 10, QLatin1Char('0')).arg(extension),
                                           extension == u"png" ? Png(30, 20, Qt::red) : QByteArray::number(i));
            ids << AddAttachment(book, page, path).item.id;
        }
        return ids;
    }

    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < m_list->count(); ++i)
            names << m_list->item(i)->text();
        return names;
    }

    QStringList SelectedNames() const
    {
        QStringList names;
        for (int i = 0; i < m_list->count(); ++i) {
            if (m_list->item(i)->isSelected())
                names << m_list->item(i)->text();
        }
        return names;
    }

    void SelectItems(const QStringList& names)
    {
        m_list->clearSelection();
        for (int i = 0; i < m_list->count(); ++i) {
            if (names.contains(m_list->item(i)->text()))
                m_list->item(i)->setSelected(true);
        }
    }

    // The stored names of a page's rows.
    QStringList StoredNames(const QString& page)
    {
        Notebook book;
        // Opened read-only and apart from the window, so it reads what was committed to the file.
        book.Open(m_path, kPassword, Access::ReadOnly);
        QStringList names;
        for (qint64 id : AttachmentIds(book.connection(), page))
            names << ReadAttachmentItem(book.connection(), kPassword, id).name;
        return names;
    }

    QAction* Action(const char* name) const
    {
        return m_window->findChild<QAction*>(QString::fromLatin1(name));
    }

    // Renames the item in place as a user would: F2, type, Enter.
    void RenameInPlace(const QString& from, const QString& to)
    {
        SelectItems({from});
        // The list takes focus so the F2 key reaches it.
        m_list->setFocus();
        QTest::keyClick(m_list, Qt::Key_F2);
        QLineEdit* editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(to);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }

    // The in-place editor that is open (a closed one may linger until it is deleted).
    QLineEdit* OpenEditor() const
    {
        // Several editors may exist at once; the visible one is the one in use.
        for (auto* editor : m_list->findChildren<QLineEdit*>()) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }

    // Files dropped onto the list from another program.
    void DropOnList(const QStringList& paths)
    {
        SendDrop(m_list, paths, QPoint(20, 20));
        QApplication::processEvents();
    }

    // The mouse moves, no button held, to a point of the screen: the widget there gets the move.
    void MoveAt(const QPoint& global)
    {
        // The move goes straight to the widget under the point, with no button, the way hovering
        // reaches it.
        QWidget* under = QApplication::widgetAt(global);
        ASSERT_NE(under, nullptr);
        QMouseEvent move(QEvent::MouseMove, under->mapFromGlobal(global), global, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(under, &move);
        QApplication::processEvents();
    }

    void MoveOver(QWidget* widget) { MoveAt(widget->mapToGlobal(widget->rect().center())); }

    QString m_path;
    AttachmentListView* m_list = nullptr;
    AttachmentArea* m_area = nullptr;
    RollUpPanel* m_panel = nullptr;
};

TEST_F(AttachmentWindowTest, AddingThroughTheMenuListsTheFilesAndCountsThem)
{
    Select(u"A"_qs);
    // A page without attachments shows a total and a loaded count of 0.
    EXPECT_EQ(m_panel->Caption(), kTitle + u"总计：0  已加载：0"_qs);
    // The folder among the paths is skipped. The two files are listed, the last one added is
    // selected, and the caption counts them.
    AddThroughMenu({WriteFile(u"notes.txt"_qs, "some notes"), WriteFile(u"photo.PNG"_qs, Png(300, 150, Qt::red)),
                    PathOf(u"in"_qs)});
    EXPECT_EQ(m_prompts.dialogTitles.last(), u"选择文件|All files|*.*|multiple"_qs);
    EXPECT_EQ(Names(), (QStringList{u"notes.txt"_qs, u"photo.PNG"_qs}));
    EXPECT_EQ(SelectedNames(), QStringList{u"photo.PNG"_qs});
    EXPECT_EQ(m_panel->Caption(), kTitle + u"成功添加 2 个附件"_qs);
    EXPECT_EQ(StoredNames(u"A"_qs), Names());
    // The picture shows its thumbnail, the text file its group's icon.
    EXPECT_EQ(m_area->Images().Count(), kAttachmentIconCount + 1);
    EXPECT_EQ(m_list->item(0)->icon().cacheKey(), m_area->Images().Icon(AttachmentIcon::Document).cacheKey());

    // Selecting one shows its information text.
    SelectItems({u"notes.txt"_qs});
    EXPECT_TRUE(m_panel->Caption().startsWith(kTitle + u"添加日期: "_qs));
    // "some notes" is 10 bytes.
    EXPECT_TRUE(m_panel->Caption().endsWith(u"  大小: 10 字节"_qs)) << m_panel->Caption().toStdString();
    SelectItems({u"photo.PNG"_qs});
    EXPECT_TRUE(m_panel->Caption().endsWith(u"  尺寸: 300 x 150"_qs)) << m_panel->Caption().toStdString();

    // Select all replaces the item text with a count of the selection.
    Trigger("ViewMenu_All");
    EXPECT_EQ(m_panel->Caption(), kTitle + u"已选中：2 个附件"_qs);

    // The list is read back from the file when the page is shown again.
    Select(u"B"_qs);
    EXPECT_TRUE(Names().isEmpty());
    Select(u"A"_qs);
    EXPECT_EQ(Names(), (QStringList{u"notes.txt"_qs, u"photo.PNG"_qs}));
    EXPECT_EQ(m_panel->Caption(), kTitle + u"总计：2  已加载：2"_qs);
}

TEST_F(AttachmentWindowTest, AReplacementKeepsOneItemAndTheOldThumbnail)
{
    Select(u"A"_qs);
    AddThroughMenu({WriteFile(u"a.png"_qs, Png(50, 30, Qt::red)), WriteFile(u"b.txt"_qs, "b")});
    // The cache key identifies the thumbnail pixmap, so an equal key later means the same picture
    // is shown.
    const qint64 cacheKey = m_list->item(0)->icon().cacheKey();
    // Re-adding a name replaces that item in place rather than listing a second one. Its icon
    // keeps the earlier thumbnail although the new bytes are no picture.
    AddThroughMenu({WriteFile(u"a.png"_qs, "no longer a picture")});
    EXPECT_EQ(Names(), (QStringList{u"a.png"_qs, u"b.txt"_qs}));
    EXPECT_EQ(SelectedNames(), QStringList{u"a.png"_qs});
    EXPECT_EQ(m_list->item(0)->icon().cacheKey(), cacheKey);
    // Its information text is the new file's.
    EXPECT_TRUE(m_list->item(0)->data(kAttachmentInfoRole).toString().endsWith(u"大小: 19 字节"_qs));

    // Shown again, it still has the thumbnail of the earlier picture.
    Select(u"B"_qs);
    Select(u"A"_qs);
    EXPECT_EQ(Names(), (QStringList{u"a.png"_qs, u"b.txt"_qs}));
    EXPECT_EQ(m_area->Images().Count(), kAttachmentIconCount + 1);
    // The item shows the stored thumbnail, not the generic Picture icon.
    EXPECT_NE(m_list->item(0)->icon().cacheKey(), m_area->Images().Icon(AttachmentIcon::Picture).cacheKey());
}

TEST_F(AttachmentWindowTest, ScanJpegShowsAnIconAndPhotoJPGAThumbnail)
{
    Select(u"A"_qs);
    // Both files get real JPEG bytes, so only the extension can decide which gets a thumbnail.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QImageWriter(&buffer, "jpeg").write(image);
    }
    AddThroughMenu({WriteFile(u"scan.jpeg"_qs, jpeg), WriteFile(u"photo.JPG"_qs, jpeg), WriteFile(u"song.mp3"_qs, "x"),
                    WriteFile(u"README"_qs, "x")});
    ASSERT_EQ(m_list->count(), 4);
    // Thumbnails follow the lower-cased extension. .JPG gets one, the first image after the icons,
    // while .jpeg, like a name with no extension, gets the Other icon and .mp3 the Media icon.
    EXPECT_EQ(m_list->item(0)->icon().cacheKey(), m_area->Images().Icon(AttachmentIcon::Other).cacheKey());
    EXPECT_EQ(m_list->item(1)->icon().cacheKey(), m_area->Images().Image(kAttachmentIconCount).cacheKey());
    EXPECT_EQ(m_list->item(2)->icon().cacheKey(), m_area->Images().Icon(AttachmentIcon::Media).cacheKey());
    EXPECT_EQ(m_list->item(3)->icon().cacheKey(), m_area->Images().Icon(AttachmentIcon::Other).cacheKey());
}

TEST_F(AttachmentWindowTest, RenamesKeepTheExtensionAndRefuseAClash)
{
    Select(u"A"_qs);
    AddThroughMenu({WriteFile(u"photo.jpg"_qs, "p"), WriteFile(u"other.jpg"_qs, "o")});

    RenameInPlace(u"photo.jpg"_qs, u"holiday"_qs);
    EXPECT_EQ(Names(), (QStringList{u"holiday.jpg"_qs, u"other.jpg"_qs}));
    // The item's extension is kept. A different typed extension becomes part of the name, a
    // matching one is not doubled, and folder parts of a typed path are dropped.
    RenameInPlace(u"holiday.jpg"_qs, u"trip.png"_qs);
    EXPECT_EQ(Names(), (QStringList{u"trip.png.jpg"_qs, u"other.jpg"_qs}));
    RenameInPlace(u"trip.png.jpg"_qs, u"../up/x.jpg"_qs);
    EXPECT_EQ(Names(), (QStringList{u"x.jpg"_qs, u"other.jpg"_qs}));
    EXPECT_EQ(StoredNames(u"A"_qs), Names());

    // Onto the other attachment's name: refused with a tip naming it, nothing stored.
    RenameInPlace(u"x.jpg"_qs, u"other"_qs);
    ASSERT_EQ(m_prompts.tips.size(), 1);
    EXPECT_TRUE(m_prompts.tips[0].contains(u"other.jpg"_qs)) << m_prompts.tips[0].toStdString();
    EXPECT_EQ(Names(), (QStringList{u"x.jpg"_qs, u"other.jpg"_qs}));
    EXPECT_EQ(StoredNames(u"A"_qs), Names());

    // With two selected there is nothing to rename.
    SelectItems({u"x.jpg"_qs, u"other.jpg"_qs});
    EXPECT_FALSE(Action("ViewMenu_Rename")->isEnabled());
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_F2);
    EXPECT_EQ(OpenEditor(), nullptr);
}

TEST_F(AttachmentWindowTest, DeletingSeveralAsksOnceAndRepacksTheGrid)
{
    AttachDirectly(u"A"_qs, 5);
    Select(u"A"_qs);
    ASSERT_EQ(m_list->count(), 5);
    SelectItems({u"A-0001.txt"_qs, u"A-0003.txt"_qs});
    // The first question is answered no, so nothing is deleted; the Delete key then asks the same
    // question again.
    m_prompts.questions.enqueue(false);
    Trigger("ViewMenu_Del");
    EXPECT_EQ(m_list->count(), 5);
    m_prompts.questions.enqueue(true);
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Delete);
    EXPECT_EQ(m_prompts.questionsAsked,
              (QStringList{u"警告|确定要删除当前选中的附件吗？"_qs, u"警告|确定要删除当前选中的附件吗？"_qs}));
    EXPECT_EQ(Names(), (QStringList{u"A-0000.txt"_qs, u"A-0002.txt"_qs, u"A-0004.txt"_qs}));
    EXPECT_EQ(StoredNames(u"A"_qs), Names());

    // The rest fill the grid from the top left again, in list order.
    QApplication::processEvents();
    // Item i should sit at column i % columns and row i / columns. With room for two columns, for
    // example, the third item starts the second row.
    const int columns = std::max(1, m_list->viewport()->width() / AttachmentListView::kPitch);
    for (int i = 0; i < m_list->count(); ++i) {
        const QRect rect = m_list->visualItemRect(m_list->item(i));
        EXPECT_EQ(rect.left() / AttachmentListView::kPitch, i % columns) << i;
        EXPECT_EQ(rect.top() / AttachmentListView::kPitch, i / columns) << i;
    }
}

TEST_F(AttachmentWindowTest, FirstBatchFillsWhatTheListShowsAndLoadTakesTheRest)
{
    AttachDirectly(u"A"_qs, 10);
    m_list->setFixedSize(539, 133);
    Select(u"A"_qs);
    // The first batch holds as many rows as the 539 x 133 list can show, six of ten; the view menu
    // then offers Load.
    EXPECT_EQ(m_list->count(), 6);
    EXPECT_EQ(m_panel->Caption(), kTitle + u"总计：10  已加载：6"_qs);
    {
        m_area->ViewMenuPopup();
        EXPECT_TRUE(Action("ViewMenu_Load")->isVisible());
        EXPECT_EQ(Action("ViewMenu_Load")->text(), u"加载(&L)"_qs);
    }
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_L, Qt::ControlModifier);
    WaitForLoader();
    EXPECT_EQ(m_list->count(), 10);
    EXPECT_EQ(Names().last(), u"A-0009.txt"_qs);
    EXPECT_EQ(m_panel->Caption(), kTitle + u"总计：10  已加载：10"_qs);
    // Once every row is in, the Load action is hidden.
    EXPECT_FALSE(Action("ViewMenu_Load")->isVisible());
}

TEST_F(AttachmentWindowTest, ScrollingOrResizingLoadsTheRest)
{
    AttachDirectly(u"A"_qs, 12);
    AttachDirectly(u"B"_qs, 12);
    m_list->setFixedSize(320, 140);
    Select(u"A"_qs);
    ASSERT_EQ(m_list->count(), 6);
    // The panel grows.
    m_window->resize(m_window->width() + 40, m_window->height() + 30);
    QApplication::processEvents();
    WaitForLoader();
    EXPECT_EQ(m_list->count(), 12);

    Select(u"B"_qs);
    ASSERT_EQ(m_list->count(), 6);
    // For B, a page step of the vertical scroll bar must load the rest just as resizing did for A.
    m_list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    WaitForLoader();
    EXPECT_EQ(m_list->count(), 12);
}

TEST_F(AttachmentWindowTest, ASwitchDuringALoadStopsItBeforeTheNextRow)
{
    AttachDirectly(u"A"_qs, 300);
    AttachDirectly(u"B"_qs, 2);
    m_list->setFixedSize(2000, 4000);   // the whole page in the first batch
    int itemsOfA = -1;
    int inserted = 0;
    // Counts every row inserted into the list, for A and B alike.
    QObject::connect(m_list->model(), &QAbstractItemModel::rowsInserted, m_window.get(),
                     [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    // As soon as the first rows of A show, the user moves on to B.
    QMetaObject::Connection once;
    once = QObject::connect(m_list->model(), &QAbstractItemModel::rowsInserted, m_window.get(), [&] {
        QObject::disconnect(once);
        // The switch is queued rather than made inside the model's signal, and -2 marks that it
        // happened.
        QTimer::singleShot(0, m_window.get(), [&] {
            Tree()->setCurrentItem(Node(u"B"_qs));
            itemsOfA = -2;
        });
    });
    Tree()->setCurrentItem(Node(u"A"_qs));
    QElapsedTimer timer;
    timer.start();
    while (itemsOfA == -1 && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Fails if the switch was not made within ten seconds.
    ASSERT_EQ(itemsOfA, -2);
    WaitForLoader();
    // Nothing of A is left or arrives later: the list is B's alone.
    EXPECT_EQ(Names(), (QStringList{u"B-0000.txt"_qs, u"B-0001.txt"_qs}));
    EXPECT_EQ(m_panel->Caption(), kTitle + u"总计：2  已加载：2"_qs);
    EXPECT_EQ(m_window->CurrentPageName, u"B"_qs);
    // A's load ended where it was, far from its last row.
    EXPECT_LT(inserted - 2, 150);
}

TEST_F(AttachmentWindowTest, DropsAreAddedOnlyWithASelectedPage)
{
    const QStringList files = {WriteFile(u"d1.txt"_qs, "1"), WriteFile(u"d2.txt"_qs, "2")};

    // No page selected: nothing is added, the paths wait for the tree.
    DropOnList(files);
    EXPECT_EQ(m_list->count(), 0);
    EXPECT_EQ(m_window->DropList, files);
    EXPECT_TRUE(StoredNames(u"A"_qs).isEmpty());
    MoveOver(m_list->viewport());
    // With no page, hovering the list keeps the waiting paths.
    EXPECT_EQ(m_window->DropList, files);

    Select(u"A"_qs);
    m_window->DropList.clear();
    // The folder in the drop is skipped, and the waiting list is emptied once the files are added.
    DropOnList(files + QStringList{PathOf(u"in"_qs)});
    EXPECT_EQ(Names(), (QStringList{u"d1.txt"_qs, u"d2.txt"_qs}));
    EXPECT_EQ(m_panel->Caption(), kTitle + u"成功添加 2 个附件"_qs);
    EXPECT_TRUE(m_window->DropList.isEmpty());
    EXPECT_EQ(StoredNames(u"A"_qs), Names());
}

TEST_F(AttachmentWindowTest, FilesWaitingFromADropGoToTheControlTheMouseMovesOverNext)
{
    const QString picture = WriteFile(u"dot.png"_qs, Png(6, 4, Qt::red));
    const QString text = WriteFile(u"notes.txt"_qs, "n");
    auto documentHasImage = [this] {
        // Walks every fragment of every block, looking for an inserted image.
        for (QTextBlock block = Editor()->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isImageFormat())
                    return true;
            }
        }
        return false;
    };

    // Parts of the window that discard what waits, and parts without a say.
    struct Case {
        const char* where;
        std::function<QPoint()> at;
        bool discards;
    };
    auto centre = [](QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); };
    auto* dataPanel = Widget<QSplitter>("DataPanel");
    // discards tells whether moving over that spot empties DropList; the last two spots leave it
    // for a later target.
    const Case cases[] = {
        {"status field", [&] { return centre(Widget("Activc_Page")); }, true},
        {"attachment panel caption", [&] { return m_panel->mapToGlobal(QPoint(m_panel->width() / 2, 4)); }, true},
        {"tree tool bar", [&] { return centre(Widget("TreeToolBar")); }, true},
        {"data panel splitter", [&] { return centre(dataPanel->handle(1)); }, true},
        {"editor tool bar", [&] { return Widget("MenuToolBar")->mapToGlobal(QPoint(Widget("MenuToolBar")->width() - 4, 4)); }, false},
        {"attachment list without a page", [&] { return centre(m_list->viewport()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        m_window->DropList.clear();
        DropOnList({text});
        MoveAt(c.at());
        // Each case starts from a fresh drop, so one hover cannot affect the next.
        EXPECT_EQ(m_window->DropList.isEmpty(), c.discards);
    }
    // Discarded files are not added to a page selected later.
    m_window->DropList.clear();
    DropOnList({text});
    // Moving over the status field discards the file before a page is chosen, so A gets nothing.
    MoveAt(centre(Widget("Activc_Page")));
    Select(u"A"_qs);
    MoveOver(m_list->viewport());
    EXPECT_TRUE(StoredNames(u"A"_qs).isEmpty());

    // The editor takes the pictures among them; the other files go.
    Tree()->setCurrentItem(nullptr);
    m_window->DropList.clear();
    DropOnList({text, picture});
    ASSERT_FALSE(documentHasImage());
    MoveOver(Editor()->viewport());
    EXPECT_TRUE(documentHasImage());
    EXPECT_TRUE(m_window->DropList.isEmpty());

    // A later drop joins the files still waiting: a selected page takes them all, in order.
    DropOnList({text});
    // The text file was dropped with no page selected and waits. Dropping the picture once B is
    // shown adds both, the waiting one first.
    Select(u"B"_qs);
    DropOnList({picture});
    EXPECT_EQ(Names(), (QStringList{u"notes.txt"_qs, u"dot.png"_qs}));
    EXPECT_EQ(StoredNames(u"B"_qs), Names());

    // The tree takes a single notebook file and opens it.
    const QString other = MakeNotebook(u"other.qbk"_qs, u"x"_qs, {{0, u"Z"_qs}});
    Tree()->setCurrentItem(nullptr);
    DropOnList({other});
    // With no page selected, the notebook file waits like any other.
    EXPECT_EQ(m_window->DropList, QStringList{other});
    m_prompts.passwords.enqueue(u"x"_qs);
    // Hovering the tree opens the waiting notebook file, after its password is asked for.
    MoveOver(Tree()->viewport());
    EXPECT_EQ(m_window->NotebookPath(), other);
    EXPECT_TRUE(m_window->DropList.isEmpty());
}

TEST_F(AttachmentWindowTest, OpeningAndDraggingWriteOwnerOnlyCopiesIntoTheTemporaryFolder)
{
    Select(u"A"_qs);
    AddThroughMenu({WriteFile(u"a.txt"_qs, "alpha"), WriteFile(u"b.txt"_qs, "beta")});
    // Copies for opening are written to ~TEST in the test folder: the folder with mode 0700, each
    // file with 0600.
    const QString temp = PathOf(u"~TEST"_qs);

    SelectItems({u"a.txt"_qs});
    m_list->setFocus();
    QTest::keyClick(m_list, Qt::Key_Return);
    // Return opens the selected item; the recorded URL is its copy in ~TEST.
    ASSERT_EQ(m_prompts.urls, QStringList{temp + u"/a.txt"_qs});
    EXPECT_EQ(ModeOf(temp), 0700u);
    EXPECT_EQ(ModeOf(temp + u"/a.txt"_qs), 0600u);
    // Double click and Ctrl+F open it too (written again).
    const QPoint first = m_list->visualItemRect(m_list->item(0)).center();
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, first);
    // Double click brings the count of opened paths to 2, and Ctrl+F to 3.
    EXPECT_EQ(m_prompts.urls.size(), 2);
    QTest::keyClick(m_list, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(m_prompts.urls.size(), 3);

    // A drag carries copies of both selected files, written when the receiver asks.
    Trigger("ViewMenu_All");
    std::unique_ptr<QMimeData> data(m_area->DragData());
    // b.txt is removed after the drag data is made, to show it is written again when urls() is
    // read.
    QFile::remove(temp + u"/b.txt"_qs);
    EXPECT_TRUE(data->hasUrls());
    EXPECT_FALSE(QFile::exists(temp + u"/b.txt"_qs));
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[1].toLocalFile(), temp + u"/b.txt"_qs);
    QFile copy(urls[1].toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy holds the attachment's decoded bytes.
    EXPECT_EQ(copy.readAll(), QByteArray("beta"));
    EXPECT_EQ(ModeOf(urls[1].toLocalFile()), 0600u);
}

TEST_F(AttachmentWindowTest, ExportWritesIntoTheChosenFolderAndAHostileNameStaysInside)
{
    {
        Notebook book;
        book.Open(m_path, kPassword);
        DataSet rows(book.connection());
        rows.OpenTable(u"FILEDATA"_qs);
        rows.Append();
        rows.SetText(u"UNIT"_qs, UnitKey(u"A"_qs));
        // A row is written straight into FILEDATA, with its name encrypted and its bytes encoded
        // as the window stores them, under a name that starts with "../".
        rows.SetText(u"FNAME"_qs, FieldEncrypt(u"../escape.txt"_qs, kPassword));
        QByteArray data("outside?");
        BlobEncode(data, kPassword);
        rows.SetBlob(u"FDATA"_qs, data);
        rows.Post();
    }
    Select(u"A"_qs);
    // ok.txt is added through the window beside the hand-made row.
    AddThroughMenu({WriteFile(u"ok.txt"_qs, "ok")});
    const QString out = PathOf(u"out/export"_qs);
    QDir().mkpath(PathOf(u"out"_qs));

    Trigger("ViewMenu_All");
    m_prompts.folders.enqueue(out);
    Trigger("ViewMenu_Put");
    EXPECT_EQ(m_prompts.dialogTitles.last(), u"选择导出位置！"_qs);
    // The "/" becomes "_", so the file lands inside the export folder. Hidden is needed in the
    // listing because the name starts with a dot.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{u".._escape.txt"_qs, u"ok.txt"_qs}));
    EXPECT_FALSE(QFile::exists(PathOf(u"out/escape.txt"_qs)));

    // A cancelled folder picker writes nothing.
    QDir(out).removeRecursively();
    // An empty folder string is a cancelled picker; not even the export folder is made.
    m_prompts.folders.enqueue(QString());
    Trigger("ViewMenu_Put");
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(AttachmentWindowTest, AFileThatCannotBeReadStopsTheBatchWithItsError)
{
    Select(u"A"_qs);
    // The unreadable file stops the batch: first.txt is added, third.txt never is, and no success
    // caption shows.
    AddThroughMenu({WriteFile(u"first.txt"_qs, "1"), kUnreadable, WriteFile(u"third.txt"_qs, "3")});
    ASSERT_EQ(m_prompts.errors.size(), 1);
    EXPECT_TRUE(m_prompts.errors[0].contains(kUnreadable)) << m_prompts.errors[0].toStdString();
    EXPECT_EQ(Names(), QStringList{u"first.txt"_qs});
    // The store matches the list: the failed batch left only the first file.
    EXPECT_EQ(StoredNames(u"A"_qs), QStringList{u"first.txt"_qs});
    EXPECT_FALSE(m_panel->Caption().contains(u"成功添加"_qs));

    // A name too long for the notebook: a message naming it, the rest of the batch goes in.
    const QString tooLong = QString(61, u'长') + u".txt"_qs;
    AddThroughMenu({WriteFile(tooLong, "x"), WriteFile(u"fourth.txt"_qs, "4")});
    ASSERT_EQ(m_prompts.errors.size(), 2);
    EXPECT_TRUE(m_prompts.errors[1].contains(tooLong));
    EXPECT_EQ(Names(), (QStringList{u"first.txt"_qs, u"fourth.txt"_qs}));
    EXPECT_EQ(m_panel->Caption(), kTitle + u"成功添加 1 个附件"_qs);
}

TEST_F(AttachmentWindowTest, ShortcutsActWheneverTheirCommandApplies)
{
    Select(u"A"_qs);
    AddThroughMenu({WriteFile(u"a.txt"_qs, "a")});
    // No pop-up menu was opened: the keys follow the selection all the same.
    m_list->clearSelection();
    // Open and Delete follow the selection at once; with nothing selected, both are off.
    EXPECT_FALSE(Action("ViewMenu_Open")->isEnabled());
    EXPECT_FALSE(Action("ViewMenu_Del")->isEnabled());
    SelectItems({u"a.txt"_qs});
    EXPECT_TRUE(Action("ViewMenu_Open")->isEnabled());
    EXPECT_TRUE(Action("ViewMenu_Put")->isEnabled());
    EXPECT_TRUE(Action("ViewMenu_Rename")->isEnabled());
    m_list->setFocus();
    m_prompts.folders.enqueue(PathOf(u"keys"_qs));
    // Ctrl+S and Ctrl+G work without the pop-up ever having opened, and the export creates the
    // keys folder.
    QTest::keyClick(m_list, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(PathOf(u"keys/a.txt"_qs)));
    m_prompts.openNames.enqueue({WriteFile(u"b.txt"_qs, "b")});
    QTest::keyClick(m_list, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(Names(), (QStringList{u"a.txt"_qs, u"b.txt"_qs}));

    // Captions and keys as the menu shows them.
    const std::pair<const char*, const char*> items[] = {
        {"ViewMenu_Open", "打开(&F)|Ctrl+F"}, {"ViewMenu_Add", "添加(&G)|Ctrl+G"},
        {"ViewMenu_Put", "导出(&S)|Ctrl+S"},  {"ViewMenu_All", "全选(&A)|Ctrl+A"},
        {"ViewMenu_Rename", "重命名(&R)|F2"}, {"ViewMenu_Del", "删除(&D)|Del"},
        {"ViewMenu_Load", "加载(&L)|Ctrl+L"}, {"ViewMenu_Mode", "编辑模式(&M)|F11"},
    };
    for (const auto& [name, text] : items) {
        QAction* action = Action(name);
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->text() + u'|' + action->shortcut().toString(), QString::fromUtf8(text)) << name;
    }
    auto* menu = m_window->findChild<QMenu*>(u"ViewMenu"_qs);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 10);   // with the two separators

    // Without a selected page there is nothing to add to.
    Tree()->setCurrentItem(nullptr);
    m_window->ClearPageView();
    EXPECT_FALSE(Action("ViewMenu_Add")->isEnabled());
    EXPECT_FALSE(Action("ViewMenu_All")->isEnabled());
}

TEST_F(AttachmentWindowTest, ANotebookChangeEmptiesTheListAndTheNextOneLoadsItsOwn)
{
    AttachDirectly(u"A"_qs, 3);
    Select(u"A"_qs);
    ASSERT_EQ(m_list->count(), 3);
    const QString other = MakeNotebook(u"other.qbk"_qs, u"x"_qs, {{0, u"A"_qs}});
    {
        Notebook book;
        book.Open(other, u"x"_qs);
        // The other notebook gets one attachment of its own, on a page also named A.
        AddAttachment(book, u"A"_qs, WriteFile(u"elsewhere.txt"_qs, "e"));
    }
    m_prompts.passwords.enqueue(u"x"_qs);
    Open(other);
    // Opening another notebook empties the list and leaves the caption at the bare title until a
    // page is chosen.
    EXPECT_EQ(m_list->count(), 0);
    EXPECT_EQ(m_panel->Caption(), kTitle);
    Select(u"A"_qs);
    // Page A of the new notebook shows its own file and none of the first notebook's three.
    EXPECT_EQ(Names(), QStringList{u"elsewhere.txt"_qs});
}
