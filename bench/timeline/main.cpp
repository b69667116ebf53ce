// The open channel's timeline as a user watches it: ChatArea (header, message rows, composer)
// filling a 1280 x 720 window, drawn offscreen by the software scene graph, holding 50 messages
// and then taking 2,000 more that arrive at 200 per second (when the main thread falls behind,
// the messages due meanwhile are added together, as the realtime connection would hand them
// over).
//
// Two clocks. A frame's time is the main thread's time from the window's update request (the
// software render loop draws on it) to the swap: polish (the list's layout and new rows), sync,
// render, flush. The busy time is all the main thread does (its CPU time): addMessage with the
// view jumping to the end (which lays out and makes the new row at once), objects deleted
// later, the frames. A new row's cost is the busy time from one addMessage to the swap of the
// frame that shows it, message after message; the baseline, measured in the same run on the
// same rows, is the busy time of a frame that scrolls the list by one pixel, so that every
// shown row is drawn again and none is made.
//
// Memory is the process's PSS while the store holds 50, 1,050, 2,050 and 4,050 messages (the
// last 2,000 added one per frame, then in batches). The list makes only the rows it shows; the
// store, and the chat area's per-message row controllers, keep every message.
//
// Usage: bench-timeline [rounds]. The last lines are "name: value", medians over the rounds
// (the worst frame and gap are the worst of all rounds; the memory is the first round's).
#include "Services.h"
#include "api/SessionStore.h"
#include "components/ChatAreaController.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"
#include "stores/ChatStore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

Q_IMPORT_QML_PLUGIN(Veskar_AppPlugin)
Q_IMPORT_QML_PLUGIN(Veskar_UiPlugin)

namespace {

const QString kChannel = QStringLiteral("Zk3q0VbL8cWm2xTa");
constexpr int kHeld = 50;
constexpr int kLive = 2000;
constexpr int kQuick = 2000;
constexpr int kStaticFrames = 100;
constexpr int kInsertFrames = 200;

// Identifiers as veskar-server makes them: 16 characters of URL-safe base64.
QString newId(QRandomGenerator &rng)
{
    QByteArray raw(12, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32 *>(raw.data()), 3);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding));
}

// A user record as the server lists it (public view).
QJsonObject person(QRandomGenerator &rng, const char *username, const char *displayName,
                   const char *nameFont, const char *nameColor, const char *nameEffect,
                   const char *role)
{
    return QJsonObject{{"id", newId(rng)},
                       {"username", username},
                       {"displayName", displayName ? QJsonValue(displayName) : QJsonValue()},
                       {"avatar", QJsonValue()},
                       {"banner", QJsonValue()},
                       {"bio", ""},
                       {"customStatus", QJsonValue()},
                       {"status", "online"},
                       {"role", role},
                       {"badges", QJsonArray()},
                       {"createdAt", "2026-03-02T18:22:10.000Z"},
                       {"nameFont", nameFont},
                       {"nameColor", nameColor},
                       {"nameEffect", nameEffect},
                       {"profileAccent", "none"},
                       {"serverMuted", false},
                       {"serverDeafened", false}};
}

// Messages as the server sends them: four people taking turns (runs of one author a few
// seconds apart, broken by another author or a pause over five minutes), 20 to 200 characters,
// some over several lines, some answering an earlier message, some with reactions, one in ten
// edited.
class Conversation
{
public:
    Conversation()
    {
        m_people = {
            person(m_rng, "marina.alves", "Marina Alves", "system", "cyan", "glow", "member"),
            person(m_rng, "joao_p", "João Pedro", "system", "default", "none", "admin"),
            person(m_rng, "bia", "Beatriz Souza", "rounded", "violet", "gradient", "member"),
            person(m_rng, "caio", nullptr, "mono", "gold", "none", "moderator")};
    }

    const QList<QJsonObject> &people() const { return m_people; }

