// The baseline: a bare Qt Quick window of the client's size and background colour, in a program
// of its own that links Qt Quick and nothing else.
//
// Built a second time with BENCH_TEXT_FLOOR, the same window also shows the sign-in screen's eight
// text styles (size and weight) in Inter, one line each, the plain Qt Quick way. What that costs
// over the bare window is the share of the budget that the sign-in's typography alone takes.
#include "FirstFrame.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace {

#ifdef BENCH_TEXT_FLOOR
const char kScene[] = R"(import QtQuick
Rectangle {
    anchors.fill: parent
    color: '#0b1120'
    Column {
        anchors.centerIn: parent
        Text { text: 'Somente convidados'; font.family: 'Inter'; font.pixelSize: 10; color: 'white' }
        Text { text: 'Seu espaço privado'; font.family: 'Inter'; font.pixelSize: 12; color: 'white' }
        Text { text: 'VESKAR'; font.family: 'Inter'; font.pixelSize: 12; font.weight: Font.DemiBold; color: 'white' }
        Text { text: 'Precisa de uma conta?'; font.family: 'Inter'; font.pixelSize: 14; color: 'white' }
        Text { text: 'E-MAIL SENHA Entrar'; font.family: 'Inter'; font.pixelSize: 14; font.weight: Font.Medium; color: 'white' }
        Text { text: 'Entre na sua comunidade privada.'; font.family: 'Inter'; font.pixelSize: 16; color: 'white' }
        Text { text: 'VK'; font.family: 'Inter'; font.pixelSize: 18; font.weight: Font.Bold; color: 'white' }
        Text { text: 'Bem-vindo de volta!'; font.family: 'Inter'; font.pixelSize: 24; font.weight: Font.Bold; color: 'white' }
    }
})";
#else
const char kScene[] = "import QtQuick\nRectangle { anchors.fill: parent; color: '#0b1120' }";
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("VESKAR"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKAR"));
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(1280, 720);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl());
    auto *item = qobject_cast<QQuickItem *>(component.create());
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    item->setParentItem(window.contentItem());
    reportOnFirstFrame(&window);
    window.show();
    return app.exec();
}
