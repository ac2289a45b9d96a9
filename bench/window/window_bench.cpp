// Window benchmarks: opening a large notebook, naming and creating pages in it, switching to a
// page with a large document and storing it when the editor is idle, each beside its floor
// measured in the same run.
#include "LargeTree.h"

#include "ui/window/Prompts.h"
#include "ui/window/QuillbrookMain.h"
#include "ui/widgets/PageTree.h"

#include "document/Rtf.h"
#include "storage/Derivations.h"
#include "storage/Layout.h"
#include "notebook/Notebook.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

namespace {

// Answers nothing: the benchmarks never reach a dialog.
class SilentPrompts : public qbk::Prompts {
    struct Endless : qbk::Progress {
        bool Update(qint64, qint64, const QString&) override { return true; }
    };

public:
    void ShowTip(QWidget*, const QString&) override {}
    void ShowMessage(QWidget*, const QString&, const QString&, Icon) override {}
    // Errors still reach the log as warnings, so a failing step shows in the benchmark output.
    void ShowError(QWidget*, const QString& message) override { qWarning("error: %s", qPrintable(message)); }
    bool AskOkCancel(QWidget*, const QString&, const QString&, Icon) override { return confirm; }
    Answer AskKeepDiscardCancel(QWidget*, const QString&, const QString&, const QString&, Icon) override
    {
        return Answer::Cancel;
    }
    std::optional<QString> AskPassword(QWidget*, const QString&) override { return std::nullopt; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    QStringList OpenFileNames(QWidget*, const QString&, const QString&, bool) override { return {}; }
    QString BrowseForFolder(QWidget*, const QString&) override { return {}; }
    void OpenUrl(const QString&) override {}
    bool ExecDialog(QDialog&) override { return false; }
    // Work goes on to its end.
    std::unique_ptr<qbk::Progress> ShowProgress(QWidget*, const QString&) override { return std::make_unique<Endless>(); }
    // The answer to OK/Cancel questions (the deletion's).
    bool confirm = false;
};

using qbk::bench::LargeTree;

// About 1 MB of RTF: mixed formatting, Chinese and Latin.
QByteArray LargeDocument()
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    // The fixed seed gives the same document, and so the same RTF, on every run.
    QRandomGenerator generator(5);
    const QString words[] = {QStringLiteral("笔记本"), QStringLiteral("notebook "), QStringLiteral("页面树"),
                             QStringLiteral("formatted text "), QStringLiteral("附件与图片"), QStringLiteral("RTF ")};
    QByteArray rtf;
    // Each pass adds 2000 fragments and then writes the whole document again, because the size is
    // known only after writing. The loop stops at the first write of at least 1,000,000 bytes,
    // which can overshoot by up to one batch.
    while (rtf.size() < 1000000) {
        for (int i = 0; i < 2000; ++i) {
            QTextCharFormat format;
            // The odds per fragment are: bold 1 in 4, italic 1 in 5, a random 24-bit colour 1 in
            // 6, and a new paragraph after it 1 in 40.
            format.setFontWeight(generator.bounded(4) == 0 ? QFont::Bold : QFont::Normal);
            format.setFontItalic(generator.bounded(5) == 0);
            if (generator.bounded(6) == 0)
                format.setForeground(QColor::fromRgb(generator.bounded(0x1000000)));
            cursor.insertText(words[generator.bounded(6)], format);
            if (generator.bounded(40) == 0)
                cursor.insertBlock();
        }
        rtf = qbk::WriteRtf(&doc);
    }
    return rtf;
}

// Holds the state every benchmark shares: a notebook file in a temporary folder, with the large
// tree and the large document on its second page, and one window over it. Members are built in
// declaration order, so dir exists before path is taken from it, and destroyed in reverse, so the
// window goes before prompts and before the folder.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    qbk::TreeLines tree;
    QByteArray document;
    SilentPrompts prompts;
    std::unique_ptr<qbk::TFormQuillbrook> window;

    Fixture()
    {
        path = dir.filePath(QStringLiteral("large.qbk"));
        tree = LargeTree();
        document = LargeDocument();
        // The file is filled through the notebook core before the window exists: the tree, one
        // page row per line, and the large document under tree[1].
        qbk::CreateNotebookFile(path, qbk::DbPassword(QString()));
        qbk::Notebook book;
        book.Open(path, QString());
        book.SaveTree(tree);
        for (const auto& line : tree)
            book.EnsurePageRow(line.name);
        book.SavePageDocument(tree[1].name, document);
        qbk::WindowOptions options;
        // Every path the window is given lies inside the temporary folder.
        options.programPath = dir.filePath(QStringLiteral("quillbrook"));
        options.tempFolder = dir.filePath(QStringLiteral("~BNCH"));
        options.dataHome = dir.filePath(QStringLiteral("share"));
        window = std::make_unique<qbk::TFormQuillbrook>(prompts, options);
    }
};