    QJsonObject next()
    {
        static const QStringList sentences{
            "Alguém vai jogar hoje à noite?",
            "Estou pensando em abrir a sala de voz lá pelas 21h.",
            "Subi as fotos da viagem no canal de mídia, deem uma olhada quando puderem!",
            "Concordo, mas acho que a gente devia testar a configuração nova antes de sexta.",
            "Valeu pela ajuda ontem, funcionou de primeira depois que troquei o cabo.",
            "Reunião adiada para amanhã às 10h, mesma sala.",
            "Tragam as anotações da semana passada.",
            "kkkkk não acredito",
            "Alguém sabe se o servidor vai ficar fora do ar no fim de semana?",
            "Acabei de atualizar o cliente, ficou bem mais rápido.",
            "Quem topa pedir pizza?",
            "Eu levo o projetor e a extensão, alguém traz o cabo HDMI.",
            "Passei o dia inteiro tentando resolver aquele bug do áudio e nada ainda.",
            "Boa! Depois me conta como ficou.",
            "Vou sair mais cedo hoje, amanhã continuo.",
            "Esse mapa novo é bem difícil, morri umas dez vezes no mesmo lugar.",
        };
        const int target = 20 + int(m_rng.bounded(181));
        QString content;
        while (content.size() < target) {
            if (!content.isEmpty())
                content += m_rng.bounded(5) == 0 ? QChar('\n') : QChar(' ');
            content += sentences.at(int(m_rng.bounded(int(sentences.size()))));
        }
        if (content.size() > 200)
            content.truncate(content.lastIndexOf(QChar(' '), 200));

        if (m_count > 0 && m_rng.bounded(100) >= 45)
            m_author = (m_author + 1 + int(m_rng.bounded(3))) % 4;
        const bool pause = m_rng.bounded(12) == 0;
        m_at = m_at.addSecs(pause ? 360 + m_rng.bounded(1800) : 3 + m_rng.bounded(150));
        const QJsonObject &author = m_people.at(m_author);
        const QString id = newId(m_rng);

        QJsonValue replyTo;
        if (m_recent.size() > 3 && m_rng.bounded(20) == 0) {
            const QJsonObject &answered = m_recent.at(int(m_rng.bounded(int(m_recent.size()))));
            replyTo = QJsonObject{{"id", answered.value("id")},
                                  {"content", answered.value("content")},
                                  {"authorId", answered.value("authorId")},
                                  {"author", answered.value("author")}};
        }
        QJsonArray reactions;
        if (m_rng.bounded(8) == 0) {
            static const QStringList emoji{"\U0001F44D", "\u2764\uFE0F", "\U0001F602",
                                           "\U0001F389"};
            const int n = 1 + int(m_rng.bounded(3));
            for (int i = 0; i < n; ++i) {
                reactions.append(
                    QJsonObject{{"id", newId(m_rng)},
                                {"messageId", id},
                                {"userId", m_people.at(int(m_rng.bounded(4))).value("id")},
                                {"emoji", emoji.at(int(m_rng.bounded(int(emoji.size()))))}});
            }
        }
        const auto iso = [](const QDateTime &t) { return t.toString(Qt::ISODateWithMs); };
        const QJsonObject message{{"id", id},
                                  {"channelId", kChannel},
                                  {"authorId", author.value("id")},
                                  {"author", author},
                                  {"content", content},
                                  {"createdAt", iso(m_at)},
                                  {"editedAt", m_count % 10 == 7 ? QJsonValue(iso(m_at.addSecs(30)))
                                                                 : QJsonValue()},
                                  {"replyTo", replyTo},
                                  {"reactions", reactions}};
        m_recent.append(message);
        if (m_recent.size() > 10)
            m_recent.removeFirst();
        ++m_count;
        // As parsed off the wire: each message holds its own copy of everything, author included.
        return QJsonDocument::fromJson(QJsonDocument(message).toJson(QJsonDocument::Compact))
            .object();
    }

