/*
 * Drives the voice picker from the shared SpeakerNotifier state. SpeakerListModel mirrors one
 * category's voices as rows and keeps its own copies so it can tell which rows changed.
 * ChooseSpeakerPageState follows each stateChanged, selects the first category once categories are
 * shown, resyncs the model and derives the page and list view states. Choosing a row closes the
 * page with that Speaker, and leaving the page stops the preview audio.
 */
#include "features/speaker/pages/choose_speaker_page_state.h"

#include "features/speaker/providers/speaker_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/services/music_player.h"
#include "utils/web_url.h"

#include <QRegularExpression>

// ---- the list of one category ----

QList<int> SpeakerListModel::currentIds() const
{
    // Ids keep the category's order, and an id with no cached voice is dropped. A missing
    // notifier, category or category entry gives an empty list.
    QList<int> ids;
    if (!m_notifier || m_categoryId.isEmpty())
        return ids;
    const SpeakerState &state = m_notifier->state();
    const auto entry = state.categoryStates.constFind(m_categoryId);
    if (entry == state.categoryStates.cend())
        return ids;
    for (const int id : entry->speakerIds) {
        if (state.speakers.contains(id))
            ids.append(id);
    }
    return ids;
}

// Picks the smallest change: the same ids give per-row dataChanged, a list that only grew at its
// end gives an insert, and anything else gives a reset. For example, old ids [3,5] and new [3,5,8]
// insert row 2, while [5,3] resets the model.
void SpeakerListModel::sync()
{
    QList<int> ids = currentIds();
    const QHash<int, Speaker> &cache = m_notifier ? m_notifier->state().speakers : QHash<int, Speaker>();
    if (ids == m_ids) {
        // The same voices; only a row whose voice arrived anew in another form changes.
        for (qsizetype row = 0; row < m_ids.size(); ++row) {
            const Speaker &now = cache.value(m_ids.at(row));
            if (!(now == m_shown.at(row))) {
                m_shown[row] = now;
                Q_EMIT dataChanged(index(int(row)), index(int(row)));
            }
        }
        return;
    }
    QList<Speaker> shown;
    shown.reserve(ids.size());
    for (const int id : std::as_const(ids))
        shown.append(cache.value(id));
    // The size check comes first, so the new list is always long enough for std::equal to compare
    // every old id.
    if (ids.size() > m_ids.size() && std::equal(m_ids.cbegin(), m_ids.cend(), ids.cbegin())) {
        beginInsertRows({}, int(m_ids.size()), int(ids.size()) - 1);
        m_ids = std::move(ids);
        m_shown = std::move(shown);
        endInsertRows();
        return;
    }
    beginResetModel();
    m_ids = std::move(ids);
    m_shown = std::move(shown);
    endResetModel();
}

// Returns a copy of the row's voice; a row outside the shown list gives nullopt.
std::optional<Speaker> SpeakerListModel::speakerAt(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return std::nullopt;
    return m_shown.at(row);
}

int SpeakerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant SpeakerListModel::data(const QModelIndex &index, int role) const
{
    const std::optional<Speaker> speaker = speakerAt(index.row());
    if (!index.isValid() || !speaker)
        return {};
    switch (role) {
    case SpeakerIdRole: return speaker->id;
    case NameRole: return speaker->name;
    case DescriptionRole: return speaker->description;
    case AvatarRole: return speakerCardAvatar(&*speaker);
    case SampleRole: return webUrlOrEmpty(speaker->sampleAudioUrl);
    case TagsRole: {
        QVariantList tags;
        for (const SpeakerTag &tag : speaker->tags) {
            // A colour text that cannot be parsed still gives the tag an entry, with hasColor
            // false and an invalid QColor.
            const std::optional<QColor> colour = ChooseSpeakerPageState::tagColor(tag.color);
            tags.append(QVariantMap{{QStringLiteral("name"), tag.name},
                                    {QStringLiteral("hasColor"), colour.has_value()},
                                    {QStringLiteral("color"), colour.value_or(QColor())}});
        }
        return tags;
    }
    default: return {};
    }
}

QHash<int, QByteArray> SpeakerListModel::roleNames() const
{
    return {{SpeakerIdRole, "speakerId"}, {NameRole, "name"},    {DescriptionRole, "description"},
            {AvatarRole, "avatarUrl"},    {SampleRole, "sampleUrl"}, {TagsRole, "tags"}};
}

QCoro::Task<> SpeakerListModel::refresh()
{
    // Without a notifier or a category, an already finished empty task is returned, so callers can
    // always await the result.
    if (!m_notifier || m_categoryId.isEmpty())
        return []() -> QCoro::Task<> { co_return; }();
    return m_notifier->loadSpeakers(m_categoryId, true);
}

QCoro::Task<> SpeakerListModel::loadMore()
{
    if (!m_notifier || m_categoryId.isEmpty())
        return []() -> QCoro::Task<> { co_return; }();
    return m_notifier->loadSpeakers(m_categoryId, false);
}

// ---- the page ----

ChooseSpeakerPageState::ChooseSpeakerPageState(QObject *parent) : RoutedPageState(parent) {}

ChooseSpeakerPageState::~ChooseSpeakerPageState() = default;

