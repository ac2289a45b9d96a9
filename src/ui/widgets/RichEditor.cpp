/*
 * A QTextEdit for page text. It picks a Chinese-capable font and underlines link-like text for
 * display only. A link counts as clicked when press and release land on the same link, and the
 * handler is told whether Ctrl was held. Holding Ctrl over a link shows a hand cursor. Dropped
 * files and pasted images go to callbacks. RTF is read when pasting and written, pictures
 * included, when copying. The highlighter and the hit test share LinkPattern and TrimmedLength, so
 * both agree on where a link starts and ends.
 */
#include "RichEditor.h"

#include "ui/widgets/DropPaths.h"
#include "document/Rtf.h"
#include "document/RtfPictures.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QUrl>

namespace qbk {

namespace {

const QRegularExpression& LinkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:(?:https?|ftp|file)://|mailto:|www\\.)[^\\s<>\"'\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]+"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Trailing punctuation belongs to the sentence, not to the address.
qsizetype TrimmedLength(const QString& text, qsizetype start, qsizetype length)
{
    while (length > 0 && QStringLiteral(".,;:!?)]}").contains(text[start + length - 1]))
        --length;
    return length;
}

// Shows link text as links; the format is the display's only, not the document's.
class LinkHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override
    {
        // Each block is matched on its own, so a link never spans two paragraphs.
        QTextCharFormat link;
        link.setFontUnderline(true);
        link.setForeground(QColor(0x06, 0x45, 0xad));
        auto matches = LinkPattern().globalMatch(text);
        while (matches.hasNext()) {
            const auto match = matches.next();
            const qsizetype length = TrimmedLength(text, match.capturedStart(), match.capturedLength());
            setFormat(int(match.capturedStart()), int(length), link);
        }
    }
};

// The selection as an RTF document of its own, pictures included.
QByteArray SelectionRtf(const QTextCursor& selection)
{
    // An empty selection gives an empty array, which leaves RTF out of the copied data. The
    // fragment is pasted into a fresh document with the same default font. Each picture is looked
    // up in the source and added under the same name, so WriteRtf can embed it. A picture whose
    // image comes back null gets no resource.
    if (!selection.hasSelection())
        return {};
    const QTextDocument* source = selection.document();
    QTextDocument copy;
    copy.setDefaultFont(source->defaultFont());
    QTextCursor(&copy).insertFragment(selection.selection());
    for (QTextBlock block = copy.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            const QImage image = rtf::PictureImage(source, name);
            if (!image.isNull())
                copy.addResource(QTextDocument::ImageResource, QUrl(name), image);
        }
    }
    return WriteRtf(&copy);
}

bool HasRtf(const QMimeData* data)
{
    return data->hasFormat(QStringLiteral("text/rtf")) || data->hasFormat(QStringLiteral("application/rtf"));
}

} // namespace

QString LinkTextAt(const QString& blockText, int position)
{
    auto matches = LinkPattern().globalMatch(blockText);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const qsizetype length = TrimmedLength(blockText, match.capturedStart(), match.capturedLength());
        if (position >= match.capturedStart() && position < match.capturedStart() + length)
            return blockText.mid(match.capturedStart(), length);
    }
    return {};
}

// Uses the first installed family in the list. Failing that, it takes the first Simplified Chinese
// family, and failing that, the default QFont. The pixel size is 13 in every case.
QFont RichEditor::DefaultFont()
{
    const QStringList families = QFontDatabase::families();
    QString chosen;
    for (const QString& name : {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Source Han Sans SC"), QStringLiteral("Noto Sans SC"),
                                QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
                                QStringLiteral("Droid Sans Fallback")}) {
        if (families.contains(name)) {
            chosen = name;
            break;
        }
    }
    if (chosen.isEmpty()) {
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        if (!chinese.isEmpty())
            chosen = chinese.first();
    }
    QFont font = chosen.isEmpty() ? QFont() : QFont(chosen);
    font.setPixelSize(13);
    return font;
}

RichEditor::RichEditor(QWidget* parent)
    : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAutoFillBackground(true);
    setAcceptRichText(true);
    setMouseTracking(true);
    // A white base and black text are set whatever the desktop palette is.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    // The selection stays visible when the editor loses the focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    const QFont font = DefaultFont();
    setFont(font);
    // The document's default font is set too. New text uses it, and SelectionRtf copies it into
    // the documents it writes.
    document()->setDefaultFont(font);
    m_links = new LinkHighlighter(document());
}

