#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/works/models/work_list_model.h"
#include "shared/widgets/paging_source.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

class WorkListNotifier;

// What the works and drafts pages share: the cards of their list, paging and pull-to-refresh
// (through the Paginator), select mode with the batch-delete bar, and the back rule (a back
// request in select mode leaves select mode). Every rule is here; the views lay out and bind.
class WorkListPageState : public RoutedPageState, public PagingSource {
    Q_OBJECT
    Q_INTERFACES(PagingSource)
    QML_ANONYMOUS
    // The page lives in a tab of the shell: it is shown while the shell is.
    Q_PROPERTY(bool inShell READ inShell WRITE setInShell NOTIFY stateChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool selectMode READ selectMode NOTIFY stateChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY stateChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY stateChanged)
    Q_PROPERTY(bool selectionEnabled READ selectionEnabled NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel *works READ worksModel CONSTANT)
public:
    explicit WorkListPageState(QObject *parent = nullptr);
    ~WorkListPageState() override;

    bool inShell() const { return m_inShell; }
    void setInShell(bool inShell);

    virtual WorkListNotifier *notifier() const = 0;
    virtual bool signedIn() const { return true; }
    virtual bool selectionEnabled() const { return true; }
    // "作品" or "草稿", in the delete question.
    virtual QString itemWord() const = 0;

    bool isLoading() const;
    bool isEmpty() const;
    QString errorText() const;
    bool isLoadingMore() const;
    bool hasMore() const;
    bool selectMode() const;
    bool hasSelection() const { return selectedCount() > 0; }
    int selectedCount() const;
    QAbstractListModel *worksModel() { return &m_model; }
    WorkListModel &model() { return m_model; }

    // The first load (the error view's "重试").
    Q_INVOKABLE void retry();
    virtual QCoro::Task<> load() = 0;
    // Pull-to-refresh and F5: "刷新失败" when it fails. On the error view it loads again.
    QCoro::Task<> refresh() override;
    QCoro::Task<> loadMore() override;

    // A tap on a card (or its mark): selection in select mode, nothing otherwise.
    Q_INVOKABLE void tapCard(int row);
    // Press-and-hold or a right click: enters select mode holding the card, where offered.
    Q_INVOKABLE void longPress(int row);
    // A tab page attaches to the shell's page.
    void componentComplete() override;

    // The bar's "取消".
    Q_INVOKABLE void cancelSelect();
    // The bar's "删除": asks, then deletes the selection.
    Q_INVOKABLE void deleteSelected();
    // Delete on a card, where the long press is offered: the selection, or the card when nothing
    // is selected (entering select mode with it), after the bar's question.
    Q_INVOKABLE void deleteFocused(int row);
    QCoro::Task<> runDeleteSelected();
    // "去制作" of a card.
    Q_INVOKABLE virtual void make(int row) = 0;

Q_SIGNALS:
    void stateChanged();

protected:
    void onAttached() override;
    void onLeft() override;
    // The list changed; the base has synchronised the model already.
    virtual void onListChanged() {}
    // The user signed out while the page is shown (the list is back to its initial state).
    virtual void onSignedOut() {}
    // Loads once the page is built.
    void loadSoon();
    // The sign-in state as last seen (the list loads again when it turns to signed in).
    bool wasSignedIn() const { return m_wasSignedIn; }

private:
    void syncList();
    void preloadSpeakers(const QList<Work> &works);

    WorkListModel m_model;
    bool m_inShell = false;
    int m_backInterceptor = 0;
    bool m_wasSignedIn = false;
};

// 配音作品 (/my-works) and the 作品 tab (/works): the user's completed works.
class MyWorksPageState : public WorkListPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY stateChanged)
public:
    explicit MyWorksPageState(QObject *parent = nullptr);

    QVariantMap args() const { return m_args; }
    void setArgs(const QVariantMap &args);
    bool sharePending() const { return m_sharePending; }

    WorkListNotifier *notifier() const override;
    bool signedIn() const override;
    bool selectionEnabled() const override { return m_selectionEnabled; }
    QString itemWord() const override { return QStringLiteral("作品"); }
    QCoro::Task<> load() override;

    Q_INVOKABLE void play(int row);
    Q_INVOKABLE void download(int row);
    QCoro::Task<> runDownload(int row);
    Q_INVOKABLE void send(int row);
    QCoro::Task<> runSend(int row);
    void make(int row) override;
    // The empty view's "点击去制作": a new dubbing.
    Q_INVOKABLE void createNew();

protected:
    void onAttached() override;
    void onListChanged() override;

private:
    // The work of a row with audio, or the toast "该作品暂无音频" and none.
    std::optional<Work> workWithAudio(int row);

    QVariantMap m_args;
    bool m_selectionEnabled = false;
    bool m_sharePending = false;
    // A send runs from the press to its send page: a second press meanwhile starts nothing.
    bool m_sending = false;
    std::optional<QString> m_shareWorkId;
};

// 草稿箱 (/my-drafts): the user's saved drafts.
class MyDraftsPageState : public WorkListPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY stateChanged)
public:
    using WorkListPageState::WorkListPageState;

    QVariantMap args() const { return m_args; }
    void setArgs(const QVariantMap &args) { m_args = args; }

    WorkListNotifier *notifier() const override;
    QString itemWord() const override { return QStringLiteral("草稿"); }
    QCoro::Task<> load() override;

    void make(int row) override;
    // Opens the draft in the editor and refreshes the drafts once the editor closed.
    QCoro::Task<> runEditDraft(int row);
    // The empty view's "刷新".
    Q_INVOKABLE void reload() { retry(); }

protected:
    void onAttached() override;
    void onSignedOut() override;

private:
    QVariantMap m_args;
};
