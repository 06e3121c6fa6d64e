#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

// What the main window's shell needs of the account store: whether somebody is signed in,
// and a refresh of the account that never fails to its caller.
class AccountState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
public:
    using QObject::QObject;

    virtual bool isSignedIn() const = 0;
    virtual QCoro::Task<void> refresh() = 0;

Q_SIGNALS:
    void isSignedInChanged();
};
