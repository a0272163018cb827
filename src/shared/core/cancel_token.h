#pragma once

#include <QObject>
#include <QString>

#include <memory>

// A shared handle that aborts the work it is given to (a request, a download). Cancelling
// twice is harmless; work started with an already cancelled token fails at once.
class CancelTokenState : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    const QString &reason() const { return m_reason; }
    void cancel(const QString &reason = {});
Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
    QString m_reason;
};

class CancelToken {
public:
    CancelToken() : m_state(std::make_shared<CancelTokenState>()) {}

    void cancel(const QString &reason = {}) const { m_state->cancel(reason); }
    bool isCancelled() const { return m_state->isCancelled(); }
    QString reason() const { return m_state->reason(); }
    // For connecting to `cancelled`; lives as long as any copy of the token.
    CancelTokenState *state() const { return m_state.get(); }

    friend bool operator==(const CancelToken &a, const CancelToken &b) { return a.m_state == b.m_state; }

private:
    std::shared_ptr<CancelTokenState> m_state;
};
