#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/template/models/template_list_model.h"

#include <QVariant>

#include <memory>


class TemplateListUi;

// The template search: the field feeds the debounced search over all categories; the body is
// the hint, the skeleton, "未找到相关模板", the failure of the search or the results. "去制作"
// closes the page with the template, "取消" without one.
class TemplateSearchPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY stateChanged)
    Q_PROPERTY(View view READ view NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(TemplateListModel *results READ results NOTIFY resultsChanged)
public:
    enum class View { Hint, Skeleton, NotFound, Failed, Results };
    Q_ENUM(View)

    explicit TemplateSearchPageState(QObject *parent = nullptr);
    ~TemplateSearchPageState() override;

    QString keyword() const;
    void setKeyword(const QString &keyword);
    View view() const;
    // What went wrong, while the view is Failed.
    QString errorMessage() const;
    TemplateListModel *results() const { return m_results; }

    Q_INVOKABLE void cancel();
    Q_INVOKABLE void make(const QVariant &chosen);

Q_SIGNALS:
    void stateChanged();
    void resultsChanged();

protected:
    void onAttached() override;
    // A preview a card started stops with the page, whatever the way out.
    void onLeft() override;

private:

    std::shared_ptr<TemplateListUi> m_ui;
    TemplateListModel *m_results = nullptr;
};
