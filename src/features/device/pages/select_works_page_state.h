#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/works/models/work.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

class SelectWorksPageState;

// The works of the shared list as the picker shows them, with their voices and ticks. A change
// touches only the rows it concerns: works that came are inserted, works that went removed,
// works that moved moved, and a changed work, voice or tick is a change of its own row.
class SelectableWorksModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, PreviewRole, SpeakerNameRole, AvatarRole, TickedRole };

    explicit SelectableWorksModel(SelectWorksPageState &page);

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QList<Work> works() const;
    void setWorks(const QList<Work> &works);
    // The voices were looked up again: rows whose voice name or avatar changed.
    void refreshVoices();
    // The tick of the work `id` changed.
    void refreshTick(const QString &id);

private:
    struct Row {
        Work work;
        QString speakerName;
        QString avatarUrl;
    };
    Row rowOf(const Work &work) const;
    int rowOfId(const QString &id, int from) const;

    SelectWorksPageState &m_page;
    QList<Row> m_rows;
};

// The works picker: the first page of the user's completed works (reloaded on opening), ticked
// by click; "确认添加" pops the ticked works in list order.
class SelectWorksPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel *works READ worksModel CONSTANT)
    Q_PROPERTY(int tickedCount READ tickedCount NOTIFY stateChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY stateChanged)
public:
    enum class Status { Loading, Error, Empty, Loaded };
    Q_ENUM(Status)

    explicit SelectWorksPageState(QObject *parent = nullptr);

    Status status() const;
    QString errorMessage() const;
    QAbstractListModel *worksModel() { return &m_model; }
    SelectableWorksModel &model() { return m_model; }
    int tickedCount() const { return int(m_ticked.size()); }
    QString buttonText() const;
    bool isTicked(const QString &id) const { return m_ticked.contains(id); }
    // The voice of a work: name ("未知" without one) and avatar address ("" without one).
    QString speakerName(const Work &work) const;
    QString avatarUrl(const Work &work) const;

    Q_INVOKABLE void retry() { [[maybe_unused]] auto task = load(); }
    Q_INVOKABLE void toggle(int row);
    // Pops the ticked works of the list, in list order; nothing unless the list is loaded.
    Q_INVOKABLE void confirm();

    QCoro::Task<> load();

Q_SIGNALS:
    void stateChanged();

protected:
    void onAttached() override;

private:
    void sync();

    SelectableWorksModel m_model;
    QStringList m_ticked;
};
