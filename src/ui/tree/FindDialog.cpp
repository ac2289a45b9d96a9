/*
 * Lays out the modeless page-find dialog on a grid. Each Find Next press hands onFindNext the text
 * and the three options as they stand at that moment. SetOptions loads earlier values into the
 * controls and the getters read them back, so the owner can keep its own copy in step. Cancel
 * closes the dialog without searching.
 */
#include "FindDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace qbk {

FindDialog::FindDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("查找页面"));
    // Being modeless, the dialog leaves the window usable while it stays open between searches.
    setModal(false);
    auto* layout = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("查找内容(&N):"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("FindText"));
    label->setBuddy(m_text);
    auto* next = new QPushButton(QStringLiteral("查找下一个(&F)"), this);
    next->setObjectName(QStringLiteral("FindNext"));
    // Enter in the text field presses Find Next.
    next->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("取消"), this);
    m_wholeWord = new QCheckBox(QStringLiteral("全字匹配(&W)"), this);
    m_wholeWord->setObjectName(QStringLiteral("WholeWord"));
    m_matchCase = new QCheckBox(QStringLiteral("区分大小写(&C)"), this);
    m_matchCase->setObjectName(QStringLiteral("MatchCase"));
    auto* direction = new QGroupBox(QStringLiteral("方向"), this);
    auto* directionLayout = new QHBoxLayout(direction);
    m_up = new QRadioButton(QStringLiteral("向上(&U)"), direction);
    m_up->setObjectName(QStringLiteral("Up"));
    m_down = new QRadioButton(QStringLiteral("向下(&D)"), direction);
    m_down->setObjectName(QStringLiteral("Down"));
    // Down is the starting direction. Both radio buttons share the group box as parent, so
    // checking one clears the other.
    m_down->setChecked(true);
    directionLayout->addWidget(m_up);
    directionLayout->addWidget(m_down);

    // Row 0 holds the label, the text over two columns, and Find Next. In rows 1–2 the check boxes
    // are on the left, the direction box spans both rows in column 2, and Cancel is in column 3.
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_text, 0, 1, 1, 2);
    layout->addWidget(next, 0, 3);
    layout->addWidget(m_wholeWord, 1, 0, 1, 2);
    layout->addWidget(direction, 1, 2, 2, 1);
    layout->addWidget(close, 1, 3);
    layout->addWidget(m_matchCase, 2, 0, 1, 2);

    connect(next, &QPushButton::clicked, this, [this] {
        // Until the owner sets onFindNext, a press does nothing.
        if (onFindNext)
            onFindNext(m_text->text(), m_down->isChecked(), m_matchCase->isChecked(), m_wholeWord->isChecked());
    });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

void FindDialog::SetOptions(const QString& text, bool down, bool matchCase, bool wholeWord)
{
    m_text->setText(text);
    m_down->setChecked(down);
    // Both buttons are set explicitly, so the direction shown always matches down.
    m_up->setChecked(!down);
    m_matchCase->setChecked(matchCase);
    m_wholeWord->setChecked(wholeWord);
}

QString FindDialog::Text() const
{
    return m_text->text();
}

bool FindDialog::Down() const
{
    return m_down->isChecked();
}

bool FindDialog::MatchCase() const
{
    return m_matchCase->isChecked();
}

bool FindDialog::WholeWord() const
{
    return m_wholeWord->isChecked();
}

} // namespace qbk
