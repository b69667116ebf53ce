// Display capture on X11: the screens, and the top-level windows of other programs as the window
// manager lists them, grabbed through the X server.
#include "GrabbingScreenCapture.h"
#include "ScreenCaptureBackends.h"

#if defined(Q_OS_LINUX)

#include "PlatformLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QSet>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// The X library hands out replies as malloc'd blocks the caller must release, so the deleter is
// std::free and not delete.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

xcb_connection_t *x11Connection()
{
    // Null before the application object exists and when Qt runs on another platform plugin, such
    // as Wayland. Qt owns the connection, so nothing here may close it.
    const auto *x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    // The 0 lets the server create a name it doesn't know yet, so XCB_ATOM_NONE comes back only
    // when the request itself fails. Every call waits for a round trip to the server.
    const auto reply =
        own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Seven round trips to fill, so windowSources() builds it once per listing and passes it down to
// the helpers.
struct Atoms
{
    xcb_atom_t clientList, netWmName, utf8String, netWmPid, windowType, typeDesktop, typeDock;

    explicit Atoms(xcb_connection_t *c)
        : clientList(atom(c, "_NET_CLIENT_LIST")), netWmName(atom(c, "_NET_WM_NAME")),
          utf8String(atom(c, "UTF8_STRING")), netWmPid(atom(c, "_NET_WM_PID")),
          windowType(atom(c, "_NET_WM_WINDOW_TYPE")),
          typeDesktop(atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP")),
          typeDock(atom(c, "_NET_WM_WINDOW_TYPE_DOCK"))
    {
    }
};

// A property's value and type; an empty value when the window or the property is missing.
struct Property
{
    QByteArray value;
    xcb_atom_t type = XCB_ATOM_NONE;

    // Reads the bytes as packed 32-bit values, which only suits properties stored in that format.
    // Left-over bytes are dropped: 10 bytes give 2 numbers. An empty value gives an empty list,
    // which callers take as "not set".
    QList<quint32> numbers() const
    {
        QList<quint32> out(value.size() / 4);
        memcpy(out.data(), value.constData(), out.size() * 4);
        return out;
    }
};

// The length is counted in 4-byte units, so 16384 asks for 65536 bytes, and a longer value arrives
// cut off. When the stored type differs from the one asked for, the server sends no bytes, so
// callers see an empty value.
Property readProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE)
        return {};
    xcb_generic_error_t *error = nullptr;
    // Up to 64 KiB: more than any title or window list.
    const auto reply = own(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 16384), &error));
    std::free(error);
    // Format 0 is how the server says that the property doesn't exist; that is a normal reply and
    // not an error.
    if (!reply || reply->format == 0)
        return {};
    return {QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get())),
            reply->type};
}

// Prefers the UTF-8 title and falls back to the old one only when the first has no bytes at all.
// The result can still be empty after trimming, and windowSources() then leaves the window out.
QString titleOf(xcb_connection_t *c, xcb_window_t window, const Atoms &atoms)
{
    const Property name = readProperty(c, window, atoms.netWmName, atoms.utf8String);
    if (!name.value.isEmpty())
        return QString::fromUtf8(name.value).trimmed();
    // The old title: Latin-1 when typed STRING, mostly UTF-8 otherwise.
    const Property old = readProperty(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    return (old.type == XCB_ATOM_STRING ? QString::fromLatin1(old.value)
                                        : QString::fromUtf8(old.value))
        .trimmed();
}

// The top-level windows of one X screen: the window manager's list, or without a window
// manager the shown children of the root.
QList<xcb_window_t> topLevelWindows(xcb_connection_t *c, xcb_window_t root, const Atoms &atoms)
{
    QList<xcb_window_t> windows;
    const Property list = readProperty(c, root, atoms.clientList, XCB_ATOM_WINDOW);
    // The listed windows are returned unfiltered; windowSources() sorts out docks, desktops and
    // our own. A list that is present but empty also falls through to the walk below.
    if (!list.value.isEmpty()) {
        for (quint32 window : list.numbers())
            windows.append(window);
        return windows;
    }
    const auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return windows;
    // The array lies inside the reply, so `tree` has to stay alive for the whole loop.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = own(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        // A child may vanish after the tree was read, which leaves `attributes` null.
        // Override-redirect windows are typically menus and tooltips, and input-only windows have
        // no pixels to grab.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            !attributes->override_redirect && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            windows.append(children[i]);
    }
    return windows;
}

// The part of `window` inside its root, in the window's own pixels; empty when the window is
// gone or wholly off the screen. The X server refuses to read outside the screen.
QRect visiblePart(xcb_connection_t *c, xcb_window_t window, xcb_generic_error_t **error)
{
    // Requests on `window` report through `error`, which the caller must free; a failure on the
    // root only gives an empty result. Returning at once keeps a first error from being
    // overwritten by the later request.
    const auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), error));
    if (!geometry)
        return {};
    const auto rootGeometry =
        own(xcb_get_geometry_reply(c, xcb_get_geometry(c, geometry->root), nullptr));
    const auto position = own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), error));
    if (!rootGeometry || !position)
        return {};
    const QRect onRoot(position->dst_x, position->dst_y, geometry->width, geometry->height);
    const QRect rootRect(0, 0, rootGeometry->width, rootGeometry->height);
    // Shifting by the window's corner turns root coordinates into window ones. An 800x600 window
    // at (-100, 50) on a 1920x1080 root overlaps it in (0, 50) 700x600, which becomes (100, 0)
    // 700x600.
    return onRoot.intersected(rootRect).translated(-onRoot.topLeft());
}

