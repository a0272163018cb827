#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/music/models/local_music_file.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>

// The rows the upload page shows: the picked files that match the keyword.
class LocalMusicFileModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, MetadataRole, SelectedRole, PathRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(const QList<LocalMusicFile> &all, const QList<int> &shown);
    // The selection of one shown row changed.
    void selectionChanged(int row, const QList<LocalMusicFile> &all);
    int fullIndex(int row) const { return row >= 0 && row < m_shown.size() ? m_shown.at(row) : -1; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString title;
        QString metadata;
        bool selected = false;
        QString path;
    };
    QList<Row> m_rows;
    QList<int> m_shown;
};

// The page that uploads local audio files into the user's music: picks files (several, the audio
// extensions, starting in the music folder), lets the user choose among them and uploads the
// chosen ones one after another behind a progress dialog that the user cannot leave. Closes with
// true when at least one upload succeeded.
class UploadLocalMusicPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY changed)
    Q_PROPERTY(bool hasFiles READ hasFiles NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(bool canUpload READ canUpload NOTIFY changed)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY progressChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QAbstractListModel *files READ files CONSTANT)
public:
    static const QStringList kExtensions;

    explicit UploadLocalMusicPageState(QObject *parent = nullptr);
    ~UploadLocalMusicPageState() override;

    bool loading() const { return m_loading; }
    // The uploads run (the progress dialog shows) until they end, the page leaves or the session ends.
    bool uploading() const { return m_upload && !m_upload->isEnded(); }
    QString errorText() const { return m_errorText; }
    QString keyword() const { return m_keyword; }
    void setKeyword(const QString &keyword);
    bool hasFiles() const { return !m_all.isEmpty(); }
    int selectedCount() const;
    QString buttonText() const;
    bool canUpload() const { return !uploading() && selectedCount() > 0; }
    bool progressShown() const { return uploading(); }
    double progress() const { return m_progress; }
    QAbstractListModel *files() { return &m_model; }
    const QList<LocalMusicFile> &allFiles() const { return m_all; }

    // Opens the picker (the page's start and "重试").
    Q_INVOKABLE void start();
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void upload();
    // The back button: stops the music and closes without a result.
    Q_INVOKABLE void back();

    QCoro::Task<> pickFiles();
    QCoro::Task<> uploadFiles();

Q_SIGNALS:
    void changed();
    void progressChanged();

protected:
    void onAttached() override;
    void onLeft() override;

private:
    void refilter();
    void setProgress(double value);
    void stopMusic();

    QList<LocalMusicFile> m_all;
    LocalMusicFileModel m_model;
    bool m_loading = true;
    QString m_errorText;
    QString m_keyword;
    // The uploads under way: the page's and the account's.
    WorkScopePtr m_upload;
    double m_progress = 0.0;
    bool m_started = false;
    int m_backInterceptor = -1;
};
