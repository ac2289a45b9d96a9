/*
 * Keeps the page tree as a flat list of (level, name) lines in tree order and answers structural
 * questions by scanning levels. A subtree is a line plus the deeper lines that follow it. A parent
 * is the nearest earlier shallower line, and a row counts same-level siblings. m_first maps each
 * name to its first position and is rebuilt by Reindex after every change. The Place calls compute
 * a Placement against the current list, and Move applies it by cutting out the subtree and
 * reinserting it.
 */
#include "PageTreeModel.h"

#include <QDate>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace qbk {

namespace {

// Only A-Z fold: adding 32 maps 'Q' (0x51) to 'q' (0x71). Every other character, including
// non-ASCII letters, is compared exactly.
QString FoldAsciiLetters(QString text)
{
    for (QChar& c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return text;
}

} // namespace

bool PageNameMatches(const QString& name, const PageSearch& search)
{
    const QString& text = search.text;
    if (search.wholeWord)
        return name == text || (!search.matchCase && FoldAsciiLetters(name) == FoldAsciiLetters(text));
    if (text.isEmpty())
        return false;
    if (search.matchCase)
        return name.contains(text);
    return FoldAsciiLetters(name).contains(FoldAsciiLetters(text));
}

QString TodayText()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

PageTreeModel::PageTreeModel(TreeLines lines)
    : m_lines(std::move(lines))
{
    Reindex();
}

void PageTreeModel::Reindex()
{
    // Rebuilt from scratch: any insert, removal or rename can change the positions of names.
    m_first.clear();
    m_first.reserve(m_lines.size());
    // From the last to the first, so that each name keeps its first position.
    for (int i = Count() - 1; i >= 0; --i)
        m_first.insert(m_lines[i].name, i);
}

bool PageTreeModel::IsStorableName(const QString& name)
{
    return IsStorablePageName(name);
}

// A name that holds a candidate anywhere takes it. For example, with a page "x D (0) y" and date
// "D", n = 0 is skipped and "D (1)" is returned if nothing else holds it. The loop has no upper
// bound, and n grows until a candidate is free.
QString PageTreeModel::NewPageName(const QString& date, const std::function<bool(const QString&)>& alsoTaken) const
{
    // Every candidate is tested as a part of any name, as a search of the stored tree text
    // finds it; no candidate holds a line break, so joining the names by one changes nothing.
    QStringList names;
    names.reserve(m_lines.size());
    for (const TreeLine& line : m_lines)
        names << line.name;
    const QString text = names.join(u'\n');
    for (int n = 0;; ++n) {
        const QString candidate = date + QStringLiteral(" (") + QString::number(n) + u')';
        if (!text.contains(candidate) && !(alsoTaken && alsoTaken(candidate)))
            return candidate;
    }
}

// With levels [0,1,2,1,0], index 0 gives 4, and index 1 gives 3, since the level-1 line at 3 is
// not deeper than 1.
int PageTreeModel::SubtreeEnd(int index) const
{
    const int level = m_lines[index].level;
    int end = index + 1;
    while (end < Count() && m_lines[end].level > level)
        ++end;
    return end;
}

// Scans back for the first shallower line. Tree order makes that line the parent, because every
// line in between is a deeper descendant of a sibling.
int PageTreeModel::ParentOf(int index) const
{
    const int level = m_lines[index].level;
    if (level == 0)
        return -1;
    for (int i = index - 1; i >= 0; --i) {
        if (m_lines[i].level < level)
            return i;
    }
    return -1;
}

QStringList PageTreeModel::SubtreeNames(int index) const
{
    QStringList names;
    for (int i = index; i < SubtreeEnd(index); ++i)
        names << m_lines[i].name;
    return names;
}

// Selected subtrees can overlap, as with a page and one of its descendants both selected, or the
// same index twice. The seen set keeps each name once, in order of the descending walk.
QStringList PageTreeModel::NamesToDelete(const QList<int>& selected) const
{
    QList<int> order = selected;
    std::sort(order.begin(), order.end(), std::greater<int>());
    QStringList names;
    QSet<QString> seen;
    for (const int index : order) {
        for (const QString& name : SubtreeNames(index)) {
            if (!seen.contains(name)) {
                seen.insert(name);
                names << name;
            }
        }
    }
    return names;
}

// The scan begins one step past start, so start = -1 searching down begins at the first page, and
// start = Count() searching up begins at the last.
int PageTreeModel::FindNext(int start, const PageSearch& search) const
{
    const int step = search.down ? 1 : -1;
    for (int i = start + step; i >= 0 && i < Count(); i += step) {
        if (PageNameMatches(m_lines[i].name, search))
            return i;
    }
    return -1;
}

int PageTreeModel::EndOfChildren(int parent) const
{
    return parent < 0 ? Count() : SubtreeEnd(parent);
}

// Only lines at exactly the child level count; deeper lines belong to earlier children. A row at
// or past the number of children yields end, so the block is appended as last child.
int PageTreeModel::ChildPosition(int parent, int row) const
{
    const int level = parent < 0 ? 0 : m_lines[parent].level + 1;
    const int end = EndOfChildren(parent);
    int seen = 0;
    for (int i = parent + 1; i < end; ++i) {
        if (m_lines[i].level == level && seen++ == row)
            return i;
    }
    return end;
}

// Starts just after the parent (or at 0 for the top level) and counts earlier lines at the same
// level; deeper lines in between are descendants of those siblings.
int PageTreeModel::RowOf(int index) const
{
    const int level = m_lines[index].level;
    int row = 0;
    for (int i = ParentOf(index) + 1; i < index; ++i) {
        if (m_lines[i].level == level)
            ++row;
    }
    return row;
}

namespace {

int ChildCount(const TreeLines& lines, int parent, int end)
{
    const int level = parent < 0 ? 0 : lines[parent].level + 1;
    int count = 0;
    for (int i = parent + 1; i < end; ++i) {
        if (lines[i].level == level)
            ++count;
    }
    return count;
}

} // namespace

// Once taken out, the page leaves the previous sibling at row - 1, so inserting there puts it in
// front.
std::optional<PageTreeModel::Placement> PageTreeModel::PlaceUp(int index) const
{
    const int row = RowOf(index);
    if (row == 0)
        return std::nullopt;
    return Placement{ParentOf(index), row - 1};
}

std::optional<PageTreeModel::Placement> PageTreeModel::PlaceDown(int index) const
{
    const int parent = ParentOf(index);
    const int row = RowOf(index);
    if (row + 1 >= ChildCount(m_lines, parent, EndOfChildren(parent)))
        return std::nullopt;
    // Taken out, the page lands behind its next sibling: the two exchange places.
    return Placement{parent, row + 1};
}

// When the page is an earlier sibling of target, removing it moves target up one row. For siblings
// A, B, C, moving A before C gives row 2 - 1 = 1, so B, A, C.
std::optional<PageTreeModel::Placement> PageTreeModel::PlaceBefore(int index, int target) const
{
    if (target >= index && target < SubtreeEnd(index))
        return std::nullopt;
    const int parent = ParentOf(target);
    int row = RowOf(target);
    if (ParentOf(index) == parent && RowOf(index) < row)
        --row;
    return Placement{parent, row};
}

// A page that is already a child of target is counted in the child count, and removing it leaves
// one fewer, so row is lowered to stay last.
std::optional<PageTreeModel::Placement> PageTreeModel::PlaceAsLastChild(int index, int target) const
{
    if (target >= index && target < SubtreeEnd(index))
        return std::nullopt;
    int row = ChildCount(m_lines, target, EndOfChildren(target));
    if (ParentOf(index) == target)
        --row;
    return Placement{target, row};
}

// The same correction as above for the top level: a top-level page is among the counted children.
PageTreeModel::Placement PageTreeModel::PlaceAtEnd(int index) const
{
    int row = ChildCount(m_lines, -1, Count());
    if (m_lines[index].level == 0)
        --row;
    return Placement{-1, row};
}

// The new line goes right after parent's last descendant, at parent's level plus one; -1 puts it
// at Count() at level 0.
int PageTreeModel::AddPage(int parent, const QString& name)
{
    const int position = EndOfChildren(parent);
    const int level = parent < 0 ? 0 : m_lines[parent].level + 1;
    m_lines.insert(position, TreeLine{level, name});
    Reindex();
    return position;
}

// Reindexing is needed because m_first is keyed by name.
void PageTreeModel::Rename(int index, const QString& name)
{
    m_lines[index].name = name;
    Reindex();
}

// Skipping to SubtreeEnd drops every descendant of a named page, even one whose own name is not in
// names.
void PageTreeModel::RemoveNamed(const QStringList& names)
{
    const QSet<QString> gone(names.cbegin(), names.cend());
    TreeLines kept;
    kept.reserve(m_lines.size());
    for (int i = 0; i < Count();) {
        if (gone.contains(m_lines[i].name)) {
            i = SubtreeEnd(i);
        } else {
            kept.append(m_lines[i]);
            ++i;
        }
    }
    m_lines = std::move(kept);
    Reindex();
}

// Placement.parent is a position in the list before the move. A parent after the removed block
// shifts back by the block's length. A parent inside the block is never produced by the Place
// calls. The levels are then shifted so the block's root sits one below the new parent: a block of
// levels [2,3] under a level-0 parent becomes [1,2].
void PageTreeModel::Move(int index, const Placement& placement)
{
    const int end = SubtreeEnd(index);
    TreeLines block = m_lines.mid(index, end - index);
    m_lines.remove(index, end - index);
    int parent = placement.parent;
    if (parent >= end)
        parent -= end - index;
    const int shift = (parent < 0 ? 0 : m_lines[parent].level + 1) - block.first().level;
    for (TreeLine& line : block)
        line.level += shift;
    const int position = ChildPosition(parent, placement.row);
    m_lines = m_lines.first(position) + block + m_lines.sliced(position);
    Reindex();
}

} // namespace qbk
