/*
 * Two QML singletons expose fixed localised strings as read-only properties. The engine calls the
 * static create() to make each one, and create() fills the object from the localisations. Each
 * getter returns one field of the stored struct. Nothing changes after construction, so no
 * property has a change signal.
 */
#pragma once

#include "shared/widgets/localizations.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The pull-to-refresh texts of the application's locale: `RefreshTexts.noMoreData`.
class QmlRefreshTexts : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RefreshTexts)
    QML_SINGLETON
    Q_PROPERTY(QString releaseToLoadMore READ releaseToLoadMore CONSTANT)
    Q_PROPERTY(QString releaseToRefresh READ releaseToRefresh CONSTANT)
    Q_PROPERTY(QString releaseToEnterSecondFloor READ releaseToEnterSecondFloor CONSTANT)
    Q_PROPERTY(QString pullUpToLoadMore READ pullUpToLoadMore CONSTANT)
    Q_PROPERTY(QString pullDownToRefresh READ pullDownToRefresh CONSTANT)
    Q_PROPERTY(QString loadFailed READ loadFailed CONSTANT)
    Q_PROPERTY(QString loading READ loading CONSTANT)
    Q_PROPERTY(QString noMoreData READ noMoreData CONSTANT)
    Q_PROPERTY(QString refreshCompleted READ refreshCompleted CONSTANT)
    Q_PROPERTY(QString refreshFailed READ refreshFailed CONSTANT)
    Q_PROPERTY(QString refreshing READ refreshing CONSTANT)
public:
    // Takes the strings by value and moves them into m_strings, the object's only state.
    explicit QmlRefreshTexts(RefreshStrings strings, QObject *parent = nullptr);
    // Called by the QML engine for the RefreshTexts singleton, with the second engine argument
    // unused; an engine without a provider container gets the first supported locale's texts.
    static QmlRefreshTexts *create(QQmlEngine *engine, QJSEngine *);

    QString releaseToLoadMore() const { return m_strings.releaseToLoadMore; }
    QString releaseToRefresh() const { return m_strings.releaseToRefresh; }
    QString releaseToEnterSecondFloor() const { return m_strings.releaseToEnterSecondFloor; }
    QString pullUpToLoadMore() const { return m_strings.pullUpToLoadMore; }
    QString pullDownToRefresh() const { return m_strings.pullDownToRefresh; }
    QString loadFailed() const { return m_strings.loadFailed; }
    QString loading() const { return m_strings.loading; }
    QString noMoreData() const { return m_strings.noMoreData; }
    QString refreshCompleted() const { return m_strings.refreshCompleted; }
    QString refreshFailed() const { return m_strings.refreshFailed; }
    QString refreshing() const { return m_strings.refreshing; }

private:
    // Filled once by the constructor; every property reads one field of it.
    RefreshStrings m_strings;
};

// The labels of the text-selection menu of the application's locale: `TextMenuTexts.copy`.
class QmlTextMenuTexts : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TextMenuTexts)
    QML_SINGLETON
    Q_PROPERTY(QString cut READ cut CONSTANT)
    Q_PROPERTY(QString copy READ copy CONSTANT)
    Q_PROPERTY(QString paste READ paste CONSTANT)
    Q_PROPERTY(QString selectAll READ selectAll CONSTANT)
public:
    explicit QmlTextMenuTexts(TextMenuLabels labels, QObject *parent = nullptr);
    // Works like the refresh singleton's create(): it reads the text-menu labels of the engine's
    // localisations once.
    static QmlTextMenuTexts *create(QQmlEngine *engine, QJSEngine *);

    QString cut() const { return m_labels.cut; }
    QString copy() const { return m_labels.copy; }
    QString paste() const { return m_labels.paste; }
    QString selectAll() const { return m_labels.selectAll; }

private:
    TextMenuLabels m_labels;
};
