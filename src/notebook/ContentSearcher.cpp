/*
 * Runs one content search at a time on a worker thread and hands its results to the user-interface
 * thread. Start stops any earlier search, numbers the new one and connects the thread's signals to
 * handlers that know that number. SearchThread::run drives SearchPages through callbacks that
 * gather matches into batches, decide when to report and watch the stop flag, and it ends with
 * Ended whether the search finished or threw. Stop sets the shared flag, waits for the thread and
 * raises the number, so the handlers pass over any signal the old thread left queued.
 */
#include "ContentSearcher.h"

#include "storage/Derivations.h"
#include "storage/Errors.h"

#include <QElapsedTimer>

namespace qbk {

namespace {

// How often the thread reports while it searches. The first match goes out at once.
constexpr qint64 kReportInterval = 100;

} // namespace

SearchThread::SearchThread(ContentSearcher& searcher, QStringList pages, QString pattern)
    : m_searcher(searcher)
    , m_pages(std::move(pages))
    , m_pattern(pattern)
{
}

void SearchThread::run()
{
    // Nothing may leave run(): every search ends with its last signal.
    SearchSummary summary;
    try {
        Search(summary);
    } catch (const Error& failure) {
        summary.error = failure.message();
    } catch (const std::exception& failure) {
        summary.error = QString::fromLocal8Bit(failure.what());
    } catch (...) {
        summary.error = QStringLiteral("未知错误");
    }
    Q_EMIT Ended(summary);
}

void SearchThread::Search(SearchSummary& summary)
{
    ContentSearcher& searcher = m_searcher;
    QList<ContentMatch> batch;
    int searched = 0;
    bool reportedMatch = false;
    QElapsedTimer sinceReport;
    sinceReport.start();
    // Emits the batch with the number of pages searched so far and starts a new interval.
    // reportedMatch records that a match has gone out, which ends the immediate report of a first
    // match.
    const auto report = [&] {
        Q_EMIT Reported(batch, searched);
        reportedMatch = reportedMatch || !batch.isEmpty();
        batch.clear();
        sinceReport.restart();
    };
    // What was found is handed over even when a later page fails.
    struct Flush {
        decltype(report)& hand;
        ~Flush() { hand(); }
    } flush{report};

    // The first search after SetNotebook closed the connection opens it read-only; later searches
    // of the same notebook reuse it.
    if (!searcher.m_connection.IsOpen())
        searcher.m_connection.Open(searcher.m_path, DbPassword(searcher.m_password), Connection::Mode::ReadOnly);

    SearchReport events;
    events.onMatch = [&](const ContentMatch& match) {
        batch.append(match);
        ++summary.matched;
    };
    events.onUnreadable = [&](int, const QString& page, const QString& reason) {
        summary.unreadable.append(QStringLiteral("%1: %2").arg(page, reason));
    };
    // Called before the page at each index, so index is how many pages come before it, and reports
    // happen only between pages. Once a first match has arrived in the batch, the next call hands
    // it over at once; after that, a call reports only when 100 ms have passed since the last
    // report.
    events.stop = [&](int index) {
        searched = index;
        if (searcher.m_stop)
            return true;
        if ((!batch.isEmpty() && !reportedMatch) || sinceReport.elapsed() >= kReportInterval)
            report();
        return false;
    };
    summary.searched = SearchPages(searcher.m_connection, searcher.m_password, m_pages, m_pattern, events);
    // Set before the Flush guard runs, so the last Reported gives the whole list as searched,
    // which equals the total that Progress receives.
    searched = int(m_pages.size());
}

ContentSearcher::ContentSearcher(QObject* parent)
    : QObject(parent)
{
}

ContentSearcher::~ContentSearcher()
{
    Stop();
}

void ContentSearcher::SetNotebook(const QString& path, const QString& password)
{
    Stop();
    m_connection.Close();
    m_path = path;
    m_password = password;
}

void ContentSearcher::Start(const QStringList& pages, const QString& pattern)
{
    Stop();
    m_stop = false;
    m_ended = false;
    m_thread = std::make_unique<SearchThread>(*this, pages, pattern);
    SearchThread* thread = m_thread.get();
    const int total = int(pages.size());
    const quint64 search = ++m_search;
    // Signals of a search that has been stopped may still be queued; they are passed over.
    connect(thread, &SearchThread::Reported, this, [this, search, total](const QList<ContentMatch>& matches, int searched) {
        if (search != m_search)
            return;
        if (!matches.isEmpty())
            Q_EMIT Found(matches);
        Q_EMIT Progress(searched, total);
    });
    connect(thread, &SearchThread::Ended, this, [this, search](const SearchSummary& summary) {
        if (search != m_search)
            return;
        m_ended = true;
        Q_EMIT Finished(summary);
    });
    thread->start();
}

void ContentSearcher::Stop()
{
    if (!m_thread)
        return;
    m_stop = true;
    m_thread->wait();
    m_thread.reset();
    // Raised after the thread is gone, so the handlers made by Start treat any signal it left
    // queued as outdated. m_stop stays set until the next Start.
    ++m_search;
    m_ended = true;
}

} // namespace qbk
