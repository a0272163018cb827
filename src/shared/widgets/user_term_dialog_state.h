#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The links of the terms dialog: each opens an agreement page above the dialog, which stays
// open underneath.
class UserTermDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit UserTermDialogState(QObject *parent = nullptr);

    // `link` is "user_agreement" or "privacy_policy"; anything else is ignored.
    Q_INVOKABLE void openLink(const QString &link);
};
