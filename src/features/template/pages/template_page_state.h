#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/template/models/template_list_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QVariant>

#include <memory>
#include <optional>

class TemplateCategories;


// The template page: a tab per category (the one asked for first), each tab's list made when it
// is first shown and kept; "去制作" closes the page with the template, the search entry opens the
// search page and closes this one with what the search chose.
class TemplatePageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
    Q_PROPERTY(Status status READ status NOTIFY categoriesChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY categoriesChanged)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(int initialTab READ initialTab NOTIFY categoriesChanged)
public:
    enum class Status { Loading, Loaded, Empty, Error };
    Q_ENUM(Status)

    explicit TemplatePageState(QObject *parent = nullptr);
    ~TemplatePageState() override;

    QVariantMap args() const { return m_args; }
    void setArgs(const QVariantMap &args);

    Status status() const;
    QString errorText() const;
    // {id, name} per category, in answer order.
    QVariantList categories() const { return m_categories; }
    // The tab shown first: fixed once, with the first non-empty list; -1 before.
    int initialTab() const { return m_initialTab; }

    // The list of a category's tab, made on first call and kept with the page.
    Q_INVOKABLE TemplateListModel *listFor(const QString &categoryId);
    // The tab view settled on a tab (not while an animated change runs).
    Q_INVOKABLE void tabSettled(int index);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void back();
    Q_INVOKABLE void openSearch();
    QCoro::Task<> runSearch();
    // "去制作" on a card: closes the page with that template.
    Q_INVOKABLE void make(const QVariant &chosen);

Q_SIGNALS:
    void argsChanged();
    void categoriesChanged();

protected:
    void onAttached() override;
    // A preview a card started stops with the page, whatever the way out.
    void onLeft() override;

private:
    void followCategories();

    QVariantMap m_args;
    std::optional<QString> m_categoryId;
    std::shared_ptr<TemplateCategories> m_holder;
    QVariantList m_categories;
    QHash<QString, TemplateListModel *> m_lists;
    int m_initialTab = -1;
};
