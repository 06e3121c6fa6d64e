#pragma once

#include <QString>

class QQuickItem;
struct StoreEnv;

// The Vocabulary page's looks for the screenshot tool:
//   loading, failed, empty, words (60 chips, some learned), saving, saved, failure.

// Routes the settings on the fake service for the state; false for an unknown one.
bool routeVocabulary(const QString &state, StoreEnv &env);

// Brings the shown page to the state's look (an add waiting, saved or refused).
void driveVocabulary(const QString &state, QQuickItem *page);
