#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The markdown page: one of the agreement documents compiled into the application, by name.
class MdPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString markdown READ markdown NOTIFY stateChanged)
public:
    explicit MdPageState(QObject *parent = nullptr) : QObject(parent) {}

    QVariantMap args() const { return m_args; }
    // `name` picks the document, `title` the app bar's text ("" when absent).
    void setArgs(const QVariantMap &args);

    QString title() const { return m_title; }
    // Empty until loaded, and for a name that is not one of the documents.
    QString markdown() const { return m_markdown; }

    // The resource of a document name; empty for anything but the known documents. The name
    // is looked up, never joined into a path, so "../x" or an absolute path reach nothing.
    static QString resourceFor(const QString &name);

Q_SIGNALS:
    void stateChanged();

private:
    QVariantMap m_args;
    QString m_title;
    QString m_markdown;
};
