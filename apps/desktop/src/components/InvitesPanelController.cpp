/*
 * Lists invite codes, validates and sends the form for a new one, and revokes one after a
 * confirmation. Each request is a coroutine that suspends on its API call and then writes the
 * outcome into the members, which QML reads again on the shared stateChanged() signal. create()
 * and revoke() share m_busy, so they exclude each other, and both call load() after a success.
 * fetch() stands outside that flag and counts generations instead, so overlapping loads settle on
 * the newest one.
 */
#include "InvitesPanelController.h"

#include "AdminUsersController.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/Records.h"
#include "platform/Clipboard.h"
#include "stores/RecordListModel.h"

#include <QJsonArray>
#include <QQmlEngine>
#include <QRegularExpression>

namespace {
using records::field;

// A non-empty string counts as revoked, and so does true or a number, even 0. Null, false and a
// missing key count as not revoked.
bool isRevoked(const QJsonObject &invite)
{
    const QJsonValue at = invite.value(QLatin1String("revokedAt"));
    if (at.isString())
        return !at.toString().isEmpty();
    return !at.isNull() && !at.isUndefined() && at != QJsonValue(false);
}

// A value that is not a JSON number shows as "?", so uses 3 with no maxUses reads "3/?" in the
// row.
QString number(const QJsonObject &invite, const char *name)
{
    const QJsonValue value = invite.value(QLatin1String(name));
    return value.isDouble() ? QString::number(value.toInteger()) : QStringLiteral("?");
}
} // namespace

// The role names given here are the keys fetch() writes into its rows, so the two lists must
// change together.
InvitesPanelController::InvitesPanelController(QObject *parent)
    : QObject(parent),
      m_clipboard(new Clipboard(this)),
      m_invites(new RecordListModel({QStringLiteral("id"), QStringLiteral("label"),
                                     QStringLiteral("line"), QStringLiteral("revoked")},
                                    {QStringLiteral("id")}, this))
{
}

void InvitesPanelController::componentComplete()
{
    // Services set beforehand win over the engine's. With neither, load() still runs, but fetch()
    // returns before it sends anything.
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
    load();
}

// Loads nothing by itself: a call after completion needs a load() to refresh the list.
void InvitesPanelController::setServices(Services *services)
{
    m_services = services;
}

int InvitesPanelController::inviteCount() const
{
    return m_invites->count();
}

// Emits nothing; the signal is left to the callers.
void InvitesPanelController::clearHint()
{
    m_hintField = Field::None;
    m_hint.clear();
}

void InvitesPanelController::setLabel(const QString &label)
{
    // An unchanged value keeps the hint. A real edit drops it, even when the hint belongs to
    // another field.
    if (label == m_label)
        return;
    m_label = label;
    clearHint();
    emit stateChanged();
}

void InvitesPanelController::setUses(const QString &uses)
{
    if (uses == m_uses)
        return;
    m_uses = uses;
    clearHint();
    emit stateChanged();
}

void InvitesPanelController::setDays(const QString &days)
{
    if (days == m_days)
        return;
    m_days = days;
    clearHint();
    emit stateChanged();
}

QString InvitesPanelController::createLabel() const
{
    return m_busy ? QStringLiteral("Aguarde…") : QStringLiteral("Gerar convite");
}

QString InvitesPanelController::revokeDescription() const
{
    return QStringLiteral("O código de “") + field(m_revokeTarget, "label")
        + QStringLiteral("” não poderá autorizar novos cadastros. Contas existentes continuam "
                         "válidas.");
}

int InvitesPanelController::wholeNumber(const QString &text, int max)
{
    // Three digits at most keep toInt() far from overflow, and signs, decimals and inner blanks do
    // not match. With max 20, " 007 " gives 7, while "21", "+5" and "1000" give 0, which can mean
    // invalid because the range starts at 1.
    static const QRegularExpression digits(QStringLiteral("^\\s*[0-9]{1,3}\\s*$"));
    if (!digits.match(text).hasMatch())
        return 0;
    const int value = text.trimmed().toInt();
    return value >= 1 && value <= max ? value : 0;
}

// --- list ---------------------------------------------------------------------------------------

void InvitesPanelController::load()
{
    fetch();
}

QCoro::Task<> InvitesPanelController::fetch()
{
    QPointer<InvitesPanelController> guard(this);
    QPointer<Services> services = m_services;
    if (!services)
        co_return;
    // Numbers this load. If load 1 is still waiting when create() starts load 2, the late answer
    // to 1 finds m_generation at 2 and is dropped, so old rows cannot replace newer ones.
    const quint64 generation = ++m_generation;
    const ApiResult result = co_await services->api().getInvites();
    if (!guard || generation != m_generation)
        co_return;
    const QJsonValue list = result.body.value(QLatin1String("invites"));
    // A successful answer without an invites array is treated as a failure with the general
    // message. The rows of the last good load stay in place.
    if (!result.ok || !list.isArray()) {
        m_error = result.ok || result.error.isEmpty()
            ? QStringLiteral("Não foi possível carregar os convites.")
            : result.error;
        emit stateChanged();
        co_return;
    }
    QList<QJsonObject> rows;
    for (const QJsonValue &value : list.toArray()) {
        const QJsonObject invite = value.toObject();
        // requestRevoke() finds rows by id, so an entry without one is left out. An array element
        // that is not an object becomes an empty object and goes the same way.
        if (field(invite, "id").isEmpty())
            continue;
        const bool revoked = isRevoked(invite);
        QString expires = AdminUsersController::shortDate(invite.value(QLatin1String("expiresAt")));
        if (expires.isEmpty())
            expires = QStringLiteral("?");
        // With uses 2, maxUses 5, no readable expiry and a revocation, the line reads "2/5 usos ·
        // expira ? · revogado".
        rows.append(QJsonObject{
            {"id", field(invite, "id")},
            {"label", field(invite, "label")},
            {"line", number(invite, "uses") + QLatin1Char('/') + number(invite, "maxUses")
                         + QStringLiteral(" usos · expira ") + expires
                         + (revoked ? QStringLiteral(" · revogado") : QString())},
            {"revoked", revoked},
        });
    }
    m_invites->setRecords(rows);
    // inviteCount is announced by this signal too, so it has to follow the new rows.
    emit stateChanged();
}

