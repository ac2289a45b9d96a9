// Renaming and deleting a page of a 10,000-page notebook as one transaction (the rows and the
// tree together, one sync), beside the same change made step by step with a commit each: the
// text row, then the tree. The two ways alternate on the same notebook, round after round.
//
//   page_change_bench [REPETITIONS [ROUNDS]]     default 5 repetitions of 20 rounds
//
// Prints, per repetition, the milliseconds per change of each way, then the medians and their
// ratio.
#include "LargeTree.h"

#include "notebook/Notebook.h"
#include "notebook/PageTreeModel.h"
#include "notebook/Pages.h"
#include "storage/Derivations.h"
#include "storage/Engine.h"
#include "storage/Layout.h"
#include "storage/PageRows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using qbk::bench::LargeTree;

// The rows of a page moved to a new name the way the window did it before: the text row
// posted on its own, then the tree stored on its own.
void RenameStepByStep(qbk::Notebook& book, qbk::PageTreeModel& tree, int index, const QString& name)
{
    qbk::DataSet text(book.connection());
    text.OpenQuery(qbk::TextRowQuery(tree.NameAt(index)));
    text.Edit();
    text.SetText(QStringLiteral("UNIT"), qbk::UnitKey(name));
    text.Post();
    tree.Rename(index, name);
    book.SaveTree(tree.Lines());
}

void DeleteStepByStep(qbk::Notebook& book, qbk::PageTreeModel& tree, int index)
{
    const QString name = tree.NameAt(index);
    qbk::DataSet text(book.connection());
    text.OpenQuery(qbk::TextRowQuery(name));
    if (!text.Eof())
        text.Delete();
    tree.RemoveNamed({name});
    book.SaveTree(tree.Lines());
}

double Milliseconds(const QElapsedTimer& timer, int rounds)
{
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 20;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.qbk"));
    qbk::CreateNotebookFile(path, qbk::DbPassword(QString()));
    qbk::Notebook book;
    book.Open(path, QString());
    qbk::PageTreeModel tree(LargeTree());
    {
        qbk::Transaction transaction(book.connection());
        book.SaveTree(tree.Lines());
        QStringList keys;
        for (const auto& line : tree.Lines())
            keys << qbk::UnitKey(line.name);
        qbk::AddTextRows(book.connection(), keys);
        transaction.Commit();
    }

    // The last top-level page is renamed back and forth; pages made at the end are deleted.
    int renamed = 0;
    for (int i = 0; i < tree.Count(); ++i) {
        if (tree.LevelAt(i) == 0)
            renamed = i;
    }
    const QString names[] = {tree.NameAt(renamed), tree.NameAt(renamed) + QStringLiteral(" renamed")};
    int turn = 0;
    auto nextName = [&] { return names[++turn % 2]; };

    std::printf("page_change_bench: %d pages, %d repetitions of %d rounds, ms per change\n", tree.Count(),
                repetitions, rounds);
    std::printf("%-4s %14s %14s %14s %14s\n", "rep", "rename 1 tx", "rename steps", "delete 1 tx", "delete steps");
    std::vector<double> renameOne, renameSteps, deleteOne, deleteSteps;
    for (int rep = 0; rep < repetitions; ++rep) {
        QElapsedTimer timer;
        timer.start();
        for (int r = 0; r < rounds; ++r)
            qbk::RenamePage(book, tree, renamed, nextName());
        renameOne.push_back(Milliseconds(timer, rounds));

        timer.start();
        for (int r = 0; r < rounds; ++r)
            RenameStepByStep(book, tree, renamed, nextName());
        renameSteps.push_back(Milliseconds(timer, rounds));

        qint64 spent = 0;
        for (int r = 0; r < rounds; ++r) {
            const int page = qbk::AddPage(book, tree, -1);
            timer.start();
            qbk::DeletePages(book, tree, {page});
            spent += timer.nsecsElapsed();
        }
        deleteOne.push_back(double(spent) / 1e6 / rounds);

        spent = 0;
        for (int r = 0; r < rounds; ++r) {
            const int page = qbk::AddPage(book, tree, -1);
            timer.start();
            DeleteStepByStep(book, tree, page);
            spent += timer.nsecsElapsed();
        }
        deleteSteps.push_back(double(spent) / 1e6 / rounds);
        std::printf("%-4d %14.2f %14.2f %14.2f %14.2f\n", rep + 1, renameOne.back(), renameSteps.back(),
                    deleteOne.back(), deleteSteps.back());
    }
    const double r1 = Median(renameOne), rs = Median(renameSteps), d1 = Median(deleteOne), ds = Median(deleteSteps);
    std::printf("median %12.2f %14.2f %14.2f %14.2f\n", r1, rs, d1, ds);
    std::printf("step by step / one transaction: rename %.2f, delete %.2f\n", rs / r1, ds / d1);
    return 0;
}
