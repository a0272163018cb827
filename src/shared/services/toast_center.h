#pragma once

#include "shared/services/toaster.h"

#include <QAbstractListModel>

#include <memory>

class Clock;

// The toasts on screen, as a list model the toast host shows. A toast stays for its time,
// then leaves: it is marked `leaving` for the 250 ms of its exit animation and removed after.
class ToastCenter final : public QAbstractListModel, public Toaster {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFadeDuration{250};

    enum Role { TextRole = Qt::UserRole + 1, LeavingRole, ToastIdRole, SnackBarRole };

    explicit ToastCenter(std::shared_ptr<Clock> clock, QObject *parent = nullptr);

    void showFor(const QString &text, std::chrono::milliseconds duration) override;
    void showSnackBar(const QString &text) override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Entry {
        quint64 id;
        QString text;
        bool leaving = false;
        bool snackBar = false;
    };
    void add(const QString &text, std::chrono::milliseconds duration, bool snackBar);
    int rowOf(quint64 id) const;
    void leave(quint64 id);
    void remove(quint64 id);

    std::shared_ptr<Clock> m_clock;
    QList<Entry> m_toasts;
    quint64 m_nextId = 1;
};