// --- creating -----------------------------------------------------------------------------------

void InvitesPanelController::submit()
{
    if (m_busy)
        return;
    clearHint();
    // Counts code points, not UTF-16 units, so an emoji stored as a surrogate pair takes one of
    // the 60 places. Outer blanks count as well, since the label is measured and sent untrimmed.
    const int labelLength = int(m_label.toUcs4().size());
    if (m_label.trimmed().isEmpty()) {
        m_hintField = Field::Label;
        m_hint = QStringLiteral("Dê um nome ao convite para saber a quem ele foi enviado.");
    } else if (labelLength > kLabelLimit) {
        m_hintField = Field::Label;
        m_hint = QStringLiteral("Use no máximo %1 caracteres.").arg(kLabelLimit);
    } else if (wholeNumber(m_uses, kUsesMax) == 0) {
        m_hintField = Field::Uses;
        m_hint = QStringLiteral("Informe um número inteiro de 1 a %1.").arg(kUsesMax);
    } else if (wholeNumber(m_days, kDaysMax) == 0) {
        m_hintField = Field::Days;
        m_hint = QStringLiteral("Informe um número inteiro de 1 a %1.").arg(kDaysMax);
    }
    // The checks form one chain, so at most one field has a hint: with both uses and days wrong,
    // uses is named first.
    if (m_hintField != Field::None) {
        emit stateChanged();
        return;
    }
    create();
}

QCoro::Task<> InvitesPanelController::create()
{
    QPointer<InvitesPanelController> guard(this);
    QPointer<Services> services = m_services;
    // submit() tests m_busy as well, but create() is public and can be called directly. It does
    // not validate the fields; that is left to submit().
    if (!services || m_busy)
        co_return;
    m_busy = true;
    m_error.clear();
    emit stateChanged();

    const ApiResult result = co_await services->api().createInvite(
        m_label, wholeNumber(m_uses, kUsesMax), wholeNumber(m_days, kDaysMax));
    // The panel may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!guard)
        co_return;
    m_busy = false;
    const QString code = field(result.body, "code");
    if (result.ok && !code.isEmpty()) {
        m_newCode = code;
        m_label.clear();
        load();
    } else if (result.ok) {
        // The server reported success, so the list is loaded again even though there is no code to
        // show. The typed label is kept.
        m_error = QStringLiteral("O servidor não enviou o código do convite.");
        load();
    } else {
        m_error = result.error.isEmpty() ? QStringLiteral("Não foi possível gerar o convite.")
                                         : result.error;
    }
    emit stateChanged();
}

void InvitesPanelController::copyCode()
{
    if (m_newCode.isEmpty())
        return;
    // copy() returns the failure text; an empty result is taken as success and changes nothing on
    // screen.
    const QString failure = m_clipboard->copy(m_newCode);
    if (!failure.isEmpty()) {
        m_error = failure;
        emit stateChanged();
    }
}

void InvitesPanelController::hideCode()
{
    if (m_newCode.isEmpty())
        return;
    m_newCode.clear();
    emit stateChanged();
}

// --- revoking -----------------------------------------------------------------------------------

void InvitesPanelController::requestRevoke(const QString &inviteId)
{
    if (m_busy)
        return;
    for (const QJsonObject &invite : m_invites->records()) {
        // An unknown or already revoked id opens no confirmation. The row is copied, so a reload
        // meanwhile does not change what the dialog describes.
        if (field(invite, "id") == inviteId && !invite.value(QLatin1String("revoked")).toBool()) {
            m_revokeTarget = invite;
            emit stateChanged();
            return;
        }
    }
}

void InvitesPanelController::cancelRevoke()
{
    // While a request runs the target must stay, because revoke() keeps the dialog open until its
    // answer is in.
    if (m_busy || m_revokeTarget.isEmpty())
        return;
    m_revokeTarget = {};
    emit stateChanged();
}

void InvitesPanelController::confirmRevoke()
{
    revoke();
}

QCoro::Task<> InvitesPanelController::revoke()
{
    QPointer<InvitesPanelController> guard(this);
    QPointer<Services> services = m_services;
    if (!services || m_busy || m_revokeTarget.isEmpty())
        co_return;
    m_busy = true;
    emit stateChanged();

    const ApiResult result = co_await services->api().revokeInvite(field(m_revokeTarget, "id"));
    if (!guard)
        co_return;
    m_busy = false;
    // A non-empty target is what keeps the confirmation open, so success closes it, while a
    // failure leaves it there for another try.
    if (result.ok) {
        m_revokeTarget = {};
        load();
    } else {
        m_error = result.error.isEmpty() ? QStringLiteral("Não foi possível revogar o convite.")
                                         : result.error;
    }
    emit stateChanged();
}
