// Every write path of a notebook under a file system that fails: a full disk, a write or sync
// that reports an I/O error, a journal that cannot be made or removed. Each fault point of a
// clean run is failed in turn, once (a passing fault) and for good (a disk that stays full).
// Whatever happens, the operation either reports an error or succeeds; after the disk is
// back, the notebook opens and holds exactly the old state (after an error) or the new one
// (after success), and nothing is left beside it.
#include "FaultVfs.h"
#include "QtPrinters.h"

#include "storage/Compaction.h"
#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/Layout.h"
#include "notebook/Notebook.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace qbk;
using qbk::test::FaultVfs;

namespace {

const QString kPassword = QStringLiteral("密码");
// Runs per path in the normal suite; every run costs a few key derivations.
constexpr int kSampledPoints = 30;

struct Snapshot {
    TreeLines tree;
    QMap<QString, QByteArray> pages;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

void PrintTo(const Snapshot& snapshot, std::ostream* out)
{
    *out << snapshot.tree.size() << " pages:";
    for (const TreeLine& line : snapshot.tree)
        *out << ' ' << line.name.toStdString() << '(' << snapshot.pages.value(line.name).size() << ')';
}

QByteArray Document(const char* tag, int size)
{
    QByteArray text = QByteArray("{\\rtf1\\ansi ") + tag + ' ';
    for (int i = 0; text.size() < size; ++i)
        text += QByteArray::number(i * 7919 % 100003) + ' ';
    return text + '}';
}

// The notebook every case starts from: two pages with documents of a few database pages each.
Snapshot OldState()
{
    return {{{0, u"首页"_qs}, {1, u"子页"_qs}},
            {{u"首页"_qs, Document("old first", 3000)}, {u"子页"_qs, Document("old child", 2000)}}};
}

void Write(const QString& path, const Snapshot& state)
{
    Notebook book;
    book.Open(path, kPassword);
    book.SaveTree(state.tree);
    for (const auto& [name, document] : state.pages.asKeyValueRange()) {
        book.EnsurePageRow(name);
        book.SavePageDocument(name, document);
    }
}

Snapshot Read(const QString& path)
{
    Notebook book;
    book.Open(path, kPassword);
    Snapshot state;
    book.LoadTree(state.tree);
    for (const TreeLine& line : state.tree)
        state.pages.insert(line.name, book.LoadPageDocument(line.name));
    return state;
}

struct WritePath {
    const char* name;
    // The operation on the notebook at path; throws qbk::Error when it fails.
    std::function<void(const QString& path)> run;
    // What the operation makes of the old state when it succeeds.
    std::function<Snapshot(Snapshot)> changed;
};

void PrintTo(const WritePath& path, std::ostream* out)
{
    *out << path.name;
}

const WritePath kWritePaths[] = {
    {"PageStore",
     [](const QString& path) {
         Notebook book;
         book.Open(path, kPassword);
         book.SavePageDocument(u"首页"_qs, Document("new first", 6000));
     },
     [](Snapshot s) {
         s.pages[u"首页"_qs] = Document("new first", 6000);
         return s;
     }},
    {"TreeStore",
     [](const QString& path) {
         Notebook book;
         book.Open(path, kPassword);
         TreeLines tree = OldState().tree;
         for (int i = 0; i < 200; ++i)
             tree.append({1, QStringLiteral("新页面 %1").arg(i)});
         book.SaveTree(tree);
     },
     [](Snapshot s) {
         for (int i = 0; i < 200; ++i) {
             s.tree.append({1, QStringLiteral("新页面 %1").arg(i)});
             s.pages.insert(QStringLiteral("新页面 %1").arg(i), {});
         }
         return s;
     }},
    {"Compaction",
     [](const QString& path) {
         if (!CompactNotebookFile(path, DbPassword(kPassword), DbPassword(kPassword)))
             throw Error(QStringLiteral("压缩失败，请重试！"));
     },
     [](Snapshot s) { return s; }},
};

// The messages a failing disk may end in; anything else (above all "wrong password") is not
// a clear account of what happened.
bool IsClearDiskMessage(const QString& message)
{
    static const QStringList known = {u"database or disk is full"_qs, u"disk I/O error"_qs,
                                      u"unable to open database file"_qs, u"压缩失败，请重试！"_qs};
    return known.contains(message);
}

class FaultInjection : public ::testing::TestWithParam<WritePath> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(u"book.qbk"_qs);
        CreateNotebookFile(m_path, DbPassword(kPassword));
        Write(m_path, OldState());
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_pristine = file.readAll();
        m_vfs = &FaultVfs::Install();
        m_vfs->LimitTo(m_dir.path());
    }

