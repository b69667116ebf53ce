#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The keyboard highlight of a menu: arrows, Home and End over the rows that can be chosen, and
// type-ahead on the row labels. Disabled rows are passed over.
class MenuNavigator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList labels READ labels WRITE setLabels NOTIFY labelsChanged)
    // One flag per row; a missing flag means enabled.
    Q_PROPERTY(QVariantList disabled READ disabled WRITE setDisabled NOTIFY disabledChanged)
    Q_PROPERTY(int highlightedIndex READ highlightedIndex WRITE setHighlightedIndex NOTIFY
                       highlightedIndexChanged)
public:
    explicit MenuNavigator(QObject *parent = nullptr);

    QStringList labels() const { return m_labels; }
    void setLabels(const QStringList &labels);
    QVariantList disabled() const { return m_disabled; }
    void setDisabled(const QVariantList &disabled);
    int highlightedIndex() const { return m_highlighted; }
    void setHighlightedIndex(int index);

    Q_INVOKABLE bool isEnabled(int index) const;
    // Highlights `preferred` when it can be chosen, else the first row that can; -1 when none.
    Q_INVOKABLE void reset(int preferred = -1);
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void first();
    Q_INVOKABLE void last();
    // Letters typed in quick succession form one search text; the highlight moves to the next
    // row whose label begins with it. Answers whether a row matched.
    Q_INVOKABLE bool typeAhead(const QString &text);

    // How long a pause ends the search text.
    static constexpr int kTypeAheadPauseMs = 800;

signals:
    void labelsChanged();
    void disabledChanged();
    void highlightedIndexChanged();

private:
    int step(int from, int direction) const;

    QStringList m_labels;
    QVariantList m_disabled;
    int m_highlighted = -1;
    QString m_search;
    QElapsedTimer m_lastKey;
};
