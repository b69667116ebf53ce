#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class ChatAreaController;
class Clipboard;

// One message of the timeline: what the signed-in user may do with it, its reaction groups and
// action list, and the row's own state (editing, the reaction toggle in flight, errors, the
// delete confirmation). The chat area keeps one per message while the channel stays open, so a
// row scrolled away and back, or edited live, keeps its state.
class MessageRowController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the chat area makes the rows' controllers")
    Q_PROPERTY(QVariant message READ messageValue WRITE setMessageValue NOTIFY messageChanged)
    Q_PROPERTY(QString messageId READ messageId CONSTANT)
    // Derived from the signed-in user and the channel's permissions.
    Q_PROPERTY(bool mayWrite READ mayWrite NOTIFY rulesChanged)
    Q_PROPERTY(bool mayDelete READ mayDelete NOTIFY rulesChanged)
    Q_PROPERTY(bool mayEdit READ mayEdit NOTIFY rulesChanged)
    // {emoji, count, mine, name, tip} per emoji, in the order each first occurs.
    Q_PROPERTY(QVariantList reactionGroups READ reactionGroups NOTIFY reactionsChanged)
    Q_PROPERTY(bool thumbsMine READ thumbsMine NOTIFY reactionsChanged)
    Q_PROPERTY(bool heartMine READ heartMine NOTIFY reactionsChanged)
    // The entries of both message menus: id, label, icon, separator, danger, disabled.
    Q_PROPERTY(QVariantList actions READ actions NOTIFY actionsChanged)
    Q_PROPERTY(bool hasAuthor READ hasAuthor NOTIFY messageChanged)
    Q_PROPERTY(QString headerTime READ headerTime NOTIFY messageChanged)
    Q_PROPERTY(QString shortTime READ shortTime NOTIFY messageChanged)

    Q_PROPERTY(bool editing READ editing NOTIFY stateChanged)
    Q_PROPERTY(QString editText READ editText WRITE setEditText NOTIFY editTextChanged)
    Q_PROPERTY(QString pendingEmoji READ pendingEmoji NOTIFY stateChanged)
    Q_PROPERTY(bool toggleInFlight READ toggleInFlight NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString reactionError READ reactionError NOTIFY stateChanged)
    Q_PROPERTY(QString actionError READ actionError NOTIFY stateChanged)
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The emoji of the reaction pill that had the focus when its reaction was removed.
    Q_PROPERTY(QString focusToRestore READ focusToRestore NOTIFY stateChanged)
public:
    static const QString kThumbsUp; // U+1F44D
    static const QString kHeart;    // U+2764 U+FE0F

    MessageRowController(ChatAreaController &area, const QJsonObject &message,
                         QObject *parent = nullptr);

    QJsonObject message() const { return m_message; }
    QVariant messageValue() const { return m_message.toVariantMap(); }
    void setMessage(const QJsonObject &message);
    void setMessageValue(const QVariant &message);
    QString messageId() const { return m_id; }

    bool mayWrite() const;
    bool mayDelete() const;
    bool mayEdit() const;
    QVariantList reactionGroups() const;
    // Some reaction of the message has `emoji` and the signed-in user.
    Q_INVOKABLE bool isMine(const QString &emoji) const;
    bool thumbsMine() const { return isMine(kThumbsUp); }
    bool heartMine() const { return isMine(kHeart); }
    QVariantList actions() const;
    bool hasAuthor() const;
    QString headerTime() const;
    QString shortTime() const;

    bool editing() const { return m_editing; }
    QString editText() const { return m_editText; }
    void setEditText(const QString &text);
    QString pendingEmoji() const { return m_pendingEmoji; }
    bool toggleInFlight() const { return m_toggleInFlight; }
    QString statusText() const { return m_statusText; }
    QString reactionError() const { return m_reactionError; }
    QString actionError() const { return m_actionError; }
    bool confirmOpen() const { return m_confirmOpen; }
    bool busy() const { return m_busy; }
    QString focusToRestore() const { return m_focusToRestore; }

    // "05 de jan., 14:05" and "14:05", in local time; empty when the time cannot be read.
    static QString headerTimeText(const QString &createdAt);
    static QString shortTimeText(const QString &createdAt);

    // Runs the menu entry with this id; a failure leaves its text in `actionError`.
    Q_INVOKABLE void trigger(const QString &actionId);
    // Toggles the user's reaction with `emoji`. `focusedPill` is the emoji of the reaction pill
    // holding the focus, if one does.
    Q_INVOKABLE void toggle(const QString &emoji, const QString &focusedPill = {});
    QCoro::Task<> toggleAsync(QString emoji, QString focusedPill);
    // The focus repair after a removed reaction is done (or not needed).
    Q_INVOKABLE void forgetFocusToRestore();
    Q_INVOKABLE void reply();
    // Makes the answered message the composer's reply target.
    Q_INVOKABLE void replyToAnswered();
    Q_INVOKABLE void startEditing();
    Q_INVOKABLE void cancelEditing();
    Q_INVOKABLE void saveEdit();
    QCoro::Task<> saveEditAsync();
    Q_INVOKABLE void closeConfirm();
    Q_INVOKABLE void confirmDelete();
    QCoro::Task<> deleteAsync();
    Q_INVOKABLE void showActionError(const QString &message);

signals:
    void messageChanged();
    void rulesChanged();
    void reactionsChanged();
    void actionsChanged();
    void stateChanged();
    void editTextChanged();
    // A toggle ended; the view checks whether the focus must be repaired.
    void toggleFinished();

private:
    QJsonObject self() const;
    QString selfId() const;

    ChatAreaController &m_area;
    Clipboard *m_clipboard = nullptr;
    QJsonObject m_message;
    QString m_id;
    bool m_editing = false;
    QString m_editText;
    QString m_pendingEmoji;
    bool m_toggleInFlight = false;
    QString m_statusText;
    QString m_reactionError;
    QString m_actionError;
    bool m_confirmOpen = false;
    bool m_busy = false;
    QString m_focusToRestore;
};