// Returns null if the window has no child named TreeView.
QTreeWidget* TreeOf(qbk::TFormQuillbrook& window)
{
    return window.findChild<QTreeWidget*>(QStringLiteral("TreeView"));
}

// The fixture is built on first use, which happens inside a benchmark and so after main has made
// the QApplication. Later benchmarks see the same window and notebook, with whatever pages earlier
// ones created, renamed or deleted.
Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_OpenLargeNotebook(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        // Each iteration reconnects the same file, so the time covers opening it and filling the
        // page tree anew.
        f.window->ConnectedData(f.path, QString());
        benchmark::DoNotOptimize(TreeOf(*f.window)->topLevelItemCount());
    }
    state.counters["pages"] = double(f.window->TreeOrder().size());
}

// The floor: the same items into a bare tree widget.
void BM_FillBareTreeWidget(benchmark::State& state)
{
    Fixture& f = Shared();
    QTreeWidget tree;
    for (auto _ : state) {
        // clear deletes the previous iteration's items, so their deletion is timed too.
        tree.clear();
        QList<QTreeWidgetItem*> parents;
        QList<QTreeWidgetItem*> roots;
        // parents holds the chain of ancestors, and cutting it to the line's level leaves the
        // parent last. For levels 0, 1, 2, 1, the items A, B, C and D give [A], [A,B], [A,B,C],
        // and then [A] before D, so D joins A. This relies on no level rising by more than one
        // over the line before.
        for (const auto& line : f.tree) {
            parents.resize(line.level);
            auto* item = new QTreeWidgetItem(QStringList{line.name});
            if (line.level == 0)
                roots.append(item);
            else
                parents.last()->addChild(item);
            parents.append(item);
        }
        tree.addTopLevelItems(roots);
        benchmark::DoNotOptimize(tree.topLevelItemCount());
    }
}

// Only what the program adds to the floor: reading and decoding the stored tree.
void BM_ReadStoredTree(benchmark::State& state)
{
    Fixture& f = Shared();
    qbk::Notebook book;
    // The notebook is opened once, read-only and outside the loop, so only loading the tree is
    // timed.
    book.Open(f.path, QString(), qbk::Access::ReadOnly);
    for (auto _ : state) {
        qbk::TreeLines lines;
        book.LoadTree(lines);
        benchmark::DoNotOptimize(lines.size());
    }
}

// Opening a connection: the key derivation every opening pays once.
void BM_Connect(benchmark::State& state)
{
    Fixture& f = Shared();
    // The password is derived from the same empty notebook password the fixture created the file
    // with.
    for (auto _ : state)
        benchmark::DoNotOptimize(qbk::TryConnect(f.path, qbk::DbPassword(QString())));
}

