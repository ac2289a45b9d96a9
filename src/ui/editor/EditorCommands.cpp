// The editor's tool bar and pop-up menu: formatting, pictures, the date, import and export.
#include "app/Icons.h"
#include "app/QuillbrookMain.h"

#include "editor/RichEditor.h"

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

enum class ColourKind { Plain, WindowText, Window, Default };

struct NamedColour {
    QString name;
    QColor colour;
    ColourKind kind = ColourKind::Plain;
};

const QList<NamedColour>& NamedColours()
{
    static const QList<NamedColour> colours = {
        {QStringLiteral("黑色"), QColor(0x00, 0x00, 0x00)},
        {QStringLiteral("栗色"), QColor(0x80, 0x00, 0x00)},
        {QStringLiteral("绿色"), QColor(0x00, 0x80, 0x00)},
        {QStringLiteral("橄榄色"), QColor(0x80, 0x80, 0x00)},
        {QStringLiteral("藏青"), QColor(0x00, 0x00, 0x80)},
        {QStringLiteral("紫色"), QColor(0x80, 0x00, 0x80)},
        {QStringLiteral("蓝绿"), QColor(0x00, 0x80, 0x80)},
        {QStringLiteral("灰色"), QColor(0x80, 0x80, 0x80)},
        {QStringLiteral("银色"), QColor(0xC0, 0xC0, 0xC0)},
        {QStringLiteral("红色"), QColor(0xFF, 0x00, 0x00)},
        {QStringLiteral("亮绿"), QColor(0x00, 0xFF, 0x00)},
        {QStringLiteral("黄色"), QColor(0xFF, 0xFF, 0x00)},
        {QStringLiteral("蓝色"), QColor(0x00, 0x00, 0xFF)},
        {QStringLiteral("紫红"), QColor(0xFF, 0x00, 0xFF)},
        {QStringLiteral("水绿"), QColor(0x00, 0xFF, 0xFF)},
        {QStringLiteral("白色"), QColor(0xFF, 0xFF, 0xFF)},
        {QStringLiteral("窗口文字"), QColor(0x00, 0x00, 0x00), ColourKind::WindowText},
        {QStringLiteral("窗口颜色"), QColor(0xFF, 0xFF, 0xFF), ColourKind::Window},
        {QStringLiteral("默认"), QColor(0x00, 0x00, 0x00), ColourKind::Default},
    };
    return colours;
}

QIcon Swatch(const QColor& colour)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(0, 0, 15, 11);
    return QIcon(pixmap);
}

// A colour list that shows only the chosen swatch while closed; the names are in the list.
class SwatchList : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

QComboBox* ColourList(QWidget* parent, const QString& objectName, const QString& hint, int tag)
{
    auto* list = new SwatchList(parent);
    list->setObjectName(objectName);
    list->setToolTip(hint);
    list->setProperty("Tag", tag);
    list->setMaxVisibleItems(int(NamedColours().size()));
    for (const NamedColour& colour : NamedColours())
        list->addItem(Swatch(colour.colour), colour.name, int(colour.kind));
    list->setIconSize(QSize(16, 12));
    list->setFixedWidth(50);
    list->view()->setMinimumWidth(list->view()->sizeHintForColumn(0) + 24);
    return list;
}

// The first installed family of the preferred ones, else the first one that writes Chinese.
QString InstalledFamily(const QStringList& preferred, const QStringList& families)
{
    for (const QString& name : preferred) {
        if (families.contains(name))
            return name;
    }
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    return chinese.isEmpty() ? QString() : chinese.first();
}

