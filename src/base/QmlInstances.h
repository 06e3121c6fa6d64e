#pragma once

#include <QObject>
#include <typeindex>
#include <unordered_map>

class QQmlEngine;

// The objects one QML engine's views reach: the instances the composition root (or a test,
// or the screenshot tool) built, registered on that engine before its first view loads. A
// declared singleton's create() and a view model made by QML find their services here, so
// each engine can carry its own set and nothing is a process-wide instance.
class QmlInstances : public QObject
{
    Q_OBJECT
public:
    // The registry of engine, made on first use; it goes away with the engine.
    static QmlInstances &of(QQmlEngine &engine);
    // The registry of engine, or null when nothing was registered on it (or no engine).
    static QmlInstances *find(const QObject *engine);

    template <typename T> void add(T &object) { m_objects[std::type_index(typeid(T))] = &object; }

    template <typename T> T *get() const
    {
        const auto it = m_objects.find(std::type_index(typeid(T)));
        return it == m_objects.end() ? nullptr : static_cast<T *>(it->second);
    }

    // The T registered on the engine of object, or null.
    template <typename T> static T *lookup(const QObject *engine)
    {
        const QmlInstances *instances = find(engine);
        return instances ? instances->get<T>() : nullptr;
    }

    // For a declared singleton's create(): the registered T, left in C++'s ownership.
    template <typename T> static T *singleton(QQmlEngine *engine)
    {
        T *object = engine ? lookup<T>(asObject(engine)) : nullptr;
        keepInCpp(object);
        return object;
    }

private:
    explicit QmlInstances(QObject *engine);
    static const QObject *asObject(QQmlEngine *engine);
    static void keepInCpp(QObject *object);

    std::unordered_map<std::type_index, void *> m_objects;
};
