// The editor's tool bar and pop-up menu: formatting, pictures, the date, import and export.
#include "ui/widgets/Icons.h"
#include "ui/editor/EditorArea.h"
#include "ui/window/QuillbrookMain.h"

#include "ui/widgets/RichEditor.h"

#include "document/Rtf.h"
#include "notebook/FileNames.h"
#include "notebook/PageDocuments.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeyEvent>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QToolBar>
#include <QToolButton>

namespace qbk {

namespace {

const QString kPictureExtensions = QStringLiteral(".jpg.bmp.png.gif");

// The character ranges of the selection, one per run of one format.
QList<std::pair<int, int>> FormatRuns(const QTextCursor& selection)
{
    QList<std::pair<int, int>> runs;
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    // Walks from the block holding the selection start while each block begins before the end.
    // Each fragment is clipped to the selection, and empty clips are dropped. For example, a
    // selection from 3 to 10 over fragments [0,5) and [5,12) gives the runs (3,5) and (5,10).
    for (QTextBlock block = selection.document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from < to)
                runs.append({from, to});
        }
    }
    return runs;
}

} // namespace

// Rewrites each run's own format rather than applying one format to all of them, so only the
// property changed by the callback differs and the rest of each run is kept.
void TFormQuillbrook::ApplyCharFormat(const std::function<void(QTextCharFormat&)>& change)
{
    QTextCursor cursor = m_richEdit->textCursor();
    if (!cursor.hasSelection()) {
        // Nothing selected: the format of what is typed next.
        QTextCharFormat format = m_richEdit->currentCharFormat();
        change(format);
        m_richEdit->setCurrentCharFormat(format);
        return;
    }
    const auto runs = FormatRuns(cursor);
    // A separate cursor does the edits, so the user's selection and caret are left where they
    // were.
    QTextCursor editor(m_richEdit->document());
    // The edit block makes all the runs one undo step.
    editor.beginEditBlock();
    for (const auto& [from, to] : runs) {
        editor.setPosition(from);
        editor.setPosition(to, QTextCursor::KeepAnchor);
        // A cursor reports the format of the character before it: read the run's own.
        QTextCursor probe(m_richEdit->document());
        // Given the run (3,5), the probe at 4 reads the format of character 3, the run's first.
        probe.setPosition(from + 1);
        QTextCharFormat format = probe.charFormat();
        change(format);
        editor.setCharFormat(format);
    }
    editor.endEditBlock();
}

// Returns true only when every run passes the test. With no selection, it tests the format of what
// would be typed next.
bool TFormQuillbrook::SelectionHas(const std::function<bool(const QTextCharFormat&)>& test) const
{
    const QTextCursor cursor = m_richEdit->textCursor();
    if (!cursor.hasSelection())
        return test(m_richEdit->currentCharFormat());
    for (const auto& [from, to] : FormatRuns(cursor)) {
        QTextCursor probe(m_richEdit->document());
        probe.setPosition(from + 1);
        if (!test(probe.charFormat()))
            return false;
    }
    return true;
}

void TFormQuillbrook::ToggleFontStyle(int n)
{
    switch (n) {
    case 1: {
        // Any weight above Normal counts as bold, DemiBold included. A selection that is only
        // partly bold fails the test, so the whole selection becomes bold. Only a selection that
        // is bold throughout goes back to Normal.
        const bool bold = SelectionHas([](const QTextCharFormat& f) { return f.fontWeight() > QFont::Normal; });
        ApplyCharFormat([bold](QTextCharFormat& f) { f.setFontWeight(bold ? QFont::Normal : QFont::Bold); });
        break;
    }
    case 2: {
        const bool italic = SelectionHas([](const QTextCharFormat& f) { return f.fontItalic(); });
        ApplyCharFormat([italic](QTextCharFormat& f) { f.setFontItalic(!italic); });
        break;
    }
    case 3: {
        const bool underline = SelectionHas([](const QTextCharFormat& f) { return f.fontUnderline(); });
        ApplyCharFormat([underline](QTextCharFormat& f) { f.setFontUnderline(!underline); });
        break;
    }
    case 4: {
        const bool strike = SelectionHas([](const QTextCharFormat& f) { return f.fontStrikeOut(); });
        ApplyCharFormat([strike](QTextCharFormat& f) { f.setFontStrikeOut(!strike); });
        break;
    }
    default: break;
    }
}

// The tag from the tool bar, 1 to 4, selects the style. Any other value does nothing.
void TFormQuillbrook::Tool_BoldClick(int tag)
{
    ToggleFontStyle(tag);
}

