#pragma once

#include "storage/TreeText.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qbk {

// How the search for a page name matches (the find dialog's options).
struct PageSearch {
    QString text;
    bool down = true;
    bool matchCase = false;
    bool wholeWord = false;
};

// Whether a page name matches the search: with whole word the whole name, else the text
// anywhere in it; without match case only the letters A-Z fold. An empty text matches
// nothing (with whole word, only an empty name).
bool PageNameMatches(const QString& name, const PageSearch& search);

// Today's date as a new page's name begins with it: the user's short date format.
QString TodayText();

// The page tree as the notebook stores it: the pages in tree order (a page, its descendants,
// then its next sibling), each with its depth. The rules of the tree live here: which names
// can be stored and which are taken, the name of a new page, what a subtree holds, and where
// a move may take a page. Pages are addressed by their position in tree order.
class PageTreeModel {
public:
    PageTreeModel() = default;
    explicit PageTreeModel(TreeLines lines);

    const TreeLines& Lines() const { return m_lines; }
    int Count() const { return int(m_lines.size()); }
    const QString& NameAt(int index) const { return m_lines[index].name; }
    int LevelAt(int index) const { return m_lines[index].level; }

    // Whether the stored tree can carry the name: not empty, not beginning with a TAB or a
    // SPACE, no line break or NUL.
    static bool IsStorableName(const QString& name);
    // Whether some page has exactly this name (letter case counts).
    bool IsNameTaken(const QString& name) const { return m_first.contains(name); }
    // The position of the first page with exactly this name; -1 when none has it.
    int IndexOf(const QString& name) const { return m_first.value(name, -1); }

    // date, " (", n, ")" for the smallest n from 0 for which no page name contains the
    // candidate anywhere in it, and that alsoTaken (when given) does not refuse.
    QString NewPageName(const QString& date, const std::function<bool(const QString&)>& alsoTaken = {}) const;

    // One past the last descendant of the page.
    int SubtreeEnd(int index) const;
    // The page's parent; -1 for a top-level page.
    int ParentOf(int index) const;
    // The page's name and its descendants' names, in tree order.
    QStringList SubtreeNames(int index) const;
    // The names a deletion of the selected pages removes, each once: for each selected page,
    // from the last in tree order to the first, its name and its descendants' names.
    QStringList NamesToDelete(const QList<int>& selected) const;
    // The next page from start (exclusive) in the search's direction whose name matches;
    // -1 when none does. The search does not wrap around.
    int FindNext(int start, const PageSearch& search) const;

    // Where a move puts a page: under parent (a position in the tree before the move; -1
    // for the top level), at row among the parent's children once the page is taken out.
    struct Placement {
        int parent = -1;
        int row = 0;
    };
    // Up before the previous sibling; down past the next one; nothing at either end.
    std::optional<Placement> PlaceUp(int index) const;
    std::optional<Placement> PlaceDown(int index) const;
    // Directly before target among its siblings, or as target's last child; nothing when
    // target lies in the page's own subtree (the page itself included).
    std::optional<Placement> PlaceBefore(int index, int target) const;
    std::optional<Placement> PlaceAsLastChild(int index, int target) const;
    // After the last top-level page.
    Placement PlaceAtEnd(int index) const;

    // Adds a page as the last child of parent (-1: the last top-level page); its position.
    int AddPage(int parent, const QString& name);
    void Rename(int index, const QString& name);
    // Removes every page whose name is in names, with its descendants.
    void RemoveNamed(const QStringList& names);
    // Moves the page with its descendants; the placement comes from one of the Place calls.
    void Move(int index, const Placement& placement);

private:
    void Reindex();
    // The position before which a new last child of parent goes; Count() for the top level.
    int EndOfChildren(int parent) const;
    // The position of the row-th child of parent (or the end of its children).
    int ChildPosition(int parent, int row) const;
    int RowOf(int index) const;

    TreeLines m_lines;
    QHash<QString, int> m_first;
};

} // namespace qbk
