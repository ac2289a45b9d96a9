/*
 * Builds a frame whose caption bar and content share one column, with a narrow strip beside it
 * that is hidden at first, and rolls the frame up or back. The constructor builds the bar and the
 * strip, and SetContent puts the content widget under the bar in that same column. SetRolled works
 * one of two ways. An Up panel hides its content and caps its own height at the bar's. A Sideways
 * panel swaps the column for the strip and pins its width to the strip's. Either way the old
 * limits are saved in members, so unrolling gets them back. Double-clicks on the bar, the title or
 * the strip are only reported through CaptionDoubleClicked; the owner decides what they do.
 */
#include "RollUpPanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace qbk {

namespace {
// Width in pixels of the strip, and also both the minimum and the maximum width of a rolled
// Sideways panel.
constexpr int kStripWidth = 18;
}

RollUpPanel::RollUpPanel(Direction direction, const QString& caption, QWidget* parent)
    : QFrame(parent)
    , m_direction(direction)
{
    setFrameShape(QFrame::NoFrame);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_bar = new QWidget(column);
    m_bar->setObjectName(QStringLiteral("CaptionBar"));
    m_bar->setAutoFillBackground(true);
    m_bar->setBackgroundRole(QPalette::Button);
    auto* barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(6, 1, 2, 1);
    m_title = new QLabel(caption, m_bar);
    m_title->setTextFormat(Qt::PlainText);
    m_button = new QToolButton(m_bar);
    m_button->setAutoRaise(true);
    // Arrow for the unrolled state. SetRolled changes it only for Up panels, since a rolled
    // Sideways panel hides the whole column, button included.
    m_button->setArrowType(direction == Direction::Up ? Qt::DownArrow : Qt::LeftArrow);
    m_button->setToolTip(QStringLiteral("收起"));
    barLayout->addWidget(m_title, 1);
    barLayout->addWidget(m_button);
    layout->addWidget(m_bar);
    outer->addWidget(column, 1);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("RolledStrip"));
    m_strip->setFixedWidth(kStripWidth);
    m_strip->setAutoFillBackground(true);
    m_strip->setBackgroundRole(QPalette::Button);
    auto* stripLayout = new QVBoxLayout(m_strip);
    stripLayout->setContentsMargins(0, 2, 0, 2);
    auto* unroll = new QToolButton(m_strip);
    unroll->setAutoRaise(true);
    unroll->setArrowType(Qt::RightArrow);
    unroll->setToolTip(QStringLiteral("展开"));
    stripLayout->addWidget(unroll);
    stripLayout->addStretch(1);
    // The strip is the only visible part of a rolled Sideways panel, and its button is the only
    // way back.
    m_strip->hide();
    outer->addWidget(m_strip);

    // The label sits on top of the bar and takes its own double-clicks, so all three widgets are
    // filtered to catch a double-click anywhere on the caption.
    m_bar->installEventFilter(this);
    m_title->installEventFilter(this);
    m_strip->installEventFilter(this);
    connect(m_button, &QToolButton::clicked, this, [this] { ToggleRolled(); });
    // The strip's button only unrolls, because it can be pressed only while the panel is rolled.
    connect(unroll, &QToolButton::clicked, this, [this] { SetRolled(false); });
}

void RollUpPanel::SetContent(QWidget* content)
{
    m_content = content;
    // The content goes into the column's layout under the bar with stretch 1, so it takes the
    // spare height. The layout reparents it into the column.
    static_cast<QVBoxLayout*>(m_bar->parentWidget()->layout())->addWidget(content, 1);
}

QString RollUpPanel::Caption() const
{
    return m_title->text();
}

void RollUpPanel::SetCaption(const QString& caption)
{
    m_title->setText(caption);
}

void RollUpPanel::SetRolled(bool rolled)
{
    // Without this return, a second SetRolled(true) would save the rolled limits as the unrolled
    // ones, and RolledChanged would fire twice.
    if (rolled == m_rolled)
        return;
    m_rolled = rolled;
    QWidget* column = m_bar->parentWidget();
    if (m_direction == Direction::Up) {
        if (m_content)
            m_content->setVisible(!rolled);
        m_button->setArrowType(rolled ? Qt::UpArrow : Qt::DownArrow);
        m_button->setToolTip(rolled ? QStringLiteral("展开") : QStringLiteral("收起"));
        if (rolled) {
            // The limit is saved before the clamp. With the default QWIDGETSIZE_MAX and a bar 24
            // px high, the panel becomes 24 px at most, and unrolling lifts the limit back to
            // QWIDGETSIZE_MAX.
            m_unrolledMaximum = maximumHeight();
            setMaximumHeight(m_bar->sizeHint().height());
        } else {
            setMaximumHeight(m_unrolledMaximum);
        }
    } else {
        column->setVisible(!rolled);
        m_strip->setVisible(rolled);
        if (rolled) {
            // Both width limits are saved, because both are overwritten with kStripWidth to hold
            // the panel at exactly 18 px.
            m_unrolledMinimum = minimumWidth();
            m_unrolledMaximum = maximumWidth();
            setMinimumWidth(kStripWidth);
            setMaximumWidth(kStripWidth);
        } else {
            setMinimumWidth(m_unrolledMinimum);
            setMaximumWidth(m_unrolledMaximum);
        }
    }
    Q_EMIT RolledChanged(rolled);
}

bool RollUpPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Only the bar, the title and the strip have this filter, so any double-click seen here is on
    // the caption. Returning true keeps the label and the bar from handling it too.
    if (event->type() == QEvent::MouseButtonDblClick) {
        Q_EMIT CaptionDoubleClicked();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace qbk