void TFormQuillbrook::SetParaAlignment(int n)
{
    // setAlignment applies to every paragraph the selection touches, or to the caret's paragraph
    // when nothing is selected. Tags other than 1 to 3 are ignored.
    switch (n) {
    case 1: m_richEdit->setAlignment(Qt::AlignLeft); break;
    case 2: m_richEdit->setAlignment(Qt::AlignHCenter); break;
    case 3: m_richEdit->setAlignment(Qt::AlignRight); break;
    default: break;
    }
}

void TFormQuillbrook::Tool_LeftJustifyClick(int tag)
{
    SetParaAlignment(tag);
}

void TFormQuillbrook::Tool_SizeClick(QComboBox* list)
{
    // Dispatches on which of the tool bar's four lists sent the choice.
    if (list == m_editor->SizeList()) {
        bool ok = false;
        const int points = list->currentText().toInt(&ok);
        // Text that is not a number, or a size of zero or less, throws Error instead of changing
        // the format.
        if (!ok || points <= 0)
            throw Error(QStringLiteral("“%1”不是有效的字号").arg(list->currentText()));
        ApplyCharFormat([points](QTextCharFormat& f) { f.setFontPointSize(points); });
    } else if (list == m_editor->FontList()) {
        const QString family = list->currentText();
        ApplyCharFormat([family](QTextCharFormat& f) { f.setFontFamilies(QStringList{family}); });
    } else if (list == m_editor->ColourList() || list == m_editor->BackColourList()) {
        // The list's index maps straight to NamedColours, because ColourListOf added the items in
        // that order.
        const NamedColour& chosen = NamedColours().at(list->currentIndex());
        const bool background = list->property("Tag").toInt() == 2;
        // Window text (or the default) as text colour, and the window colour (or the
        // default) as background, mean the editor's automatic colour.
        const bool automatic = chosen.kind == ColourKind::Default
            || (background ? chosen.kind == ColourKind::Window : chosen.kind == ColourKind::WindowText);
        // Capturing by reference is fine here, because ApplyCharFormat runs the callback before
        // returning.
        ApplyCharFormat([&](QTextCharFormat& f) {
            if (background) {
                if (automatic)
                    f.clearBackground();
                else
                    f.setBackground(chosen.colour);
            } else {
                if (automatic)
                    f.clearForeground();
                else
                    f.setForeground(chosen.colour);
            }
        });
    }
}

void TFormQuillbrook::Tool_InTimeClick()
{
    // The system locale's short date, a space and its long time are typed into the editor, so they
    // pass through the same key handling as the user's own typing.
    const QLocale locale = QLocale::system();
    TypeIntoEditor(locale.toString(QDate::currentDate(), QLocale::ShortFormat) + u' '
                   + locale.toString(QTime::currentTime(), QLocale::LongFormat));
}

void TFormQuillbrook::TypeIntoEditor(const QString& text)
{
    // The editor takes focus first, and the events go to its viewport, which is where it handles
    // key presses.
    m_richEdit->setFocus();
    QWidget* target = m_richEdit->viewport();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the BMP is typed as one key, both of its halves together.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString typed = text.mid(i, length);
        // A key code of 0 with text makes the editor insert the text as a typed character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        // This step and the loop's own ++i move past both halves of a pair. For "a😀", i goes 0,
        // then 1, where both halves are sent together, and the loop ends at 3. A high surrogate at
        // the very end is sent alone.
        i += length - 1;
    }
}

void TFormQuillbrook::Tool_InPicClick()
{
    const QStringList chosen = m_prompts.OpenFileNames(
        this, QStringLiteral("选择插入图片"),
        QStringLiteral("All (*.bmp;*.jpg;*.png;*.gif)|*.bmp;*.jpg;*.png;*.gif|Bitmaps (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|"
                       "Png (*.png)|*.png|GIF(*.gif)|*.gif|Allfiles (*.*)|*.*"),
        true);
    if (chosen.isEmpty())
        return;
    // Only the first chosen file is inserted. Focus then returns to the editor.
    InsertPictureFile(chosen.first());
    m_richEdit->setFocus();
}

void TFormQuillbrook::InsertPictureFile(const QString& path)
{
    // The extension chooses the decoder, as it does for every picture the program reads.
    const QByteArray format = LowerExt(path).mid(1).toLatin1();
    QImageReader reader(path, format);
    // Turning off content detection makes the reader use only the format taken from the extension.
    reader.setDecideFormatFromContent(false);
    // An empty format gives a null image without reading the file, and the error then names an
    // unknown format.
    const QImage image = format.isEmpty() ? QImage() : reader.read();
    if (image.isNull())
        throw Error(QStringLiteral("无法插入图片“%1”：%2")
                        .arg(path, format.isEmpty() ? QStringLiteral("未知的图片格式") : reader.errorString()));
    InsertGraphic(image);
}

