// veskar-server: the community server.
//
//   veskar-server [--listen HOST:PORT] [--data DIR] [--demo] [--tls-cert PEM --tls-key PEM]
//                 [--public-origin URL]
//                 [--trusted-proxy ADDR]... [--max-connections-per-address N]
//                 [--livekit-url URL --livekit-key KEY --livekit-secret-file FILE]
//   veskar-server invite [--admin] [--data DIR]
//   veskar-server seed [--data DIR] [--people N] [--channels N] [--categories N] [--messages N]

#include "auth/Crypto.h"
#include "auth/Invites.h"
#include "db/BenchSeed.h"
#include "db/Database.h"
#include "db/DemoSeed.h"
#include "db/Sql.h"
#include "http/ApiServer.h"
#include "http/TlsSetup.h"
#include "media/MediaStore.h"
#include "media/PictureUpkeep.h"
#include "voice/LiveKitSetup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QLockFile>
#include <QLoggingCategory>
#include <QTextStream>
#include <QUrl>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <sys/socket.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcMain, "veskar.server.main", QtInfoMsg)

namespace {

#ifdef Q_OS_UNIX
// Global because a signal handler receives no context. The handler writes to [0] and the event
// loop watches [1].
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop picks the byte up.
    [[maybe_unused]] auto written = ::write(g_signalPipe[0], &byte, 1);
}

// Carries a signal over to the event loop: the handler writes one byte, the notifier wakes on it,
// and quit() runs as ordinary code, where logging and Qt calls are allowed.
void quitOnTerminationSignals(QCoreApplication &app)
{
    // Without the socket pair no handler is installed, so the signals keep their default effect
    // and end the process at once, skipping the orderly shutdown in main().
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        // One signal is enough to stop. Further ones only leave bytes in the socket that no one
        // reads.
        notifier->setEnabled(false);
        char byte;
        [[maybe_unused]] auto got = ::read(g_signalPipe[1], &byte, 1);
        qCInfo(lcMain) << "stopping";
        app.quit();
    });
    // Installed last, when the sockets and the notifier exist, so the handler cannot run with a
    // descriptor of -1.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls interrupted by the signal resume where possible, instead of failing with
    // EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#else
void onTerminationSignal(int)
{
    // On Windows the handler runs on its own thread, where quit() may be called.
    QCoreApplication::quit();
}

void quitOnTerminationSignals(QCoreApplication &)
{
    std::signal(SIGINT, onTerminationSignal);
    std::signal(SIGTERM, onTerminationSignal);
}
#endif

// Splits at the last colon, so IPv6 addresses keep theirs: "[::1]:8787" gives "::1" and 8787.
// *port is written only on success, but *address may be altered even when the result is false.
bool parseListen(const QString &text, QHostAddress *address, quint16 *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    // Covers a text without a colon (-1) and one with an empty host, such as ":8787" (0).
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    // toUInt already refuses an empty or negative port, so only the upper end is left to test.
    // Unchecked, 65536 would wrap to 0 in a quint16, which means "pick a free port".
    const uint number = text.mid(colon + 1).toUInt(&ok);
    if (!ok || number > 65535)
        return false;
    // setAddress reads literal addresses and resolves no names, so "localhost" is handled here, as
    // the IPv4 loopback address.
    if (host == QLatin1String("localhost"))
        *address = QHostAddress(QHostAddress::LocalHost);
    else if (!address->setAddress(host))
        return false;
    *port = quint16(number);
    return true;
}

// IPv6 addresses need brackets in a URL, or their colons would run into the one before the port.
QString hostForUrl(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + address.toString() + QLatin1Char(']');
    return address.toString();
}

// "http(s)://host[:port]" from what --public-origin was given; empty when it is not one.
QString parseOrigin(const QString &text)
{
    // Strict mode refuses malformed text instead of repairing it. An option that was not given
    // arrives as an empty text, has no scheme and so yields an empty result.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Nothing beyond scheme, host and port may be present, except a lone slash: HOST/ passes,
    // HOST/app is refused rather than silently shortened.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return {};
    // Removes that lone slash, so that a path starting with "/" can be appended without doubling
    // it.
    return url.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded);
}