// The character ranges of the selection, one per run of one format.
QList<std::pair<int, int>> FormatRuns(const QTextCursor& selection)
{
    QList<std::pair<int, int>> runs;
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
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

void TFormQuillbrook::BuildEditorToolBar()
{
    QToolBar* bar = MenuToolBar;
    bar->setIconSize(QSize(16, 16));
    auto addButton = [this, bar](const QString& name, const QString& hint, const QIcon& icon, int tag,
                                 const std::function<void(int)>& handler) {
        auto* action = new QAction(icon, hint, this);
        action->setObjectName(name);
        action->setToolTip(hint);
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, handler, tag] { Guarded([&] { handler(tag); }); });
        bar->addAction(action);
        return action;
    };
    addButton(QStringLiteral("Tool_InTime"), QStringLiteral("插入日期"),
              ThemedIcon(QStringLiteral("x-office-calendar"), QStringLiteral("日")), 1, [this](int) { Tool_InTimeClick(); });
    addButton(QStringLiteral("Tool_InPic"), QStringLiteral("插入图片"),
              ThemedIcon(QStringLiteral("insert-image"), QStringLiteral("图")), 1, [this](int) { Tool_InPicClick(); });
    bar->addSeparator();
    auto style = [this](int tag) { Tool_BoldClick(tag); };
    addButton(QStringLiteral("Tool_Bold"), QStringLiteral("加粗"), ThemedIcon(QStringLiteral("format-text-bold"), QStringLiteral("B")), 1, style);
    addButton(QStringLiteral("Tool_Italic"), QStringLiteral("倾斜"), ThemedIcon(QStringLiteral("format-text-italic"), QStringLiteral("I")), 2, style);
    addButton(QStringLiteral("Tool_Underline"), QStringLiteral("下划线"),
              ThemedIcon(QStringLiteral("format-text-underline"), QStringLiteral("U")), 3, style);
    addButton(QStringLiteral("Tool_StrikeOut"), QStringLiteral("删除线"),
              ThemedIcon(QStringLiteral("format-text-strikethrough"), QStringLiteral("S")), 4, style);
    bar->addSeparator();
    auto align = [this](int tag) { Tool_LeftJustifyClick(tag); };
    QAction* left = addButton(QStringLiteral("Tool_LeftJustify"), QStringLiteral("左对齐"),
                              ThemedIcon(QStringLiteral("format-justify-left"), QStringLiteral("⇤")), 1, align);
    QAction* centre = addButton(QStringLiteral("Tool_Center"), QStringLiteral("居中"),
                                ThemedIcon(QStringLiteral("format-justify-center"), QStringLiteral("↔")), 2, align);
    addButton(QStringLiteral("Tool_RightJustify"), QStringLiteral("右对齐"),
              ThemedIcon(QStringLiteral("format-justify-right"), QStringLiteral("⇥")), 3, align);
    for (QAction* repeating : {left, centre}) {
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(repeating)))
            button->setAutoRepeat(true);
    }

    Tool_Size = new QComboBox(bar);
    Tool_Size->setObjectName(QStringLiteral("Tool_Size"));
    Tool_Size->setToolTip(QStringLiteral("选中字体大小"));
    const QStringList sizes = {QStringLiteral("8"),  QStringLiteral("9"),  QStringLiteral("10"), QStringLiteral("11"),
                               QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"),
                               QStringLiteral("20"), QStringLiteral("22"), QStringLiteral("24"), QStringLiteral("26"),
                               QStringLiteral("28"), QStringLiteral("38"), QStringLiteral("48"), QStringLiteral("72")};
    Tool_Size->addItems(sizes);
    Tool_Size->setMaxVisibleItems(int(sizes.size()));
    Tool_Size->setCurrentText(QStringLiteral("12"));
    Tool_Color = ColourList(bar, QStringLiteral("Tool_Color"), QStringLiteral("选中字体颜色"), 1);
    Tool_BackColor = ColourList(bar, QStringLiteral("Tool_BackColor"), QStringLiteral("选中字体背景色"), 2);
    Tool_BackColor->setCurrentIndex(Tool_BackColor->findText(QStringLiteral("窗口颜色")));
    Tool_Font = new QComboBox(bar);
    Tool_Font->setObjectName(QStringLiteral("Tool_Font"));
    Tool_Font->setToolTip(QStringLiteral("选中字体样式"));
    QStringList families = QFontDatabase::families();
    std::sort(families.begin(), families.end());
    Tool_Font->addItems(families);
    Tool_Font->setCurrentText(InstalledFamily({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                                               QStringLiteral("Source Han Serif SC"), QStringLiteral("AR PL UMing CN"),
                                               QStringLiteral("AR PL SungtiL GB")},
                                              families));
    Tool_Font->setMinimumContentsLength(6);
    Tool_Font->view()->setMinimumWidth(Tool_Font->view()->sizeHintForColumn(0) + 24);
    Tool_Font->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (QComboBox* list : {Tool_Size, Tool_Color, Tool_BackColor, Tool_Font}) {
        list->setFocusPolicy(Qt::ClickFocus);
        bar->addWidget(list);
        connect(list, &QComboBox::activated, this, [this, list] { Guarded([&] { Tool_SizeClick(list); }); });
    }
}

