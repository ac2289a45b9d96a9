#include "ContentSearch.h"

#include "document/Rtf.h"
#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"
#include "storage/PageRows.h"

#include <QHash>
#include <QSet>
#include <QTextDocument>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace qbk {

namespace {

// How much of a long line the context keeps: some text before the match, and the match
// with what follows up to the whole length.
constexpr qsizetype kContextBefore = 30;
constexpr qsizetype kContextLength = 100;
// Threads that read documents into text, at most.
constexpr int kMaxSearchThreads = 8;
const QChar kEllipsis(0x2026);

// Characters that end a line of text: paragraph and line ends, and the edges of tables and
// their cells, which the document keeps as characters of their own.
bool EndsLine(QChar c)
{
    switch (c.unicode()) {
    case QChar::ParagraphSeparator:
    case QChar::LineSeparator:
    case u'\n':
    case 0xFDD0:   // a frame (table, cell) begins
    case 0xFDD1:   // and ends
        return true;
    default:
        return false;
    }
}

// Moves a cut off the second half of a surrogate pair, towards the outside of the range.
qsizetype CutBefore(QStringView text, qsizetype at)
{
    return at > 0 && text[at].isLowSurrogate() ? at - 1 : at;
}

qsizetype CutAfter(QStringView text, qsizetype at)
{
    return at < text.size() && text[at].isLowSurrogate() ? at + 1 : at;
}

// The line around text[from, from + length), shortened to about kContextLength characters,
// pictures left out and tabs as spaces; offset receives where the match begins in it.
QString ContextLine(QStringView text, qsizetype from, qsizetype length, int* offset)
{
    qsizetype begin = from;
    while (begin > 0 && !EndsLine(text[begin - 1]))
        --begin;
    qsizetype end = from + length;
    while (end < text.size() && !EndsLine(text[end]))
        ++end;

    const bool cutFront = from - begin > kContextBefore;
    if (cutFront)
        begin = CutBefore(text, from - kContextBefore);
    const bool cutBack = end - begin > kContextLength && end > from + length;
    if (cutBack)
        end = CutAfter(text, std::max(from + length, begin + kContextLength));

    QString line;
    line.reserve(end - begin + 2);
    if (cutFront)
        line += kEllipsis;
    int matchAt = 0;
    for (qsizetype i = begin; i < end; ++i) {
        if (i == from)
            matchAt = int(line.size());
        const QChar c = text[i];
        if (c == QChar::ObjectReplacementCharacter)
            continue;
        line += c == u'\t' ? QChar(u' ') : c;
    }
    if (cutBack)
        line += kEllipsis;
    *offset = matchAt;
    return line;
}

// Reads page documents into text and searches them on threads of their own, while the caller
// goes on reading the next pages from the notebook; the results come back in the order the
// pages went in. With no threads the caller does it all itself.
class TextSearchers {
public:
    struct Page {
        int index = 0;
        QString name;
        QByteArray document;
    };
    struct Result {
        int index = 0;
        QString name;
        std::optional<TextMatch> match;
    };

    TextSearchers(const ContentPattern& pattern, int threads)
        : m_pattern(pattern)
        , m_capacity(2 * std::max(threads, 1))
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Work(); });
    }

    // Ends the threads; pages not yet searched are dropped.
    ~TextSearchers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_pages.clear();
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // Hands a page over; waits while the threads have enough to do.
    void Put(Page page)
    {
        if (m_threads.empty()) {
            m_done.emplace(m_nextIn++, Search(page));
            return;
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return qsizetype(m_pages.size()) < m_capacity; });
        m_pages.emplace_back(m_nextIn++, std::move(page));
        lock.unlock();
        m_changed.notify_all();
    }

    // The results ready in order; with wait, every page handed over is waited for.
    QList<Result> Take(bool wait)
    {
        QList<Result> results;
        std::unique_lock lock(m_mutex);
        for (;;) {
            while (!m_done.empty() && m_done.begin()->first == m_nextOut) {
                results.append(std::move(m_done.begin()->second));
                m_done.erase(m_done.begin());
                ++m_nextOut;
            }
            if (!wait || m_nextOut == m_nextIn)
                return results;
            m_changed.wait(lock);
        }
    }

