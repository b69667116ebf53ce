#include "Host.h"

#include "AppController.h"
#include "Navigation.h"
#include "Services.h"
#include "api/SessionStore.h"
#include "Theme.h"
#include "components/ErrorBoundary.h"
#include "platform/KeyValueStorage.h"
#include "platform/KeychainSecretStorage.h"
#include "platform/SystemAppearance.h"
#include "platform/PictureCache.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenPicker.h"
#include "platform/SystemDialogs.h"
#include "platform/WindowFrame.h"
#include "preferences/Appearance.h"
#include "preferences/Preferences.h"
#include "voice/AudioEngine.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Veskar_AppPlugin)
Q_IMPORT_QML_PLUGIN(Veskar_UiPlugin)

Q_LOGGING_CATEGORY(lcHost, "veskar.host")

namespace {

const QUrl kViewsUrl(QStringLiteral("qrc:/Veskar/App/"));
const QUrl kRootUrl(QStringLiteral("qrc:/Veskar/App/Root.qml"));
const QUrl kFailureUrl(QStringLiteral("qrc:/Veskar/App/components/FailureCard.qml"));

// The program's icon at the sizes the system asks for. The images are read as PNG without
// format detection: detecting would load and probe every image plugin at start-up.
QIcon programIcon()
{
    static const QIcon icon = [] {
        QIcon out;
        for (const char *file : {":/icons/32x32.png", ":/icons/128x128.png",
                                 ":/icons/128x128@2x.png"}) {
            QImageReader reader(QString::fromLatin1(file), "png");
            reader.setAutoDetectImageFormat(false);
            const QImage image = reader.read();
            if (!image.isNull())
                out.addPixmap(QPixmap::fromImage(image));
        }
        return out;
    }();
    return icon;
}

// Exceptions escaping an event handler break the interface like a script error does.
class VeskarApplication : public QGuiApplication
{
public:
    using QGuiApplication::QGuiApplication;
    ErrorBoundary *boundary = nullptr;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QGuiApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            if (boundary)
                boundary->report(QString::fromUtf8(e.what()), describe(receiver));
        } catch (...) {
            if (boundary)
                boundary->report(QStringLiteral("unknown exception"), describe(receiver));
        }
        return false;
    }

private:
    static QString describe(QObject *o)
    {
        if (!o)
            return {};
        QString name = QString::fromLatin1(o->metaObject()->className());
        if (!o->objectName().isEmpty())
            name += QLatin1Char('#') + o->objectName();
        return name;
    }
};

QQuickItem *createItem(QQmlComponent &component, QQuickWindow &window, QString *error)
{
    if (component.isError()) {
        if (error)
            *error = component.errorString();
        return nullptr;
    }
    QObject *object = component.create();
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        if (error)
            *error = component.isError()
                         ? component.errorString()
                         : QStringLiteral("%1 is not a visual item").arg(component.url().toString());
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParentItem(window.contentItem());
    item->setSize(window.contentItem()->size());
    return item;
}

} // namespace

Host::Host(QString apiOrigin, KeyValueStorage &storage, SecretStorage &secrets, QObject *parent)
    : QObject(parent),
      m_apiOrigin(std::move(apiOrigin)),
      m_storage(storage),
      m_secrets(secrets)
{
    // The views' types load on the engine's loader thread from now on, while the caller reads
    // the keychain and the window is made.
    loadViews();
}

Host::~Host()
{
    m_frame.reset();
    tearDownInterface();
    delete m_failureItem.data();
    m_failureEngine.reset();
}

