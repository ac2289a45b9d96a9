#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

namespace qbk {

// A panel with a caption bar that can be rolled up: a vertical panel shrinks into its
// caption bar, a sideways panel into a narrow strip. A double-click on the caption bar (or
// the strip) toggles it.
class RollUpPanel : public QFrame {
    Q_OBJECT
public:
    enum class Direction { Up, Sideways };

    RollUpPanel(Direction direction, const QString& caption, QWidget* parent = nullptr);

    void SetContent(QWidget* content);
    QWidget* Content() const { return m_content; }

    QString Caption() const;
    void SetCaption(const QString& caption);

    bool IsRolled() const { return m_rolled; }
    void SetRolled(bool rolled);
    void ToggleRolled() { SetRolled(!m_rolled); }

    // Spare integer kept by the window for the size this panel had before an edit mode.
    int Tag = 0;

Q_SIGNALS:
    void RolledChanged(bool rolled);
    void CaptionDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Direction m_direction;
    bool m_rolled = false;
    QWidget* m_bar = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_button = nullptr;
    QWidget* m_strip = nullptr;
    QWidget* m_content = nullptr;
    int m_unrolledMinimum = 0;
    int m_unrolledMaximum = QWIDGETSIZE_MAX;
};

} // namespace qbk
