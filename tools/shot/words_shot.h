#pragma once

#include <QString>

struct PageServices;
class QQuickItem;
struct StoreEnv;

// The word balance and the Add words page for the screenshot tool, one named state each:
//   balance-pace, balance-none, balance-under-day, balance-out, popover,
//   loading, failed, packs, local, unavailable, opening, finishing, added.
namespace WordsShot {

// Sets the account and routes the fake service for state, and gives the page a browser that
// opens nothing; before the window loads. False for an unknown state.
bool prepare(const QString &state, StoreEnv &rig, PageServices &services);

// Brings the loaded window to state: opens the popover, picks an amount, presses Buy, lets
// the purchase arrive. False when what it needs is not on screen.
bool drive(const QString &state, StoreEnv &rig, QQuickItem *root);

} // namespace WordsShot