// Gives the base class the list of windows and a grabber for one of them. The two meet in the id:
// windowSources() writes "window:" plus the decimal window number, and windowGrabber() parses it
// back.
class X11ScreenCapture final : public GrabbingScreenCapture
{
public:
    using GrabbingScreenCapture::GrabbingScreenCapture;

protected:
    QList<ScreenSource> windowSources() override
    {
        QList<ScreenSource> sources;
        xcb_connection_t *c = x11Connection();
        if (!c)
            return sources;
        const Atoms atoms(c);
        QSet<xcb_window_t> ours;
        // winId() creates a native window where there is none yet, so windows without a handle are
        // passed over.
        for (QWindow *window : QGuiApplication::allWindows())
            if (window->handle())
                ours.insert(xcb_window_t(window->winId()));
        const auto pid = quint32(QCoreApplication::applicationPid());

        for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(c)); roots.rem;
             xcb_screen_next(&roots)) {
            for (xcb_window_t window : topLevelWindows(c, roots.data->root, atoms)) {
                if (ours.contains(window))
                    continue;
                // Catches windows of this process that Qt doesn't list. The property is optional,
                // and a window without it is kept.
                const QList<quint32> owner =
                    readProperty(c, window, atoms.netWmPid, XCB_ATOM_CARDINAL).numbers();
                if (!owner.isEmpty() && owner.first() == pid)
                    continue;
                const QList<quint32> types =
                    readProperty(c, window, atoms.windowType, XCB_ATOM_ATOM).numbers();
                if (types.contains(atoms.typeDesktop) || types.contains(atoms.typeDock))
                    continue;
                const QString title = titleOf(c, window, atoms);
                if (title.isEmpty())
                    continue;
                sources.append({QStringLiteral("window:%1").arg(window), title, false});
            }
        }
        return sources;
    }

    std::optional<Grabber> windowGrabber(const QString &id) override
    {
        if (!id.startsWith(QLatin1String("window:")))
            return std::nullopt;
        bool ok = false;
        // Skips the 7 characters of "window:". Text that isn't a number, or one beyond 32 bits,
        // clears `ok`, which is tested below together with the connection and the screen.
        const xcb_window_t window = id.mid(7).toUInt(&ok);
        xcb_connection_t *c = x11Connection();
        // Every screen of the X server reads the window the same way.
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!ok || !c || !screen)
            return std::nullopt;
        xcb_generic_error_t *error = nullptr;
        // Asked only to learn whether the window still exists; its map state doesn't matter yet,
        // so a minimised window can be chosen too.
        const auto attributes =
            own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
        std::free(error);
        if (!attributes)
            return std::nullopt;
        return Grabber{screen, [c, window, screen] { return grabWindow(c, window, screen); }};
    }

private:
    // Has three outcomes: Gone when the window was destroyed, an empty Grab when there is nothing
    // to show right now, and Picture with the image.
    static Grab grabWindow(xcb_connection_t *c, xcb_window_t window, QScreen *screen)
    {
        xcb_generic_error_t *error = nullptr;
        const auto attributes =
            own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
        // XCB_WINDOW is the server's "no such window" error. Other errors say nothing about the
        // window's life, so they give only an empty Grab.
        if (error) {
            const bool gone = error->error_code == XCB_WINDOW;
            std::free(error);
            return gone ? Grab{Grab::Gone, {}} : Grab{};
        }
        // Minimised or on another desktop: nothing to show until it is back.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            return {};
        // `error` is null again at this point, because the branch above returns. The window can be
        // destroyed between the two requests, hence the second check for Gone.
        const QRect part = visiblePart(c, window, &error);
        if (error) {
            const bool gone = error->error_code == XCB_WINDOW;
            std::free(error);
            return gone ? Grab{Grab::Gone, {}} : Grab{};
        }
        if (part.isEmpty())
            return {};
        // The screen takes its own (device-independent) pixels.
        const qreal ratio = screen->devicePixelRatio();
        // At a ratio of 2, a part at (100, 0) of 700x600 is asked for as (50, 0) of 350x300. Odd
        // sizes are rounded to whole units.
        const QRect asked =
            ratio == 1
                ? part
                : QRectF(QPointF(part.topLeft()) / ratio, QSizeF(part.size()) / ratio).toRect();
        const QPixmap picture =
            screen->grabWindow(window, asked.x(), asked.y(), asked.width(), asked.height());
        if (picture.isNull())
            return {};
        return {Grab::Picture, picture.toImage()};
    }
};

} // namespace

std::unique_ptr<ScreenCapture> createX11ScreenCapture(ScreenPicker *picker, QObject *parent)
{
    // Checked here so that a session without X11 still gets a capture object, the unavailable one,
    // instead of null.
    if (!x11Connection()) {
        qCWarning(lcPlatform) << "No X11 connection: display capture is not available";
        return createUnavailableScreenCapture(parent);
    }
    return std::make_unique<X11ScreenCapture>(picker, parent);
}

#endif
