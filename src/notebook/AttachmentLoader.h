#pragma once

#include "Attachments.h"

#include "storage/Engine.h"

#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace qbk {

class AttachmentLoader;

// One load of the attachment list: the thread reads rows and hands them over in small batches,
// each as a queued signal, in order. The next batch goes out only when the user-interface thread
// has taken the previous one, so it is never handed more than it can show at once.
class TFileThread : public QThread {
    Q_OBJECT
public:
    explicit TFileThread(AttachmentLoader& loader);

Q_SIGNALS:
    void ItemsRead(const QList<qbk::AttachmentItem>& items);
    // The last signal of every load, whatever happened; error is empty unless it failed.
    void LoadEnded(const QString& error);

protected:
    void run() override;

private:
    friend class AttachmentLoader;
    void Load();
    void Hand(QList<AttachmentItem>& batch, bool wait);

    AttachmentLoader& m_loader;
    // One batch at a time in flight to the user-interface thread.
    QSemaphore m_credit{1};
};

// Fills the attachment list of the shown page in the background: at most one TFileThread at a
// time, reading through a connection of its own to the notebook, opened on the first load of
// each notebook. A load reads the page's row numbers first, then each row in a short read of
// its own, so writes of the user-interface thread are never held up by an open query.
//
// Start, Continue and Stop are called on the user-interface thread; the signals arrive there.
class AttachmentLoader : public QObject {
    Q_OBJECT
public:
    explicit AttachmentLoader(QObject* parent = nullptr);
    ~AttachmentLoader() override;

    // The notebook whose pages are listed; the connection of the previous one is closed.
    // Ends a running load without waiting for its rows.
    void SetNotebook(const QString& path, const QString& password);

    // A fresh load of the page's list: the first limit rows (the ones the list can show),
    // the rest pending until Continue().
    void Start(const QString& page, int limit);
    // Loads all rows still pending. False (nothing started) while a load runs or when no row
    // is pending.
    bool Continue();
    // Asks a running load to stop before its next row and waits, handling the user-interface
    // thread's events, until its last signal has arrived. Rows it had read are handed over;
    // rows it did not reach stay pending.
    void Stop();

    bool IsRunning() const { return m_running; }
    bool StopRequested() const { return m_stop; }
    bool HasMore() const { return m_more; }
    // The number of rows of the page when its load began.
    int Total() const { return int(m_ids.size()); }

    // How many rows the first batch takes for a list of this size: one row of items more than
    // fit, C x (R + 1) with C = W / 155 and R = (H + 174) / 155, both cut to whole numbers.
    static int FirstBatchLimit(int width, int height);

Q_SIGNALS:
    void ItemsLoaded(const QList<qbk::AttachmentItem>& items);
    // A load has ended (reached its limit, stopped, or failed with error).
    void LoadEnded(const QString& error);

private:
    friend class TFileThread;
    void Launch();
    void EndThread();

    // Read by the thread while it runs; changed by the user-interface thread only between loads.
    QString m_path;
    QString m_password;
    QString m_page;
    Connection m_connection;
    bool m_fresh = false;
    QList<qint64> m_ids;
    qsizetype m_next = 0;
    qsizetype m_limit = 0;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_more{false};
    std::unique_ptr<TFileThread> m_thread;
};

} // namespace qbk
