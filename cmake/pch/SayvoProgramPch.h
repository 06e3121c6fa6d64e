// The compiled header of the test and benchmark programs: the libraries' and all of Qt Core,
// which <QtTest> pulls in. Qt Test's own headers stay out: they look at QT_TESTCASE_BUILDDIR and
// QT_TESTCASE_SOURCEDIR, which name each test's folders, and at QT_GUI_LIB and QT_WIDGETS_LIB.
#pragma once

#include "SayvoPch.h"

#include <QtCore/QtCore>
