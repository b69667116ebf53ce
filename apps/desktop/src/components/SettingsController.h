#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include "platform/AudioDevices.h"

#include <QVariantList>

#include <QTimer>

class Appearance;
namespace voice {
class AudioEngine;
class MicrophoneTest;
} // namespace voice
class Services;
class SystemNotifications;

// The settings dialog's state while it is shown: the section, the one status line, the profile
// edits waiting for "Salvar alterações", and the dialog's copy of the preferences, every change
// of which is applied (and stored, and announced) at once.
class SettingsController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "profile", "appearance", "notifications", "voice" or "shortcuts"
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // The status line while it holds the refusal of a chosen image, else empty: shown beside
    // the image buttons as well.
    Q_PROPERTY(QString imageStatus READ imageStatus NOTIFY statusChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // The signed-in user as stored.
    Q_PROPERTY(QJsonObject user READ user NOTIFY profileChanged)
    // The pending profile: displayName, nameFont, nameColor, profileAccent, nameEffect, bio,
    // customStatus, avatar, banner (avatar and banner empty when there is none).
    Q_PROPERTY(QVariantMap profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(QVariantMap preferences READ preferences NOTIFY preferencesChanged)
    // Select-menu options of the sound devices: "Padrão do sistema" first.
    Q_PROPERTY(QVariantList inputOptions READ inputOptions NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList outputOptions READ outputOptions NOTIFY devicesChanged)
    // The microphone test: capturing, and the meter's level 0..100.
    Q_PROPERTY(bool testing READ testing NOTIFY testChanged)
    Q_PROPERTY(int level READ level NOTIFY levelChanged)
    // The Appearance singleton, through which preferences are applied.
    Q_PROPERTY(QObject *appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    // Where the image chooser starts: the user's pictures folder, else the home folder.
    Q_PROPERTY(QUrl pictureFolder READ pictureFolder CONSTANT)
public:
    static constexpr qint64 kMaxImageBytes = 1500000;

    explicit SettingsController(QObject *parent = nullptr);
    ~SettingsController() override;

    // `devices` stands in for the system's sound devices (tests).
    void setServices(Services *services, SystemNotifications *notifications,
                     AudioDevices *devices = nullptr);
    void classBegin() override {}
    void componentComplete() override;

    QString section() const { return m_section; }
    void setSection(const QString &section);
    QString status() const { return m_status; }
    QString imageStatus() const { return m_statusAboutImage ? m_status : QString(); }
    bool saving() const { return m_saving; }
    QJsonObject user() const;
    QVariantMap profile() const { return m_profile.toVariantMap(); }
    QVariantMap preferences() const { return m_preferences; }
    QObject *appearance() const;
    void setAppearance(QObject *appearance);

    // Every pending value from the signed-in user, and the preferences from storage.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void setProfileField(const QString &field, const QVariant &value);
    // A chosen image file for "avatar" or "banner": checked, then kept inline.
    Q_INVOKABLE void chooseImage(const QString &which, const QUrl &file);
    static QUrl pictureFolder();
    Q_INVOKABLE void save();
    Q_INVOKABLE void setPreference(const QString &field, const QVariant &value);
    Q_INVOKABLE void checkNotificationPermission();
    // "Testar microfone" / "Parar teste".
    Q_INVOKABLE void toggleMicrophoneTest();
    Q_INVOKABLE void stopMicrophoneTest();
    bool testing() const;
    int level() const { return m_level; }
    // Stands in for the process's sound devices (tests).
    void setAudioEngine(voice::AudioEngine *engine);

    // Reads the device lists again; they also follow devices plugged in and taken away.
    Q_INVOKABLE void readDevices();
    QVariantList inputOptions() const { return deviceOptions(m_inputs, QStringLiteral("Microfone ")); }
    QVariantList outputOptions() const { return deviceOptions(m_outputs, QStringLiteral("Saída ")); }

    // The options of one device list: the system default, then each device with an id, named,
    // or `unnamed` and its position among the listed ones.
    static QVariantList deviceOptions(const QList<AudioDevices::Device> &devices,
                                      const QString &unnamed);

    // The image's media type from its first bytes: PNG, JPEG, GIF or WebP; empty otherwise.
    static QString imageType(const QByteArray &head);
    // What "Salvar alterações" sends for these pending values.
    static QJsonObject profileRequest(const QJsonObject &pending);
    // The pending values of a stored user.
    static QJsonObject pendingFrom(const QJsonObject &user);

signals:
    void sectionChanged();
    void statusChanged();
    void savingChanged();
    void profileChanged();
    void preferencesChanged();
    void appearanceChanged();
    void devicesChanged();
    void testChanged();
    void levelChanged();

private:
    void setStatus(const QString &status, bool aboutImage = false);

    QPointer<Services> m_services;
    QPointer<SystemNotifications> m_notifications;
    QPointer<Appearance> m_appearance;
    QString m_section = QStringLiteral("profile");
    QMetaObject::Connection m_engineLost;
    QString m_status;
    bool m_statusAboutImage = false;
    bool m_saving = false;
    QJsonObject m_profile;
    QVariantMap m_preferences;
    QString m_userId;
    quint64 m_saveGeneration = 0;
    QPointer<AudioDevices> m_devices;
    std::unique_ptr<AudioDevices> m_ownDevices;
    QList<AudioDevices::Device> m_inputs;
    QList<AudioDevices::Device> m_outputs;
    std::unique_ptr<voice::MicrophoneTest> m_test;
    QTimer m_meter;
    int m_level = 0;
};
