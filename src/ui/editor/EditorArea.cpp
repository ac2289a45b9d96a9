/*
 * Builds the editor's panel, a vertical layout holding the formatting tool bar above the
 * RichEditor, and places it in the given splitter. BuildToolBar and BuildMenu then create the tool
 * bar's buttons and drop-down lists and the pop-up menu. Each one's signal is routed through the
 * window's Guarded to a TFormQuillbrook handler, with a tag telling that handler which variant was
 * chosen. The editor's callbacks for links, dropped files and pasted images are wired to the
 * window the same way. A single-shot idle timer calls the window's RichDataAutoSave after changes.
 * The drop-down lists read the shared colour table from NamedColours, and Tool_SizeClick relies on
 * the same table.
 */
#include "EditorArea.h"

#include "ui/widgets/Icons.h"
#include "ui/widgets/RichEditor.h"
#include "ui/window/QuillbrookMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>
#include <QSplitter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qbk {

// The static table is built on the first call and kept after that. Its order matters: ColourListOf
// adds the items in this order, and Tool_SizeClick maps a list's current index straight back to an
// entry.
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


namespace {

QIcon Swatch(const QColor& colour)
{
    // Each swatch is 16×12 pixels, the icon size that ColourListOf sets on the list.
    QPixmap pixmap(16, 12);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // With a one-pixel pen, a 15×11 rectangle from 0,0 covers the outermost pixels of the 16×12
    // pixmap, giving a grey frame.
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
        // Clearing the text before drawing leaves only the current item's icon in the closed box;
        // the popup still shows each name beside its swatch.
        option.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

QComboBox* ColourListOf(QWidget* parent, const QString& objectName, const QString& hint, int tag)
{
    auto* list = new SwatchList(parent);
    list->setObjectName(objectName);
    list->setToolTip(hint);
    // Tool_SizeClick reads this property to tell the lists apart: tag 2 means background, and
    // anything else means text colour.
    list->setProperty("Tag", tag);
    // The popup shows all 19 colours at once, with no scrolling.
    list->setMaxVisibleItems(int(NamedColours().size()));
    for (const NamedColour& colour : NamedColours())
        list->addItem(Swatch(colour.colour), colour.name, int(colour.kind));
    list->setIconSize(QSize(16, 12));
    // At a fixed 50 pixels the closed list has room only for the swatch and the arrow. The popup
    // is widened to the widest name plus 24 pixels, so names are not cut off.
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
    // The result is an empty string when no preferred family is installed and no family writes
    // Simplified Chinese.
    return chinese.isEmpty() ? QString() : chinese.first();
}

} // namespace

// The window is held by reference and must outlive this object, because every handler wired below
// calls back into it.
EditorArea::EditorArea(TFormQuillbrook& window, QSplitter* parent)
    : m_window(window)
{
    m_panel = new QWidget(parent);
    m_panel->setObjectName(QStringLiteral("RichPanel"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(m_panel);
    m_toolBar->setObjectName(QStringLiteral("MenuToolBar"));
    m_toolBar->setIconSize(QSize(18, 18));
    layout->addWidget(m_toolBar);
    m_editor = new RichEditor(m_panel);
    m_editor->setObjectName(QStringLiteral("RichEdit"));
    layout->addWidget(m_editor, 1);
    // The editor must exist before BuildMenu, which adds the menu's actions and callbacks to it.
    BuildToolBar();
    BuildMenu();

    // Every change starts the wait again; loading a page changes the document too, but leaves
    // it unmodified, and then nothing is stored.
    m_idle = new QTimer(m_editor);
    m_idle->setObjectName(QStringLiteral("AutoSaveTimer"));
    m_idle->setSingleShot(true);
    m_idle->setInterval(window.m_options.autosaveIdleMs);
    // Loading a page fires contentsChanged with the modified flag clear, so isModified keeps a
    // load from starting the timer.
    QObject::connect(m_editor->document(), &QTextDocument::contentsChanged, m_idle, [this] {
        if (m_editor->document()->isModified())
            m_idle->start();
    });
    // Using the window as the connection's context drops the connection if the window is destroyed
    // first.
    QObject::connect(m_idle, &QTimer::timeout, &m_window, [this] { m_window.RichDataAutoSave(); });
}

void EditorArea::BuildToolBar()
{
    QToolBar* bar = m_toolBar;
    // This 16×16 size replaces the 18×18 set in the constructor, because it runs afterwards.
    bar->setIconSize(QSize(16, 16));
    // Each button is a QAction owned by the window. Its tag is stored in its data and also
    // captured, and the handler receives that tag when the button is triggered.
    auto addButton = [this, bar](const QString& name, const QString& hint, const QIcon& icon, int tag,
                                 const std::function<void(int)>& handler) {
        auto* action = new QAction(icon, hint, &m_window);
        action->setObjectName(name);
        action->setToolTip(hint);
        action->setData(tag);
        // The handler is captured by value, so the locals style and align, which end with this
        // function, are copied into the connection.
        QObject::connect(action, &QAction::triggered, &m_window, [this, handler, tag] { m_window.Guarded([&] { handler(tag); }); });
        bar->addAction(action);
        return action;
    };
    addButton(QStringLiteral("Tool_InTime"), QStringLiteral("插入日期"),
              ThemedIcon(QStringLiteral("x-office-calendar"), QStringLiteral("日")), 1, [this](int) { m_window.Tool_InTimeClick(); });
    addButton(QStringLiteral("Tool_InPic"), QStringLiteral("插入图片"),
              ThemedIcon(QStringLiteral("insert-image"), QStringLiteral("图")), 1, [this](int) { m_window.Tool_InPicClick(); });
    bar->addSeparator();
    // Tags 1 to 4 select bold, italic, underline and strike-out in ToggleFontStyle.
    auto style = [this](int tag) { m_window.Tool_BoldClick(tag); };
    addButton(QStringLiteral("Tool_Bold"), QStringLiteral("加粗"), ThemedIcon(QStringLiteral("format-text-bold"), QStringLiteral("B")), 1, style);
    addButton(QStringLiteral("Tool_Italic"), QStringLiteral("倾斜"), ThemedIcon(QStringLiteral("format-text-italic"), QStringLiteral("I")), 2, style);
    addButton(QStringLiteral("Tool_Underline"), QStringLiteral("下划线"),
              ThemedIcon(QStringLiteral("format-text-underline"), QStringLiteral("U")), 3, style);
    addButton(QStringLiteral("Tool_StrikeOut"), QStringLiteral("删除线"),
              ThemedIcon(QStringLiteral("format-text-strikethrough"), QStringLiteral("S")), 4, style);
    bar->addSeparator();
    // Tags 1 to 3 select left, centre and right in SetParaAlignment.
    auto align = [this](int tag) { m_window.Tool_LeftJustifyClick(tag); };
    QAction* left = addButton(QStringLiteral("Tool_LeftJustify"), QStringLiteral("左对齐"),
                              ThemedIcon(QStringLiteral("format-justify-left"), QStringLiteral("⇤")), 1, align);
    QAction* centre = addButton(QStringLiteral("Tool_Center"), QStringLiteral("居中"),
                                ThemedIcon(QStringLiteral("format-justify-center"), QStringLiteral("↔")), 2, align);
    addButton(QStringLiteral("Tool_RightJustify"), QStringLiteral("右对齐"),
              ThemedIcon(QStringLiteral("format-justify-right"), QStringLiteral("⇥")), 3, align);
    // Holding down the left or centre button fires it again and again. The cast is checked because
    // widgetForAction may return no tool button.
    for (QAction* repeating : {left, centre}) {
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(repeating)))
            button->setAutoRepeat(true);
    }

    m_size = new QComboBox(bar);
    m_size->setObjectName(QStringLiteral("Tool_Size"));
    m_size->setToolTip(QStringLiteral("选中字体大小"));
    // Tool_SizeClick parses the chosen entry's text as a whole number of points, so every entry
    // must be a plain positive integer.
    const QStringList sizes = {QStringLiteral("8"),  QStringLiteral("9"),  QStringLiteral("10"), QStringLiteral("11"),
                               QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"),
                               QStringLiteral("20"), QStringLiteral("22"), QStringLiteral("24"), QStringLiteral("26"),
                               QStringLiteral("28"), QStringLiteral("38"), QStringLiteral("48"), QStringLiteral("72")};
    m_size->addItems(sizes);
    m_size->setMaxVisibleItems(int(sizes.size()));
    m_size->setCurrentText(QStringLiteral("12"));
    m_colour = ColourListOf(bar, QStringLiteral("Tool_Color"), QStringLiteral("选中字体颜色"), 1);
    m_backColour = ColourListOf(bar, QStringLiteral("Tool_BackColor"), QStringLiteral("选中字体背景色"), 2);
    // The background list starts on the window-colour entry, which Tool_SizeClick treats as the
    // editor's automatic background. The text list starts on its first item.
    m_backColour->setCurrentIndex(m_backColour->findText(QStringLiteral("窗口颜色")));
    m_font = new QComboBox(bar);
    m_font->setObjectName(QStringLiteral("Tool_Font"));
    m_font->setToolTip(QStringLiteral("选中字体样式"));
    QStringList families = QFontDatabase::families();
    // The names are sorted before InstalledFamily looks for a default among them.
    std::sort(families.begin(), families.end());
    m_font->addItems(families);
    m_font->setCurrentText(InstalledFamily({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                                               QStringLiteral("Source Han Serif SC"), QStringLiteral("AR PL UMing CN"),
                                               QStringLiteral("AR PL SungtiL GB")},
                                              families));
    // The closed box is sized for about six characters whatever the longest family name is, while
    // its popup is widened to show full names.
    m_font->setMinimumContentsLength(6);
    m_font->view()->setMinimumWidth(m_font->view()->sizeHintForColumn(0) + 24);
    m_font->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (QComboBox* list : {m_size, m_colour, m_backColour, m_font}) {
        // ClickFocus keeps Tab from moving focus from the editor into these lists.
        list->setFocusPolicy(Qt::ClickFocus);
        bar->addWidget(list);
        // activated is emitted only for the user's choices, so the setCurrentText calls above do
        // not apply any format. One handler serves all four lists and tells them apart by pointer.
        QObject::connect(list, &QComboBox::activated, &m_window, [this, list] { m_window.Guarded([&] { m_window.Tool_SizeClick(list); }); });
    }
}

void EditorArea::BuildMenu()
{
    // The menu and its actions are owned by the window. This is what lets EditMenuPopup find the
    // actions with findChild by their object names.
    m_menu = new QMenu(&m_window);
    m_menu->setObjectName(QStringLiteral("EditMenu"));
    auto add = [this](const char* name, const QString& caption, const char* shortcut, int tag,
                      const std::function<void()>& handler) {
        auto* action = new QAction(caption, &m_window);
        action->setObjectName(QString::fromLatin1(name));
        // An empty shortcut string leaves the action without a key.
        if (*shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        // Each action is added to both the editor and the menu. With this context its shortcut
        // works only while the editor, or a widget inside it, has focus.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setData(tag);
        QObject::connect(action, &QAction::triggered, &m_window, [this, handler] { m_window.Guarded(handler); });
        m_editor->addAction(action);
        m_menu->addAction(action);
        return action;
    };
    // Each of these closures calls PMenu_Click with its tag, which RichEditCommand maps as 1 undo,
    // 2 cut, 3 copy, 4 paste, 5 delete and 6 select all. Actions tagged 0 or 7 call their own
    // handlers instead.
    auto command = [this](int tag) { return [this, tag] { m_window.PMenu_Click(tag); }; };
    add("PMenu_Undo", QStringLiteral("撤销(&U)"), "Ctrl+Z", 1, command(1));
    m_menu->addSeparator();
    add("PMenu_Cut", QStringLiteral("剪切(&T)"), "Ctrl+X", 2, command(2));
    add("PMenu_Copy", QStringLiteral("复制(&C)"), "Ctrl+C", 3, command(3));
    add("PMenu_Paste", QStringLiteral("粘贴(&P)"), "Ctrl+V", 4, command(4));
    add("PMenu_Delete", QStringLiteral("删除(&D)"), "Del", 5, command(5));
    m_menu->addSeparator();
    add("PMenu_SeleteAll", QStringLiteral("全选(&A)"), "Ctrl+A", 6, command(6));
    m_menu->addSeparator();
    add("PMenu_File", QStringLiteral("从文件导入(&G)"), "Ctrl+G", 0, [this] { m_window.PMenu_FileClick(); });
    add("PMenu_ToRTF", QStringLiteral("保存到文件(&S)"), "Ctrl+S", 0, [this] { m_window.PMenu_ToRTFClick(); });
    m_menu->addSeparator();
    m_wrapItem = add("PMenu_Wrap", QStringLiteral("手动换行(&H)"), "F10", 0, [this] { m_window.PMenu_WrapClick(); });
    add("PMenu_Mode", QStringLiteral("编辑模式(&M)"), "F11", 7, [this] { m_window.PMenu_ModeClick(); });
    m_editor->document()->setUndoRedoEnabled(true);
    // EditMenuPopup sets each action's enabled state before exec shows the menu. exec blocks until
    // the menu closes, and then aboutToHide enables every action again.
    m_editor->onContextMenu = [this](const QPoint& at) {
        m_window.Guarded([this] { m_window.EditMenuPopup(); });
        m_menu->exec(at);
    };
    // The states set as the menu opens are the menu's alone: once it closes every key works
    // again, and each handler checks its own preconditions.
    QObject::connect(m_menu, &QMenu::aboutToHide, m_menu, [this] {
        for (QAction* action : m_menu->actions())
            action->setEnabled(true);
    });
    // The Ctrl state is passed on, and RichEditURLClick opens a link only when Ctrl is down.
    m_editor->onLinkClick = [this](const QString& link, bool ctrl) { m_window.Guarded([&] { m_window.RichEditURLClick(link, ctrl); }); };
    // The paths are passed through the window's DropList, which RichEditMouseMove takes over.
    // Clearing it afterwards ensures nothing is left for a later call, whatever the handler did.
    m_editor->onFilesDropped = [this](const QStringList& paths) {
        m_window.DropList += paths;
        m_window.Guarded([this] { m_window.RichEditMouseMove(); });
        m_window.DropList.clear();
    };
    m_editor->onPasteImage = [this](const QImage& image) { m_window.Guarded([&] { m_window.InsertGraphic(image); }); };

    m_toolBar->addSeparator();
    auto* spacer = new QWidget(m_toolBar);
    // This expanding empty widget pushes the wrap and mode buttons to the right-hand end of the
    // bar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    // The wrap button and the menu's wrap item are separate actions, both calling PMenu_WrapClick.
    // The getters WrapItem and WrapButton expose both.
    m_wrapButton = m_window.MakeAction(QStringLiteral("Tool_Wrap"), QStringLiteral("手动换行"), {}, &TFormQuillbrook::PMenu_WrapClick);
    m_wrapButton->setIcon(ThemedIcon(QStringLiteral("format-text-direction-ltr"), QStringLiteral("↵")));
    m_wrapButton->setToolTip(QStringLiteral("手动换行"));
    m_wrapButton->setData(7);
    QAction* toolMode = m_window.MakeAction(QStringLiteral("Tool_Mode"), QStringLiteral("编辑模式"), {}, &TFormQuillbrook::PMenu_ModeClick);
    toolMode->setIcon(ThemedIcon(QStringLiteral("view-fullscreen"), QStringLiteral("⛶")));
    toolMode->setToolTip(QStringLiteral("编辑模式"));
    toolMode->setData(7);
    m_toolBar->addAction(m_wrapButton);
    m_toolBar->addAction(toolMode);
}

} // namespace qbk
