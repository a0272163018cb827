#pragma once

#include "shared/core/cancel_token.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ProviderContainer;

// The progress dialog of one audio download.
class ExportDialog {
public:
    // True: the file is at `savePath` (at once, without a dialog, when it already was); false: the
    // service answered with a 2xx status other than 200; none: the transfer failed or was cancelled,
    // and the dialog has said so (its callers add no second message).
    static QCoro::Task<std::optional<bool>> show(ProviderContainer &container, QString url, QString savePath);
};

// The dialog's rules: starts the transfer, shows its progress, closes once. A back request, the
// "取消" button and the dialog leaving the screen all cancel the transfer.
class ExportDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString savePath READ savePath WRITE setSavePath NOTIFY savePathChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)
    Q_PROPERTY(bool closed READ closed NOTIFY closedChanged)
public:
    explicit ExportDialogState(QObject *parent = nullptr);
    ~ExportDialogState() override;

    void setContainer(ProviderContainer *container) { m_container = container; }

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    QString savePath() const { return m_savePath; }
    void setSavePath(const QString &path);
    QString progressText() const { return m_progressText; }
    bool closed() const { return m_closed; }

    // "1.3M/4.0M"; the received size alone when the total is unknown.
    static QString progressTextFor(qint64 received, qint64 total);

    Q_INVOKABLE void start();
    // The back request and the cancel button: closes without an answer, stopping the transfer.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void urlChanged();
    void savePathChanged();
    void progressTextChanged();
    void closedChanged();
    // After the current frame: close the dialog with `result` (true/false, or invalid for none).
    void closeRequested(const QVariant &result);

private:
    QCoro::Task<> run();
    void safeClose(std::optional<bool> result);

    QPointer<ProviderContainer> m_container;
    QString m_url;
    QString m_savePath;
    QString m_progressText = QStringLiteral("下载中...");
    bool m_closed = false;
    bool m_started = false;
    CancelToken m_cancel;
};
