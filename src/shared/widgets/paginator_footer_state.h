#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The last row of a paged list: a spinner while a page loads, nothing while more pages wait,
// the end-of-list text when none is left.
class PaginatorFooterState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore WRITE setIsLoadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore WRITE setHasMore NOTIFY stateChanged)
    Q_PROPERTY(Mode mode READ mode NOTIFY stateChanged)
public:
    enum class Mode { LoadingMore, Nothing, NoMore };
    Q_ENUM(Mode)

    explicit PaginatorFooterState(QObject *parent = nullptr) : QObject(parent) {}

    bool isLoadingMore() const { return m_isLoadingMore; }
    void setIsLoadingMore(bool loading);
    bool hasMore() const { return m_hasMore; }
    void setHasMore(bool hasMore);

    // A running load wins over whether more pages exist.
    Mode mode() const;

Q_SIGNALS:
    void stateChanged();

private:
    bool m_isLoadingMore = false;
    bool m_hasMore = false;
};
