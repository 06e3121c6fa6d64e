#pragma once

#include <QString>
#include <memory>

class FakeService;
class FakeTimers;
struct PageServices;
class QQuickItem;

// The Style page's states for the screenshot tool:
//   medium, verbatim, fallback (no applications installed), loading, failed (the load),
//   saving, saved, failed-save, instructions-empty, instructions-text.
// A state with ":Y" after it is shot with the page scrolled down Y points.
class StyleShot
{
public:
    StyleShot();
    ~StyleShot();

    static bool knows(const QString &state);

    // Before the settings load: the service's replies and the installed applications.
    void prepare(const QString &state, FakeService &service);
    // The installed applications, for the pages.
    void addServices(PageServices &services);
    // After it loaded: the clicks and edits of the state.
    bool drive(const QString &state, QQuickItem *root, FakeTimers &timers);

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};
