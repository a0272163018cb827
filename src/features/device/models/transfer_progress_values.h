#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The three values the transfer progress dialog shows; the page that opens the dialog owns and
// writes them, the dialog only reads them.
class TransferProgressValues : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the page that shows a transfer")
    Q_PROPERTY(int percent READ percent NOTIFY percentChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
public:
    using QObject::QObject;

    int percent() const { return m_percent; }
    QString title() const { return m_title; }
    QString status() const { return m_status; }
    void setPercent(int percent);
    void setTitle(const QString &title);
    void setStatus(const QString &status);

    // How often the percent changed (for the benchmark's figures).
    int percentWrites() const { return m_percentWrites; }

Q_SIGNALS:
    void percentChanged();
    void titleChanged();
    void statusChanged();

private:
    int m_percent = 0;
    QString m_title;
    QString m_status;
    int m_percentWrites = 0;
};
