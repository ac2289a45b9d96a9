// The command-line tool is killed (SIGKILL) at random moments while it stores pages and
// trees. After each kill the notebook opens, through qbk and through the notebook core alike,
// and holds exactly the state before the command or the state after it.
#include "QtPrinters.h"

#include "notebook/Notebook.h"
#include "notebook/NotebookFiles.h"
#include "notebook/Opening.h"
#include "storage/Errors.h"
#include "storage/TextCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <thread>

using namespace qbk;

namespace {

const QString kPassword = QStringLiteral("密码");

// The tree and, for every page in it, whether it has its row and the document in it.
struct State {
    TreeLines tree;
    QMap<QString, std::optional<QByteArray>> documents;
    friend bool operator==(const State&, const State&) = default;
};

void PrintTo(const State& state, std::ostream* out)
{
    *out << state.tree.size() << " pages:";
    for (const auto& [name, document] : state.documents.asKeyValueRange())
        *out << ' ' << name.toStdString() << '(' << (document ? std::to_string(document->size()) : "no row") << ')';
}

QByteArray TreeFileText(const TreeLines& tree)
{
    QByteArray text;
    for (const TreeLine& line : tree)
        text += QByteArray(line.level, '\t') + line.name.toUtf8() + '\n';
    return text;
}

// A document of the given size that compresses little, so storing it writes many pages.
QByteArray Document(quint32 seed, int size)
{
    QRandomGenerator random(seed);
    QByteArray text = "{\\rtf1\\ansi " + QByteArray::number(seed) + ' ';
    while (text.size() < size)
        text += char('a' + random.bounded(26));
    return text + '}';
}

struct ToolRun {
    bool killed = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QProcessEnvironment ToolEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QBK_PASSWORD"_qs, kPassword);
    return env;
}

// Runs qbk; with a delay, kills it with SIGKILL that long after the start unless it has ended.
ToolRun RunTool(const QStringList& args, std::optional<std::chrono::microseconds> killAfter = std::nullopt)
{
    QProcess process;
    process.setProcessEnvironment(ToolEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(QBK_BINARY), args);
    process.waitForStarted();
    ToolRun run;
    if (killAfter) {
        std::this_thread::sleep_for(*killAfter);
        if (process.state() != QProcess::NotRunning && ::kill(pid_t(process.processId()), SIGKILL) == 0)
            run.killed = true;
    }
    process.waitForFinished(60000);
    // A kill that came after the end did nothing.
    run.killed = run.killed && process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

State ReadThroughTheCore(const QString& path)
{
    Notebook book;
    book.Open(path, kPassword, Access::ReadOnly);
    State state;
    book.LoadTree(state.tree);
    for (const TreeLine& line : state.tree) {
        state.documents.insert(line.name, book.HasPageRow(line.name) ? std::optional(book.LoadPageDocument(line.name))
                                                                     : std::nullopt);
    }
    return state;
}

// The tree through qbk tree, and the given pages through qbk cat (whether they have their
// row, and the document); nullopt (with a failure recorded) when the tool refuses the notebook.
std::optional<State> ReadThroughTheTool(const QString& path, const QStringList& pages)
{
    const ToolRun tree = RunTool({u"tree"_qs, path});
    if (tree.exitCode != 0) {
        ADD_FAILURE() << "qbk tree refused the notebook: " << tree.err.constData();
        return std::nullopt;
    }
    State state;
    // The tool prints UTF-8; the tree reader takes the stored encoding.
    LoadTreeText(ToStored(QString::fromUtf8(tree.out)), state.tree);
    for (const QString& page : pages) {
        const ToolRun cat = RunTool({u"cat"_qs, path, page, u"--rtf"_qs});
        if (cat.exitCode == 0)
            state.documents.insert(page, cat.out);
        else if (cat.err.contains("no page named"))
            state.documents.insert(page, std::nullopt);
        else
            ADD_FAILURE() << "qbk cat refused the page " << page.toStdString() << ": " << cat.err.constData();
    }
    return state;
}

// The part of a state the tool was asked about.
State Part(const State& state, const QStringList& pages)
{
    State part{state.tree, {}};
    for (const QString& page : pages)
        part.documents.insert(page, state.documents.value(page, std::nullopt));
    return part;
}

class CrashLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid() && m_inputs.isValid());
        m_path = m_dir.filePath(u"book.qbk"_qs);
        CreateNotebook(m_path, kPassword);
        m_state.tree = {{0, u"首页"_qs}, {1, u"子页"_qs}};
        ASSERT_EQ(RunTool({u"set-tree"_qs, m_path, Input(u"tree"_qs, TreeFileText(m_state.tree))}).exitCode, 0);
        for (const TreeLine& line : m_state.tree)
            m_state.documents.insert(line.name, QByteArray());
        ASSERT_EQ(ReadThroughTheCore(m_path), m_state);
    }

    QString Input(const QString& name, const QByteArray& content)
    {
        const QString path = m_inputs.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // One command, the state it leads to when it completes, and the pages it touches.
    struct Step {
        QStringList args;
        State after;
        QStringList pages;
        bool setTree = false;
    };

    // Stores a document into one of the first pages, adds pages to the tree, stores again, and
    // takes the added (empty) pages away again, so the tree stays small.
    Step NextStep(int iteration, QRandomGenerator& random)
    {
        Step step{{}, m_state, {}, false};
        if (iteration % 2 == 0) {
            const QString page = m_state.tree[random.bounded(2)].name;
            const QByteArray document = Document(quint32(iteration), 50000 + random.bounded(1000000));
            step.args = {u"put"_qs, m_path, page, Input(u"document"_qs, document)};
            step.after.documents[page] = document;
            step.pages << page;
            return step;
        }
        step.setTree = true;
        if (m_state.tree.size() > 2) {
            step.pages << m_state.tree[2].name;
            step.after.tree = m_state.tree.mid(0, 2);
            for (qsizetype i = 2; i < m_state.tree.size(); ++i)
                step.after.documents.remove(m_state.tree[i].name);
        } else {
            for (int i = 0; i < 50 + random.bounded(250); ++i) {
                const QString name = QStringLiteral("页面 %1-%2").arg(iteration).arg(i);
                step.after.tree.append({1, name});
                step.after.documents.insert(name, QByteArray());
            }
            step.pages << step.after.tree[2].name;
        }
        step.args = {u"set-tree"_qs, m_path, Input(u"tree"_qs, TreeFileText(step.after.tree))};
        return step;
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_inputs;
    QString m_path;
    State m_state;
};

TEST_F(CrashLoop, AfterEveryKillTheNotebookHoldsTheOldOrTheNewState)
{
    const int iterations = qEnvironmentVariableIsSet("QBK_CRASH_ITERATIONS")
        ? qEnvironmentVariableIntValue("QBK_CRASH_ITERATIONS") : 30;
    const quint32 seed = qEnvironmentVariableIsSet("QBK_CRASH_SEED")
        ? quint32(qEnvironmentVariableIntValue("QBK_CRASH_SEED")) : 20261213;
    QRandomGenerator random(seed);

    // How long each kind of command takes when nothing stops it. The key derivation at the
    // start takes most of that, so kills fall from a third of the way on to a bit beyond.
    qint64 span[2] = {};
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer clock;
        clock.start();
        Step probe = NextStep(i, random);
        ASSERT_EQ(RunTool(probe.args).exitCode, 0);
        span[probe.setTree] = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000);
        m_state = probe.after;
    }

    int kills = 0;
    int midWrite = 0;
    int survived = 0;
    for (int i = 2; i < iterations + 2; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i) + ", seed " + std::to_string(seed));
        const Step step = NextStep(i, random);
        const qint64 typical = span[step.setTree];
        const ToolRun run = RunTool(step.args, std::chrono::microseconds(typical / 3 + random.bounded(typical * 4 / 5)));
        if (!run.killed) {
            ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        }

        // A journal beside the notebook: the kill came while the command was writing.
        if (run.killed && QFileInfo::exists(m_path + u"-journal"_qs))
            ++midWrite;

        // Half the time the tool meets the notebook first, half the time the core does: each
        // must play back what the kill left.
        std::optional<State> byTool;
        State byCore;
        if (i % 4 < 2)
            byTool = ReadThroughTheTool(m_path, step.pages);
        try {
            byCore = ReadThroughTheCore(m_path);
        } catch (const Error& error) {
            FAIL() << "the core refused the notebook: " << error.message().toStdString();
        }
        if (i % 4 >= 2)
            byTool = ReadThroughTheTool(m_path, step.pages);
        ASSERT_TRUE(byTool);
        EXPECT_EQ(*byTool, Part(byCore, step.pages)) << "the tool and the core read different notebooks";
        if (run.killed) {
            ++kills;
            EXPECT_TRUE(byCore == m_state || byCore == step.after) << "neither the old nor the new state";
            if (byCore == m_state || byCore == step.after)
                ++survived;
        } else {
            EXPECT_EQ(byCore, step.after) << "a command that ended well did not store its change";
        }
        if (!run.killed) {
            EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"book.qbk"_qs})
                << "a command that ended left files beside the notebook";
        }
        if (HasFailure())
            return;
        m_state = byCore;
    }
    std::printf("[ crashes  ] %d iterations, %d kills (%d while writing), %d survived\n", iterations, kills,
                midWrite, survived);
    EXPECT_GT(kills, 0) << "no command was killed while it ran";
}

} // namespace
