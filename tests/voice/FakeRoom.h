/*
 * Stands in for the media layer and for time in voice tests. FakeRoom records what it is asked and
 * keeps the callback of a connect, microphone, share or output switch in a pending slot, until the
 * test ends the operation through settle(). ManualClock gives out a timer function and fires its
 * timers from inside advance(), on the calling thread. Nothing here runs by itself, so the test
 * decides the order of events.
 */
#pragma once

// A media room driven by hand: every operation waits until the test settles it, and the
// participants are whatever the test says. Plus a clock that only moves when told.
#include "voice/MediaRoom.h"

#include "VideoFrames.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <map>

class FakeRoom : public voice::MediaRoom
{
    Q_OBJECT
public:
    using voice::MediaRoom::MediaRoom;

    QString url, token;
    // There is one slot for each kind of operation. A second request of the same kind before
    // settle() replaces the first callback, which then never runs.
    voice::MediaDone pendingConnect;
    voice::MediaDone pendingMicrophone;
    bool microphoneOn = false; // the last switch asked for
    voice::MicrophoneGainProcessor *processor = nullptr;
    voice::MicrophoneCaptureOptions captureOptions;
    voice::MediaDone pendingShare;
    ScreenShareParameters shareParameters;
    voice::MediaDone pendingOutput;
    QString outputDevice;
    int outputSwitches = 0;
    int teardowns = 0;
    QList<QString> attached;
    QHash<QString, double> volumes;
    QList<voice::MediaParticipant> people; // the local participant first
    // Video viewers by track; tracks named in `unviewable` refuse to be shown.
    QHash<QString, QList<std::shared_ptr<VideoFrames>>> viewers;
    QStringList unviewable;
    int audioStarts = 0;
    std::optional<voice::MediaError> audioStartFailure;
    std::optional<voice::MediaPermissions> permissions;

    void connect(const QString &u, const QString &t, voice::MediaDone done) override
    {
        url = u;
        token = t;
        pendingConnect = std::move(done);
    }
    void teardown() override { ++teardowns; }
    void setMicrophoneEnabled(bool on, const voice::MicrophoneCaptureOptions &options,
                              voice::MicrophoneGainProcessor *p, voice::MediaDone done) override
    {
        microphoneOn = on;
        captureOptions = options;
        processor = p;
        pendingMicrophone = std::move(done);
    }
    void setScreenShareEnabled(bool on, const ScreenShareParameters &parameters,
                               voice::MediaDone done) override
    {
        Q_UNUSED(on);
        shareParameters = parameters;
        pendingShare = std::move(done);
    }
    // Gives a copy of the list as it stands. Changing people emits nothing, so a test that wants
    // the change noticed emits participantsChanged() itself.
    QList<voice::MediaParticipant> participants() const override { return people; }
    std::optional<voice::MediaPermissions> localPermissions() const override
    {
        return permissions;
    }
    void attachAudio(const QString &sid) override { attached.append(sid); }
    void detachAudio(const QString &sid) override { attached.removeAll(sid); }
    void setTrackVolume(const QString &sid, double gain) override { volumes[sid] = gain; }
    void startAudio(voice::MediaDone done) override
    {
        ++audioStarts;
        // Unlike the switches, this answers before it returns: with success, unless the test has
        // set audioStartFailure.
        done(audioStartFailure);
    }
    std::optional<voice::MediaError> attachVideo(const QString &sid,
                                                 const std::shared_ptr<VideoFrames> &f) override
    {
        if (unviewable.contains(sid))
            return voice::MediaError{QStringLiteral("NotFoundError"), QStringLiteral("sem vídeo")};
        // Attaching the same frames twice keeps one entry, so a single viewer is not counted
        // double.
        if (!viewers[sid].contains(f))
            viewers[sid].append(f);
        return std::nullopt;
    }
    void detachVideo(const QString &sid, const std::shared_ptr<VideoFrames> &f) override
    {
        viewers[sid].removeAll(f);
        // The entry goes with its last viewer, so a sid in the map means somebody is watching. It
        // also removes the empty entry that operator[] makes for an unknown sid.
        if (viewers[sid].isEmpty())
            viewers.remove(sid);
    }
    bool offersOutputSwitch() const override { return true; }
    void switchOutputDevice(const QString &id, voice::MediaDone done) override
    {
        ++outputSwitches;
        outputDevice = id;
        pendingOutput = std::move(done);
    }

    // Settles a pending operation: success, or a failure with `message` (and `name`).
    static void settle(voice::MediaDone &done, const QString &message = {},
                       const QString &name = {})
    {
        // The slot is emptied before the callback runs. The callback may start the next operation
        // of the same kind, and clearing the slot afterwards would wipe that one out.
        auto callback = std::exchange(done, {});
        if (!callback)
            return;
        // A name alone is enough for a failure; success needs both texts empty.
        if (message.isEmpty() && name.isEmpty())
            callback(std::nullopt);
        else
            callback(voice::MediaError{name, message});
    }

    // Needs a non-empty list, so setLocal() has to come first.
    voice::MediaParticipant &local() { return people.first(); }
    void setLocal(const QString &identity, const QString &name)
    {
        voice::MediaParticipant me;
        me.identity = identity;
        me.name = name;
        me.isLocal = true;
        // Prepending keeps the local participant first even when remote ones were added earlier.
        people.prepend(me);
    }
    void addRemote(const QString &identity, const QString &name, const QStringList &audio = {})
    {
        voice::MediaParticipant p;
        p.identity = identity;
        p.name = name;
        p.audioTracks = audio;
        people.append(p);
    }
};

class ManualClock
{
public:
    struct Timer
    {
        qint64 due;
        std::function<void()> fire;
        bool cancelled = false;
    };

    std::function<std::function<void()>(int, std::function<void()>)> timers()
    {
        return [this](int ms, std::function<void()> fire) {
            const int id = m_next++;
            m_timers[id] = Timer{m_now + ms, std::move(fire)};
            // The timer is looked up by id and not held by reference, because advance() erases it
            // when it fires. Cancelling after that finds nothing and does no harm.
            return [this, id] {
                auto it = m_timers.find(id);
                if (it != m_timers.end())
                    it->second.cancelled = true;
            };
        };
    }
    // Moves time on, firing what falls due in order.
    void advance(qint64 ms)
    {
        const qint64 until = m_now + ms;
        for (;;) {
            auto next = m_timers.end();
            // Picks the earliest timer due. The strict comparison keeps the lowest id on a tie, so
            // timers due together fire in the order they were started.
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (!it->second.cancelled && it->second.due <= until
                    && (next == m_timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_timers.end())
                break;
            // Time stands at the timer's own due moment while it fires, so a timer started in the
            // callback counts from there. With advance(100), a 30 ms timer that restarts itself
            // fires at 30, 60 and 90.
            m_now = next->second.due;
            auto fire = std::move(next->second.fire);
            // Erased before it fires, as the callback may add or cancel timers, and pending()
            // should no longer count this one.
            m_timers.erase(next);
            fire();
        }
        m_now = until;
    }
    int pending() const
    {
        int n = 0;
        for (const auto &[id, t] : m_timers)
            n += t.cancelled ? 0 : 1;
        return n;
    }

private:
    qint64 m_now = 0;
    int m_next = 0;
    std::map<int, Timer> m_timers;
};
