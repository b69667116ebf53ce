// The Windows appearance settings: the apps' light or dark mode from the personalisation key, and
// the accessibility switches from SystemParametersInfo. WM_SETTINGCHANGE tells of changes.
#include "SystemAppearance.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QSettings>

#include <windows.h>

namespace {

const QString kPersonalize = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");

// Caches the settings and rereads all of them whenever Windows announces a change; the getters
// only return the cache. The constructor registers the object with the application, so a
// QCoreApplication must exist by then.
class WindowsSystemAppearance final : public SystemAppearance, public QAbstractNativeEventFilter
{
public:
    WindowsSystemAppearance()
    {
        // The first fill is silent, as nothing can be connected to the signals yet.
        refresh(false);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WindowsSystemAppearance() override
    {
        // The application may already be gone when this object is destroyed.
        if (auto *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    ColorScheme colorScheme() const override { return m_scheme; }
    bool reducedMotion() const override { return m_reducedMotion; }
    bool reducedTransparency() const override { return m_reducedTransparency; }
    bool highContrast() const override { return m_highContrast; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // The event type tells what `message` points to, so it is checked before the cast.
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_SETTINGCHANGE || msg->message == WM_SYSCOLORCHANGE)
            refresh(true);
        // Returning false lets Qt and other filters handle the message as well.
        return false;
    }

private:
    void refresh(bool notify)
    {
        QSettings personalize(kPersonalize, QSettings::NativeFormat);
        const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
        // A missing value gives Unknown, 0 gives Dark and any other number gives Light.
        const ColorScheme scheme = !light.isValid() ? ColorScheme::Unknown
                                   : light.toInt() != 0 ? ColorScheme::Light
                                                        : ColorScheme::Dark;
        const QVariant transparency = personalize.value(QStringLiteral("EnableTransparency"));
        // Only an explicit 0 is a wish for less transparency; a missing value is not.
        const bool reducedTransparency = transparency.isValid() && transparency.toInt() == 0;

        // Starts as TRUE, so that a failed query leaves animations on and reads as no wish for
        // reduced motion.
        BOOL animations = TRUE;
        SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0);
        HIGHCONTRASTW contrast{};
        // Windows checks the structure's size, so it has to be set before the call.
        contrast.cbSize = sizeof(contrast);
        bool highContrast = false;
        if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0))
            highContrast = (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;

        // The differences are taken before the members are overwritten, and the signals follow
        // once all of them are stored, so a slot sees a consistent set. Several accessibility
        // changes in one pass give a single signal.
        const bool schemeChanged = scheme != m_scheme;
        const bool a11yChanged = reducedTransparency != m_reducedTransparency
                                 || (animations == FALSE) != m_reducedMotion
                                 || highContrast != m_highContrast;
        m_scheme = scheme;
        m_reducedTransparency = reducedTransparency;
        m_reducedMotion = animations == FALSE;
        m_highContrast = highContrast;
        if (!notify)
            return;
        if (schemeChanged)
            emit colorSchemeChanged();
        if (a11yChanged)
            emit accessibilityChanged();
    }

    ColorScheme m_scheme = ColorScheme::Unknown;
    bool m_reducedMotion = false;
    bool m_reducedTransparency = false;
    bool m_highContrast = false;
};

} // namespace

std::unique_ptr<SystemAppearance> SystemAppearance::createForPlatform()
{
    return std::make_unique<WindowsSystemAppearance>();
}