bool Host::start(QString *error)
{
    // The views' types are loading on the engine's loader thread already; the services are
    // made now that the keychain has been read, then the window, while the types still load.
    beginInterface(QStringLiteral("/"));

    m_window = std::make_unique<QQuickWindow>();
    m_window->setObjectName(QStringLiteral("main"));
    m_window->setTitle(QStringLiteral("VESKAR"));
    m_window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint
                       | Qt::WindowCloseButtonHint);
    m_window->resize(1280, 720);
    m_window->setMinimumSize(QSize(800, 600));
    m_window->setColor(QColor(QStringLiteral("#0b1120")));
    // Without the system's decorations the window draws its own resize borders.
    m_frame = std::make_unique<WindowFrame>(*m_window);
    // The icon is decoded once the first frame is up: the window is drawn without it anyway.
    // Queued, so that decoding it holds up nothing else waiting on that frame.
    connect(
        m_window.get(), &QQuickWindow::frameSwapped, this,
        [this] {
            m_window->setIcon(programIcon());
            QGuiApplication::setWindowIcon(programIcon());
        },
        Qt::ConnectionType(Qt::SingleShotConnection | Qt::QueuedConnection));

    // Keep the interface the size of the window.
    connect(m_window->contentItem(), &QQuickItem::widthChanged, this, [this] {
        for (QQuickItem *item : {m_root.data(), m_failureItem.data()})
            if (item)
                item->setWidth(m_window->contentItem()->width());
    });
    connect(m_window->contentItem(), &QQuickItem::heightChanged, this, [this] {
        for (QQuickItem *item : {m_root.data(), m_failureItem.data()})
            if (item)
                item->setHeight(m_window->contentItem()->height());
    });

    // Inter is the interface font everywhere, also for text that names no family.
    const QString family = Theme::ensureFonts();
    if (!family.isEmpty() && QGuiApplication::font().family() != family) {
        QFont font = QGuiApplication::font();
        font.setFamily(family);
        QGuiApplication::setFont(font);
    }
    if (!finishInterface(error))
        return false;
    m_window->show();
    m_window->requestActivate();
    return true;
}

bool Host::buildInterface(const QString &location, QString *error)
{
    beginInterface(location);
    return finishInterface(error);
}

void Host::loadViews()
{
    if (m_engine)
        return;
    m_engine = std::make_unique<QQmlEngine>();
    if (!m_pictures)
        m_pictures = std::make_unique<PictureCache>();
    m_engine->setNetworkAccessManagerFactory(m_pictures.get());
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // Loading starts on the engine's loader thread now; the synchronous component made in
    // finishInterface() then only waits for what is still missing.
    m_rootLoading = std::make_unique<QQmlComponent>(m_engine.get(), kRootUrl,
                                                    QQmlComponent::Asynchronous);
}

void Host::beginInterface(const QString &location)
{
    loadViews();
    m_services = std::make_unique<Services>(m_apiOrigin, m_storage, m_secrets, location);
    m_services->setMedia(m_media, m_picker, m_capture);
    m_services->setAudioEngine(m_audio);
    m_services->attach(*m_engine);
    m_boundary = std::make_unique<ErrorBoundary>();
    connect(m_services.get(), &Services::interfaceFailed, m_boundary.get(), &ErrorBoundary::report);
    if (auto *app = dynamic_cast<VeskarApplication *>(QCoreApplication::instance()))
        app->boundary = m_boundary.get();
    // The failure card replaces the views once the failing call stack has unwound.
    connect(m_boundary.get(), &ErrorBoundary::failed, this, &Host::showFailure,
            Qt::QueuedConnection);
}

QUrl Host::pageUrl(const QString &route)
{
    const QString page = AppController::pageOf(route);
    return page.isEmpty() ? QUrl() : kViewsUrl.resolved(QUrl(page));
}

bool Host::finishInterface(QString *error)
{
    // Waits for the frame's types only: the route area's screen is not among them. Its types
    // then load on the loader thread while the frame is made here (and, for a stored session,
    // while it is confirmed), and the route area takes them up when it asks for the screen.
    QQmlComponent root(m_engine.get(), kRootUrl);
    std::unique_ptr<QQmlComponent> page;
    const SessionStore &session = m_services->session();
    const QUrl url = pageUrl(AppController::settledRoute(m_services->navigation().location(),
                                                         session.isAuthenticated()));
    if (!url.isEmpty())
        page = std::make_unique<QQmlComponent>(m_engine.get(), url, QQmlComponent::Asynchronous);
    m_root = createItem(root, *m_window, error);
    m_rootLoading.reset();
    if (!m_root) {
        tearDownInterface();
        return false;
    }
    emit interfaceBuilt();
    return true;
}