// Drops one "#" and one "0x", then reorders the digits to QColor's alpha-first form. Six digits
// gain an opaque FF alpha, and eight are read as colour then alpha, so "#11223344" becomes
// 44112233 with alpha 0x44. Other lengths of up to 16 digits are parsed as they stand and cut to
// their low 32 bits, so FFF gives 0x00000FFF, which has alpha 0.
std::optional<QColor> ChooseSpeakerPageState::tagColor(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QString digits = text;
    if (const qsizetype hash = digits.indexOf(QLatin1Char('#')); hash >= 0)
        digits.remove(hash, 1);
    if (const qsizetype prefix = digits.indexOf(QLatin1String("0x")); prefix >= 0)
        digits.remove(prefix, 2);
    if (digits.size() == 6)
        digits.prepend(QLatin1String("FF"));
    else if (digits.size() == 8)
        digits = digits.right(2) + digits.left(6);
    // Only hexadecimal digits: no sign, no blanks; the low 32 bits are the colour.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    if (!hex.match(digits).hasMatch())
        return std::nullopt;
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(QRgb(value & 0xFFFFFFFFu));
}

void ChooseSpeakerPageState::onAttached()
{
    // The model gets its notifier before follow syncs it. The connection is made before
    // loadCategories, so a state change reported by the load is not missed.
    ProviderContainer &c = *container();
    m_notifier = c.handle(speakerProvider);
    m_model.setCatalogue(m_notifier.get());
    connect(m_notifier.get(), &SpeakerNotifier::stateChanged, this, &ChooseSpeakerPageState::follow);
    m_notifier->loadCategories();
    follow();
}

void ChooseSpeakerPageState::onLeft()
{
    stopMusic();
}

void ChooseSpeakerPageState::stopMusic()
{
    // Reads the player anew on each call, so the stop does nothing once the page has no container.
    if (ProviderContainer *c = container())
        c->read(musicPlayerProvider).stop();
}

void ChooseSpeakerPageState::follow()
{
    if (!m_notifier)
        return;
    const SpeakerState &state = m_notifier->state();
    // The category maps are rebuilt only when the list really changed, so categoriesChanged does
    // not fire on every notifier update.
    if (state.categories != m_categoryList) {
        m_categoryList = state.categories;
        m_categories.clear();
        for (const SpeakerCategory &category : std::as_const(m_categoryList))
            m_categories.append(QVariantMap{{QStringLiteral("id"), category.id}, {QStringLiteral("name"), category.name}});
        Q_EMIT categoriesChanged();
    }
    // The first category is selected once, when the categories are first shown.
    if (m_selected.isEmpty() && view() == Content && !m_categoryList.isEmpty()) {
        m_selected = m_categoryList.first().id;
        m_model.setCategory(m_selected);
        m_notifier->loadSpeakers(m_selected);
        if (!m_notifier)
            return;
    }
    // The model is resynced and changed is emitted on every notifier update, since any of the
    // derived view values may have moved.
    m_model.sync();
    Q_EMIT changed();
}

int ChooseSpeakerPageState::view() const
{
    // Checks run in this order: loading (or no notifier), then error, then an empty list; content
    // shows only after all three pass.
    if (!m_notifier)
        return CategoriesLoading;
    const SpeakerState &state = m_notifier->state();
    if (state.isCategoriesLoading)
        return CategoriesLoading;
    if (state.categoriesError)
        return CategoriesError;
    if (state.categories.isEmpty())
        return NoCategories;
    return Content;
}

QString ChooseSpeakerPageState::errorText() const
{
    return m_notifier ? m_notifier->state().categoriesError.value_or(QString()) : QString();
}

int ChooseSpeakerPageState::listView() const
{
    if (!m_notifier || m_selected.isEmpty())
        return Skeleton;
    const std::optional<CategoryLoadState> entry = m_notifier->state().getCategoryState(m_selected);
    if (!entry)
        return Skeleton;
    // Rows come before status: with any row shown the view stays List, even while a page loads or
    // has failed. Only an empty list shows the skeleton, the error or the empty state, checked in
    // that order.
    if (m_model.rowCount() == 0)
        return entry->isLoading ? Skeleton : entry->error ? ListError : Empty;
    return List;
}

QString ChooseSpeakerPageState::listErrorText() const
{
    if (!m_notifier || m_selected.isEmpty())
        return {};
    const std::optional<CategoryLoadState> entry = m_notifier->state().getCategoryState(m_selected);
    return entry ? entry->error.value_or(QString()) : QString();
}

bool ChooseSpeakerPageState::isLoadingMore() const
{
    if (!m_notifier || m_selected.isEmpty())
        return false;
    const std::optional<CategoryLoadState> entry = m_notifier->state().getCategoryState(m_selected);
    return entry && entry->isLoading;
}

bool ChooseSpeakerPageState::hasMore() const
{
    if (!m_notifier || m_selected.isEmpty())
        return false;
    const std::optional<CategoryLoadState> entry = m_notifier->state().getCategoryState(m_selected);
    return entry && entry->hasMore;
}

void ChooseSpeakerPageState::retry()
{
    // Retries are ignored once the page's scope has ended.
    if (m_notifier && !scope()->isEnded())
        m_notifier->refreshCategories();
}

void ChooseSpeakerPageState::retrySpeakers()
{
    if (m_notifier && !scope()->isEnded() && !m_selected.isEmpty())
        m_notifier->loadSpeakers(m_selected);
}

void ChooseSpeakerPageState::selectCategory(const QString &categoryId)
{
    if (!m_notifier || scope()->isEnded())
        return;
    // The preview stops on every tap, and the category loads again even when it was already
    // selected.
    stopMusic();
    if (categoryId != m_selected) {
        m_selected = categoryId;
        m_model.setCategory(categoryId);
        m_model.sync();
        Q_EMIT changed();
    }
    m_notifier->loadSpeakers(categoryId);
}

void ChooseSpeakerPageState::choose(int row)
{
    const std::optional<Speaker> speaker = m_model.speakerAt(row);
    // A row outside the list closes nothing; otherwise the page closes with the Speaker wrapped in
    // a QVariant.
    if (speaker)
        close(QVariant::fromValue(*speaker));
}

void ChooseSpeakerPageState::back()
{
    close();
}