    // The next `n` messages, made before they are timed.
    std::vector<QJsonObject> take(int n)
    {
        std::vector<QJsonObject> messages;
        messages.reserve(n);
        for (int i = 0; i < n; ++i)
            messages.push_back(next());
        return messages;
    }

private:
    QRandomGenerator m_rng{20261216};
    QList<QJsonObject> m_people;
    QList<QJsonObject> m_recent;
    QDateTime m_at{QDate(2026, 12, 16), QTime(12, 0), Qt::UTC};
    int m_author = 0;
    int m_count = 0;
};

// The process's PSS and its anonymous part (the heap, where records and rows live), in KiB.
struct Memory
{
    long pss = -1;
    long anon = -1;
};

Memory memory()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLatin1(f.readAll());
    const auto field = [&](const char *name) {
        const auto m = QRegularExpression(QStringLiteral("^%1:\\s+(\\d+) kB").arg(name),
                                          QRegularExpression::MultilineOption)
                           .match(text);
        return m.hasMatch() ? m.captured(1).toLong() : -1L;
    };
    return {field("Pss"), field("Pss_Anon")};
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

double median(const std::vector<double> &v)
{
    return percentile(v, 0.5);
}

double worst(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

int countOver(const std::vector<double> &v, double limit)
{
    return int(std::count_if(v.begin(), v.end(), [limit](double x) { return x > limit; }));
}

// Waits for the next event and handles it, then deletes what was deleted later, as returning
// to exec() would: nothing here runs inside exec(), and processEvents() alone keeps objects
// deleted later outside any event for a loop that is never entered.
void spin()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Spins until `done` holds, at most `ms` milliseconds.
void spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer wake; // so that a wait always ends
    wake.start(20);
    while (!done() && t.elapsed() < ms)
        spin();
}

void settle(int ms)
{
    spinUntil([] { return false; }, ms);
}

// The main thread's clocks: the frames of one window (update request to swap, wall time) and
// the time the thread is busy (its CPU time: everything but its waits).
class Clocks : public QObject
{
public:
    explicit Clocks(QQuickWindow &window)
    {
        m_clock.start();
        window.installEventFilter(this);
        connect(&window, &QQuickWindow::frameSwapped, this, [this] {
            if (m_frameStart >= 0 && onFrame)
                onFrame((now() - m_frameStart) / 1e6);
            m_frameStart = -1;
        });
    }
    qint64 now() const { return m_clock.nsecsElapsed(); }
    // Busy nanoseconds of the calling (main) thread.
    static qint64 busy()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    // Called on each swap with the frame's time in ms.
    std::function<void(double)> onFrame;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            m_frameStart = now();
        return false;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_frameStart = -1;
};

// One frame after each `change(i)`: the busy time from the change to the swap, in ms.
std::vector<double> framesAfter(Clocks &clocks, int n, const std::function<void(int)> &change)
{
    std::vector<double> busy;
    for (int i = 0; i < n; ++i) {
        bool drawn = false;
        clocks.onFrame = [&](double) { drawn = true; };
        const qint64 start = Clocks::busy();
        change(i);
        spinUntil([&] { return drawn; }, 1000);
        if (drawn)
            busy.push_back((Clocks::busy() - start) / 1e6);
    }
    clocks.onFrame = nullptr;
    return busy;
}

// Rows of the list that are at least partly in view.
int rowsInView(QQuickItem *list)
{
    const qreal top = list->property("contentY").toReal();
    const qreal bottom = top + list->height();
    int n = 0;
    const auto *content = list->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *item : content->childItems()) {
        if (item->isVisible() && item->inherits("QQuickFocusScope") &&
            item->y() + item->height() > top && item->y() < bottom)
            ++n;
    }
    return n;
}