// Pictures left inline by older servers become files; files no one uses any more go.
bool tidyPictures(Database &database, MediaStore &media, QString *error)
{
    // Catches std::exception and not just DbError, since this step works on files as well as on
    // the database.
    try {
        pictures::moveInlinePictures(database, media);
        pictures::removeUnused(database, media);
        return true;
    } catch (const std::exception &e) {
        *error = QStringLiteral("cannot tidy the stored pictures: %1").arg(e.what());
        return false;
    }
}

// Seeds the demo community into an empty database and prints its accounts; a database with
// accounts keeps them, passwords included.
bool seedDemo(Database &database, QTextStream &out, QString *error)
{
    try {
        const demo::Result seeded = demo::seed(database);
        if (!seeded.seeded) {
            out << "Demo: the database already has accounts; nothing seeded." << Qt::endl;
            // Existing accounts count as success, so --demo can stay in a start command across
            // restarts.
            return true;
        }
        // Scripts read the credentials from this block.
        out << "Demo community created. Sign in with:\n";
        for (const demo::Account &account : seeded.accounts)
            out << "  " << account.email << "  password: " << account.password << "  ("
                << account.role << ")\n";
        // Qt::endl also flushes the lines above, so a script reading through a pipe gets the whole
        // block at once.
        out << "Spare member invite: " << seeded.memberInvite << Qt::endl;
        return true;
    } catch (const DbError &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
}

// Returns the exit code instead of calling exit(), so that `return fail(...)` in main() still runs
// the destructors that let go of the database and the folder lock.
int fail(const QString &message)
{
    QTextStream(stderr) << "veskar-server: " << message << Qt::endl;
    return 1;
}

} // namespace

