/*
 * Lists audio inputs and outputs through Qt Multimedia, querying afresh on each call, and turns
 * both of its device notices into the one changed() signal.
 */
#include "AudioDevices.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

QList<AudioDevices::Device> listed(const QList<QAudioDevice> &devices)
{
    QList<AudioDevices::Device> list;
    for (const QAudioDevice &device : devices)
        list.append({QString::fromUtf8(device.id()), device.description()});
    return list;
}

} // namespace

SystemAudioDevices::SystemAudioDevices(QObject *parent) : AudioDevices(parent)
{
    // The lists come from static functions, but the signals need a live QMediaDevices. As a child
    // of this object, it is deleted along with it.
    auto *watch = new QMediaDevices(this);
    connect(watch, &QMediaDevices::audioInputsChanged, this, &AudioDevices::changed);
    connect(watch, &QMediaDevices::audioOutputsChanged, this, &AudioDevices::changed);
}

QList<AudioDevices::Device> SystemAudioDevices::inputs() const
{
    return listed(QMediaDevices::audioInputs());
}

QList<AudioDevices::Device> SystemAudioDevices::outputs() const
{
    return listed(QMediaDevices::audioOutputs());
}
