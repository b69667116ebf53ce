// The desktop portal's appearance settings, read over the session bus (Linux).
#include "SystemAppearance.h"

#if defined(Q_OS_LINUX)

#include "PlatformLog.h"
#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeA11y = QStringLiteral("org.gnome.desktop.a11y.interface");
// The portal usually answers in a few milliseconds; a missing one must not hold up the start.
constexpr int kReadTimeoutMs = 250;

// Peels off nested variants until a plain value is left, so both shapes can be stored and compared
// alike. A value without a wrapper comes back unchanged.
QVariant unwrap(QVariant value)
{
    // Settings.Read wraps the value in one variant more than SettingChanged does.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Reads four settings with blocking calls during construction, then keeps them current from
// SettingChanged. An invalid QVariant marks a setting the portal did not report: the scheme then
// comes from the palette, and the accessibility settings read as no wish.
class PortalSystemAppearance final : public SystemAppearance
{
    Q_OBJECT
public:
    PortalSystemAppearance() : m_palette(this)
    {
        if (sessionBusAvailable()) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            // Each read waits at most kReadTimeoutMs, so four unanswered ones hold up construction
            // for about 4 x 250 ms, one second.
            m_portalScheme = read(bus, kAppearance, QStringLiteral("color-scheme"));
            m_contrast = read(bus, kAppearance, QStringLiteral("contrast"));
            m_animations = read(bus, kGnomeInterface, QStringLiteral("enable-animations"));
            m_gnomeHighContrast = read(bus, kGnomeA11y, QStringLiteral("high-contrast"));
            bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
        } else {
            qCInfo(lcPlatform) << "No session bus; the colour scheme follows the palette";
        }
        // The palette's signal is passed on only while it decides the scheme; otherwise listeners
        // would be told of a change that colorScheme() does not show.
        connect(&m_palette, &SystemAppearance::colorSchemeChanged, this, [this] {
            if (!m_portalScheme.isValid())
                emit colorSchemeChanged();
        });
    }

    ColorScheme colorScheme() const override
    {
        // A valid portal value wins even when it is 0: "no preference" gives Unknown, not the
        // palette's answer.
        if (!m_portalScheme.isValid())
            return m_palette.colorScheme();
        switch (m_portalScheme.toUInt()) {
        case 1:
            return ColorScheme::Dark;
        case 2:
            return ColorScheme::Light;
        default:
            return ColorScheme::Unknown; // "no preference"
        }
    }
    bool reducedMotion() const override
    {
        // The setting is the opposite of the wish, so false means reduced motion. Without the
        // validity check a missing value would convert to false and wrongly read as a wish.
        return m_animations.isValid() && !m_animations.toBool();
    }
    bool reducedTransparency() const override { return false; }
    bool highContrast() const override
    {
        // Either source is enough on its own; a missing one counts as no wish.
        return (m_contrast.isValid() && m_contrast.toUInt() == 1)
               || (m_gnomeHighContrast.isValid() && m_gnomeHighContrast.toBool());
    }

private slots:
    // The constructor connects this slot by its text in SLOT(), so the name and argument types
    // must stay in step with that string.
    void onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
    {
        const QVariant v = unwrap(value.variant());
        if (ns == kAppearance && key == QLatin1String("color-scheme")) {
            // Compares the resulting schemes, not the raw values. If the palette already gave Dark
            // and the portal now sends its first value, 1, the source changes but the result does
            // not, and no signal goes out.
            const ColorScheme before = colorScheme();
            m_portalScheme = v;
            if (colorScheme() != before)
                emit colorSchemeChanged();
        } else if (ns == kAppearance && key == QLatin1String("contrast")) {
            m_contrast = v;
            emit accessibilityChanged();
        } else if (ns == kGnomeInterface && key == QLatin1String("enable-animations")) {
            m_animations = v;
            emit accessibilityChanged();
        } else if (ns == kGnomeA11y && key == QLatin1String("high-contrast")) {
            m_gnomeHighContrast = v;
            emit accessibilityChanged();
        }
    }

private:
    static QVariant read(QDBusConnection &bus, const QString &ns, const QString &key)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("Read"));
        call << ns << key;
        const QDBusMessage reply = bus.call(call, QDBus::Block, kReadTimeoutMs);
        // An error reply, a timeout and an empty reply all end as an invalid QVariant.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return unwrap(reply.arguments().constFirst());
    }

    // Both a member and a child of this object. Members are destroyed before the QObject base, so
    // it has left the child list by the time the base deletes its children.
    PaletteSystemAppearance m_palette;
    QVariant m_portalScheme;
    QVariant m_contrast;
    QVariant m_animations;
    QVariant m_gnomeHighContrast;
};

} // namespace

std::unique_ptr<SystemAppearance> SystemAppearance::createForPlatform()
{
    return std::make_unique<PortalSystemAppearance>();
}

#include "SystemAppearanceLinux.moc"

#endif
