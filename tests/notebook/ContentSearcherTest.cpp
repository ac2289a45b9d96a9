/*
 * Tests the background content search of a notebook. SetUp points the searcher at the fixture's
 * notebook and connects its Found, Progress and Finished signals to lambdas that collect matches,
 * report counts, the latest progress and the summary. Each test starts a search, then handles Qt
 * events until the searcher stops, because the lambdas only see results while events are
 * processed. The cases check that matches stream in the order of the page list, that a stopped or
 * replaced search sends nothing more, and that a notebook that cannot be opened ends the search
 * with a reason. They also check that unreadable pages are named and that pages can be stored
 * while a search runs.
 */
#include "notebook/ContentSearcher.h"

#include "SearchFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace qbk;

namespace {

// Handles events until the condition holds; fails after a while.
template <typename Condition>
void WaitUntil(Condition condition)
{
    // The timer bounds the wait to 30 seconds, so a search that never ends fails the test instead
    // of hanging it.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // ADD_FAILURE records the failure but lets the test go on, so the expectations after the
        // wait still report the state that was reached.
        if (timer.elapsed() > 30000) {
            ADD_FAILURE() << "timed out";
            return;
        }
        // Handling events for at most 5 ms per turn lets queued signals reach the lambdas
        // connected in SetUp; a condition that depends on them could never change without this.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Keeps handling events for a fixed time after a stop or finish, giving any late signal a chance
// to arrive so a test can assert that none did.
void HandleEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

class SearcherTest : public SearchNotebookTest {
protected:
    void SetUp() override
    {
        SearchNotebookTest::SetUp();
        // Every test starts with the right password; a test that needs a failing open calls
        // SetNotebook again before Start.
        m_searcher.SetNotebook(m_path, Password());
        // Each Found report appends its batch and counts one report; onFound runs only after the
        // batch is recorded, which is how a test stops the search from inside the first report.
        QObject::connect(&m_searcher, &ContentSearcher::Found, [this](const QList<ContentMatch>& matches) {
            m_found += matches;
            ++m_reports;
            // The handler is copied into a local before the call, so a handler that reassigns
            // onFound does not destroy the function it is running in.
            if (const auto handler = onFound)
                handler();
        });
        // Only the latest pair is kept; the tests compare it with the final counts once the search
        // is over.
        QObject::connect(&m_searcher, &ContentSearcher::Progress, [this](int searched, int total) {
            m_searched = searched;
            m_total = total;
        });
        // Finished is counted rather than flagged, so tests can require exactly one, or none after
        // a stop.
        QObject::connect(&m_searcher, &ContentSearcher::Finished, [this](const SearchSummary& summary) {
            ++m_finished;
            m_summary = summary;
        });
    }

    // n pages, every seventh of them holding the word; their names in tree order.
    QStringList ManyPages(int n)
    {
        // Pages with i % 3 == 0 go on level 0 and the rest on level 1, so each top-level page has
        // two children: page 0 holds pages 1 and 2, then page 3 starts the next group.
        QList<Page> pages;
        QStringList names;
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("page %1").arg(i);
            const QByteArray body = "line " + QByteArray::number(i) + (i % 7 == 0 ? " with the Needle" : " without") +
                                    "\\par " + QByteArray(200, 'x');
            pages.append({i % 3 == 0 ? 0 : 1, name, Rtf(body)});
            names << name;
        }
        MakePages(pages);
        return names;
    }

    QStringList FoundNames() const
    {
        QStringList names;
        for (const ContentMatch& match : m_found)
            names << match.page;
        return names;
    }

    void Finish()
    {
        // Waits on IsRunning rather than on Finished, so it also returns after Stop, which sends
        // no Finished.
        WaitUntil([this] { return !m_searcher.IsRunning(); });
    }

    ContentSearcher m_searcher;
    QList<ContentMatch> m_found;
    int m_reports = 0;
    // -1 means no Progress signal has arrived yet.
    int m_searched = -1;
    int m_total = -1;
    int m_finished = 0;
    SearchSummary m_summary;
    // Optional callback that the Found lambda runs after recording each batch.
    std::function<void()> onFound;
};

TEST_F(SearcherTest, StreamsWhatTheSearchFindsInTreeOrder)
{
    // Multiples of 7 from 0 to 294 give 43 expected pages.
    const QStringList pages = ManyPages(300);
    QStringList expected;
    for (int i = 0; i < 300; i += 7)
        expected << pages[i];

    m_searcher.Start(pages, u"needle"_qs);
    // Start returns while the search is still under way; results come later through the signals.
    EXPECT_TRUE(m_searcher.IsRunning());
    Finish();

    EXPECT_EQ(FoundNames(), expected);
    ASSERT_FALSE(m_found.isEmpty());
    // The second match is page 7, and index is its position in the list given to Start.
    EXPECT_EQ(m_found[1].index, 7);
    EXPECT_EQ(m_found[1].match.context, u"line 7 with the Needle"_qs);
    EXPECT_EQ(m_finished, 1);
    EXPECT_EQ(m_summary.searched, 300);
    EXPECT_EQ(m_summary.matched, expected.size());
    EXPECT_TRUE(m_summary.error.isEmpty());
    EXPECT_EQ(m_searched, 300);
    EXPECT_EQ(m_total, 300);
}

TEST_F(SearcherTest, NothingOfAStoppedSearchArrivesAfterwards)
{
    // 1500 pages keep the search going when the first batch arrives, so Stop has work to cut
    // short.
    const QStringList pages = ManyPages(1500);
    onFound = [this] { m_searcher.Stop(); };
    m_searcher.Start(pages, u"needle"_qs);
    WaitUntil([this] { return m_reports > 0; });
    // IsRunning is already false when the first handler returns, without waiting for the
    // background work to wind down.
    EXPECT_FALSE(m_searcher.IsRunning());
    const int found = int(m_found.size());
    // 300 ms of events lets anything queued before the stop come through; the checks below require
    // that no further batch and no Finished arrive.
    HandleEventsFor(300);
    EXPECT_EQ(m_reports, 1);
    EXPECT_EQ(m_found.size(), found);
    EXPECT_EQ(m_finished, 0);
}

TEST_F(SearcherTest, ANewSearchReplacesTheRunningOne)
{
    MakePages({{0, u"a"_qs, Rtf("apple")}, {0, u"b"_qs, Rtf("banana")}, {0, u"c"_qs, Rtf("apple pie")}});
    const QStringList pages{u"a"_qs, u"b"_qs, u"c"_qs};
    m_searcher.Start(pages, u"apple"_qs);
    // The second Start comes before any event is handled, so nothing of the apple search may show
    // up: only "b" matches and only one Finished arrives.
    m_searcher.Start(pages, u"banana"_qs);
    Finish();
    HandleEventsFor(200);
    EXPECT_EQ(FoundNames(), QStringList{u"b"_qs});
    EXPECT_EQ(m_finished, 1);
}

TEST_F(SearcherTest, ANotebookThatCannotBeReadEndsTheSearchWithTheReason)
{
    MakePages({{0, u"a"_qs, Rtf("apple")}});
    // With the wrong password the notebook cannot be read; the search still ends through Finished,
    // carrying a non-empty error and no matches.
    m_searcher.SetNotebook(m_path, u"wrong"_qs);
    m_searcher.Start({u"a"_qs}, u"apple"_qs);
    Finish();
    EXPECT_EQ(m_finished, 1);
    EXPECT_FALSE(m_summary.error.isEmpty());
    EXPECT_TRUE(m_found.isEmpty());

    // The next notebook gets a connection of its own.
    m_searcher.SetNotebook(m_path, Password());
    // The same searcher succeeds after SetNotebook with the right password, so the failed open
    // does not carry over to the next search.
    m_searcher.Start({u"a"_qs}, u"apple"_qs);
    Finish();
    EXPECT_EQ(FoundNames(), QStringList{u"a"_qs});
    EXPECT_TRUE(m_summary.error.isEmpty());
}

TEST_F(SearcherTest, UnreadablePagesAreNamedInTheSummary)
{
    MakePages({{0, u"a"_qs, Rtf("apple")}, {0, u"broken"_qs, Rtf("apple")}});
    // Overwrites the stored document of "broken" with bytes that are not a stored stream; the
    // search goes past it, still finds "a", and lists "broken: " followed by a reason in the
    // summary.
    StoreRawDocument(u"broken"_qs, "not a stored stream");
    m_searcher.Start({u"a"_qs, u"broken"_qs}, u"apple"_qs);
    Finish();
    EXPECT_EQ(FoundNames(), QStringList{u"a"_qs});
    ASSERT_EQ(m_summary.unreadable.size(), 1);
    EXPECT_TRUE(m_summary.unreadable[0].startsWith(u"broken: "_qs));
}

// Every page is a short read of its own: the user-interface thread stores pages while the
// search runs (as often as an editor does, and much more), and neither keeps the other out.
TEST_F(SearcherTest, PagesAreStoredWhileTheSearchRuns)
{
    const QStringList pages = ManyPages(1500);
    m_searcher.Start(pages, u"needle"_qs);
    int stored = 0;
    // Saves one page per turn, cycling through the list, with 10 ms of events in between, for as
    // long as the search runs.
    while (m_searcher.IsRunning()) {
        const QString page = pages[stored % pages.size()];
        m_book.SavePageDocument(page, Rtf("line, stored again with the needle"));
        ++stored;
        HandleEventsFor(10);
    }
    EXPECT_GT(stored, 0);
    // The search must end without error and with every page searched, so the saves neither make it
    // fail nor make it skip pages.
    EXPECT_TRUE(m_summary.error.isEmpty()) << m_summary.error.toStdString();
    EXPECT_EQ(m_summary.searched, 1500);
}
