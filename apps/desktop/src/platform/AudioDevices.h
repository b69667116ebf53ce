#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The sound devices the system offers, in the order it reports them, and news of devices
// plugged in or taken away.
class AudioDevices : public QObject
{
    Q_OBJECT
public:
    struct Device
    {
        QString id;
        QString name;
        bool operator==(const Device &) const = default;
    };
    using QObject::QObject;

    virtual QList<Device> inputs() const = 0;
    virtual QList<Device> outputs() const = 0;

signals:
    void changed();
};

// The system's devices, through Qt Multimedia.
class SystemAudioDevices final : public AudioDevices
{
    Q_OBJECT
public:
    explicit SystemAudioDevices(QObject *parent = nullptr);
    QList<Device> inputs() const override;
    QList<Device> outputs() const override;
};

// Devices a test sets.
class MemoryAudioDevices final : public AudioDevices
{
    Q_OBJECT
public:
    using AudioDevices::AudioDevices;
    QList<Device> inputList;
    QList<Device> outputList;
    QList<Device> inputs() const override { return inputList; }
    QList<Device> outputs() const override { return outputList; }
    void set(QList<Device> in, QList<Device> out)
    {
        inputList = std::move(in);
        outputList = std::move(out);
        emit changed();
    }
};
