// The baseline: a bare Qt Quick window of the client's size and background colour, in a program
// of its own that links Qt Quick and nothing else.
#include "FirstFrame.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("VESKAR"));
    QCoreApplication::setApplicationName(QStringLiteral("VESKAR"));
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(1280, 720);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { anchors.fill: parent; color: '#0b1120' }",
                      QUrl());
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
