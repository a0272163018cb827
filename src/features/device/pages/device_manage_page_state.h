#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/device/models/transfer_progress_values.h"
#include "features/device/services/jieli_rcsp/models/file_info.h"
#include "features/works/models/work.h"
#include "shared/services/dialog_service.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <chrono>

class JieliRcspService;

// The audio files of the loudspeaker's listing, as the storage page shows them.
class DeviceFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_files.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{NameRole, "name"}}; }

    const QList<FileInfo> &files() const { return m_files; }
    // Keeps the files of `entries` (folders are not shown).
    void setEntries(const QList<FileInfo> &entries);

private:
    QList<FileInfo> m_files;
};

// Used share of the storage: 0 without a total, else (total - free) / total in percent, rounded
// half away from zero.
int usedPercent(qint64 totalKb, qint64 freeKb);

// The storage page of a connected loudspeaker: how full it is, its audio files, delete, clean,
// and sending works or local files to it. It never connects; leaving it cancels a transfer and
// disconnects.
class DeviceManagePageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool bluetoothOff READ bluetoothOff NOTIFY stateChanged)
    Q_PROPERTY(bool noAdapter READ noAdapter NOTIFY stateChanged)
    Q_PROPERTY(bool linkLost READ linkLost NOTIFY stateChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY stateChanged)
    Q_PROPERTY(int vid READ vid NOTIFY stateChanged)
    Q_PROPERTY(int pid READ pid NOTIFY stateChanged)
    Q_PROPERTY(int usedPercent READ usedPercentValue NOTIFY stateChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel *files READ filesModel CONSTANT)
public:
    static constexpr auto downloadLimit = std::chrono::milliseconds(30000);
    static constexpr qint64 downloadMaxBytes = 512LL * 1024 * 1024;

    explicit DeviceManagePageState(QObject *parent = nullptr);
    ~DeviceManagePageState() override;

    QVariantMap args() const { return m_args; }
    void setArgs(const QVariantMap &args);

    bool loading() const { return m_loading; }
    bool bluetoothOff() const { return m_bluetoothOff; }
    bool noAdapter() const { return m_noAdapter; }
    bool linkLost() const { return m_linkLost; }
    QString displayName() const { return m_displayName; }
    int vid() const { return m_vid; }
    int pid() const { return m_pid; }
    qint64 total() const { return m_total; }
    qint64 free() const { return m_free; }
    int usedPercentValue() const { return usedPercent(m_total, m_free); }
    int fileCount() const { return m_files.rowCount(); }
    QAbstractListModel *filesModel() { return &m_files; }
    DeviceFileListModel &files() { return m_files; }
    TransferProgressValues &progress() { return *m_progress; }

    Q_INVOKABLE void reload() { [[maybe_unused]] auto task = loadAll(false); }
    Q_INVOKABLE void deleteAt(int row);
    Q_INVOKABLE void clean() { [[maybe_unused]] auto task = formatStorage(); }
    Q_INVOKABLE void addAudio() { [[maybe_unused]] auto task = addWorks(); }
    Q_INVOKABLE void importLocal() { [[maybe_unused]] auto task = importLocalFile(); }

    QCoro::Task<> loadAll(bool showLoading = true);
    QCoro::Task<> deleteFile(FileInfo entry);
    QCoro::Task<> formatStorage();
    QCoro::Task<> addWorks();
    // The works step of "添加音频" (after the picker).
    QCoro::Task<> sendWorks(QList<Work> works);
    // "本地导入": the file picker (several MP3/WAV files), then the import of what it answered.
    QCoro::Task<> importLocalFile();
    // "本地导入" after the file picker: the paths it answered.
    QCoro::Task<> importFiles(QStringList paths);
    // Local mp3/wav files only (the extension in any case); "\\" separates like "/".
    static QStringList supportedImportPaths(const QStringList &paths);
    static QString baseNameOf(const QString &path);

Q_SIGNALS:
    void stateChanged();
    void reloadFinished();

protected:
    void onAttached() override;

private:
    bool checkReady();
    void setLoading(bool loading);
    void showProgress();
    void closeProgress();
    QCoro::Task<> finishBatch(int succeeded, int failed);
    QCoro::Task<> showStorageFullDialog();

    QVariantMap m_args;
    QPointer<JieliRcspService> m_service;
    QString m_givenName;
    int m_vid = 0;
    int m_pid = 0;
    bool m_loading = true;
    bool m_bluetoothOff = false;
    bool m_noAdapter = false;
    bool m_linkLost = false;
    QString m_displayName;
    qint64 m_total = 0;
    qint64 m_free = 0;
    // The reload started last sets the figures and the list.
    WorkScopePtr m_load; // the load under way, within the page's scope
    DeviceFileListModel m_files;
    TransferProgressValues *m_progress;
    LoadingDialogHandle m_dialog;
};
