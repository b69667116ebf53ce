/*
 * Holds the database schema as an ordered list of steps, each a list of SQL statements that takes
 * the database from one version to the next. Database::migrate() runs the steps after the stored
 * user_version in one transaction, so a step's place in the outer list is its version: index 0
 * leads to version 1, and three steps make version 3 the newest. Foreign keys decide what a
 * deletion takes along: a user's sessions, tokens and reactions go with the account, while
 * messages and invites stay with their author or creator set to NULL.
 */
#include "db/Migrations.h"

// Timestamps are INTEGER milliseconds since the epoch (UTC); booleans are INTEGER 0/1.
const QList<QStringList> &migrations()
{
    // New steps go at the end. A database at version 2 runs only the third step, so an edit to an
    // earlier one would reach new databases alone and leave the others with a different schema. A
    // new database runs all of them, which is why step 2 still has to add the sessions columns
    // that step 3 drops. Order inside a step counts as well: step 3 drops the index on
    // previous_refresh_hash before the column, because SQLite refuses to drop an indexed column.
    // Each string is run by its own sql::exec() call, so keep one statement per string.
    static const QList<QStringList> steps = {
        // 1: accounts, sessions, invites, and the community's channels and messages.
        {
            QStringLiteral(R"(CREATE TABLE users (
                id TEXT PRIMARY KEY,
                username TEXT NOT NULL COLLATE NOCASE UNIQUE,
                email TEXT NOT NULL UNIQUE,
                password_hash TEXT NOT NULL,
                display_name TEXT,
                avatar TEXT,
                banner TEXT,
                bio TEXT NOT NULL DEFAULT '',
                custom_status TEXT,
                status TEXT NOT NULL DEFAULT 'online'
                    CHECK (status IN ('online', 'idle', 'dnd', 'offline')),
                role TEXT NOT NULL DEFAULT 'member'
                    CHECK (role IN ('member', 'moderator', 'admin')),
                created_at INTEGER NOT NULL,
                name_font TEXT NOT NULL DEFAULT 'system',
                name_color TEXT NOT NULL DEFAULT 'default',
                name_effect TEXT NOT NULL DEFAULT 'none',
                profile_accent TEXT NOT NULL DEFAULT 'none',
                server_muted INTEGER NOT NULL DEFAULT 0,
                server_deafened INTEGER NOT NULL DEFAULT 0,
                blocked_at INTEGER
            ))"),
            QStringLiteral(R"(CREATE TABLE sessions (
                id TEXT PRIMARY KEY,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                refresh_hash TEXT NOT NULL UNIQUE,
                refresh_expires_at INTEGER NOT NULL,
                created_at INTEGER NOT NULL,
                last_used_at INTEGER NOT NULL
            ))"),
            QStringLiteral("CREATE INDEX sessions_user ON sessions(user_id)"),
            QStringLiteral(R"(CREATE TABLE access_tokens (
                token_hash TEXT PRIMARY KEY,
                session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                expires_at INTEGER NOT NULL
            ))"),
            QStringLiteral("CREATE INDEX access_tokens_session ON access_tokens(session_id)"),
            QStringLiteral(R"(CREATE TABLE invites (
                id TEXT PRIMARY KEY,
                label TEXT NOT NULL DEFAULT '',
                code_hash TEXT NOT NULL UNIQUE,
                uses INTEGER NOT NULL DEFAULT 0,
                max_uses INTEGER NOT NULL DEFAULT 1 CHECK (max_uses >= 1),
                expires_at INTEGER NOT NULL,
                revoked_at INTEGER,
                role_on_use TEXT NOT NULL DEFAULT 'member'
                    CHECK (role_on_use IN ('member', 'moderator', 'admin')),
                created_by TEXT REFERENCES users(id) ON DELETE SET NULL,
                created_at INTEGER NOT NULL
            ))"),
            QStringLiteral(R"(CREATE TABLE categories (
                id TEXT PRIMARY KEY,
                name TEXT NOT NULL,
                position INTEGER NOT NULL DEFAULT 0
            ))"),
            QStringLiteral(R"(CREATE TABLE channels (
                id TEXT PRIMARY KEY,
                name TEXT NOT NULL,
                type TEXT NOT NULL CHECK (type IN ('text', 'voice', 'video')),
                topic TEXT NOT NULL DEFAULT '',
                category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
                position INTEGER NOT NULL DEFAULT 0,
                created_at INTEGER NOT NULL
            ))"),
            QStringLiteral(R"(CREATE TABLE channel_role_permissions (
                channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
                role TEXT NOT NULL CHECK (role IN ('member', 'moderator', 'admin')),
                can_view INTEGER NOT NULL DEFAULT 1,
                can_send_messages INTEGER NOT NULL DEFAULT 1,
                can_manage_messages INTEGER NOT NULL DEFAULT 0,
                can_connect INTEGER NOT NULL DEFAULT 1,
                can_speak INTEGER NOT NULL DEFAULT 1,
                PRIMARY KEY (channel_id, role)
            ))"),
            QStringLiteral(R"(CREATE TABLE messages (
                id TEXT PRIMARY KEY,
                seq INTEGER NOT NULL UNIQUE,
                channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
                author_id TEXT REFERENCES users(id) ON DELETE SET NULL,
                content TEXT NOT NULL,
                reply_to_id TEXT REFERENCES messages(id) ON DELETE SET NULL,
                created_at INTEGER NOT NULL,
                edited_at INTEGER
            ))"),
            QStringLiteral("CREATE INDEX messages_channel_seq ON messages(channel_id, seq)"),
            QStringLiteral(R"(CREATE TABLE reactions (
                id TEXT PRIMARY KEY,
                message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
                user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                emoji TEXT NOT NULL,
                created_at INTEGER NOT NULL,
                UNIQUE (message_id, user_id, emoji)
            ))"),
        },
        // 2: the refresh token a session replaced last, for the short grace window in which
        // a second, simultaneous renewal with it is still answered; and small server settings
        // (which accounts the demo seeding made).
        {
            QStringLiteral("ALTER TABLE sessions ADD COLUMN previous_refresh_hash TEXT"),
            QStringLiteral("ALTER TABLE sessions ADD COLUMN rotated_at INTEGER"),
            QStringLiteral("CREATE INDEX sessions_previous_refresh ON "
                           "sessions(previous_refresh_hash)"),
            QStringLiteral(R"(CREATE TABLE server_settings (
                key TEXT PRIMARY KEY,
                value TEXT NOT NULL
            ))"),
        },
        // 3: every refresh token a session has replaced, so that a replaced one presented again
        // is recognised: once within a short window (two renewals at once), as theft after it.
        {
            QStringLiteral(R"(CREATE TABLE retired_refresh_tokens (
                token_hash TEXT PRIMARY KEY,
                session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
                retired_at INTEGER NOT NULL,
                replays_left INTEGER NOT NULL
            ))"),
            QStringLiteral("CREATE INDEX retired_refresh_tokens_session ON "
                           "retired_refresh_tokens(session_id)"),
            QStringLiteral("DROP INDEX sessions_previous_refresh"),
            QStringLiteral("ALTER TABLE sessions DROP COLUMN previous_refresh_hash"),
            QStringLiteral("ALTER TABLE sessions DROP COLUMN rotated_at"),
        },
    };
    // The list is built on the first call and lives until the program ends, so the reference stays
    // valid. Other code leans on some of its constraints: seq is unique over the whole messages
    // table, so after 1 and 2 in one channel the first message in another takes 3; a channel has
    // at most one switch record per role; a person can add the same emoji to a message once.
    // Usernames that differ only in ASCII case, such as "Bia" and "bia", collide. Cascades and SET
    // NULL work only on connections with foreign keys switched on, as Database::open() does.
    return steps;
}
