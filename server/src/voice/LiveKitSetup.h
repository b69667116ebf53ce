#pragma once

#include "voice/LiveKit.h"

#include <QString>

#include <optional>

// The media server settings from the command line. The API secret is read from a file, or
// else from the environment variable VESKAR_LIVEKIT_SECRET, never from the command line,
// where every user of the machine could read it in the process list.
struct LiveKitOptions
{
    QString url;
    QString apiUrl; // optional: derived from `url` when empty
    QString apiKey;
    QString secretFile;
};

inline constexpr const char kLiveKitSecretVariable[] = "VESKAR_LIVEKIT_SECRET";

// No settings at all gives an empty config (voice off). Partial or unreadable settings give
// nullopt with the reason in *error: a server that silently runs without voice would be worse.
std::optional<LiveKitConfig> liveKitConfig(const LiveKitOptions &options, QString *error);
