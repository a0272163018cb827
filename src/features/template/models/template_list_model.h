#pragma once

#include "features/dubbing/models/template.h"
#include "shared/widgets/paging_source.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

// The rows of a template list that a holder keeps (a category's list, the featured list, the
// search results). It reads the holder's list in place and keeps only the row count it has
// announced: an appended page is an insert of rows, a replaced list a reset. Nothing here copies
// the list, so a page appended to a long list stays cheap.
class TemplateListModel : public QAbstractListModel, public PagingSource {
    Q_OBJECT
    Q_INTERFACES(PagingSource)
    QML_ELEMENT
    QML_UNCREATABLE("made by a page's state")
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    enum class Status { Loading, Loaded, Error };
    Q_ENUM(Status)
    enum Role { TemplateRole = Qt::UserRole + 1, TemplateIdRole };

    // What the holder shows now. `items` must stay valid until the holder next changes.
    struct View {
        const QList<Template> *items = nullptr;
        quint64 version = 0; // changes when the list is replaced, not when a page is appended
        Status status = Status::Loading;
        bool isLoadingMore = false;
        bool hasMore = false;
        QString errorText;
    };
    struct Source {
        std::function<View()> read;
        std::function<QCoro::Task<>()> refresh; // empty: no pull-to-refresh
        std::function<QCoro::Task<>()> loadMore;
        std::shared_ptr<void> keepAlive; // the holder, kept while the model lives
    };

    // Follows `notifier`'s stateChanged signal.
    template<typename Notifier>
    static TemplateListModel *follow(std::shared_ptr<Notifier> holder, Source source, QObject *parent)
    {
        source.keepAlive = holder;
        auto *model = new TemplateListModel(std::move(source), parent);
        connect(holder.get(), &Notifier::stateChanged, model, &TemplateListModel::sync);
        model->sync();
        return model;
    }

    // A paged list holder of templates (its own refresh and loadMore given, as holders hide them).
    template<typename Holder>
    static TemplateListModel *forHolder(std::shared_ptr<Holder> holder, QObject *parent)
    {
        Holder *h = holder.get();
        Source source;
        source.read = [h] {
            const auto &state = h->state();
            View view;
            view.items = &state.items;
            view.version = h->listVersion();
            view.status = state.isLoaded() ? Status::Loaded : state.isError() ? Status::Error : Status::Loading;
            view.isLoadingMore = state.isLoadingMore;
            view.hasMore = state.hasMore;
            view.errorText = state.message;
            return view;
        };
        source.refresh = [h] { return h->refresh(); };
        source.loadMore = [h] { return h->loadMore(); };
        return follow(std::move(holder), std::move(source), parent);
    }

    Status status() const { return m_view.status; }
    bool isLoading() const { return m_view.status == Status::Loading; }
    bool isLoadingMore() const { return m_view.isLoadingMore; }
    bool hasMore() const { return m_view.hasMore; }
    bool isEmpty() const { return m_count == 0; }
    QString errorText() const { return m_view.errorText; }

    // The template of a row; none outside the list.
    std::optional<Template> at(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The empty view's "重试".
    Q_INVOKABLE void retry() { refresh(); }

    bool canRefresh() const override { return bool(m_source.refresh); }
    QCoro::Task<> refresh() override;
    QCoro::Task<> loadMore() override;

Q_SIGNALS:
    void stateChanged();

private:
    TemplateListModel(Source source, QObject *parent);
    void sync();

    Source m_source;
    View m_view;
    int m_count = 0;
    bool m_synced = false;
};
