#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class Appearance;
class Clipboard;
class Services;

// What can be done to one person: the entries of their action menus, the local volume, and the
// three dialogs (move to another call, volume, confirmation of a server-side control), which
// share one error text and one busy flag. One lives per wrapped person and keeps its state for
// as long as that person's row does.
class UserActionsController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant user READ userValue WRITE setUser NOTIFY userChanged)
    // Where the per-person volume is stored and announced from; the QML side passes the
    // program's Appearance.
    Q_PROPERTY(QObject *appearance READ appearance WRITE setAppearance NOTIFY userChanged)
    // The entries of both menus: id, label, icon, separator, danger.
    Q_PROPERTY(QVariantList actions READ actions NOTIFY actionsChanged)
    Q_PROPERTY(QString menuLabel READ menuLabel NOTIFY userChanged)
    Q_PROPERTY(QString personName READ personName NOTIFY userChanged)
    // "", "move", "volume" or "confirm".
    Q_PROPERTY(QString dialog READ dialog NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // Said to screen readers after a copy.
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(int volume READ volume NOTIFY stateChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY stateChanged)
    Q_PROPERTY(QString confirmDescription READ confirmDescription NOTIFY stateChanged)
    // The voice rooms one may be moved to: value (channel id) and label (its name).
    Q_PROPERTY(QVariantList moveOptions READ moveOptions NOTIFY moveOptionsChanged)
    Q_PROPERTY(QString moveChannelId READ moveChannelId WRITE setMoveChannelId NOTIFY stateChanged)
public:
    explicit UserActionsController(QObject *parent = nullptr);

    void setServices(Services *services);
    void classBegin() override {}
    void componentComplete() override;

    QVariant userValue() const { return m_user.toVariantMap(); }
    void setUser(const QVariant &user);
    QObject *appearance() const;
    void setAppearance(QObject *appearance);
    QVariantList actions() const;
    QString menuLabel() const;
    QString personName() const;
    QString dialog() const { return m_dialog; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QString statusText() const { return m_statusText; }
    int volume() const { return m_volume; }
    QString confirmTitle() const;
    QString confirmDescription() const;
    QVariantList moveOptions() const;
    QString moveChannelId() const { return m_moveChannelId; }
    void setMoveChannelId(const QString &channelId);

    // The entries offered to `self` for `person`, whose local volume is `volume` percent.
    static QVariantList actionsFor(const QJsonObject &self, const QJsonObject &person, int volume);
    // The voice rooms of `channels` the signed-in user may connect to, in list order.
    static QVariantList moveTargets(const QList<QJsonObject> &channels);

    // Runs the entry with this id. "profile" asks the wrapper to show the profile card.
    Q_INVOKABLE void trigger(const QString &actionId);
    // Sets, stores and announces the local volume (clamped to 0..200).
    Q_INVOKABLE void setVolume(int percent);
    Q_INVOKABLE void move();
    Q_INVOKABLE void confirm();
    // Closing is refused while a request runs; closing the confirmation clears its error.
    Q_INVOKABLE void closeDialog();
    Q_INVOKABLE void showError(const QString &message);

signals:
    void userChanged();
    void actionsChanged();
    void stateChanged();
    void moveOptionsChanged();
    void profileRequested();

private:
    QCoro::Task<> moveAsync();
    QCoro::Task<> confirmAsync();
    QJsonObject self() const;
    int storedVolume() const;

    QPointer<Services> m_services;
    QPointer<Appearance> m_appearance;
    Clipboard *m_clipboard = nullptr;
    QJsonObject m_user;
    QString m_ownRole;
    QString m_dialog;
    QString m_confirmTitle;
    QString m_moderation; // what the open confirmation sends
    QString m_error;
    QString m_statusText;
    QString m_moveChannelId;
    int m_volume = 100;
    bool m_busy = false;
};
