#include "platform/KeyMonitor.h"

void KeyMonitor::addSink(KeySink *sink)
{
    if (sink && !m_sinks.contains(sink))
        m_sinks.append(sink);
}

void KeyMonitor::removeSink(KeySink *sink)
{
    m_sinks.removeAll(sink);
}

bool KeyMonitor::deliver(const KeyEvent &event)
{
    // A sink may add or remove sinks while it runs: walk a copy, skipping removed ones.
    const QList<KeySink *> sinks = m_sinks;
    for (KeySink *sink : sinks) {
        if (!m_sinks.contains(sink))
            continue;
        if (event.type == KeyEvent::Type::FlagsChanged) {
            sink->flagsChanged(event);
        } else if (sink->keyDown(event) && event.local) {
            return true;
        }
    }
    return false;
}
