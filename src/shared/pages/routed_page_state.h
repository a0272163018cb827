#pragma once

#include "shared/pages/page_state.h"

#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// The State of a page of the root stack made by QML: it binds itself to the page on top when the
// view creates it, with the engine's container. Tests set the container and call `attach`.
class RoutedPageState : public PageState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
public:
    explicit RoutedPageState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
};