struct Live
{
    std::vector<double> frameMs;  // every frame drawn while messages arrive
    std::vector<double> gapMs;    // between consecutive swaps
    std::vector<double> addMs;    // each addMessage call
    std::vector<double> perRowMs; // busy time between two swaps / messages added in it
    double busyMs = 0;
    double wallMs = 0;
    int largestBatch = 0; // messages added in one timer tick
    int lateTicks = 0;    // ticks that added more than one
};

// `count` messages through the store's addMessage, one due every 5 ms, while the window draws.
void arrive(ChatStore &chat, Conversation &talk, Clocks &clocks, int count, Live &live)
{
    // Handed over one by one, so that the store ends up holding the only copy.
    std::vector<QJsonObject> messages = talk.take(count);
    int pendingRows = 0;
    qint64 lastSwap = -1;
    qint64 busyAtSwap = Clocks::busy();
    clocks.onFrame = [&](double ms) {
        const qint64 at = clocks.now();
        live.frameMs.push_back(ms);
        if (lastSwap >= 0)
            live.gapMs.push_back((at - lastSwap) / 1e6);
        lastSwap = at;
        const qint64 busy = Clocks::busy();
        if (pendingRows > 0)
            live.perRowMs.push_back((busy - busyAtSwap) / 1e6 / pendingRows);
        busyAtSwap = busy;
        pendingRows = 0;
    };
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    feed.setInterval(5);
    int sent = 0;
    qint64 begin = 0;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const int due = int(std::min<qint64>(count, (clocks.now() - begin) / 5'000'000 + 1));
        live.largestBatch = std::max(live.largestBatch, due - sent);
        live.lateTicks += due - sent > 1;
        for (; sent < due; ++sent) {
            const QJsonObject message = std::exchange(messages[size_t(sent)], {});
            const qint64 start = clocks.now();
            chat.addMessage(message);
            live.addMs.push_back((clocks.now() - start) / 1e6);
            ++pendingRows;
        }
        if (sent == count)
            feed.stop();
    });
    begin = clocks.now();
    const qint64 busyBegin = Clocks::busy();
    feed.start();
    while (feed.isActive())
        spin();
    // The frame that shows the last ones.
    spinUntil([&] { return pendingRows == 0; }, 1000);
    live.wallMs += (clocks.now() - begin) / 1e6;
    live.busyMs += (Clocks::busy() - busyBegin) / 1e6;
    clocks.onFrame = nullptr;
}

struct Round
{
    double frames = 0;
    double over16 = 0;
    double worstMs = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double gapsOver16 = 0;
    double worstGapMs = 0;
    double busyPerRowMs = 0;
    double ratio = 0;
    double pssPer1000 = 0;
};

