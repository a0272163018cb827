#pragma once

#include "shared/core/api_request.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

class Clock;
class QNetworkAccessManager;

// One HTTP client over QNetworkAccessManager: sends a request record as it stands (its
// headers are final) and reports either a 2xx answer or the transport failure with the
// answer when there was one.
//
// Time-outs: Qt has no connect time-out and one inactivity time-out, so all three are timers
// of our own on the injected clock: connect until the request went out, send while the body
// uploads, receive between pieces of the answer. The cause of every abort is remembered so a
// time-out and a user cancel are told apart.
class HttpSender : public QObject {
    Q_OBJECT
public:
    // What Qt may hold of a streamed answer before it is handed on.
    static constexpr qint64 kStreamReadBufferBytes = 1024 * 1024;

    HttpSender(QUrl baseUrl, Clock &clock, QObject *parent = nullptr);

    const QUrl &baseUrl() const { return m_baseUrl; }
    QCoro::Task<HttpOutcome> send(ApiRequest request);

    QNetworkAccessManager *network() const { return m_network; }

private:
    QUrl m_baseUrl;
    Clock &m_clock;
    QNetworkAccessManager *m_network;
};