void TFormQuillbrook::BuildEditorMenus()
{
    BuildEditorToolBar();
    EditMenu = new QMenu(this);
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    auto add = [this](const char* name, const QString& caption, const char* shortcut, int tag,
                      const std::function<void()>& handler) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        if (*shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, handler] { Guarded(handler); });
        RichEdit->addAction(action);
        EditMenu->addAction(action);
        return action;
    };
    auto command = [this](int tag) { return [this, tag] { PMenu_Click(tag); }; };
    add("PMenu_Undo", QStringLiteral("撤销(&U)"), "Ctrl+Z", 1, command(1));
    EditMenu->addSeparator();
    add("PMenu_Cut", QStringLiteral("剪切(&T)"), "Ctrl+X", 2, command(2));
    add("PMenu_Copy", QStringLiteral("复制(&C)"), "Ctrl+C", 3, command(3));
    add("PMenu_Paste", QStringLiteral("粘贴(&P)"), "Ctrl+V", 4, command(4));
    add("PMenu_Delete", QStringLiteral("删除(&D)"), "Del", 5, command(5));
    EditMenu->addSeparator();
    add("PMenu_SeleteAll", QStringLiteral("全选(&A)"), "Ctrl+A", 6, command(6));
    EditMenu->addSeparator();
    add("PMenu_File", QStringLiteral("从文件导入(&G)"), "Ctrl+G", 0, [this] { PMenu_FileClick(); });
    add("PMenu_ToRTF", QStringLiteral("保存到文件(&S)"), "Ctrl+S", 0, [this] { PMenu_ToRTFClick(); });
    EditMenu->addSeparator();
    PMenu_Wrap = add("PMenu_Wrap", QStringLiteral("手动换行(&H)"), "F10", 0, [this] { PMenu_WrapClick(); });
    add("PMenu_Mode", QStringLiteral("编辑模式(&M)"), "F11", 7, [this] { PMenu_ModeClick(); });
    RichEdit->document()->setUndoRedoEnabled(true);
    RichEdit->onContextMenu = [this](const QPoint& at) {
        Guarded([this] { EditMenuPopup(); });
        EditMenu->exec(at);
    };
    RichEdit->onLinkClick = [this](const QString& link, bool ctrl) { Guarded([&] { RichEditURLClick(link, ctrl); }); };
    RichEdit->onFilesDropped = [this](const QStringList& paths) {
        DropList = paths;
        Guarded([this] { RichEditMouseMove(); });
        DropList.clear();
    };
    RichEdit->onPasteImage = [this](const QImage& image) { Guarded([&] { InsertGraphic(image); }); };

    MenuToolBar->addSeparator();
    auto* spacer = new QWidget(MenuToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    MenuToolBar->addWidget(spacer);
    Tool_Wrap = MakeAction(QStringLiteral("Tool_Wrap"), QStringLiteral("手动换行"), {}, &TFormQuillbrook::PMenu_WrapClick);
    Tool_Wrap->setIcon(ThemedIcon(QStringLiteral("format-text-direction-ltr"), QStringLiteral("↵")));
    Tool_Wrap->setToolTip(QStringLiteral("手动换行"));
    Tool_Wrap->setData(7);
    QAction* toolMode = MakeAction(QStringLiteral("Tool_Mode"), QStringLiteral("编辑模式"), {}, &TFormQuillbrook::PMenu_ModeClick);
    toolMode->setIcon(ThemedIcon(QStringLiteral("view-fullscreen"), QStringLiteral("⛶")));
    toolMode->setToolTip(QStringLiteral("编辑模式"));
    toolMode->setData(7);
    MenuToolBar->addAction(Tool_Wrap);
    MenuToolBar->addAction(toolMode);
}

