#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/speaker/models/speaker.h"
#include "shared/widgets/paging_source.h"

#include <QAbstractListModel>
#include <QColor>
#include <QVariantList>

#include <memory>
#include <optional>

class SpeakerNotifier;

// The voices of one category, in the category's order, read from the catalogue's cache by id.
// A page appended is an insert of rows, a voice fetched again a change of its row; anything else
// a reset.
class SpeakerListModel : public QAbstractListModel, public PagingSource {
    Q_OBJECT
    Q_INTERFACES(PagingSource)
public:
    enum Role { SpeakerIdRole = Qt::UserRole + 1, NameRole, DescriptionRole, AvatarRole, SampleRole, TagsRole };

    explicit SpeakerListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setCatalogue(SpeakerNotifier *notifier) { m_notifier = notifier; }
    void setCategory(const QString &categoryId) { m_categoryId = categoryId; }
    // Follows the catalogue: the ids of the category that have a cached voice.
    void sync();
    std::optional<Speaker> speakerAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QCoro::Task<> refresh() override;
    QCoro::Task<> loadMore() override;

private:
    QList<int> currentIds() const;

    SpeakerNotifier *m_notifier = nullptr;
    QString m_categoryId;
    QList<int> m_ids;
    QList<Speaker> m_shown; // the voices of m_ids as last announced
};

// The speaker picker: category chips over the paged voices of the selected category. Tapping a
// voice closes the page with it; leaving the page stops the shared music player.
class ChooseSpeakerPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int view READ view NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(QString selectedCategoryId READ selectedCategoryId NOTIFY changed)
    Q_PROPERTY(int listView READ listView NOTIFY changed)
    Q_PROPERTY(QString listErrorText READ listErrorText NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(int chipRows READ chipRows NOTIFY categoriesChanged)
    Q_PROPERTY(QAbstractListModel *speakers READ speakers CONSTANT)
public:
    enum View { CategoriesLoading, CategoriesError, NoCategories, Content };
    Q_ENUM(View)
    // ListError: the selected category's first page failed (its "重试" asks again).
    enum ListView { Skeleton, Empty, List, ListError };
    Q_ENUM(ListView)

    static constexpr int kChipsPerRow = 5;

    explicit ChooseSpeakerPageState(QObject *parent = nullptr);
    ~ChooseSpeakerPageState() override;

    int view() const;
    QString errorText() const;
    QVariantList categories() const { return m_categories; }
    QString selectedCategoryId() const { return m_selected; }
    int listView() const;
    QString listErrorText() const;
    bool isLoadingMore() const;
    bool hasMore() const;
    int chipRows() const { return (int(m_categories.size()) + kChipsPerRow - 1) / kChipsPerRow; }
    QAbstractListModel *speakers() { return &m_model; }
    SpeakerListModel &speakerModel() { return m_model; }

    // A tag's colour text read as #RRGGBB (opaque) or #RRGGBBAA; none when it cannot be read.
    static std::optional<QColor> tagColor(const QString &text);

    Q_INVOKABLE void retry();
    // "重试" of the selected category's voices.
    Q_INVOKABLE void retrySpeakers();
    Q_INVOKABLE void selectCategory(const QString &categoryId);
    Q_INVOKABLE void choose(int row);
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changed();
    void categoriesChanged();

protected:
    void onAttached() override;
    void onLeft() override;

private:
    void follow();
    void stopMusic();

    std::shared_ptr<SpeakerNotifier> m_notifier;
    SpeakerListModel m_model;
    QVariantList m_categories;
    QList<SpeakerCategory> m_categoryList;
    QString m_selected;
};
