#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The rules of a single-choice drop-down: which option is selected, what the closed trigger
// shows and announces, and whether it can open. The caller owns the value; choosing reports it.
//
// An option is an object {value, label, icon?, description?}; `icon` names a glyph.
class SelectMenuController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList options READ options WRITE setOptions NOTIFY optionsChanged)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString unavailableLabel READ unavailableLabel WRITE setUnavailableLabel NOTIFY
                       unavailableLabelChanged)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY disabledChanged)

    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY stateChanged)
    Q_PROPERTY(QString shownText READ shownText NOTIFY stateChanged)
    Q_PROPERTY(QString shownIcon READ shownIcon NOTIFY stateChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY stateChanged)
    Q_PROPERTY(bool openable READ openable NOTIFY stateChanged)
    Q_PROPERTY(QStringList labels READ labels NOTIFY optionsChanged)
public:
    explicit SelectMenuController(QObject *parent = nullptr);

    QVariantList options() const { return m_options; }
    void setOptions(const QVariantList &options);
    QString value() const { return m_value; }
    void setValue(const QString &value);
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QString unavailableLabel() const { return m_unavailableLabel; }
    void setUnavailableLabel(const QString &text);
    bool disabled() const { return m_disabled; }
    void setDisabled(bool disabled);

    // The first option whose value equals the current value; -1 when none does.
    int selectedIndex() const;
    QString shownText() const;
    QString shownIcon() const;
    // "<label>: <shown text>".
    QString accessibleName() const;
    bool openable() const { return !m_disabled && !m_options.isEmpty(); }
    QStringList labels() const;

    Q_INVOKABLE QString valueAt(int index) const;

signals:
    void optionsChanged();
    void valueChanged();
    void labelChanged();
    void unavailableLabelChanged();
    void disabledChanged();
    void stateChanged();

private:
    QVariantMap optionAt(int index) const;

    QVariantList m_options;
    QString m_value;
    QString m_label;
    QString m_unavailableLabel = QStringLiteral("Opção indisponível");
    bool m_disabled = false;
};
