#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The light base of the push buttons and links: pointer and keyboard activation, hover and
// press state, and the keyboard-only focus outline, without the cost of a full control. It
// draws nothing; the QML component on top of it brings the looks and the accessible role.
//
// A left click released over the item, or Space pressed and released while it has the focus,
// emits `clicked`. It takes the focus when pressed and is reached with Tab.
class Pressable : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool hoverEnabled READ hoverEnabled WRITE setHoverEnabled NOTIFY hoverEnabledChanged)
    Q_PROPERTY(bool focusOnPress READ focusOnPress WRITE setFocusOnPress NOTIFY focusOnPressChanged)
    Q_PROPERTY(bool hovered READ isHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool down READ isDown NOTIFY downChanged)
    Q_PROPERTY(bool visualFocus READ hasVisualFocus NOTIFY visualFocusChanged)
public:
    explicit Pressable(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool hoverEnabled() const { return m_hoverEnabled; }
    void setHoverEnabled(bool enabled);
    bool focusOnPress() const { return m_focusOnPress; }
    void setFocusOnPress(bool focus);
    bool isHovered() const { return m_hovered; }
    bool isDown() const { return m_down; }
    bool hasVisualFocus() const { return m_visualFocus; }

public slots:
    // Acts as a completed click: for accessibility actions and key shortcuts.
    void click();

signals:
    void textChanged();
    void hoverEnabledChanged();
    void focusOnPressChanged();
    void hoveredChanged();
    void downChanged();
    void visualFocusChanged();
    void pressed();
    void released();
    void canceled();
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void setHovered(bool hovered);
    void setDown(bool down);
    void setVisualFocus(bool visual);
    void cancel();

    QString m_text;
    bool m_hoverEnabled = true;
    bool m_focusOnPress = true;
    bool m_hovered = false;
    bool m_down = false;
    bool m_keyDown = false;
    bool m_visualFocus = false;
};