    void TearDown() override { m_vfs->Reset(); }

    void Restore()
    {
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(m_dir.filePath(name));
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(m_pristine), m_pristine.size());
    }

    // Runs the path with the fault armed by arm(); returns whether it reported an error.
    // Checks the message, the state after the disk is back, and what lies in the folder.
    void RunWithFault(const std::function<void()>& arm, const std::string& label)
    {
        SCOPED_TRACE(label);
        Restore();
        m_vfs->Reset();
        arm();
        bool failed = false;
        try {
            GetParam().run(m_path);
        } catch (const Error& error) {
            failed = true;
            EXPECT_TRUE(IsClearDiskMessage(error.message())) << error.message().toStdString();
        }
        const bool injected = m_vfs->Injected();
        m_vfs->Reset();
        if (failed) {
            EXPECT_TRUE(injected) << "an error without a fault";
        }
        const Snapshot expected = failed ? OldState() : GetParam().changed(OldState());
        Snapshot now;
        try {
            now = Read(m_path);
        } catch (const Error& error) {
            ADD_FAILURE() << "the notebook does not open after the fault: " << error.message().toStdString();
            return;
        }
        EXPECT_EQ(now, expected) << (failed ? "an error, yet the notebook changed" : "success, yet the change is missing");
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"book.qbk"_qs})
            << "files left beside the notebook";
        ++m_tried;
    }

    // The faults come from the VFS, not the medium, so a memory-backed folder serves where
    // there is one and spares the hundreds of real syncs a run makes.
    QTemporaryDir m_dir{QFileInfo(u"/dev/shm"_qs).isWritable() ? u"/dev/shm/qbk-faults-XXXXXX"_qs
                                                                : QDir::tempPath() + u"/qbk-faults-XXXXXX"_qs};
    QString m_path;
    QByteArray m_pristine;
    FaultVfs* m_vfs = nullptr;
    int m_tried = 0;
};

// The normal run fails an even spread of the points, each with one kind of fault in turn;
// QBK_EXHAUSTIVE=1 fails every point with every kind.
TEST_P(FaultInjection, EveryFaultPointEndsInAnErrorOrTheNewStateAndNothingIsLost)
{
    Restore();
    m_vfs->Reset();
    GetParam().run(m_path);
    const int points = m_vfs->PointsSeen();
    ASSERT_GT(points, 0);
    ASSERT_EQ(Read(m_path), GetParam().changed(OldState()));

    const std::pair<FaultVfs::Fault, const char*> faults[] = {
        {FaultVfs::Fault::Once, " fails once"},
        {FaultVfs::Fault::IoErrorOnce, " gives an I/O error"},
        {FaultVfs::Fault::DiskFull, " finds the disk full"},
    };
    const bool exhaustive = qEnvironmentVariableIntValue("QBK_EXHAUSTIVE") != 0;
    const int stride = exhaustive ? 1 : (points + kSampledPoints - 1) / kSampledPoints;
    for (int n = 0; n < points; n += stride) {
        for (int k = 0; k < 3; ++k) {
            if (!exhaustive && k != (n / stride) % 3)
                continue;
            const auto& [fault, what] = faults[k];
            RunWithFault([&] { m_vfs->FailAt(n, fault); }, "point " + std::to_string(n) + what);
        }
    }
    RunWithFault([&] { m_vfs->FailSyncs(); }, "every sync fails");
    std::printf("[ faults   ] %s: %d fault points, %d runs with a fault\n", GetParam().name, points, m_tried);
}

TEST_P(FaultInjection, ADiskThatRunsFullPartWayLosesNothing)
{
    Restore();
    m_vfs->Reset();
    GetParam().run(m_path);
    const QFileInfo written(m_path);
    // Room for a growing share of what a clean run writes.
    for (const qint64 budget : {qint64(0), qint64(100), qint64(1024), qint64(4096), qint64(16384), qint64(65536)})
        RunWithFault([&] { m_vfs->FailWritesAfterBytes(budget); }, "room for " + std::to_string(budget) + " bytes");
}

INSTANTIATE_TEST_SUITE_P(Paths, FaultInjection, ::testing::ValuesIn(kWritePaths),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