private:
    Result Search(const Page& page) const
    {
        Result result{page.index, page.name, std::nullopt};
        // A page too large for memory is passed over rather than ending the thread.
        try {
            result.match = FindInDocument(page.document, m_pattern);
        } catch (const std::bad_alloc&) {
        }
        return result;
    }

    void Work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_closed || !m_pages.empty(); });
            if (m_closed)
                return;
            auto [number, page] = std::move(m_pages.front());
            m_pages.pop_front();
            lock.unlock();
            m_changed.notify_all();
            Result result = Search(page);
            lock.lock();
            m_done.emplace(number, std::move(result));
            m_changed.notify_all();
        }
    }

    const ContentPattern& m_pattern;
    const qsizetype m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<qint64, Page>> m_pages;
    std::map<qint64, Result> m_done;
    qint64 m_nextIn = 0;
    qint64 m_nextOut = 0;
    bool m_closed = false;
    std::vector<std::thread> m_threads;
};

} // namespace

ContentPattern::ContentPattern(const QString& text)
    : m_text(text)
    , m_matcher(text, Qt::CaseInsensitive)
{
}

qsizetype ContentPattern::IndexIn(QStringView text, qsizetype from) const
{
    if (m_text.isEmpty())
        return -1;
    return m_matcher.indexIn(text, from);
}

QString SearchableText(const QTextDocument& document)
{
    // The raw text is the document's own characters, one per cursor position.
    QString text = document.toRawText();
    text.replace(QChar::Nbsp, u' ');
    return text;
}

std::optional<TextMatch> FindInText(QStringView text, const ContentPattern& pattern)
{
    const qsizetype first = pattern.IndexIn(text);
    if (first < 0)
        return std::nullopt;
    TextMatch match;
    match.position = int(first);
    match.length = pattern.Length();
    for (qsizetype at = first; at >= 0; at = pattern.IndexIn(text, at + pattern.Length()))
        ++match.count;
    match.context = ContextLine(text, first, pattern.Length(), &match.contextOffset);
    return match;
}

qsizetype LocateMatch(QStringView text, const ContentPattern& pattern, qsizetype expected)
{
    if (expected >= 0 && expected + pattern.Length() <= text.size() &&
        pattern.IndexIn(text.mid(expected, pattern.Length())) == 0)
        return expected;
    return pattern.IndexIn(text);
}

std::optional<TextMatch> FindInDocument(const QByteArray& document, const ContentPattern& pattern)
{
    if (document.isEmpty() || pattern.IsEmpty())
        return std::nullopt;
    QTextDocument text;
    ReadRtfOrText(document, &text);
    return FindInText(SearchableText(text), pattern);
}

int SearchPages(Connection& connection, const QString& password, const QStringList& pages,
                const ContentPattern& pattern, const SearchReport& report)
{
    if (pattern.IsEmpty())
        return 0;
    // Where each page's document is, read once: the table has no index, so looking a page up
    // by its key alone would read the whole table for every page.
    const QHash<QString, qint64> rowOf = TextRowIds(connection);
    TextRowReader reader(connection);
    // Reading a document into text is most of the work; it runs on every core while this
    // thread reads and decodes the pages that follow.
    TextSearchers searchers(pattern, std::min(QThread::idealThreadCount(), kMaxSearchThreads));
    const auto reportDone = [&report](const QList<TextSearchers::Result>& results) {
        for (const TextSearchers::Result& result : results) {
            if (result.match && report.onMatch)
                report.onMatch(ContentMatch{result.index, result.name, *result.match});
        }
    };

    QSet<QString> seen;
    int searched = 0;
    for (int index = 0; index < pages.size(); ++index) {
        reportDone(searchers.Take(false));
        if (report.stop && report.stop(index))
            break;
        const QString& name = pages[index];
        if (seen.contains(name))
            continue;
        seen.insert(name);
        ++searched;
        const QString key = UnitKey(name);
        const auto found = rowOf.constFind(key);
        if (found == rowOf.cend())
            continue;
        std::optional<QByteArray> document = reader.Read(*found, key);
        if (!document) {
            // Stored anew since the rows were read (its row deleted, another one made).
            DataSet row(connection);
            row.OpenQuery(TextRowQuery(name));
            if (row.Eof())
                continue;
            document = row.AsBlob(QStringLiteral("TDATA"));
        }
        try {
            BlobDecode(*document, password, kMaxDocumentSize);
        } catch (const TruncatedDataError& damage) {
            *document = damage.partial();
        } catch (const DecompressionError& failure) {
            if (report.onUnreadable)
                report.onUnreadable(index, name, failure.message());
            continue;
        }
        if (!document->isEmpty())
            searchers.Put({index, name, std::move(*document)});
    }
    reportDone(searchers.Take(true));
    return searched;
}

} // namespace qbk
