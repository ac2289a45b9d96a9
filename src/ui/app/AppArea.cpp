/*
 * Builds the main window's File and Help menus and its status bar, wiring each entry to a handler
 * on TFormQuillbrook. Actions come from the window's MakeAction. Help links pass a tag through the
 * window's Guarded wrapper, and the status bar's link labels call their handlers the same way. The
 * actions and labels that other code updates are kept in members.
 */
#include "AppArea.h"

#include "ui/window/QuillbrookMain.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include <functional>

namespace qbk {

namespace {

// Opens a status bar panel's link on a click.
class LinkLabel : public QLabel {
public:
    // Centred, with a hand cursor to show that it can be clicked.
    LinkLabel(const QString& text, std::function<void()> onClick, QWidget* parent)
        : QLabel(text, parent)
        , m_onClick(std::move(onClick))
    {
        setAlignment(Qt::AlignCenter);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The base class handles the release first. The callback then runs on any release, if one
        // was given.
        QLabel::mouseReleaseEvent(event);
        if (m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

AppArea::AppArea(TFormQuillbrook& window)
    : m_window(window)
{
    BuildMenus();
    BuildStatusBar();
}

void AppArea::BuildMenus()
{
    QMenu* file = m_window.menuBar()->addMenu(QStringLiteral("  文件(&F)"));
    file->setObjectName(QStringLiteral("Menu_File"));
    // Each action gets an object name, a caption, an optional shortcut and the window member that
    // handles it.
    file->addAction(m_window.MakeAction(QStringLiteral("Menu_New"), QStringLiteral("新建(&N)"), QKeySequence(QStringLiteral("Ctrl+N")),
                               &TFormQuillbrook::Menu_NewClick));
    file->addAction(m_window.MakeAction(QStringLiteral("Menu_Open"), QStringLiteral("打开(&O)"), QKeySequence(QStringLiteral("Ctrl+O")),
                               &TFormQuillbrook::Menu_OpenClick));
    m_saveAs = m_window.MakeAction(QStringLiteral("Menu_SaveAs"), QStringLiteral("另存为(&S)"), {}, &TFormQuillbrook::Menu_SaveAsClick);
    file->addAction(m_saveAs);
    file->addSeparator();
    m_compact = m_window.MakeAction(QStringLiteral("Menu_Comp"), QStringLiteral("压缩整理(&Z)"), {}, &TFormQuillbrook::Menu_CompClick);
    file->addAction(m_compact);
    m_setPassword = m_window.MakeAction(QStringLiteral("Menu_SetPass"), QStringLiteral("密码设置(&P)"), {},
                              &TFormQuillbrook::Menu_SetPassClick);
    file->addAction(m_setPassword);
    file->addSeparator();
    file->addAction(m_window.MakeAction(QStringLiteral("Menu_Exit"), QStringLiteral("退出(&X)"), {}, &TFormQuillbrook::Menu_ExitClick));

    QMenu* help = m_window.menuBar()->addMenu(QStringLiteral("  帮助(&H)"));
    help->setObjectName(QStringLiteral("Menu_Help"));
    // Link actions get no handler from MakeAction. Their triggered signal is connected here so the
    // tag reaches Menu_LinkClick, and the tag is also kept as the action's data.
    auto addLink = [this, help](const QString& name, const QString& caption, const QKeySequence& shortcut, int tag) {
        auto* action = m_window.MakeAction(name, caption, shortcut, nullptr);
        action->setData(tag);
        QObject::connect(action, &QAction::triggered, &m_window, [this, tag] { m_window.Guarded([this, tag] { m_window.Menu_LinkClick(tag); }); });
        help->addAction(action);
    };
    addLink(QStringLiteral("Menu_Link"), QStringLiteral("官方网站(&W)"), QKeySequence(QStringLiteral("Ctrl+W")), 1);
    addLink(QStringLiteral("Menu_bbs"), QStringLiteral("官方论坛(&B)"), {}, 2);
    // The caption of this entry comes from the window's options.
    addLink(QStringLiteral("Menu_Tool"), m_window.m_options.links.otherToolCaption, {}, 3);
    addLink(QStringLiteral("Menu_More"), QStringLiteral("更多软件(&O)"), {}, 4);
    help->addAction(m_window.MakeAction(QStringLiteral("Menu_Updata"), QStringLiteral("数据升级(->3.X)"), {},
                                        &TFormQuillbrook::Menu_UpdataClick));
}

void AppArea::BuildStatusBar()
{
    QStatusBar* bar = m_window.statusBar();
    bar->setObjectName(QStringLiteral("EditStatusBar"));
    bar->setSizeGripEnabled(true);
    // Plain text, so a page name is never read as markup.
    m_activePage = new QLabel(QStringLiteral("活动页面:"), bar);
    m_activePage->setObjectName(QStringLiteral("Activc_Page"));
    m_activePage->setTextFormat(Qt::PlainText);
    // Stretch 1 lets it take the width that the fixed-width permanent labels leave.
    bar->addWidget(m_activePage, 1);
    // The caption comes from options, and a click runs Soft_AuthorClick inside Guarded.
    m_author = new LinkLabel(m_window.m_options.links.homePageCaption,
                             [this] { m_window.Guarded([this] { m_window.Soft_AuthorClick(); }); }, bar);
    m_author->setObjectName(QStringLiteral("Soft_Author"));
    m_author->setFixedWidth(259);
    bar->addPermanentWidget(m_author);
    // Not kept in a member, because the bar owns it as its parent.
    auto* tutorials = new LinkLabel(QStringLiteral("视频教程"),
                                    [this] { m_window.Guarded([this] { m_window.Soft_CheckUpClick(); }); }, bar);
    tutorials->setObjectName(QStringLiteral("Soft_CheckUp"));
    tutorials->setFixedWidth(124);
    bar->addPermanentWidget(tutorials);
}


} // namespace qbk
