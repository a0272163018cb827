#pragma once

#include "shared/pages/routed_page_state.h"

#include <QCoro/QCoroTask>
#include <QString>

// 意见反馈: one text field and 提交.
class FeedbackPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    explicit FeedbackPageState(QObject *parent = nullptr);

    void setArgs(const QVariantMap &) {}

    QString text() const { return m_text; }
    void setText(const QString &text);

    Q_INVOKABLE void submit();
    QCoro::Task<> runSubmit();

Q_SIGNALS:
    void textChanged();
    // The view takes the keyboard focus from the field.
    void focusReleased();

private:
    QString m_text;
};
