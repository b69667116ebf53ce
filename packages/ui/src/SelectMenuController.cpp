/*
 * Derives what a drop-down shows from the option list and the current value. Nothing derived is
 * stored: index, text and icon are looked up again on each read, and stateChanged tells the
 * bindings to read again. Setters therefore emit their own signal and then stateChanged.
 */
#include "SelectMenuController.h"

#include <QJSValue>

SelectMenuController::SelectMenuController(QObject *parent) : QObject(parent) {}

// Lists are not compared, so assigning an equal list still notifies.
void SelectMenuController::setOptions(const QVariantList &options)
{
    m_options = options;
    emit optionsChanged();
    emit stateChanged();
}

void SelectMenuController::setValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged();
    emit stateChanged();
}

void SelectMenuController::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    emit labelChanged();
    emit stateChanged();
}

void SelectMenuController::setUnavailableLabel(const QString &text)
{
    if (text == m_unavailableLabel)
        return;
    m_unavailableLabel = text;
    emit unavailableLabelChanged();
    emit stateChanged();
}

void SelectMenuController::setDisabled(bool disabled)
{
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    emit disabledChanged();
    emit stateChanged();
}

QVariantMap SelectMenuController::optionAt(int index) const
{
    // An index out of range gives an empty map, so shownIcon can pass on the -1 of selectedIndex
    // and get an empty text.
    if (index < 0 || index >= m_options.size())
        return {};
    const QVariant option = m_options.at(index);
    // Options built in QML can arrive as wrapped JavaScript values, which must be unwrapped before
    // they can be read as a map.
    if (option.canConvert<QJSValue>() && option.userType() == qMetaTypeId<QJSValue>())
        return option.value<QJSValue>().toVariant().toMap();
    return option.toMap();
}

QString SelectMenuController::valueAt(int index) const
{
    return optionAt(index).value(QStringLiteral("value")).toString();
}

int SelectMenuController::selectedIndex() const
{
    for (int i = 0; i < m_options.size(); ++i) {
        const QVariantMap option = optionAt(i);
        // Without the contains check, an option lacking a value would read as empty text and match
        // an empty current value.
        if (option.contains(QStringLiteral("value")) && valueAt(i) == m_value)
            return i;
    }
    return -1;
}

QString SelectMenuController::shownText() const
{
    const int index = selectedIndex();
    if (index < 0)
        return m_unavailableLabel;
    return optionAt(index).value(QStringLiteral("label")).toString();
}

QString SelectMenuController::shownIcon() const
{
    return optionAt(selectedIndex()).value(QStringLiteral("icon")).toString();
}

QString SelectMenuController::accessibleName() const
{
    return m_label + QStringLiteral(": ") + shownText();
}

QStringList SelectMenuController::labels() const
{
    QStringList out;
    out.reserve(m_options.size());
    for (int i = 0; i < m_options.size(); ++i)
        out << optionAt(i).value(QStringLiteral("label")).toString();
    return out;
}
