/*
 * Builds a QTextTable in the document as RTF table words arrive, then reshapes it when the table
 * ends. StartTable inserts a one-cell table at the cursor. EnsureCell grows the table and moves
 * the cursor into the cell given by row_ and col_. EndCell closes the cell's last paragraph and
 * advances col_. EndRow stores the row's definition and sets rowEnded_, so the next EnsureCell
 * appends a row. EndTable places cells on a grid built from all rows' right edges, sets column
 * widths, applies merges, and puts the cursor after the table. cursorRow_ and cursorCol_ record
 * which cell the cursor is in; -1 means it is outside the table.
 */
#include "document/RtfReader.h"

#include <QTextDocumentFragment>
#include <QTextTable>

namespace qbk::rtf {

void Reader::StartTable()
{
    // Pending text and any open paragraph are finished first, so they stay in the paragraph before
    // the table rather than landing in its first cell.
    FlushRun();
    if (blockState_ == BlockState::Open)
        FinalizeBlock(blockPara_);
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellPadding(2);
    format.setCellSpacing(0);
    table_ = cursor_.insertTable(1, 1, format);
    // Counters restart for the new table; rowDefs_ is filled by EndRow and used up by EndTable.
    row_ = 0;
    col_ = 0;
    cursorRow_ = 0;
    cursorCol_ = 0;
    rowEnded_ = false;
    rowDefs_.clear();
    blockState_ = BlockState::Fresh;
}

void Reader::EnsureCell()
{
    // A cell word with no table open starts one, so the first cell needs no separate table-start
    // word.
    if (!table_)
        StartTable();
    // The row is only appended when content for it arrives, so a final \row does not leave an
    // empty trailing row.
    if (rowEnded_) {
        FlushRun();
        table_->appendRows(1);
        ++row_;
        col_ = 0;
        rowEnded_ = false;
    }
    // Word allows 63 columns; cells beyond 64 go into the last one.
    if (col_ >= kMaxColumns)
        col_ = kMaxColumns - 1;
    // Columns are added as a row uses more cells than earlier rows. For example, col_ 3 in a
    // 2-column table appends 3 - 2 + 1 = 2 columns.
    if (col_ >= table_->columns()) {
        FlushRun();
        table_->appendColumns(col_ - table_->columns() + 1);
    }
    // The cursor only jumps when the target cell changes; the run is flushed first so buffered
    // text goes into the old cell. Fresh tells later code that the new cell has no paragraph open
    // yet.
    if (cursorRow_ != row_ || cursorCol_ != col_) {
        FlushRun();
        cursor_ = table_->cellAt(row_, col_).firstCursorPosition();
        cursorRow_ = row_;
        cursorCol_ = col_;
        blockState_ = BlockState::Fresh;
    }
}

void Reader::EndCell()
{
    // The in-table flag is set only while the content context is ensured, then restored, so the
    // paragraph properties outside the cell are left as they were.
    if (!st_.para.inTable) {
        // \cell outside \intbl: the writer forgot \intbl; the cell is still one.
        ParaProps& para = st_.para;
        para.inTable = true;
        EnsureContentContext();
        para.inTable = false;
    } else {
        EnsureContentContext();
    }
    FinalizeBlock(st_.para);
    blockState_ = BlockState::Ended;  // the cell's last paragraph is complete
    // The next cell word lands one column to the right; EnsureCell clamps it to the last allowed
    // column.
    ++col_;
}

void Reader::EndRow()
{
    // A \row with no table open is ignored.
    if (!table_)
        return;
    FlushRun();
    // The open paragraph is closed here only if the cursor sits in the current cell; if EndCell
    // already ended it, blockState_ is no longer Open.
    if (blockState_ == BlockState::Open && cursorRow_ == row_ && cursorCol_ == col_)
        FinalizeBlock(blockPara_);
    if (rowDefs_.size() <= size_t(row_))
        rowDefs_.resize(size_t(row_) + 1);
    rowDefs_[size_t(row_)] = rowDef_;
    // cellsUsed counts the \cell words seen in this row, since col_ was advanced once per cell;
    // EndTable uses it to ignore unused trailing columns.
    rowDefs_[size_t(row_)].cellsUsed = col_;
    rowEnded_ = true;
}

namespace {

// Moves a cell's content to another (empty) cell of the same table.
void MoveCellContent(QTextTable* table, int row, int from, int to)
{
    // Selects everything from the cell's first to its last position, cuts it as a fragment, and
    // clears the emptied cell's paragraph and character formats. It then inserts the fragment at
    // the target and puts the first paragraph's block format back on the target's first block,
    // which the fragment's first paragraph was inserted into.
    const QTextTableCell source = table->cellAt(row, from);
    const QTextTableCell target = table->cellAt(row, to);
    QTextCursor select = source.firstCursorPosition();
    const QTextBlockFormat firstFormat = select.blockFormat();
    select.setPosition(source.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    const QTextDocumentFragment content = select.selection();
    select.removeSelectedText();
    select.setBlockFormat(QTextBlockFormat());  // the emptied cell keeps nothing of the moved text
    select.setBlockCharFormat(QTextCharFormat());
    QTextCursor at = target.firstCursorPosition();
    at.insertFragment(content);
    at = target.firstCursorPosition();
    at.setBlockFormat(firstFormat);
}

} // namespace

void Reader::EndTable()
{
    FlushRun();
    // The table member is cleared at once, so later cell words start a new table; a table must
    // have been started before this is called.
    QTextTable* table = std::exchange(table_, nullptr);
    const int rows = table->rows();

    // Cells stand where their right edges (\cellx) put them on a grid of all
    // the rows' edges: a cell whose edge lies further right spans several
    // columns, as merged cells in files from LibreOffice do. Edges a few
    // twips apart are the same edge.
    constexpr int kSameEdge = 20;
    std::vector<int> grid;
    for (const RowDef& def : rowDefs_) {
        for (const CellDef& cell : def.cells)
            grid.push_back(cell.right);
    }
    // Example: edges 2000, 4000 in one row and 2010, 4000 in another sort to 2000, 2010, 4000,
    // 4000. They collapse to 2000 and 4000, because 2010 is within kSameEdge of 2000.
    std::sort(grid.begin(), grid.end());
    std::vector<int> edges;
    for (int edge : grid) {
        if (edges.empty() || edge - edges.back() > kSameEdge)
            edges.push_back(edge);
    }
    // Where one cell of a row goes on the grid: its first column, how many columns it covers, and
    // its merge marks.
    struct Placed
    {
        int column = 0;
        int span = 1;
        Merge horizontal = Merge::None;
        Merge vertical = Merge::None;
    };
    std::vector<std::vector<Placed>> placed(static_cast<size_t>(rows));
    int columnsNeeded = table->columns();
    bool moved = false;
    for (int r = 0; r < rows; ++r) {
        const RowDef* def = size_t(r) < rowDefs_.size() ? &rowDefs_[size_t(r)] : nullptr;
        int next = 0;
        // Only the cells the row used are placed, capped at the table's columns; without a
        // definition or a count, every column counts as a cell.
        const int cells = def && def->cellsUsed > 0 ? qMin(def->cellsUsed, table->columns()) : table->columns();
        for (int c = 0; c < cells; ++c) {
            Placed p;
            p.column = next;
            if (def && size_t(c) < def->cells.size()) {
                const CellDef& cell = def->cells[size_t(c)];
                // The first grid edge at or right of the cell's edge (less the tolerance) gives
                // its last column. With edges 2000 and 4000, a lone cell ending at 4000 finds
                // index 1, so it spans columns 0 to 1 and p.span is 2.
                const auto edge = std::lower_bound(edges.begin(), edges.end(), cell.right - kSameEdge);
                // The qMax keeps the last column at or after next, so a cell whose edge lies left
                // of earlier cells still gets a span of at least 1.
                const int last = qMax(int(edge - edges.begin()), next);
                p.span = last - next + 1;
                p.horizontal = cell.horizontal;
                p.vertical = cell.vertical;
            }
            // moved records whether any cell differs from the plain layout of one cell per column.
            moved = moved || p.column != c || p.span != 1;
            next = p.column + p.span;
            placed[size_t(r)].push_back(p);
        }
        columnsNeeded = qMax(columnsNeeded, next);
    }
    // Cells are rearranged only if the grid fits within the column limit; otherwise every cell is
    // placed back in its own column with span 1, and only the merge marks stay.
    if (moved && columnsNeeded <= kMaxColumns) {
        table->appendColumns(columnsNeeded - table->columns());
        for (int r = 0; r < rows; ++r) {
            // Each placed column is at least the cell's index, so content only moves right. Going
            // from the last cell leftwards empties each target before anything is moved into it.
            for (int c = int(placed[size_t(r)].size()) - 1; c >= 0; --c) {
                if (placed[size_t(r)][size_t(c)].column != c)
                    MoveCellContent(table, r, c, placed[size_t(r)][size_t(c)].column);
            }
        }
    } else {
        for (auto& row : placed) {
            for (size_t c = 0; c < row.size(); ++c)
                row[c] = Placed{int(c), 1, row[c].horizontal, row[c].vertical};
        }
    }
    const int columns = table->columns();

    // Column widths from the edges.
    if (!edges.empty()) {
        int left = 0;
        for (const RowDef& def : rowDefs_) {
            if (!def.cells.empty()) {
                left = def.left;
                break;
            }
        }
        QList<QTextLength> widths;
        for (int c = 0; c < columns; ++c) {
            // Fixed widths come from the edges only when the cells were placed on the grid or the
            // edge count matches the columns. Each width is the edge less the previous edge (or
            // the row's left), converted from twips to pixels.
            if (size_t(c) < edges.size() && (moved || edges.size() == size_t(columns))) {
                widths.append(QTextLength(QTextLength::FixedLength, qMax(edges[size_t(c)] - left, 0) / kTwipsPerPixel));
                left = edges[size_t(c)];
            } else {
                widths.append(QTextLength());
            }
        }
        // If the rows disagree and were not rearranged, the row with the most cells supplies
        // widths for as many columns as it has.
        if (!moved && edges.size() != size_t(columns)) {
            // Rows disagree and could not be placed: widths of the widest row.
            const RowDef* widest = nullptr;
            for (const RowDef& def : rowDefs_) {
                if (!widest || def.cells.size() > widest->cells.size())
                    widest = &def;
            }
            left = widest->left;
            for (int c = 0; c < columns && size_t(c) < widest->cells.size(); ++c) {
                const int right = widest->cells[size_t(c)].right;
                widths[c] = QTextLength(QTextLength::FixedLength, qMax(right - left, 0) / kTwipsPerPixel);
                left = right;
            }
        }
        QTextTableFormat format = table->format();
        format.setColumnWidthConstraints(widths);
        table->setFormat(format);
    }

    // Spans: from the grid, from \clmgf/\clmrg across, from \clvmgf/\clvmrg down.
    for (int r = 0; r < rows; ++r) {
        const auto& row = placed[size_t(r)];
        for (size_t i = 0; i < row.size(); ++i) {
            const Placed& p = row[i];
            // Cells marked as continuations belong to the merge started to their left or above, so
            // they start no merge of their own.
            if (p.horizontal == Merge::Continue || p.vertical == Merge::Continue)
                continue;
            int colSpan = p.span;
            if (p.horizontal == Merge::First) {
                // A horizontal merge adds the spans of the continuation cells that directly
                // follow.
                for (size_t j = i + 1; j < row.size() && row[j].horizontal == Merge::Continue; ++j)
                    colSpan += row[j].span;
            }
            int rowSpan = 1;
            if (p.vertical == Merge::First) {
                // A vertical merge extends through each row below whose cell in the same grid
                // column is a continuation; it stops at the first row that has none.
                for (int below = r + 1; below < rows; ++below) {
                    const auto& under = placed[size_t(below)];
                    const auto it = std::find_if(under.begin(), under.end(),
                                                 [&](const Placed& q) { return q.column == p.column; });
                    if (it == under.end() || it->vertical != Merge::Continue)
                        break;
                    ++rowSpan;
                }
            }
            if (rowSpan == 1 && colSpan == 1)
                continue;
            // The span is cut back so the merge never runs past the last column.
            if (p.column + colSpan > columns)
                colSpan = columns - p.column;
            const QTextTableCell existing = table->cellAt(r, p.column);
            // The merge is only done when the cell at this position starts a cell of its own, not
            // one covered by an earlier merge.
            if (colSpan >= 1 && existing.row() == r && existing.column() == p.column)
                table->mergeCells(r, p.column, rowSpan, colSpan);
        }
    }

    // The position just past the table's last position puts the cursor in the block after the
    // table.
    cursor_.setPosition(table->lastPosition() + 1);
    // -1 matches no cell, so the next EnsureCell always moves the cursor into its cell.
    cursorRow_ = cursorCol_ = -1;
    rowDefs_.clear();
    blockState_ = BlockState::Fresh;
}

} // namespace qbk::rtf