void Host::tearDownInterface()
{
    if (m_services)
        m_lastLocation = m_services->navigation().location();
    if (auto *app = dynamic_cast<VeskarApplication *>(QCoreApplication::instance()))
        app->boundary = nullptr;
    delete m_root.data();
    m_rootLoading.reset();
    m_boundary.reset();
    m_engine.reset();
    m_services.reset();
}

void Host::showFailure()
{
    if (m_failureItem)
        return;
    tearDownInterface();
    m_failureEngine = std::make_unique<QQmlEngine>();
    m_failureEngine->addImportPath(QStringLiteral("qrc:/"));
    // The card wears the user's theme and accent, as the interface did.
    const int themeType = qmlTypeId("Veskar.Ui", 1, 0, "Theme");
    if (auto *theme = themeType >= 0 ? m_failureEngine->singletonInstance<Theme *>(themeType)
                                     : nullptr) {
        const SystemAppearance &system = *SystemAppearance::of(m_failureEngine.get());
        drawAppearance(*theme, rootAppearanceOf(loadPreferences(m_storage), system.colorScheme()),
                       system);
    }
    QString error;
    QQmlComponent failure(m_failureEngine.get(), kFailureUrl);
    m_failureItem = createItem(failure, *m_window, &error);
    if (!m_failureItem) {
        // Nothing left to show in the window.
        showFatalError(QStringLiteral("O VESKAR encontrou um erro e precisa ser fechado.\n\n%1")
                           .arg(error));
        QCoreApplication::exit(1);
        return;
    }
    connect(m_failureItem, SIGNAL(reopenRequested()), this, SLOT(reopen()), Qt::QueuedConnection);
    m_failureItem->forceActiveFocus();
    emit failureShown();
}

void Host::reopen()
{
    if (!m_failureItem)
        return;
    delete m_failureItem.data();
    m_failureEngine.reset();
    QString error;
    if (!buildInterface(m_lastLocation, &error)) {
        qCCritical(lcHost).noquote() << "VESKAR interface error" << error << "at"
                                     << kRootUrl.toString();
        showFailure();
    }
}

void setUpApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("VESKAR"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKAR"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESKAR_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.veskar.desktop"));
    // Lower-casing, dates and numbers follow the interface's language.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

int runVeskar(int argc, char **argv, const StartOptions &options)
{
    setUpApplication();

    VeskarApplication app(argc, argv);
    // Qt's own texts (the buttons of its file dialog where the system has none) in the
    // interface's language; without the catalogue they stay in English.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qt"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);

    SettingsStorage storage;
    const std::unique_ptr<SecretStorage> secrets =
        options.secrets ? options.secrets() : std::make_unique<KeychainSecretStorage>();
    // Calls: the sound devices, the display capture and the media client live as long as the
    // program, longer than any interface generation and its rooms.
    voice::AudioEngine audio;
    ScreenPicker picker;
    const std::unique_ptr<ScreenCapture> screen = ScreenCapture::create(&picker);
    const std::unique_ptr<voice::MediaClient> media =
        options.mediaClient ? options.mediaClient(&audio, screen.get()) : nullptr;

    // The host first: it starts loading the views' types while the keychain answers, which takes
    // tens of milliseconds where a Secret Service runs.
    Host host(options.apiOrigin.isEmpty() ? QStringLiteral(VESKAR_API_ORIGIN) : options.apiOrigin,
              storage, *secrets);
    host.setMedia(media.get(), &picker, screen.get());
    host.setAudioEngine(&audio);
    secrets->load({QStringLiteral("accessToken"), QStringLiteral("refreshToken")});
    QString error;
    if (!host.start(&error)) {
        qCCritical(lcHost).noquote() << "Cannot create the window:" << error;
        showFatalError(QStringLiteral("Não foi possível abrir a janela do VESKAR.\n\n%1").arg(error));
        return 1;
    }
    if (options.started)
        options.started(host);
    return app.exec();
}
