/*
 * Attaches one registry to each engine as a named direct child, so the engine's object tree both
 * finds it again and deletes it.
 */
#include "base/QmlInstances.h"

#include <QQmlEngine>

namespace {
constexpr auto registryName = "sayvoInstances";
} // namespace

QmlInstances::QmlInstances(QObject *engine)
    : QObject(engine)
{
    setObjectName(QString::fromLatin1(registryName));
}

QmlInstances &QmlInstances::of(QQmlEngine &engine)
{
    if (QmlInstances *existing = find(&engine))
        return *existing;
    return *new QmlInstances(&engine);
}

QmlInstances *QmlInstances::find(const QObject *engine)
{
    if (!engine)
        return nullptr;
    return engine->findChild<QmlInstances *>(QString::fromLatin1(registryName), Qt::FindDirectChildrenOnly);
}

const QObject *QmlInstances::asObject(QQmlEngine *engine)
{
    return engine;
}

void QmlInstances::keepInCpp(QObject *object)
{
    // Explicit C++ ownership keeps the JavaScript engine's garbage collector from deleting an
    // object it did not create.
    if (object)
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
}
