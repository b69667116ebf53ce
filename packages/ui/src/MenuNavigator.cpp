/*
 * Tracks the highlighted row of a menu as an index into the labels, with -1 for none. Keyboard
 * moves look for an enabled row through step(), and typeAhead() matches typed text against the
 * labels. Changes pass through setHighlightedIndex(), which turns an index out of range into -1
 * and signals only a real change.
 */
#include "MenuNavigator.h"

MenuNavigator::MenuNavigator(QObject *parent) : QObject(parent) {}

void MenuNavigator::setLabels(const QStringList &labels)
{
    if (labels == m_labels)
        return;
    m_labels = labels;
    emit labelsChanged();
    // Checked against the new labels; a highlight that still fits keeps its index, even if that
    // row's text changed.
    if (m_highlighted >= m_labels.size())
        setHighlightedIndex(-1);
}

void MenuNavigator::setDisabled(const QVariantList &disabled)
{
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    emit disabledChanged();
}

void MenuNavigator::setHighlightedIndex(int index)
{
    if (index < -1 || index >= m_labels.size())
        index = -1;
    if (index == m_highlighted)
        return;
    m_highlighted = index;
    emit highlightedIndexChanged();
}

bool MenuNavigator::isEnabled(int index) const
{
    if (index < 0 || index >= m_labels.size())
        return false;
    // The disabled list may be shorter than the labels; rows past its end count as enabled.
    return index >= m_disabled.size() || !m_disabled.at(index).toBool();
}

void MenuNavigator::reset(int preferred)
{
    m_search.clear();
    if (isEnabled(preferred))
        setHighlightedIndex(preferred);
    else
        setHighlightedIndex(step(-1, 1));
}

// Never tests `from` itself, so -1 and the row count serve as starts just outside either end. It
// doesn't wrap.
int MenuNavigator::step(int from, int direction) const
{
    for (int i = from + direction; i >= 0 && i < m_labels.size(); i += direction) {
        if (isEnabled(i))
            return i;
    }
    return -1;
}

void MenuNavigator::next()
{
    const int found = step(m_highlighted, 1);
    if (found >= 0)
        setHighlightedIndex(found);
}

void MenuNavigator::previous()
{
    // Nothing highlighted yet: Up starts from the end, as a list would.
    const int found = step(m_highlighted < 0 ? int(m_labels.size()) : m_highlighted, -1);
    if (found >= 0)
        setHighlightedIndex(found);
}

void MenuNavigator::first()
{
    const int found = step(-1, 1);
    if (found >= 0)
        setHighlightedIndex(found);
}

void MenuNavigator::last()
{
    const int found = step(int(m_labels.size()), -1);
    if (found >= 0)
        setHighlightedIndex(found);
}

bool MenuNavigator::typeAhead(const QString &text)
{
    if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace())
        return false;
    if (!m_lastKey.isValid() || m_lastKey.elapsed() > kTypeAheadPauseMs)
        m_search.clear();
    m_lastKey.start();
    m_search += text;

    // Repeating one letter cycles through the rows that begin with it.
    const bool cycling = m_search.size() > 1
                         && m_search.count(m_search.at(0)) == m_search.size();
    const QString needle = cycling ? m_search.left(1) : m_search;
    // A new search starts after the highlighted row; a growing one may stay on it.
    const int start = (needle.size() == 1) ? m_highlighted + 1 : qMax(m_highlighted, 0);
    const int count = int(m_labels.size());
    for (int k = 0; k < count; ++k) {
        // Wraps round: with five rows and row 3 highlighted, a single letter tries 4, 0, 1, 2 and
        // finally 3.
        const int i = (start + k) % count;
        if (isEnabled(i) && m_labels.at(i).startsWith(needle, Qt::CaseInsensitive)) {
            setHighlightedIndex(i);
            return true;
        }
    }
    return false;
}
