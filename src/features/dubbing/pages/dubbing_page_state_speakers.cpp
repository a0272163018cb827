/*
 * Feeds the speaker strip and the shown voice. The strip's list comes from the speaker catalogue
 * through DubbingSelectors::topBarSpeakers, with the shown speaker passed in. shownSpeaker is the
 * state's current speaker, except during an export, when the speaker cached by followShownSpeaker
 * while editing stands in. followShownSpeaker stores the shown id and signals only when it
 * changes. ensureStripLoaded loads the categories and the first category's speakers when they are
 * missing.
 */
#include "features/dubbing/pages/dubbing_page_state.h"

#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/speaker/providers/speaker_notifier.h"

// ---- the speaker strip and the shown voice ----

QVariantList DubbingPageState::stripSpeakers() const
{
    if (!container())
        return {};
    QVariantList out;
    const SpeakerState &catalogue = container()->read(speakerProvider).state();
    for (const Speaker &speaker : DubbingSelectors::topBarSpeakers(catalogue, shownSpeaker())) {
        out.append(QVariantMap{{QStringLiteral("id"), speaker.id},
                               {QStringLiteral("name"), speaker.name},
                               {QStringLiteral("avatar"), speakerCardAvatar(&speaker)}});
    }
    return out;
}

std::optional<Speaker> DubbingPageState::shownSpeaker() const
{
    if (!container())
        return std::nullopt;
    const DubbingState &state = dubbing().state();
    // The exporting state is answered from m_editingSpeaker, kept while editing, so the shown
    // voice stays put during an export.
    if (std::holds_alternative<DubbingStateExporting>(state))
        return m_editingSpeaker;
    return DubbingSelectors::currentSpeaker(state);
}

void DubbingPageState::followShownSpeaker()
{
    if (const DubbingStateEditing *editing = dubbing().editing())
        m_editingSpeaker = editing->speaker;
    const std::optional<Speaker> speaker = shownSpeaker();
    // 0 stands for no speaker.
    const int id = speaker ? speaker->id : 0;
    // exchange stores the new id and returns the old one, so the signal fires only on a change,
    // e.g. 12 to 12 emits nothing.
    if (std::exchange(m_shownSpeakerId, id) != id)
        Q_EMIT currentSpeakerChanged();
}

int DubbingPageState::currentSpeakerId() const
{
    return m_shownSpeakerId;
}

bool DubbingPageState::stripLoading() const
{
    // Nothing counts as loading once the strip provider already has speakers.
    if (!container() || !container()->read(topBarSpeakersProvider).value().isEmpty())
        return false;
    const SpeakerState &catalogue = container()->read(speakerProvider).state();
    if (catalogue.isCategoriesLoading)
        return true;
    if (catalogue.categories.isEmpty())
        return false;
    // Only the first category's load counts, the same category ensureStripLoaded fills.
    const std::optional<CategoryLoadState> first = catalogue.getCategoryState(catalogue.categories.first().id);
    return first && first->isLoading;
}

void DubbingPageState::speakerTapped(int speakerId)
{
    // A tap on the shown speaker does nothing, and an id missing from the strip's list is ignored.
    if (!container() || speakerId == currentSpeakerId())
        return;
    for (const Speaker &speaker : container()->read(topBarSpeakersProvider).value()) {
        if (speaker.id == speakerId) {
            dubbing().updateSpeaker(speaker);
            autoPlayAfterSettingsChange();
            return;
        }
    }
}

QCoro::Task<> DubbingPageState::ensureStripLoaded()
{
    if (!container() || scope()->isEnded())
        co_return;
    SpeakerNotifier &speakers = container()->read(speakerProvider);
    if (!speakers.state().isCategoriesLoaded()) {
        // A category load already under way is not started twice. This call ends without waiting
        // for it.
        if (speakers.state().isCategoriesLoading)
            co_return;
        if (!co_await within(scope(), speakers.loadCategories()))
            co_return;
    }
    if (speakers.state().categories.isEmpty())
        co_return;
    const QString first = speakers.state().categories.first().id;
    const std::optional<CategoryLoadState> loaded = speakers.state().getCategoryState(first);
    // Speakers are loaded only when the first category has no state or no ids yet.
    if (!loaded || loaded->speakerIds.isEmpty())
        co_await speakers.loadSpeakers(first);
}

QString DubbingPageState::speakerName() const
{
    if (!container())
        return {};
    const std::optional<Speaker> speaker = shownSpeaker();
    // With no speaker, the button shows a prompt to choose one.
    return speaker ? speaker->name : QStringLiteral("选择主播");
}

QString DubbingPageState::speakerAvatar() const
{
    if (!container())
        return {};
    const std::optional<Speaker> speaker = shownSpeaker();
    return speakerCardAvatar(speaker ? &*speaker : nullptr);
}
