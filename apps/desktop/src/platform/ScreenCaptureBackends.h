#pragma once

// The display captures of each windowing system, as ScreenCapture::create picks them. Each is
// defined by its platform's source file; the ones of other systems are never called.

#include "ScreenCapture.h"

std::unique_ptr<ScreenCapture> createUnavailableScreenCapture(QObject *parent);
// X11: our own list of screens and windows, grabbed through the X server.
std::unique_ptr<ScreenCapture> createX11ScreenCapture(ScreenPicker *picker, QObject *parent);
// Wayland: the desktop portal's ScreenCast and its PipeWire stream.
std::unique_ptr<ScreenCapture> createPortalScreenCapture(QObject *parent);
// Whether the session has a desktop portal that casts screens (asks the session bus).
bool portalScreenCastAvailable();
// Windows: our own list of screens and windows, grabbed through GDI.
std::unique_ptr<ScreenCapture> createWindowsScreenCapture(ScreenPicker *picker, QObject *parent);