void BM_NewPageName(benchmark::State& state)
{
    Fixture& f = Shared();
    // The connection is made once, outside the loop, so only choosing a name is timed.
    f.window->ConnectedData(f.path, QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(f.window->NewPageName());
}

void BM_CreateBeside(benchmark::State& state)
{
    Fixture& f = Shared();
    // Each timed call acts on the shared notebook. The run is registered with a fixed 20
    // iterations, so how much it changes the notebook does not depend on speed.
    f.window->ConnectedData(f.path, QString());
    for (auto _ : state)
        f.window->TreeMenu_ParentClick();
}

void BM_SwitchToLargePage(benchmark::State& state)
{
    Fixture& f = Shared();
    f.window->ConnectedData(f.path, QString());
    // Positions 0 and 1 of the tree order are taken as the small first page and the page with the
    // large document.
    QTreeWidgetItem* small = f.window->TreeOrder().at(0);
    QTreeWidgetItem* large = f.window->TreeOrder().at(1);
    for (auto _ : state) {
        // The step back to the small page is untimed, so each timed step is a real switch onto the
        // large page.
        state.PauseTiming();
        TreeOf(*f.window)->setCurrentItem(small);
        state.ResumeTiming();
        TreeOf(*f.window)->setCurrentItem(large);
        benchmark::DoNotOptimize(f.window->CurrentPageName);
    }
    // Counting the stored RTF size as bytes processed turns the time into a throughput over the
    // large document.
    state.SetBytesProcessed(state.iterations() * f.document.size());
}

QTreeWidgetItem* LastTopLevel(QTreeWidget* tree)
{
    return tree->topLevelItem(tree->topLevelItemCount() - 1);
}

// Renaming a page of the large notebook: its rows move and the whole tree is stored.
void BM_RenamePage(benchmark::State& state)
{
    Fixture& f = Shared();
    f.window->ConnectedData(f.path, QString());
    QTreeWidget* tree = TreeOf(*f.window);
    QTreeWidgetItem* page = LastTopLevel(tree);
    tree->setCurrentItem(page);
    const QString names[] = {page->text(0), page->text(0) + QStringLiteral(" renamed")};
    // turn is raised before use, so the first iteration gives the name with the suffix, the second
    // gives back the original, and so on.
    int turn = 0;
    for (auto _ : state) {
        QString name = names[++turn % 2];
        // The item still carries its old text while TreeViewEdited runs; setting it afterwards
        // lets the next turn start from the name just given.
        f.window->TreeViewEdited(page, name);
        page->setText(0, name);
    }
}

// Deleting a page of the large notebook: its rows go and the whole tree is stored.
void BM_DeletePage(benchmark::State& state)
{
    Fixture& f = Shared();
    f.window->ConnectedData(f.path, QString());
    QTreeWidget* tree = TreeOf(*f.window);
    // Lets the deletion's confirmation pass; the flag is reset after the loop, so later benchmarks
    // meet a refusal again.
    f.prompts.confirm = true;
    for (auto _ : state) {
        state.PauseTiming();
        // This part is untimed: a page is created and the last top-level item selected, so each
        // timed deletion has a selected page to remove.
        f.window->TreeMenu_ParentClick();
        tree->setCurrentItem(LastTopLevel(tree));
        state.ResumeTiming();
        f.window->TreeMenu_DeleleClick();
    }
    f.prompts.confirm = false;
}

// The idle store of the shown large page (about 1 MB of RTF): what typing waits for when the
// editor has been still for a moment.
void BM_AutoSaveLargePage(benchmark::State& state)
{
    Fixture& f = Shared();
    f.window->ConnectedData(f.path, QString());
    TreeOf(*f.window)->setCurrentItem(f.window->TreeOrder().at(1));
    QTextDocument* document = f.window->findChild<QTextEdit*>(QStringLiteral("RichEdit"))->document();
    for (auto _ : state) {
        // The editor is marked modified each time so the idle store always has something to write.
        document->setModified(true);
        f.window->RichDataAutoSave();
    }
    // The store is expected to clear the flag. If the flag is still set, the last call stored
    // nothing, and the run is reported as an error instead of a time.
    if (document->isModified())
        state.SkipWithError("the page was not stored");
    state.SetBytesProcessed(state.iterations() * f.document.size());
}

// The floor of the idle store: the same document written as RTF, nothing stored.
void BM_WriteLargePageRtf(benchmark::State& state)
{
    Fixture& f = Shared();
    f.window->ConnectedData(f.path, QString());
    // This is the same page and editor document as the auto-save benchmark, so the two differ only
    // by the storing.
    TreeOf(*f.window)->setCurrentItem(f.window->TreeOrder().at(1));
    const QTextDocument* document = f.window->findChild<QTextEdit*>(QStringLiteral("RichEdit"))->document();
    for (auto _ : state)
        benchmark::DoNotOptimize(qbk::WriteRtf(document));
    state.SetBytesProcessed(state.iterations() * f.document.size());
}

// The floor: the same RTF read straight into a document.
void BM_ReadLargeRtf(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        // A new document is made each iteration, so its construction and destruction are timed
        // along with the reading.
        QTextDocument doc;
        qbk::ReadRtf(f.document, &doc);
        benchmark::DoNotOptimize(doc.characterCount());
    }
    state.SetBytesProcessed(state.iterations() * f.document.size());
}

// The benchmarks run in this order by default, and the shared fixture carries each one's changes
// into the next.
BENCHMARK(BM_OpenLargeNotebook)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FillBareTreeWidget)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadStoredTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Connect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewPageName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateBeside)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RenamePage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DeletePage)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SwitchToLargePage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadLargeRtf)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_AutoSaveLargePage)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WriteLargePageRtf)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    // Uses the offscreen platform unless one is already chosen, so the window can be built without
    // a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application is made before benchmark::Initialize and before any benchmark runs.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
