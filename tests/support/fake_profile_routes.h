#pragma once

#include "support/fake_http.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

class FakeService;

// The popups, the upgrade answer and the installer download of the stand-in service, and the
// pictures they show. Popups are set per (page, event) as a JSON value or a whole answer (for
// the faults: a wrong element, an empty or non-array body, 500).
class FakeProfileRoutes : public QObject {
    Q_OBJECT
public:
    enum class InstallerFault { none, noContentLength, notFound, partial, stallAfter, hang, wrongBytes, longer };

    static FakeProfileRoutes *install(FakeService &service);
    static FakeProfileRoutes *of(FakeService &service);

    void setPopups(const QString &page, const QString &event, const QJsonArray &popups);
    void setPopupsReply(const QString &page, const QString &event, FakeReply reply);
    // Default: no update.
    void setUpgrade(const QJsonObject &answer) { m_upgrade = answer; }
    // An update whose installer is /static/installer/<name>.exe with its digest and size; `forced`
    // makes it mandatory.
    QJsonObject installerUpgrade(const QString &name, bool forced, qint64 size = 300 * 1024);
    void setInstallerFault(InstallerFault fault, qint64 bytes = 0)
    {
        m_fault = fault;
        m_faultBytes = bytes;
    }
    // The fixed pseudo-random bytes of an installer.
    static QByteArray installerBytes(const QString &name, qint64 size);
    static QString sha256Hex(const QByteArray &bytes);

    // One popup each for home, profile and the editor (pictures on this service).
    void seedDev();

private:
    explicit FakeProfileRoutes(FakeService &service);
    void registerRoutes();
    FakeReply popups(const FakeRequest &request) const;
    FakeReply installer(const FakeRequest &request) const;

    FakeService &m_service;
    QHash<QString, FakeReply> m_popupReplies; // "page/event" → a whole answer (faults)
    QHash<QString, QJsonArray> m_popups;      // "page/event" → popups; an image_url "/…" is on this service
    QJsonObject m_upgrade{{"has_update", false}, {"force_update", false}};
    QHash<QString, qint64> m_installerSizes; // name → size, as announced
    InstallerFault m_fault = InstallerFault::none;
    qint64 m_faultBytes = 0;
};
