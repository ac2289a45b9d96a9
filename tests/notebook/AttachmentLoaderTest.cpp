/*
 * Checks AttachmentLoader, which reads a page's attachment rows and hands them over in batches
 * through ItemsLoaded, ending each load with LoadEnded. The fixture points the loader at the
 * fixture's notebook, gathers every batch into m_items and counts the ends. Tests call Start with
 * a first-batch size, wait in Finish while events are handled, then call Continue for the rest.
 * The cases cover row order, stopping, a new page or notebook mid-load, rows changed during a
 * load, unreadable thumbnails and a wrong password.
 */
#include "notebook/AttachmentLoader.h"

#include "AttachmentFixture.h"
#include "Pictures.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace qbk;

namespace {

// Handles events until the condition holds; fails after a few seconds.
template <typename Condition>
void WaitUntil(Condition condition)
{
    // Events are handled in slices of at most 5 ms so the handlers of the loader's signals get to
    // run; after 10 seconds the wait gives up with a failure instead of hanging the test.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000) {
            ADD_FAILURE() << "timed out";
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace

class LoaderTest : public AttachmentTest {
protected:
    void SetUp() override
    {
        AttachmentTest::SetUp();
        m_loader.SetNotebook(m_path, Password());
        // Batches are appended, so m_items holds every row delivered across Start and Continue
        // until a test clears it.
        QObject::connect(&m_loader, &AttachmentLoader::ItemsLoaded, [this](const QList<AttachmentItem>& items) {
            m_items += items;
            // A copy runs: the handler may clear onItems.
            if (const auto handler = onItems)
                handler();
        });
        QObject::connect(&m_loader, &AttachmentLoader::LoadEnded, [this](const QString& error) {
            ++m_ends;
            m_error = error;
        });
    }

    // n attachments on the page, every third a picture; their row numbers in order.
    QList<qint64> Attach(const QString& page, int n)
    {
        const QByteArray png = EncodedPicture(FilledImage(20, 10, Qt::red), "png");
        QList<qint64> ids;
        for (int i = 0; i < n; ++i) {
            const bool picture = i % 3 == 0;
            // Names are zero padded to four digits so name order matches insertion order: i = 7
            // gives 0007.txt, and i = 0, 3, 6 give PNG files.
            const QString name = QStringLiteral("%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(picture ? u"png" : u"txt");
            ids << AddAttachment(m_book, page, WriteFile(name, picture ? png : QByteArray::number(i))).item.id;
        }
        return ids;
    }

    QList<qint64> LoadedIds() const
    {
        QList<qint64> ids;
        for (const auto& item : m_items)
            ids << item.id;
        return ids;
    }

    void Finish()
    {
        WaitUntil([this] { return !m_loader.IsRunning(); });
    }

    AttachmentLoader m_loader;
    QList<AttachmentItem> m_items;
    int m_ends = 0;
    QString m_error;
    std::function<void()> onItems;
};

// A result of 0 means the first load delivers no row at all, which ANarrowListTakesNothingAtFirst
// relies on.
TEST(FirstBatchLimit, OneRowMoreThanTheListShows)
{
    EXPECT_EQ(AttachmentLoader::FirstBatchLimit(539, 133), 6);
    EXPECT_EQ(AttachmentLoader::FirstBatchLimit(154, 800), 0);
    EXPECT_EQ(AttachmentLoader::FirstBatchLimit(155, 0), 2);
    EXPECT_EQ(AttachmentLoader::FirstBatchLimit(310, 136), 6);
    EXPECT_EQ(AttachmentLoader::FirstBatchLimit(800, 600), 25);
}

TEST_F(LoaderTest, FirstBatchThenTheRestInOrder)
{
    // The two rows on "other" must never appear: the first batch stops at 6 of P's 10 rows, Total
    // still counts all 10, and Continue refuses while a load runs.
    const QList<qint64> ids = Attach(u"P"_qs, 10);
    Attach(u"other"_qs, 2);
    m_loader.Start(u"P"_qs, 6);
    EXPECT_TRUE(m_loader.IsRunning());
    Finish();
    EXPECT_EQ(m_ends, 1);
    EXPECT_TRUE(m_error.isEmpty()) << m_error.toStdString();
    EXPECT_EQ(LoadedIds(), ids.mid(0, 6));
    EXPECT_EQ(m_loader.Total(), 10);
    EXPECT_TRUE(m_loader.HasMore());

    // The pictures' thumbnails come with them; other files have none.
    EXPECT_EQ(m_items[0].name, u"0000.png"_qs);
    EXPECT_EQ(m_items[0].thumbnail.size(), QSize(96, 96));
    EXPECT_TRUE(m_items[1].thumbnail.isNull());
    EXPECT_TRUE(m_items[1].info.startsWith(u"添加日期: "_qs));

    EXPECT_TRUE(m_loader.Continue());
    EXPECT_FALSE(m_loader.Continue());   // one load at a time
    Finish();
    EXPECT_EQ(LoadedIds(), ids);
    EXPECT_FALSE(m_loader.HasMore());
    EXPECT_FALSE(m_loader.Continue());
}

TEST_F(LoaderTest, ANarrowListTakesNothingAtFirst)
{
    const QList<qint64> ids = Attach(u"P"_qs, 3);
    m_loader.Start(u"P"_qs, AttachmentLoader::FirstBatchLimit(120, 400));
    Finish();
    EXPECT_TRUE(m_items.isEmpty());
    EXPECT_TRUE(m_loader.HasMore());
    m_loader.Continue();
    Finish();
    EXPECT_EQ(LoadedIds(), ids);
}

TEST_F(LoaderTest, StopTakesEffectBeforeTheNextRowAndLosesNothing)
{
    const QList<qint64> ids = Attach(u"P"_qs, 300);
    // The first batch handler clears onItems before calling Stop so the stop is asked for once;
    // with 300 rows and a limit of 1000, rows still remain when it takes effect.
    onItems = [this] {
        onItems = nullptr;
        m_loader.Stop();
    };
    m_loader.Start(u"P"_qs, 1000);
    Finish();
    EXPECT_FALSE(m_loader.IsRunning());
    EXPECT_TRUE(m_loader.StopRequested());
    ASSERT_LT(m_items.size(), ids.size());
    EXPECT_EQ(LoadedIds(), ids.mid(0, m_items.size()));
    // The rows it did not reach are still to come, each once.
    EXPECT_TRUE(m_loader.HasMore());
    EXPECT_TRUE(m_loader.Continue());
    Finish();
    EXPECT_EQ(LoadedIds(), ids);
}

TEST_F(LoaderTest, AFreshStartNeverContinuesThePreviousPage)
{
    Attach(u"A"_qs, 8);
    const QList<qint64> b = Attach(u"B"_qs, 2);
    m_loader.Start(u"A"_qs, 2);
    Finish();
    ASSERT_TRUE(m_loader.HasMore());
    // Cleared so only B's rows are compared; HasMore turning false shows A's six unread rows do
    // not carry over.
    m_items.clear();
    m_loader.Start(u"B"_qs, 6);
    Finish();
    EXPECT_EQ(LoadedIds(), b);
    EXPECT_FALSE(m_loader.HasMore());
    EXPECT_FALSE(m_loader.Continue());
}

TEST_F(LoaderTest, RowsDeletedOrRenamedMeanwhileAreHandled)
{
    const QList<qint64> ids = Attach(u"P"_qs, 6);
    m_loader.Start(u"P"_qs, 2);
    Finish();
    DeleteAttachments(m_book, u"P"_qs, {ids[3]});
    // The page is renamed: its rows keep their numbers.
    m_book.RenamePageRows(u"P"_qs, u"Q"_qs);
    m_loader.Continue();
    Finish();
    // The list shows Continue goes on by the row numbers it already holds: ids[3] is skipped and
    // the renamed page's rows still arrive.
    EXPECT_EQ(LoadedIds(), (QList<qint64>{ids[0], ids[1], ids[2], ids[4], ids[5]}));
    EXPECT_TRUE(m_error.isEmpty());
}

TEST_F(LoaderTest, AThumbnailThatCannotBeReadIsLeftOut)
{
    const qint64 id = InsertRow(u"P"_qs, u"broken.png"_qs, "bytes");
    DataSet row(m_book.connection());
    row.OpenQuery(u"SELECT * FROM FILEDATA WHERE INUM="_qs + QString::number(id));
    row.Edit();
    // The raw bytes are stored without BlobEncode, so the thumbnail cannot be decoded; the second
    // row has no thumbnail at all, and neither case may raise an error.
    row.SetBlob(u"VDATA"_qs, QByteArray("garbage"));
    row.Post();
    InsertRow(u"P"_qs, u"nothumb.jpg"_qs, "bytes");
    m_loader.Start(u"P"_qs, 10);
    Finish();
    ASSERT_EQ(m_items.size(), 2);
    EXPECT_TRUE(m_items[0].thumbnail.isNull());
    EXPECT_TRUE(m_items[1].thumbnail.isNull());
    EXPECT_TRUE(m_error.isEmpty());
}

TEST_F(LoaderTest, FailureEndsTheLoadWithItsMessage)
{
    Attach(u"P"_qs, 2);
    // Under the wrong password the load ends once with a message and no rows; setting the right
    // password again lets the next load succeed.
    m_loader.SetNotebook(m_path, u"wrong"_qs);
    m_loader.Start(u"P"_qs, 10);
    Finish();
    EXPECT_EQ(m_ends, 1);
    EXPECT_FALSE(m_error.isEmpty());
    EXPECT_TRUE(m_items.isEmpty());

    // Another notebook: its own connection.
    m_loader.SetNotebook(m_path, Password());
    m_loader.Start(u"P"_qs, 10);
    Finish();
    EXPECT_EQ(m_items.size(), 2);
    EXPECT_TRUE(m_error.isEmpty());
}

TEST_F(LoaderTest, WritesOfTheNotebookGoOnWhileItLoads)
{
    // The add and the delete run inside the first batch handler while the loader still runs; the
    // new row is not listed and the deleted last row is dropped.
    const QList<qint64> ids = Attach(u"P"_qs, 200);
    AddedAttachment added;
    bool loadingWhileStored = false;
    onItems = [&] {
        // The first rows are in: the loader has its row numbers and reads on meanwhile.
        onItems = nullptr;
        added = AddAttachment(m_book, u"P"_qs, WriteFile(u"during.txt"_qs, "x"));
        DeleteAttachments(m_book, u"P"_qs, {ids.last()});
        loadingWhileStored = m_loader.IsRunning();
    };
    m_loader.Start(u"P"_qs, 1000);
    Finish();
    EXPECT_TRUE(loadingWhileStored);
    EXPECT_TRUE(m_error.isEmpty()) << m_error.toStdString();
    // Rows are listed as they were when the load began, less the one deleted meanwhile.
    EXPECT_EQ(LoadedIds(), ids.mid(0, ids.size() - 1));
}

TEST_F(LoaderTest, AnotherNotebookEndsARunningLoadWithoutWaitingForItsRows)
{
    Attach(u"P"_qs, 200);
    m_loader.Start(u"P"_qs, 1000);
    // Nobody takes its batches meanwhile: it must not hang on them.
    m_loader.SetNotebook(m_path, Password());
    EXPECT_FALSE(m_loader.IsRunning());
    EXPECT_FALSE(m_loader.HasMore());
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_items.isEmpty());   // what it had read went with it

    m_loader.Start(u"P"_qs, 5);
    Finish();
    EXPECT_EQ(m_items.size(), 5);
}
