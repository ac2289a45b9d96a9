/*
 * Applies page additions, renames, deletions and whole-tree replacements both to the notebook's
 * stored rows and tree and to the in-memory PageTreeModel. Each operation edits a copy of the
 * model, writes rows and tree inside one Transaction, commits, and only then assigns the copy to
 * tree. An exception before that assignment therefore leaves the caller's model as it was. Row
 * state per page key comes from StoredPageOf or StoredPages and decides which names are free.
 */
#include "Pages.h"

#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/PageRows.h"

#include <QSet>

namespace qbk {

namespace {

// Any row counts here, even an empty one; HoldsContent is the separate test for rows that actually
// hold something.
bool HasRows(const StoredPage& page)
{
    return page.textRows > 0 || page.attachments > 0;
}

} // namespace

QString NewPageName(Notebook& notebook, const PageTreeModel& tree, const QString& date)
{
    // A candidate is refused while any row is stored under its key, even if no page in the tree
    // bears that name.
    return tree.NewPageName(date, [&notebook](const QString& candidate) {
        return HasRows(StoredPageOf(notebook.connection(), UnitKey(candidate)));
    });
}

int AddPage(Notebook& notebook, PageTreeModel& tree, int parent, const QString& date)
{
    // The writable check comes before a name is chosen or anything is written.
    notebook.RequireWritable();
    const QString name = NewPageName(notebook, tree, date);
    PageTreeModel changed = tree;
    const int index = changed.AddPage(parent, name);
    Transaction transaction(notebook.connection());
    notebook.SaveTree(changed.Lines());
    AddTextRows(notebook.connection(), {UnitKey(name)});
    transaction.Commit();
    tree = std::move(changed);
    return index;
}

RenameResult RenamePage(Notebook& notebook, PageTreeModel& tree, int index, const QString& name)
{
    using Outcome = RenameResult::Outcome;
    // The name checks come before RequireWritable, so NotStorable, Unchanged and NameTaken are
    // reported even for a notebook that refuses changes.
    if (!PageTreeModel::IsStorableName(name))
        return {Outcome::NotStorable};
    if (const int holder = tree.IndexOf(name); holder >= 0)
        return {holder == index ? Outcome::Unchanged : Outcome::NameTaken, holder};
    notebook.RequireWritable();
    Connection& connection = notebook.connection();
    const QString key = UnitKey(name);
    const StoredPage left = StoredPageOf(connection, key);
    // Rows with content under the new key are never deleted here; the rename is refused instead.
    if (left.HoldsContent())
        return {Outcome::HeldByOldRows};
    PageTreeModel changed = tree;
    changed.Rename(index, name);
    Transaction transaction(connection);
    // Empty rows of an earlier page of that name hold nothing, but would hide this page's.
    if (HasRows(left))
        DeletePageRows(connection, {key});
    // Moves the page's text and attachment rows from its old key to the new one. Descendants keep
    // their own names and keys.
    MovePageRows(connection, UnitKey(tree.NameAt(index)), key);
    notebook.SaveTree(changed.Lines());
    transaction.Commit();
    tree = std::move(changed);
    return {Outcome::Renamed, index};
}

QStringList DeletePages(Notebook& notebook, PageTreeModel& tree, const QList<int>& selected)
{
    notebook.RequireWritable();
    const QStringList names = tree.NamesToDelete(selected);
    PageTreeModel changed = tree;
    changed.RemoveNamed(names);
    QStringList keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys << UnitKey(name);
    Transaction transaction(notebook.connection());
    DeletePageRows(notebook.connection(), keys);
    notebook.SaveTree(changed.Lines());
    transaction.Commit();
    tree = std::move(changed);
    return names;
}

TreeReplacement ReplaceTree(Notebook& notebook, const TreeLines& lines, bool dropContent)
{
    using Outcome = TreeReplacement::Outcome;
    // Duplicates are detected by UnitKey, so two names with one key count as NameTwice. All
    // validation happens before the writable check and before any write.
    QSet<QString> newKeys;
    for (const TreeLine& line : lines) {
        if (!PageTreeModel::IsStorableName(line.name))
            return {Outcome::NotStorable, {line.name}};
        const QString key = UnitKey(line.name);
        if (newKeys.contains(key))
            return {Outcome::NameTwice, {line.name}};
        newKeys.insert(key);
    }
    notebook.RequireWritable();
    // The pages the new tree leaves out are those of the stored tree; of a damaged one, those
    // read before the damage. Rows of pages that no tree names are left as they are.
    TreeLines old;
    // A tree that fails to load is not fatal. old keeps whatever lines LoadTree filled in before
    // it threw.
    try {
        notebook.LoadTree(old);
    } catch (const Error&) {
    }
    Connection& connection = notebook.connection();
    const QHash<QString, StoredPage> stored = StoredPages(connection);
    QStringList droppedKeys;
    QStringList withContent;
    QSet<QString> seen;
    // Only pages of the old tree missing from the new one are examined, each key once; their
    // content decides WouldLoseContent, and their rows are dropped.
    for (const TreeLine& line : old) {
        const QString key = UnitKey(line.name);
        if (newKeys.contains(key) || seen.contains(key))
            continue;
        seen.insert(key);
        const StoredPage page = stored.value(key);
        if (page.HoldsContent())
            withContent << line.name;
        if (HasRows(page))
            droppedKeys << key;
    }
    // This refusal returns before the transaction begins, so nothing has been written.
    if (!withContent.isEmpty() && !dropContent)
        return {Outcome::WouldLoseContent, withContent};
    QStringList missing;
    // Every page of the new tree without a text row gets one, whether it is new or an existing
    // page that lacked it.
    for (const TreeLine& line : lines) {
        const QString key = UnitKey(line.name);
        if (stored.value(key).textRows == 0)
            missing << key;
    }
    Transaction transaction(connection);
    notebook.SaveTree(lines);
    AddTextRows(connection, missing);
    DeletePageRows(connection, droppedKeys);
    transaction.Commit();
    return {Outcome::Replaced, {}};
}

} // namespace qbk