void TFormQuillbrook::InsertGraphic(const QImage& image)
{
    QTextCursor cursor = m_richEdit->textCursor();
    // The picture is converted to RTF and inserted at a copy of the caret's cursor.
    InsertRtf(cursor, GraphicToRtf(image));
    // The cursor is handed back to the editor, so the caret takes whatever position InsertRtf left
    // it at.
    m_richEdit->setTextCursor(cursor);
}

void TFormQuillbrook::RichEditMouseMove()
{
    if (DropList.isEmpty())
        return;
    // DropList is emptied before anything is inserted, so no path is handled twice.
    const QStringList paths = std::exchange(DropList, QStringList());
    for (const QString& path : paths) {
        const QString ext = LowerExt(path);
        // Files that are not pictures are passed over. An Error from one picture is caught, so the
        // remaining paths are still tried.
        if (!ext.isEmpty() && kPictureExtensions.contains(ext)) {
            try {
                InsertPictureFile(path);
            } catch (const Error&) {
                // A dropped file that is no picture is skipped without a word.
            }
        }
        m_richEdit->setFocus();
    }
}

void TFormQuillbrook::RichEditCommand(int n)
{
    switch (n) {
    case 1: m_richEdit->undo(); break;
    case 2: m_richEdit->cut(); break;
    case 3: m_richEdit->copy(); break;
    case 4: m_richEdit->paste(); break;
    case 5: {
        QTextCursor cursor = m_richEdit->textCursor();
        // With nothing selected, this removes nothing.
        cursor.removeSelectedText();
        m_richEdit->setTextCursor(cursor);
        break;
    }
    case 6: m_richEdit->selectAll(); break;
    default: break;
    }
}

void TFormQuillbrook::PMenu_Click(int tag)
{
    RichEditCommand(tag);
}

void TFormQuillbrook::EditMenuPopup()
{
    // Finds the actions BuildMenu created, looking them up by object name among the window's
    // children. A name that is not found is skipped. The import, wrap and mode items are left as
    // they are.
    auto enable = [this](const char* name, bool on) {
        if (auto* action = findChild<QAction*>(QString::fromLatin1(name)))
            action->setEnabled(on);
    };
    const bool selection = m_richEdit->textCursor().hasSelection();
    const bool hasText = !m_richEdit->document()->toPlainText().isEmpty();
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    // The idle store clears the modified flag; what was typed before it can still be undone.
    enable("PMenu_Undo", m_richEdit->document()->isModified() || m_richEdit->document()->isUndoAvailable());
    enable("PMenu_Cut", selection);
    enable("PMenu_Copy", selection);
    // Paste is offered only when the clipboard holds text or an image.
    enable("PMenu_Paste", clipboard && (clipboard->hasText() || clipboard->hasImage()));
    enable("PMenu_Delete", selection);
    // Select all and export are offered only when the document has text.
    enable("PMenu_SeleteAll", hasText);
    enable("PMenu_ToRTF", hasText);
}

void TFormQuillbrook::PMenu_FileClick()
{
    const QStringList chosen = m_prompts.OpenFileNames(
        this, QStringLiteral("导入文档"), QStringLiteral("RTF文件(*.rtf)|*.rtf|文本文档(*.txt)|*.txt|所有文件(*)|*.*"), false);
    if (chosen.isEmpty())
        return;
    ReadDocumentFile(chosen.first(), m_richEdit->document());
    // Plain text in the document's default format, not in whatever the caret last had.
    m_richEdit->setCurrentCharFormat(QTextCharFormat());
    m_richEdit->moveCursor(QTextCursor::Start);
    // The imported content is marked as a change, since isModified is what the idle timer's check
    // and EditMenuPopup's undo test read.
    m_richEdit->document()->setModified(true);
}

void TFormQuillbrook::PMenu_ToRTFClick()
{
    // The suggested file name comes from the current page's name. An empty path means the dialog
    // was cancelled.
    const QString path = m_prompts.SaveFileName(this, QStringLiteral("保存文档"), QStringLiteral("RTF文件(*.rtf)|*.rtf"),
                                                QStringLiteral(".rtf"), FileNameFor(CurrentPageName));
    if (path.isEmpty())
        return;
    WriteDocumentFile(m_richEdit->document(), path);
    m_prompts.ShowTip(this, QStringLiteral("导出完成！"));
}

void TFormQuillbrook::RichEditURLClick(const QString& link, bool ctrlDown)
{
    // A plain click on a link does nothing; only Ctrl+click opens it.
    if (ctrlDown)
        m_prompts.OpenUrl(link);
}

} // namespace qbk
