/*
 * Fills an empty database with a small sample community inside one transaction. seed() inserts the
 * people first, because messages, the reaction and permissions of authorship refer to their ids,
 * then categories, channels, messages, one reaction and an invite. The helpers only write through
 * the connection they are given and rely on that transaction, so an exception on the way leaves no
 * half-made community. Passwords and the invite code travel back to the caller in Result.
 */
#include "db/DemoSeed.h"

#include "auth/Crypto.h"
#include "auth/Invites.h"
#include "db/Database.h"
#include "db/Sql.h"

namespace demo {

namespace {

// One row of the account table below. The strings are read as UTF-8, and customStatus may be
// nullptr, which is stored as NULL; the other fields must be set.
struct Person
{
    const char *username;
    const char *email;
    const char *role;
    const char *displayName;
    const char *bio;
    const char *nameFont;
    const char *nameColor;
    const char *nameEffect;
    const char *accent;
    const char *customStatus;
};

// The order matters: seed() picks the authors of its messages by index, 0 for the administrator, 1
// for the moderator, then the two members. A new person belongs at the end.
const Person kPeople[] = {
    {"admin", "admin@veskar.local", "admin", "Ana Admin",
     "Cuido da comunidade e dos convites.", "rounded", "violet", "glow", "violet",
     "Administrando"},
    {"moderador", "moderador@veskar.local", "moderator", "Marcos Moderador",
     "Moderação e boas conversas.", "serif", "cyan", "none", "cyan", nullptr},
    {"bia", "bia@veskar.local", "member", "Bia", "Música, café e jogos de tabuleiro.", "system",
     "rose", "gradient", "rose", "Ouvindo música"},
    {"caio", "caio@veskar.local", "member", "Caio", "Programador nas horas vagas.", "mono", "gold",
     "none", "gold", nullptr},
};

// Writes one row per role for a new channel. With membersMaySend false, as for "avisos", the
// member row gets can_send_messages 0 while moderator and admin get 1; viewing, connecting and
// speaking are on for all three. It is a plain INSERT, so a second call for the same channel fails
// on the table's key.
void addPermissions(const QSqlDatabase &db, const QString &channelId, bool membersMaySend)
{
    // Moderators and administrators have every right; members may not manage others' messages.
    const char *roles[] = {"member", "moderator", "admin"};
    for (const char *role : roles) {
        const bool member = QLatin1String(role) == QLatin1String("member");
        sql::exec(db,
                  QStringLiteral("INSERT INTO channel_role_permissions (channel_id, role, "
                                 "can_view, can_send_messages, can_manage_messages, "
                                 "can_connect, can_speak) VALUES (?, ?, 1, ?, ?, 1, 1)"),
                  {channelId, QString::fromLatin1(role), (!member || membersMaySend) ? 1 : 0,
                   member ? 0 : 1});
    }
}

QString addChannel(const QSqlDatabase &db, const QString &name, const QString &type,
                   const QString &topic, const QString &categoryId, int position,
                   bool membersMaySend = true)
{
    // The id is made here rather than by the database, because the permission rows need it and the
    // caller may want it for messages. The channel row has to go in before addPermissions(), whose
    // rows refer to it by foreign key.
    const QString id = crypto::newId();
    sql::exec(db,
              QStringLiteral("INSERT INTO channels (id, name, type, topic, category_id, position, "
                             "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {id, name, type, topic, categoryId, position, sql::nowMs()});
    addPermissions(db, id, membersMaySend);
    return id;
}

QString addMessage(const QSqlDatabase &db, const QString &channelId, const QString &authorId,
                   const QString &content, qint64 at, const QString &replyTo = {})
{
    const QString id = crypto::newId();
    // seq is worked out inside the INSERT as the highest value in the whole table plus one, so an
    // empty table starts at 0 + 1 = 1. Order of calls therefore decides seq, whatever time is
    // passed in `at`. An empty replyTo is stored as NULL, since an empty string would have to
    // match a message id.
    sql::exec(db,
              QStringLiteral("INSERT INTO messages (id, seq, channel_id, author_id, content, "
                             "reply_to_id, created_at) VALUES (?, (SELECT COALESCE(MAX(seq), 0) "
                             "+ 1 FROM messages), ?, ?, ?, ?, ?)"),
              {id, channelId, authorId, content, replyTo.isEmpty() ? QVariant() : replyTo, at});
    return id;
}

} // namespace

Result seed(Database &database)
{
    Result result;
    const QSqlDatabase db = database.handle();
    // The transaction starts before the check for accounts, so the check and the inserts belong to
    // one unit. The early return leaves seeded false and the account list empty.
    Transaction tx(db);
    // A community that has accounts keeps them, passwords included.
    if (sql::one(db, QStringLiteral("SELECT 1 FROM users LIMIT 1")))
        return result;

    const qint64 now = sql::nowMs();
    QStringList ids;
    for (const Person &p : kPeople) {
        const QString id = crypto::newId();
        // Each person gets a fresh random password. Only its hash goes into the table; the plain
        // text lives on in the returned accounts alone.
        const QString password = crypto::randomToken(12);
        const QString hash = crypto::hashPassword(password);
        // An empty hash signals failure. Throwing here leaves before the commit, so the people
        // already inserted are not kept.
        if (hash.isEmpty())
            throw DbError(QStringLiteral("password hashing failed"));
        sql::exec(db,
                  QStringLiteral("INSERT INTO users (id, username, email, password_hash, "
                                 "display_name, bio, custom_status, role, created_at, name_font, "
                                 "name_color, name_effect, profile_accent) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {id, QString::fromUtf8(p.username), QString::fromUtf8(p.email), hash,
                   QString::fromUtf8(p.displayName), QString::fromUtf8(p.bio),
                   p.customStatus ? QVariant(QString::fromUtf8(p.customStatus)) : QVariant(),
                   QString::fromUtf8(p.role), now, QString::fromUtf8(p.nameFont),
                   QString::fromUtf8(p.nameColor), QString::fromUtf8(p.nameEffect),
                   QString::fromUtf8(p.accent)});
        ids.append(id);
        result.accounts.append(
            {QString::fromUtf8(p.email), password, QString::fromUtf8(p.role)});
    }
    // These are references into ids, so nothing may be appended to the list from here on.
    const QString &admin = ids[0], &moderator = ids[1], &bia = ids[2], &caio = ids[3];

    const QString textCategory = crypto::newId();
    const QString voiceCategory = crypto::newId();
    sql::exec(db, QStringLiteral("INSERT INTO categories (id, name, position) VALUES (?, ?, 0)"),
              {textCategory, QStringLiteral("Canais de texto")});
    sql::exec(db, QStringLiteral("INSERT INTO categories (id, name, position) VALUES (?, ?, 1)"),
              {voiceCategory, QStringLiteral("Canais de voz")});

    const QString geral = addChannel(db, QStringLiteral("geral"), QStringLiteral("text"),
                                     QStringLiteral("Conversa livre da comunidade"), textCategory, 0);
    const QString avisos = addChannel(db, QStringLiteral("avisos"), QStringLiteral("text"),
                                      QStringLiteral("Novidades da administração"), textCategory, 1,
                                      false);
    addChannel(db, QStringLiteral("jogos"), QStringLiteral("text"),
               QStringLiteral("Partidas, convites e placares"), textCategory, 2);
    // Positions run on across categories instead of restarting: 0 to 2 for the text channels, 3
    // and 4 for the voice and video ones.
    addChannel(db, QStringLiteral("Sala de voz"), QStringLiteral("voice"), QStringLiteral(""),
               voiceCategory, 3);
    addChannel(db, QStringLiteral("Cinema"), QStringLiteral("video"),
               QStringLiteral("Compartilhe a tela e assista junto"), voiceCategory, 4);

    // Times count back from now in milliseconds: 20 * 60000 = 1200000 puts the greeting twenty
    // minutes ago. Messages are added oldest first so that seq and created_at agree, and the
    // reaction comes a minute after the message it belongs to.
    const qint64 minute = 60 * 1000;
    addMessage(db, avisos, admin,
               QStringLiteral("Bem-vindos ao VESKAR! Leiam as regras fixadas antes de postar."),
               now - 30 * minute);
    const QString hello = addMessage(db, geral, bia, QStringLiteral("Oi, pessoal! Alguém por aí?"),
                                     now - 20 * minute);
    addMessage(db, geral, caio, QStringLiteral("Eu! Acabei de entrar."), now - 19 * minute, hello);
    const QString plan = addMessage(db, geral, moderator,
                                    QStringLiteral("Partida hoje às 21h na Sala de voz?"),
                                    now - 10 * minute);
    sql::exec(db,
              QStringLiteral("INSERT INTO reactions (id, message_id, user_id, emoji, created_at) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {crypto::newId(), plan, bia, QStringLiteral("👍"), now - 9 * minute});

    invites::Options spare;
    spare.label = QStringLiteral("Convite de demonstração");
    // The invites table holds a hash of the code, so the code has to be taken from the returned
    // value now.
    result.memberInvite = invites::create(db, spare).code;
    tx.commit();
    // Set only after the commit, so a caller that sees true can rely on the community being
    // stored.
    result.seeded = true;
    return result;
}

} // namespace demo
