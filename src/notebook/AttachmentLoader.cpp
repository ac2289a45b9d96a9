#include "AttachmentLoader.h"

#include "WaitWithMessages.h"

#include "storage/Derivations.h"

#include <algorithm>

namespace qbk {

namespace {

// The most rows handed over in one signal: what the user-interface thread adds to the list
// in a small fraction of a frame.
constexpr qsizetype kMaxBatch = 24;
// Items are placed on a grid of this pitch.
constexpr int kGridPitch = 155;

} // namespace

TFileThread::TFileThread(AttachmentLoader& loader)
    : m_loader(loader)
{
}

void TFileThread::run()
{
    // Nothing may leave run(): the loader ends with its last signal whatever happens.
    QString error;
    try {
        Load();
    } catch (const Error& failure) {
        error = failure.message();
    } catch (const std::exception& failure) {
        error = QString::fromLocal8Bit(failure.what());
    } catch (...) {
        error = QStringLiteral("未知错误");
    }
    m_loader.m_more = m_loader.m_next < m_loader.m_ids.size();
    Q_EMIT LoadEnded(error);
}

void TFileThread::Load()
{
    AttachmentLoader& loader = m_loader;
    QList<AttachmentItem> batch;
    // Rows read are handed over even when a later one fails.
    struct Flush {
        TFileThread* thread;
        QList<AttachmentItem>& batch;
        ~Flush() { thread->Hand(batch, true); }
    } flush{this, batch};

    if (!loader.m_connection.IsOpen())
        loader.m_connection.Open(loader.m_path, DbPassword(loader.m_password), Connection::Mode::ReadOnly);
    if (loader.m_fresh) {
        loader.m_ids = AttachmentIds(loader.m_connection, loader.m_page);
        loader.m_next = 0;
        loader.m_limit = std::min(loader.m_limit, loader.m_ids.size());
        loader.m_more = loader.m_ids.size() > loader.m_limit;
    }
    while (loader.m_next < loader.m_limit && !loader.m_stop) {
        try {
            batch.append(ReadAttachmentItem(loader.m_connection, loader.m_password, loader.m_ids[loader.m_next]));
        } catch (const AttachmentMissing&) {
            // Deleted since the load began.
        }
        // Only a row that was read (or is gone) counts as done; a failing one stays pending.
        ++loader.m_next;
        Hand(batch, batch.size() >= kMaxBatch);
    }
}

void TFileThread::Hand(QList<AttachmentItem>& batch, bool wait)
{
    if (batch.isEmpty())
        return;
    if (wait)
        m_credit.acquire();
    else if (!m_credit.tryAcquire())
        return;
    Q_EMIT ItemsRead(batch);
    batch.clear();
}

AttachmentLoader::AttachmentLoader(QObject* parent)
    : QObject(parent)
{
}

AttachmentLoader::~AttachmentLoader()
{
    EndThread();
}

int AttachmentLoader::FirstBatchLimit(int width, int height)
{
    const int columns = std::max(0, width) / kGridPitch;
    const int rows = std::max(0, height + 174) / kGridPitch;
    return columns * (rows + 1);
}

void AttachmentLoader::SetNotebook(const QString& path, const QString& password)
{
    EndThread();
    m_connection.Close();
    m_path = path;
    m_password = password;
    m_page.clear();
    m_ids.clear();
    m_next = 0;
    m_more = false;
}

void AttachmentLoader::Start(const QString& page, int limit)
{
    Stop();
    m_page = page;
    m_fresh = true;
    m_ids.clear();
    m_next = 0;
    m_limit = std::max(0, limit);
    m_more = false;
    Launch();
}

bool AttachmentLoader::Continue()
{
    if (m_running || !m_more)
        return false;
    EndThread();
    m_more = false;
    m_fresh = false;
    m_limit = m_ids.size();
    Launch();
    return true;
}

void AttachmentLoader::Stop()
{
    m_stop = true;
    while (m_running)
        WaitWithMessages(1);
    if (m_thread)
        m_thread->wait();
    m_thread.reset();
}

void AttachmentLoader::Launch()
{
    m_stop = false;
    m_thread = std::make_unique<TFileThread>(*this);
    TFileThread* thread = m_thread.get();
    // Queued to the thread object, which lives on this thread: when it is released, whatever
    // it had not yet delivered goes with it.
    connect(thread, &TFileThread::ItemsRead, thread, [this, thread](const QList<AttachmentItem>& items) {
        // The credit goes back first: a listener that stops the loader must not wait on it.
        thread->m_credit.release();
        Q_EMIT ItemsLoaded(items);
    });
    connect(thread, &TFileThread::LoadEnded, thread, [this](const QString& error) {
        m_running = false;
        Q_EMIT LoadEnded(error);
    });
    m_running = true;
    // The window comes first when both want the processor.
    thread->start(QThread::LowPriority);
}

void AttachmentLoader::EndThread()
{
    if (!m_thread)
        return;
    // Without waiting for its rows: the thread must not block on a credit nobody returns.
    m_stop = true;
    m_thread->m_credit.release(1 << 20);
    m_thread->wait();
    m_thread.reset();
    m_running = false;
}

} // namespace qbk
