/*
 * Fills an empty database with made-up people, categories, channels and messages in amounts set by
 * the caller. Rows are written in dependency order: users first, then categories, then the
 * channels that point at them, then messages that need both a channel and authors. Most values are
 * derived from the loop index, so the mix of names, roles and styles repeats from run to run,
 * while ids and passwords are random. It all happens in one transaction, and the administrator's
 * account goes back to the caller with its password in the clear.
 */
#include "db/BenchSeed.h"

#include "auth/Crypto.h"
#include "auth/Validation.h"
#include "db/Channels.h"
#include "db/Database.h"
#include "db/Sql.h"

namespace benchseed {

namespace {

const char *const kFirstNames[] = {"Ana",    "Bruno", "Carla",  "Diego", "Elisa", "Fábio",  "Gabi",
                                   "Hugo",   "Íris",  "João",   "Kátia", "Lucas", "Marina", "Nina",
                                   "Otávio", "Paula", "Rafael", "Sofia", "Tiago", "Vera"};
const char *const kLastNames[] = {"Silva", "Souza",  "Costa", "Lima",  "Alves",  "Rocha",
                                  "Pires", "Moraes", "Nunes", "Ramos", "Barros", "Teixeira"};
const char *const kStatuses[] = {"Jogando", "Ouvindo música", "Trabalhando", "De férias 🌴"};
const char *const kCategories[] = {"Geral",    "Jogos",  "Música",   "Estudos",
                                   "Projetos", "Filmes", "Esportes", "Off-topic"};

// The array is taken by reference so that N is deduced from it; the index wraps round, so any
// non-negative `i` is valid. The lists are read as UTF-8 because of their accents and emoji.
template <typename T, size_t N> QString pick(T (&list)[N], int i)
{
    return QString::fromUtf8(list[size_t(i) % N]);
}

// Adds member number `i`, with each trait on its own cycle so that combinations vary. The last
// name changes every three people while the first name changes each time: 4 gives "Elisa Souza".
// Members whose number leaves 3 when divided by 7 have no display name, which exercises the
// fallback for a null one.
void addPerson(const QSqlDatabase &db, int i, const QString &hash, qint64 now)
{
    // A variety of what a member list shows: names, presence, custom status, name styles.
    const QStringList &presence = validation::presenceValues();
    // Every fifth person gets a styled name. The added 1 in the index skips the default at
    // position 0, and the remainder spans the other entries: person 10 has 10 / 5 = 2, so font
    // index 3 ("mono"), colour index 3 ("rose") and effect index 1 ("glow"). A shorter list would
    // need a smaller divisor here.
    const bool styled = i % 5 == 0;
    sql::run(
        db,
        QStringLiteral("INSERT INTO users (id, username, email, password_hash, display_name, "
                       "bio, custom_status, status, role, created_at, name_font, name_color, "
                       "name_effect, profile_accent) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {crypto::newId(), QStringLiteral("pessoa%1").arg(i, 4, 10, QLatin1Char('0')),
         QStringLiteral("pessoa%1@veskar.local").arg(i), hash,
         i % 7 == 3 ? QVariant() : QVariant(pick(kFirstNames, i) + ' ' + pick(kLastNames, i / 3)),
         i % 2 ? QStringLiteral("Membro da comunidade desde o começo.") : QStringLiteral(""),
         i % 3 == 0 ? QVariant(pick(kStatuses, i / 3)) : QVariant(),
         presence.at(i % presence.size()),
         i % 50 == 1 ? QStringLiteral("moderator") : QStringLiteral("member"),
         now - qint64(i) * 3600 * 1000,
         styled ? validation::nameFontValues().at(1 + i / 5 % 3) : QStringLiteral("system"),
         styled ? validation::nameColorValues().at(1 + i / 5 % 4) : QStringLiteral("default"),
         styled ? validation::nameEffectValues().at(1 + i / 5 % 2) : QStringLiteral("none"),
         validation::profileAccentValues().at(i % 5)});
}

} // namespace

std::optional<demo::Account> seed(Database &database, const Size &size)
{
    const QSqlDatabase db = database.handle();
    Transaction tx(db);
    // One existing user is enough to stop, before anything is written, so a database in use is not
    // mixed with test data.
    if (sql::one(db, QStringLiteral("SELECT 1 FROM users LIMIT 1")))
        return std::nullopt;

    const qint64 now = sql::nowMs();
    demo::Account admin{QStringLiteral("admin@veskar.local"), crypto::randomToken(12),
                        QStringLiteral("admin")};
    const QString adminHash = crypto::hashPassword(admin.password);
    // The members share one hash, since the hash is slow by design and computing it per person
    // would dominate the seeding time. Its random password is not kept, so these accounts are
    // there to be listed and not to sign in with.
    const QString memberHash = crypto::hashPassword(crypto::randomToken(32));
    // hashPassword() reports failure as an empty string, which must not reach the password column.
    if (adminHash.isEmpty() || memberHash.isEmpty())
        throw DbError(QStringLiteral("password hashing failed"));
    const QString adminId = crypto::newId();
    sql::run(db,
             QStringLiteral("INSERT INTO users (id, username, email, password_hash, display_name, "
                            "role, created_at) VALUES (?, 'admin', ?, ?, 'Administração', "
                            "'admin', ?)"),
             {adminId, admin.email, adminHash, now});
    // Numbering starts at 1, so the first member, pessoa0001, is also the first moderator (1 % 50
    // == 1).
    for (int i = 1; i <= size.people; ++i)
        addPerson(db, i, memberHash, now);

    QStringList categories;
    for (int i = 0; i < size.categories; ++i) {
        categories.append(crypto::newId());
        // There are eight base names, so a larger set gets a number to keep names distinct: with
        // 20 categories, index 0 is "Geral 1" and index 8 is "Geral 2".
        const QString name = size.categories <= 8
                                 ? pick(kCategories, i)
                                 : pick(kCategories, i) + ' ' + QString::number(i / 8 + 1);
        sql::run(db, QStringLiteral("INSERT INTO categories (id, name, position) VALUES (?, ?, ?)"),
                 {categories.last(), name, i});
    }
    QString firstText;
    for (int i = 0; i < size.channels; ++i) {
        // Every sixth channel is a voice room; the first one is always a text channel.
        const bool voice = i % 6 == 5;
        const QString id = crypto::newId();
        sql::run(
            db,
            QStringLiteral("INSERT INTO channels (id, name, type, topic, category_id, "
                           "position, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, (voice ? QStringLiteral("voz-%1") : QStringLiteral("texto-%1")).arg(i + 1),
             voice ? QStringLiteral("voice") : QStringLiteral("text"),
             voice ? QStringLiteral("") : QStringLiteral("Conversa do canal %1").arg(i + 1),
             categories.isEmpty() ? QVariant() : QVariant(categories.at(i % categories.size())), i,
             now});
        channels::insertDefaultPermissions(db, id);
        // Remembers the first text channel, which receives all the messages. With no channels it
        // stays empty and the message step is skipped.
        if (firstText.isEmpty() && !voice)
            firstText = id;
    }

    if (!firstText.isEmpty()) {
        QStringList authors{adminId};
        // The padded usernames sort in numeric order up to 9999, so these are the 20
        // lowest-numbered members. With the administrator that makes at most 21 authors, who take
        // turns.
        QSqlQuery people = sql::exec(
            db, QStringLiteral("SELECT id FROM users WHERE id <> ? ORDER BY username LIMIT 20"),
            {adminId});
        while (people.next())
            authors.append(people.value(0).toString());
        // Each insert takes the next seq from the table, so messages must go in one at a time,
        // oldest first. They are a minute apart: with 100 messages the first is dated 100 minutes
        // ago and the last one minute ago. Every fourth has a line break, to give rows of
        // different heights.
        for (int i = 0; i < size.messages; ++i)
            sql::run(
                db,
                QStringLiteral("INSERT INTO messages (id, seq, channel_id, author_id, "
                               "content, created_at) VALUES (?, (SELECT COALESCE(MAX(seq), 0) + 1 "
                               "FROM messages), ?, ?, ?, ?)"),
                {crypto::newId(), firstText, authors.at(i % authors.size()),
                 QStringLiteral("Mensagem %1 da conversa de teste.").arg(i + 1) +
                     (i % 4 == 0 ? QStringLiteral(" Com uma segunda linha\ne mais texto.")
                                 : QString()),
                 now - qint64(size.messages - i) * 60 * 1000});
    }
    tx.commit();
    return admin;
}

} // namespace benchseed