// A real hyperlink anchor wins. Otherwise pattern text is matched. When the pointer is on the
// right half of the character at offset 5, the cursor stands in gap 6, whose caret lies right of
// the pointer, so the offset steps back to 5.
QString RichEditor::LinkAt(const QPoint& viewportPosition) const
{
    const QString anchor = anchorAt(viewportPosition);
    if (!anchor.isEmpty())
        return anchor;
    const QTextCursor cursor = cursorForPosition(viewportPosition);
    // The character under the pointer, not the gap the cursor stands in.
    const QRect caret = cursorRect(cursor);
    int position = cursor.positionInBlock();
    if (viewportPosition.x() < caret.x() && position > 0)
        --position;
    return LinkTextAt(cursor.block().text(), position);
}

void RichEditor::contextMenuEvent(QContextMenuEvent* event)
{
    if (onContextMenu)
        onContextMenu(event->globalPos());
    else
        QTextEdit::contextMenuEvent(event);
}

void RichEditor::mousePressEvent(QMouseEvent* event)
{
    // The link under the press is remembered. It is compared on release, so a drag that starts on
    // a link and ends elsewhere opens nothing.
    m_pressedLink = LinkAt(event->position().toPoint());
    QTextEdit::mousePressEvent(event);
}

void RichEditor::mouseReleaseEvent(QMouseEvent* event)
{
    QTextEdit::mouseReleaseEvent(event);
    const QString link = LinkAt(event->position().toPoint());
    // std::exchange clears the remembered link on every release, matching or not.
    const QString pressed = std::exchange(m_pressedLink, QString());
    if (!link.isEmpty() && link == pressed && onLinkClick)
        onLinkClick(link, event->modifiers() & Qt::ControlModifier);
}

void RichEditor::mouseMoveEvent(QMouseEvent* event)
{
    QTextEdit::mouseMoveEvent(event);
    // The cursor is set again on every move: a hand only while Ctrl is held over a link, otherwise
    // an I-beam.
    const bool overLink = (event->modifiers() & Qt::ControlModifier) && !LinkAt(event->position().toPoint()).isEmpty();
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void RichEditor::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void RichEditor::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        // Pictures go in at the caret, where the drop puts it.
        setTextCursor(cursorForPosition(event->position().toPoint()));
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void RichEditor::dropEvent(QDropEvent* event)
{
    // The paths go to onFilesDropped through a queued call, after this handler has returned.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        HandOnDrop(this, onFilesDropped, LocalPaths(event->mimeData()));
        return;
    }
    QTextEdit::dropEvent(event);
}

bool RichEditor::canInsertFromMimeData(const QMimeData* source) const
{
    // RTF and images are accepted on top of the formats the base class takes.
    return HasRtf(source) || source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void RichEditor::insertFromMimeData(const QMimeData* source)
{
    if (HasRtf(source)) {
        // text/rtf is read first, and application/rtf only when that comes back empty. InsertRtf
        // works on a copy of the cursor, which is then set back on the editor.
        QByteArray rtf = source->data(QStringLiteral("text/rtf"));
        if (rtf.isEmpty())
            rtf = source->data(QStringLiteral("application/rtf"));
        QTextCursor cursor = textCursor();
        InsertRtf(cursor, rtf);
        setTextCursor(cursor);
        return;
    }
    // An image goes to onPasteImage only when the handler is set. Otherwise the base class inserts
    // it.
    if (source->hasImage() && onPasteImage) {
        onPasteImage(qvariant_cast<QImage>(source->imageData()));
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

QMimeData* RichEditor::createMimeDataFromSelection() const
{
    // RTF carries pictures and formats to other pages and other programs; the HTML of the
    // base class names pictures only this document holds.
    const std::unique_ptr<QMimeData> base(QTextEdit::createMimeDataFromSelection());
    auto* data = new QMimeData;
    data->setText(base->text());
    data->setHtml(base->html());
    const QByteArray rtf = SelectionRtf(textCursor());
    if (!rtf.isEmpty())
        data->setData(QStringLiteral("text/rtf"), rtf);
    return data;
}

} // namespace qbk