Round runRound(int number)
{
    std::printf("round %d\n", number);
    Conversation talk;
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    // Nothing listens there: the chat area's own history request fails at once.
    Services services(QStringLiteral("http://127.0.0.1:9"), storage, secrets);
    ChatStore &chat = services.chat();
    QJsonArray people;
    for (const QJsonObject &p : talk.people())
        people.append(p);
    QJsonObject self = talk.people().at(1);
    self.insert("email", "joao@example.org");
    services.session().login(self, QJsonObject{{"accessToken", "bench-access"},
                                               {"refreshToken", "bench-refresh"},
                                               {"expiresIn", 900}});
    chat.setUsers(people);
    const QJsonObject channel{{"id", kChannel},
                              {"name", "geral"},
                              {"type", "text"},
                              {"topic", "Conversa de todo dia"},
                              {"categoryId", QJsonValue()},
                              {"position", 0},
                              {"permissions", QJsonObject{{"canView", true},
                                                          {"canSendMessages", true},
                                                          {"canManageMessages", true},
                                                          {"canConnect", true},
                                                          {"canSpeak", true}}}};
    chat.setChannels(QJsonArray{channel});
    chat.setCurrentChannel(kChannel);

    QQuickView view;
    services.attach(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(QColor(QStringLiteral("#0f1117")));
    view.setSource(QUrl(QStringLiteral("qrc:/Veskar/App/components/ChatArea.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError &e : view.errors())
            std::printf("%s\n", qPrintable(e.toString()));
        std::exit(1);
    }
    view.resize(1280, 720);
    Clocks clocks(view);
    view.show();
    QQuickItem *root = view.rootObject();
    auto *area = root->findChild<ChatAreaController *>();
    auto *list = root->findChild<QQuickItem *>(QStringLiteral("messageList"));
    root->setProperty("channel", channel.toVariantMap());

    // The history request fails (nobody listens); the messages are then put in place, as its
    // answer would have put them.
    spinUntil([area] { return !area->loadError().isEmpty(); }, 5000);
    QJsonArray first;
    for (int i = 0; i < kHeld; ++i)
        first.append(talk.next());
    chat.setMessages(first);
    settle(500);
    const auto *header = list->property("headerItem").value<QQuickItem *>();
    const bool errorInView =
        header && header->y() + header->height() > list->property("contentY").toReal();
    std::printf("  history request: \"%s\" (%s once %d messages are held)\n",
                qPrintable(area->loadError()), errorInView ? "still in view" : "scrolled away",
                kHeld);
    std::printf("  rows in view: %d\n", rowsInView(list));

    // Baselines: nothing changed, and the shown rows drawn again one pixel higher or lower.
    const auto idle = framesAfter(clocks, kStaticFrames, [&](int) { view.update(); });
    const auto scrolled = [&] {
        const qreal y = list->property("contentY").toReal();
        return framesAfter(clocks, kStaticFrames,
                           [list, y](int i) { list->setProperty("contentY", i % 2 ? y : y - 1); });
    };
    std::vector<double> still = scrolled();
    const Memory at50 = memory();

    Live live;
    arrive(chat, talk, clocks, kLive / 2, live);
    settle(300);
    const Memory at1050 = memory();
    arrive(chat, talk, clocks, kLive / 2, live);
    settle(300);
    const Memory at2050 = memory();
    const std::vector<double> stillAfter = scrolled();
    still.insert(still.end(), stillAfter.begin(), stillAfter.end());

    // One message and then its frame, one after the other: what a new row costs against what
    // drawing the shown rows again costs.
    std::vector<QJsonObject> one = talk.take(kInsertFrames);
    const std::vector<double> inserted = framesAfter(
        clocks, kInsertFrames, [&](int i) { chat.addMessage(std::exchange(one[size_t(i)], {})); });
    // The rest of 2,000 more in batches of 25, a frame after each.
    for (int sent = kInsertFrames; sent < kQuick; sent += 25) {
        framesAfter(clocks, 1, [&](int) {
            for (int i = 0; i < 25; ++i)
                chat.addMessage(talk.next());
        });
    }
    settle(300);
    const Memory at4050 = memory();
    const int held = int(chat.messages().size());

    Round r;
    r.frames = double(live.frameMs.size());
    r.over16 = countOver(live.frameMs, 16);
    r.worstMs = worst(live.frameMs);
    r.medianMs = median(live.frameMs);
    r.p99Ms = percentile(live.frameMs, 0.99);
    r.gapsOver16 = countOver(live.gapMs, 16);
    r.worstGapMs = worst(live.gapMs);
    r.busyPerRowMs = live.busyMs / kLive;
    r.ratio = median(inserted) / median(still);
    const auto perThousand = [](long from, long to, int rows) {
        return (to - from) * 1000.0 / rows;
    };
    r.pssPer1000 = perThousand(at50.pss, at4050.pss, held - kHeld);

    std::printf("  static frame (list scrolled by 1 px, every shown row drawn again): median "
                "%.2f ms, p99 %.2f ms, n=%zu\n",
                median(still), percentile(still, 0.99), still.size());
    std::printf("  idle frame (update() with nothing changed): median %.2f ms\n", median(idle));
    std::printf("  live: %d messages in %.1f s (%.0f per second), main thread busy %.0f%% of "
                "the time, %.2f ms per message\n",
                kLive, live.wallMs / 1000, kLive / (live.wallMs / 1000),
                100 * live.busyMs / live.wallMs, r.busyPerRowMs);
    std::printf("    timer ticks that found more than one message due: %d, largest batch: %d\n",
                live.lateTicks, live.largestBatch);
    std::printf("    %zu frames; frame time median %.2f ms, p99 %.2f ms, worst %.2f ms, "
                "over 16 ms: %d\n",
                live.frameMs.size(), r.medianMs, r.p99Ms, r.worstMs, int(r.over16));
    std::printf("    between swaps: median %.2f ms, p99 %.2f ms, worst %.2f ms, over 16 ms: %d\n",
                median(live.gapMs), percentile(live.gapMs, 0.99), r.worstGapMs, int(r.gapsOver16));
    std::printf("    addMessage call: median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                median(live.addMs), percentile(live.addMs, 0.99), worst(live.addMs));
    std::printf("    busy time between swaps per message added: median %.2f ms, p99 %.2f ms\n",
                median(live.perRowMs), percentile(live.perRowMs, 0.99));
    std::printf("  one message and its frame: median %.2f ms, p99 %.2f ms, n=%zu; against the "
                "static frame: %.2f\n",
                median(inserted), percentile(inserted, 0.99), inserted.size(), r.ratio);
    std::printf("  holding %d / %d / %d / %d messages: PSS %ld / %ld / %ld / %ld KiB "
                "(anonymous %ld / %ld / %ld / %ld)\n",
                kHeld, kHeld + kLive / 2, kHeld + kLive, held, at50.pss, at1050.pss, at2050.pss,
                at4050.pss, at50.anon, at1050.anon, at2050.anon, at4050.anon);
    std::printf("    PSS growth per 1000 messages: %.0f (%d->%d), %.0f (%d->%d), %.0f (%d->%d) "
                "KiB\n",
                perThousand(at50.pss, at1050.pss, kLive / 2), kHeld, kHeld + kLive / 2,
                perThousand(at1050.pss, at2050.pss, kLive / 2), kHeld + kLive / 2, kHeld + kLive,
                perThousand(at2050.pss, at4050.pss, held - kHeld - kLive), kHeld + kLive, held);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 1;

    std::vector<Round> all;
    for (int i = 1; i <= rounds; ++i)
        all.push_back(runRound(i));

    const auto med = [&](double Round::*field) {
        std::vector<double> v;
        for (const Round &r : all)
            v.push_back(r.*field);
        return median(v);
    };
    const auto most = [&](double Round::*field) {
        double m = 0;
        for (const Round &r : all)
            m = std::max(m, r.*field);
        return m;
    };
    std::printf("frames-rendered: %.0f\n", med(&Round::frames));
    std::printf("frames-over-16ms: %.0f\n", med(&Round::over16));
    std::printf("worst-frame-ms: %.2f\n", most(&Round::worstMs));
    std::printf("median-frame-ms: %.2f\n", med(&Round::medianMs));
    std::printf("p99-frame-ms: %.2f\n", med(&Round::p99Ms));
    std::printf("swap-gaps-over-16ms: %.0f\n", med(&Round::gapsOver16));
    std::printf("worst-swap-gap-ms: %.2f\n", most(&Round::worstGapMs));
    std::printf("busy-ms-per-row: %.2f\n", med(&Round::busyPerRowMs));
    // Later rounds reuse the memory the earlier ones let go.
    std::printf("pss-per-1000-rows-kb: %.0f\n", all.front().pssPer1000);
    std::printf("timeline-insert-ratio: %.2f\n", med(&Round::ratio));
    return 0;
}