// Goes through fixed stages: options, libsodium, the folder lock, the database. After that the
// seed and invite commands do their work and return, while a plain start reads the server
// settings, opens the port, tidies the pictures and runs the event loop. A failed step leaves
// through fail().
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veskar-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "VESKAR community server.\n\n"
        "  veskar-server [--listen HOST:PORT] [--data DIR] [--demo]\n"
        "                [--tls-cert FILE --tls-key FILE] [--public-origin URL]\n"
        "                [--trusted-proxy ADDR]... [--max-connections-per-address N]\n"
        "                [--livekit-url URL --livekit-key KEY --livekit-secret-file FILE]\n"
        "  veskar-server invite [--admin] [--data DIR]   print a new one-time invite code\n"
        "  veskar-server seed [--data DIR] [--people N] [--channels N] [--categories N]\n"
        "                     [--messages N]   a large community in an empty folder, for "
        "benchmarks"));
    parser.addHelpOption();
    const QCommandLineOption listenOption(
        "listen", "Address and port to listen on (port 0 picks a free one).", "HOST:PORT",
        "127.0.0.1:8787");
    const QCommandLineOption dataOption("data", "Folder of the database.", "DIR", "veskar-data");
    const QCommandLineOption demoOption("demo", "Seed a demo community into an empty database.");
    const QCommandLineOption adminOption("admin", "invite: the account registered gets the "
                                                  "administrator role.");
    const QCommandLineOption tlsCertOption(
        "tls-cert", "PEM certificate (chain) to serve HTTPS and WSS on the same port.", "FILE");
    const QCommandLineOption tlsKeyOption("tls-key", "PEM private key of --tls-cert.", "FILE");
    const QCommandLineOption liveKitUrlOption(
        "livekit-url", "LiveKit server address handed to clients (wss://…).", "URL");
    const QCommandLineOption liveKitKeyOption("livekit-key", "LiveKit API key.", "KEY");
    const QCommandLineOption liveKitSecretOption(
        "livekit-secret-file",
        "File holding the LiveKit API secret (else the environment variable "
        "VESKAR_LIVEKIT_SECRET; never given on the command line).",
        "FILE");
    const QCommandLineOption liveKitApiUrlOption(
        "livekit-api-url",
        "Address of LiveKit's server API when it differs from --livekit-url (https://…).",
        "URL");
    const QCommandLineOption publicOriginOption(
        "public-origin",
        "Address clients reach this server at (https://host[:port]); picture addresses are "
        "handed out under it. Default: the listen address.",
        "URL");
    const QCommandLineOption trustedProxyOption(
        "trusted-proxy",
        "Address of a reverse proxy in front of this server (repeatable): its X-Forwarded-For "
        "names the client, and it is not held to the connection cap.",
        "ADDR");
    const QCommandLineOption connectionsPerAddressOption(
        "max-connections-per-address",
        "Open connections one client address may hold at once (0: no cap).", "N",
        QString::number(HttpServer::kDefaultConnectionsPerAddress));
    // Kept out of --help; it overrides how long the hub waits for a connection to authenticate.
    QCommandLineOption wsAuthTimeoutOption("ws-auth-timeout-ms", "", "MS");
    wsAuthTimeoutOption.setFlags(QCommandLineOption::HiddenFromHelp);
    // Tests shorten the time a request may take to arrive, to see slow clients cut off.
    QCommandLineOption httpTimeoutOption("http-timeout-ms", "", "MS");
    httpTimeoutOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({listenOption, dataOption, demoOption, adminOption, wsAuthTimeoutOption,
                       httpTimeoutOption, trustedProxyOption, connectionsPerAddressOption,
                       publicOriginOption});
    parser.addOptions({tlsCertOption, tlsKeyOption, liveKitUrlOption, liveKitKeyOption,
                       liveKitSecretOption, liveKitApiUrlOption});
    // The order matters: the seed command pairs these entries by index with its `counts` array.
    const QList<QCommandLineOption> seedOptions = {
        {"people", "seed: members besides the administrator.", "N", "300"},
        {"channels", "seed: channels, every sixth a voice room.", "N", "60"},
        {"categories", "seed: categories the channels are spread over.", "N", "8"},
        {"messages", "seed: messages in the first text channel.", "N", "50"}};
    parser.addOptions(seedOptions);
    parser.addPositionalArgument("command", "Optional: \"invite\" or \"seed\".", "[invite|seed]");
    // Ends the process by itself for --help and for unknown options, so the code below sees only
    // options that parsed.
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    // The whole list is compared, so "invite seed" matches neither command and is refused as
    // unknown.
    const bool inviteCommand = positional == QStringList{QStringLiteral("invite")};
    const bool seedCommand = positional == QStringList{QStringLiteral("seed")};
    if (!positional.isEmpty() && !inviteCommand && !seedCommand)
        return fail(QStringLiteral("unknown command \"%1\"").arg(positional.join(' ')));

    // libsodium has to be initialised before its other functions are used, and seeding, inviting
    // and serving all come after this point.
    if (!crypto::init())
        return fail(QStringLiteral("libsodium failed to start"));

    const QString dataDir = parser.value(dataOption);
    // Succeeds as well when the folder is already there. The default is a relative path, so it
    // depends on the working directory.
    if (!QDir().mkpath(dataDir))
        return fail(QStringLiteral("cannot create the data folder %1").arg(dataDir));
    // One server per data folder: a second one would seed, hand out sessions and keep presence
    // that the first knows nothing of. The invite command may run beside a server.
    QLockFile lock(QDir(dataDir).filePath(QStringLiteral("veskar-server.lock")));
    lock.setStaleLockTime(0); // held for a whole run: only a dead holder makes it stale
    // Zero means no waiting: a lock held elsewhere is reported at once. Seeding takes the lock
    // just as a server does.
    if (!inviteCommand && !lock.tryLock(0)) {
        // Stays 0 in the message if the lock file cannot be read.
        qint64 pid = 0;
        lock.getLockInfo(&pid, nullptr, nullptr);
        return fail(QStringLiteral("the data folder %1 is in use by another veskar-server "
                                   "(process %2); stop that one or choose another --data folder")
                        .arg(dataDir)
                        .arg(pid));
    }

    // Declared after the lock, so on the way out it is destroyed first and the folder is released
    // only after that.
    Database database;
    QString error;
    if (!database.open(dataDir, &error))
        return fail(QStringLiteral("cannot open the database: %1").arg(error));

    QTextStream out(stdout);
    if (seedCommand) {
        benchseed::Size size;
        // Same order as seedOptions: index 1 is "channels" there and size.channels here.
        int *counts[] = {&size.people, &size.channels, &size.categories, &size.messages};
        for (qsizetype i = 0; i < seedOptions.size(); ++i) {
            bool ok = false;
            *counts[i] = parser.value(seedOptions.at(i)).toInt(&ok);
            // `ok` is needed because toInt gives 0 for text that is no number, and 0 is itself an
            // accepted count.
            if (!ok || *counts[i] < 0 || *counts[i] > 100000)
                return fail(QStringLiteral("--%1 wants a number from 0 to 100000")
                                .arg(seedOptions.at(i).names().first()));
        }
        try {
            // An empty result means that the database already had accounts, which is an error
            // here, unlike with --demo.
            const auto admin = benchseed::seed(database, size);
            if (!admin)
                return fail(QStringLiteral("the data folder %1 already has accounts; seed only "
                                           "into an empty one")
                                .arg(dataDir));
            // The demo's format, so that the same scripts read the credentials.
            out << "Community seeded: " << size.people << " people, " << size.channels
                << " channels in " << size.categories << " categories, " << size.messages
                << " messages. Sign in with:\n"
                << "  " << admin->email << "  password: " << admin->password << "  (" << admin->role
                << ")" << Qt::endl;
            return 0;
        } catch (const DbError &e) {
            return fail(QString::fromStdString(e.what()));
        }
    }
    if (inviteCommand) {
        try {
            invites::Options options;
            options.label = QStringLiteral("Linha de comando");
            if (parser.isSet(adminOption))
                options.roleOnUse = QStringLiteral("admin");
            Transaction tx(database.handle());
            const invites::Created invite = invites::create(database.handle(), options);
            // Committed before anything is printed, so a code that is shown is also stored.
            tx.commit();
            out << "One-time " << (parser.isSet(adminOption) ? "administrator" : "member")
                << " invite, valid until " << sql::isoTime(invite.expiresAt) << ":\n"
                << invite.code << Qt::endl;
            return 0;
        } catch (const DbError &e) {
            return fail(QString::fromStdString(e.what()));
        }
    }

    QHostAddress address;
    quint16 port = 0;
    if (!parseListen(parser.value(listenOption), &address, &port))
        return fail(QStringLiteral("--listen wants HOST:PORT, got \"%1\"")
                        .arg(parser.value(listenOption)));

    // An empty optional means unusable settings and stops the start. Giving no settings at all is
    // fine: that yields a configuration whose isComplete() is false, and the server runs with
    // voice off.
    const std::optional<LiveKitConfig> liveKit = liveKitConfig(
        {parser.value(liveKitUrlOption), parser.value(liveKitApiUrlOption),
         parser.value(liveKitKeyOption), parser.value(liveKitSecretOption)},
        &error);
    if (!liveKit)
        return fail(error);
    QList<QHostAddress> trustedProxies;
    for (const QString &text : parser.values(trustedProxyOption)) {
        // Takes literal addresses only; a host name is not resolved and gives a null address,
        // which is refused.
        const QHostAddress proxy(text);
        if (proxy.isNull())
            return fail(QStringLiteral("--trusted-proxy wants an IP address, got \"%1\"").arg(text));
        trustedProxies.append(proxy);
    }
    // Tells a real 0, which means no cap, from text that does not parse and would also read as 0.
    bool numberOk = false;
    const int connectionsPerAddress = parser.value(connectionsPerAddressOption).toInt(&numberOk);
    if (!numberOk || connectionsPerAddress < 0)
        return fail(QStringLiteral("--max-connections-per-address wants a number from 0 up"));
    HttpLimits httpLimits;
    if (parser.isSet(httpTimeoutOption)) {
        httpLimits.headTimeoutMs = parser.value(httpTimeoutOption).toInt();
        // toInt gives 0 for text that is no number, so this one test catches both that and values
        // that are not positive.
        if (httpLimits.headTimeoutMs <= 0)
            return fail(QStringLiteral("--http-timeout-ms wants a positive number"));
    }

    // Empty is an error only if the option was given; otherwise the listen address takes its place
    // further down.
    const QString publicOrigin = parseOrigin(parser.value(publicOriginOption));
    if (parser.isSet(publicOriginOption) && publicOrigin.isEmpty())
        return fail(QStringLiteral("--public-origin wants http(s)://HOST[:PORT], got \"%1\"")
                        .arg(parser.value(publicOriginOption)));

    // Either option alone turns TLS on, so half a pair stops the start instead of quietly serving
    // plain HTTP. With only --tls-cert the key path is empty and the key file cannot be opened.
    const bool tls = parser.isSet(tlsCertOption) || parser.isSet(tlsKeyOption);
    QSslConfiguration tlsConfiguration;
    if (tls
        && !loadTlsConfiguration(parser.value(tlsCertOption), parser.value(tlsKeyOption),
                                 &tlsConfiguration, &error))
        return fail(error);

    int exitCode = 0;
    {
        // The block sets the order of the shutdown: the server goes first, then the media store it
        // uses, and only then is the database closed. The exit code is declared outside so that it
        // survives the block.
        MediaStore media(MediaStore::folderIn(dataDir));
        ApiServer server(database, media);
        // The settings from here down to listen() are made first, so that they hold from the first
        // connection on.
        server.voice().configure(*liveKit);
        if (tls)
            server.http().useTls(tlsConfiguration);
        server.http().setTrustedProxies(trustedProxies);
        server.http().setConnectionsPerAddress(connectionsPerAddress);
        server.http().setLimits(httpLimits);
        if (parser.isSet(wsAuthTimeoutOption)) {
            const int ms = parser.value(wsAuthTimeoutOption).toInt();
            if (ms <= 0)
                return fail(QStringLiteral("--ws-auth-timeout-ms wants a positive number"));
            server.hub().setAuthTimeoutMs(ms);
        }
        // Returns the port really in use, or 0 on failure. It differs from `port` when 0 was asked
        // for, so the texts below use `bound`.
        const quint16 bound = server.listen(address, port);
        if (bound == 0)
            return fail(QStringLiteral("cannot listen on %1").arg(parser.value(listenOption)));
        // Only once the port is ours: a server that cannot start leaves the folder as it was.
        if (!tidyPictures(database, media, &error))
            return fail(error);
        // Runs only after the port is held, so a failed start does not leave demo accounts behind.
        if (parser.isSet(demoOption) && !seedDemo(database, out, &error))
            return fail(error);
        // Picture addresses go to everyone, so their origin comes from the configuration,
        // never from the Host header some client sent.
        const QString listenOrigin =
            (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + hostForUrl(address) +
            QLatin1Char(':') + QString::number(bound);
        pictures::setPublicOrigin(publicOrigin.isEmpty() ? listenOrigin : publicOrigin);
        // A wildcard address is good for listening but is not one that clients can open, so
        // picture addresses built from it would not load for them. The server still starts, with a
        // warning.
        if (publicOrigin.isEmpty() &&
            (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 ||
             address == QHostAddress::Any))
            qCWarning(lcMain) << "listening on every address: picture addresses start with"
                              << listenOrigin << "- set --public-origin to the address clients use";
        // Set up just before the event loop starts. On Unix a signal that arrives in between is
        // not lost: its byte waits in the socket until exec() gets to it.
        quitOnTerminationSignals(app);
        if (!liveKit->isComplete())
            qCInfo(lcMain) << "voice is off: no LiveKit settings were given";
        // With port 0 this line is where the chosen port can be read, and Qt::endl flushes it
        // before exec() blocks.
        out << "veskar-server listening on " << (tls ? "https://" : "http://")
            << hostForUrl(address) << ':' << bound << Qt::endl;
        exitCode = app.exec();
    }
    // By now the block above has destroyed the server and the media store, so neither can still be
    // using the database.
    database.close();
    return exitCode;
}