void TFormQuillbrook::ApplyCharFormat(const std::function<void(QTextCharFormat&)>& change)
{
    QTextCursor cursor = RichEdit->textCursor();
    if (!cursor.hasSelection()) {
        // Nothing selected: the format of what is typed next.
        QTextCharFormat format = RichEdit->currentCharFormat();
        change(format);
        RichEdit->setCurrentCharFormat(format);
        return;
    }
    const auto runs = FormatRuns(cursor);
    QTextCursor editor(RichEdit->document());
    editor.beginEditBlock();
    for (const auto& [from, to] : runs) {
        editor.setPosition(from);
        editor.setPosition(to, QTextCursor::KeepAnchor);
        // A cursor reports the format of the character before it: read the run's own.
        QTextCursor probe(RichEdit->document());
        probe.setPosition(from + 1);
        QTextCharFormat format = probe.charFormat();
        change(format);
        editor.setCharFormat(format);
    }
    editor.endEditBlock();
}

bool TFormQuillbrook::SelectionHas(const std::function<bool(const QTextCharFormat&)>& test) const
{
    const QTextCursor cursor = RichEdit->textCursor();
    if (!cursor.hasSelection())
        return test(RichEdit->currentCharFormat());
    for (const auto& [from, to] : FormatRuns(cursor)) {
        QTextCursor probe(RichEdit->document());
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

void TFormQuillbrook::Tool_BoldClick(int tag)
{
    ToggleFontStyle(tag);
}

void TFormQuillbrook::SetParaAlignment(int n)
{
    switch (n) {
    case 1: RichEdit->setAlignment(Qt::AlignLeft); break;
    case 2: RichEdit->setAlignment(Qt::AlignHCenter); break;
    case 3: RichEdit->setAlignment(Qt::AlignRight); break;
    default: break;
    }
}

void TFormQuillbrook::Tool_LeftJustifyClick(int tag)
{
    SetParaAlignment(tag);
}

void TFormQuillbrook::Tool_SizeClick(QComboBox* list)
{
    if (list == Tool_Size) {
        bool ok = false;
        const int points = list->currentText().toInt(&ok);
        if (!ok || points <= 0)
            throw Error(QStringLiteral("“%1”不是有效的字号").arg(list->currentText()));
        ApplyCharFormat([points](QTextCharFormat& f) { f.setFontPointSize(points); });
    } else if (list == Tool_Font) {
        const QString family = list->currentText();
        ApplyCharFormat([family](QTextCharFormat& f) { f.setFontFamilies(QStringList{family}); });
    } else if (list == Tool_Color || list == Tool_BackColor) {
        const NamedColour& chosen = NamedColours().at(list->currentIndex());
        const bool background = list->property("Tag").toInt() == 2;
        // Window text (or the default) as text colour, and the window colour (or the
        // default) as background, mean the editor's automatic colour.
        const bool automatic = chosen.kind == ColourKind::Default
            || (background ? chosen.kind == ColourKind::Window : chosen.kind == ColourKind::WindowText);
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
    const QLocale locale = QLocale::system();
    TypeIntoEditor(locale.toString(QDate::currentDate(), QLocale::ShortFormat) + u' '
                   + locale.toString(QTime::currentTime(), QLocale::LongFormat));
}

void TFormQuillbrook::TypeIntoEditor(const QString& text)
{
    RichEdit->setFocus();
    QWidget* target = RichEdit->viewport();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the BMP is typed as one key, both of its halves together.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString typed = text.mid(i, length);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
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
    InsertPictureFile(chosen.first());
    RichEdit->setFocus();
}

void TFormQuillbrook::InsertPictureFile(const QString& path)
{
    // The extension chooses the decoder, as it does for every picture the program reads.
    const QByteArray format = LowerExt(path).mid(1).toLatin1();
    QImageReader reader(path, format);
    reader.setDecideFormatFromContent(false);
    const QImage image = format.isEmpty() ? QImage() : reader.read();
    if (image.isNull())
        throw Error(QStringLiteral("无法插入图片“%1”：%2")
                        .arg(path, format.isEmpty() ? QStringLiteral("未知的图片格式") : reader.errorString()));
    InsertGraphic(image);
}

void TFormQuillbrook::InsertGraphic(const QImage& image)
{
    QTextCursor cursor = RichEdit->textCursor();
    InsertRtf(cursor, GraphicToRtf(image));
    RichEdit->setTextCursor(cursor);
}

void TFormQuillbrook::RichEditMouseMove()
{
    if (DropList.isEmpty())
        return;
    const QStringList paths = std::exchange(DropList, QStringList());
    for (const QString& path : paths) {
        const QString ext = LowerExt(path);
        if (!ext.isEmpty() && kPictureExtensions.contains(ext)) {
            try {
                InsertPictureFile(path);
            } catch (const Error&) {
                // A dropped file that is no picture is skipped without a word.
            }
        }
        RichEdit->setFocus();
    }
}

void TFormQuillbrook::RichEditCommand(int n)
{
    switch (n) {
    case 1: RichEdit->undo(); break;
    case 2: RichEdit->cut(); break;
    case 3: RichEdit->copy(); break;
    case 4: RichEdit->paste(); break;
    case 5: {
        QTextCursor cursor = RichEdit->textCursor();
        cursor.removeSelectedText();
        RichEdit->setTextCursor(cursor);
        break;
    }
    case 6: RichEdit->selectAll(); break;
    default: break;
    }
}

void TFormQuillbrook::PMenu_Click(int tag)
{
    RichEditCommand(tag);
}

void TFormQuillbrook::EditMenuPopup()
{
    auto enable = [this](const char* name, bool on) {
        if (auto* action = findChild<QAction*>(QString::fromLatin1(name)))
            action->setEnabled(on);
    };
    const bool selection = RichEdit->textCursor().hasSelection();
    const bool hasText = !RichEdit->document()->toPlainText().isEmpty();
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    enable("PMenu_Undo", RichEdit->document()->isModified());
    enable("PMenu_Cut", selection);
    enable("PMenu_Copy", selection);
    enable("PMenu_Paste", clipboard && (clipboard->hasText() || clipboard->hasImage()));
    enable("PMenu_Delete", selection);
    enable("PMenu_SeleteAll", hasText);
    enable("PMenu_ToRTF", hasText);
}

void TFormQuillbrook::PMenu_FileClick()
{
    const QStringList chosen = m_prompts.OpenFileNames(
        this, QStringLiteral("导入文档"), QStringLiteral("RTF文件(*.rtf)|*.rtf|文本文档(*.txt)|*.txt|所有文件(*)|*.*"), false);
    if (chosen.isEmpty())
        return;
    ReadDocumentFile(chosen.first(), RichEdit->document());
    // Plain text in the document's default format, not in whatever the caret last had.
    RichEdit->setCurrentCharFormat(QTextCharFormat());
    RichEdit->moveCursor(QTextCursor::Start);
    RichEdit->document()->setModified(true);
}

void TFormQuillbrook::PMenu_ToRTFClick()
{
    const QString path = m_prompts.SaveFileName(this, QStringLiteral("保存文档"), QStringLiteral("RTF文件(*.rtf)|*.rtf"),
                                                QStringLiteral(".rtf"), FileNameFor(CurrentPageName));
    if (path.isEmpty())
        return;
    WriteDocumentFile(RichEdit->document(), path);
    m_prompts.ShowTip(this, QStringLiteral("导出完成！"));
}

void TFormQuillbrook::RichEditURLClick(const QString& link, bool ctrlDown)
{
    if (ctrlDown)
        m_prompts.OpenUrl(link);
}

} // namespace qbk
