#pragma once

#include "ContentSearch.h"

#include "storage/Engine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

namespace qbk {

class ContentSearcher;

// How a search ended.
struct SearchSummary {
    int searched = 0;        // pages searched
    int matched = 0;         // pages that hold the pattern
    // Pages whose document could not be decoded, each as "name: reason".
    QStringList unreadable;
    // What ended the search before its end (the notebook could not be read); empty when it
    // searched every page.
    QString error;
};

// One search: the thread reads and searches the pages in tree order and hands over what it
// found every so often as a queued signal, so the user-interface thread gets a few signals a
// second however fast the pages go by.
class SearchThread : public QThread {
    Q_OBJECT
public:
    SearchThread(ContentSearcher& searcher, QStringList pages, QString pattern);

Q_SIGNALS:
    // Matches found since the last report (maybe none), and the pages searched so far.
    void Reported(const QList<qbk::ContentMatch>& matches, int searched);
    // The last signal of every search, whatever happened.
    void Ended(const qbk::SearchSummary& summary);

protected:
    void run() override;

private:
    void Search(SearchSummary& summary);

    ContentSearcher& m_searcher;
    const QStringList m_pages;
    const ContentPattern m_pattern;
};

// Searches the page documents of a notebook in the background: at most one SearchThread at a
// time, reading through a connection of its own, opened by the first search of each notebook.
// Every page is one short read, so writes of the user-interface thread are never held up.
//
// Everything here is called on the user-interface thread; the signals arrive there.
class ContentSearcher : public QObject {
    Q_OBJECT
public:
    explicit ContentSearcher(QObject* parent = nullptr);
    ~ContentSearcher() override;

    // The notebook searched from now on; a running search is stopped, and the connection to
    // the previous notebook closed.
    void SetNotebook(const QString& path, const QString& password);

    // Searches the pages (their names in tree order) for the pattern; a running search is
    // stopped first. An empty pattern finds nothing.
    void Start(const QStringList& pages, const QString& pattern);
    // Ends a running search and waits until its thread is gone, which is at most the time to
    // search one page. Nothing of it arrives afterwards.
    void Stop();
    bool IsRunning() const { return m_thread != nullptr && !m_ended; }

Q_SIGNALS:
    void Found(const QList<qbk::ContentMatch>& matches);
    void Progress(int searched, int total);
    // Every search that is not stopped ends with this signal.
    void Finished(const qbk::SearchSummary& summary);

private:
    friend class SearchThread;

    // Read by the thread while it runs; changed by the user-interface thread only between
    // searches.
    QString m_path;
    QString m_password;
    Connection m_connection;

    std::atomic<bool> m_stop{false};
    // Numbers the searches, so that what a stopped one left queued is known as its own.
    quint64 m_search = 0;
    bool m_ended = false;
    std::unique_ptr<SearchThread> m_thread;
};

} // namespace qbk
