#include "features/dubbing/services/draft_service.h"

#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/works/providers/drafts_notifier.h"
#include "features/works/services/work_api_service.h"
#include "utils/logger.h"
#include "utils/string_utils.h"

#include <exception>

const AutoDisposeProvider<DraftService> draftServiceProvider{
    "draftServiceProvider", [](ProviderContainer &c) { return std::make_shared<DraftService>(c); }};

namespace {
// The editing values to save: the editing case, or the one a failed export keeps to return to.
const DubbingStateEditing *editingValues(const DubbingState &state)
{
    if (const auto *editing = std::get_if<DubbingStateEditing>(&state))
        return editing;
    if (const auto *error = std::get_if<DubbingStateError>(&state))
        return &error->previousState;
    return nullptr;
}
} // namespace

DraftParam DraftService::buildDraftParam(const QString &text) const
{
    const DubbingState state = m_container.read(dubbingProvider).state();
    const DubbingStateEditing *editing = editingValues(state);
    const MixParams mix = editing ? editing->mixParams : MixParams{};

    DraftParam param;
    param.dubbingName = StringUtils::getDubbingName(text);
    param.text = text;
    param.textLen = StringUtils::getDubbingLengthSync(text);
    param.voiceVolume = mix.voiceVolume;
    param.voiceSpeed = mix.voiceSpeed;
    param.voiceDelayTime = mix.voiceDelayMs;
    param.voiceLoopMode = mix.voiceLoopMode;
    param.voiceLoopGap = mix.voiceGapMs;
    param.bgmVolume = mix.bgmVolume;
    param.bgmStartTime = mix.bgmStartMs;
    param.bgmVolumeDown = mix.bgmVolumeDown;
    param.speakerId = 1;
    param.sampleRate = Speaker::defaultMaxSampleRate;
    if (editing && editing->speaker) {
        param.speakerId = editing->speaker->id;
        param.sampleRate = editing->speaker->maxSampleRate;
    } else if (editing && editing->storedVoice) {
        param.speakerId = editing->storedVoice->speakerId;
        param.sampleRate = editing->storedVoice->sampleRate;
    }
    // The user's last choice: music chosen (or opened with a draft) and not analysed yet, else
    // the analysed music. A choice whose analysis was cancelled is still the choice.
    if (editing && editing->pendingBgmUrl && !editing->pendingBgmUrl->isEmpty()) {
        param.bgmName = editing->pendingBgmName.value_or(QString());
        param.bgmUrl = *editing->pendingBgmUrl;
    } else if (editing && editing->bgmResult) {
        param.bgmName = editing->bgmResult->bgmName;
        param.bgmUrl = editing->bgmResult->bgmUrl;
    }
    return param;
}

namespace {
// What the drafts list shows of a draft saved with `body`.
Work savedDraft(const QString &id, const DraftParam &body)
{
    Work work;
    work.id = id;
    work.status = QLatin1String(WorkStatus::draft);
    work.param = TemplateParam::fromJson(body.toJson().toJsonValue().toObject()).value;
    return work;
}
} // namespace

QCoro::Task<std::optional<QString>> DraftService::save(QString text, std::optional<QString> draftId)
{
    if (text.isEmpty())
        co_return std::nullopt;
    try {
        // Taken before the request: this service may be gone by the time it answers.
        WorkApiService &works = m_container.read(workApiServiceProvider);
        DraftsNotifier &list = m_container.read(draftsProvider);
        const DraftParam body = buildDraftParam(text);
        std::optional<QString> saved;
        if (draftId) {
            QCoro::Task<ApiResult<Unit>> call = works.updateDraft(*draftId, body);
            const ApiResult<Unit> updated = co_await call;
            if (updated.isOk())
                saved = draftId;
            else if (updated.error().type() != ApiErrorType::notFound)
                co_return std::nullopt;
        }
        // New, or deleted meanwhile (on another device): the text is kept as a new draft, or it
        // could never be saved again.
        if (!saved) {
            QCoro::Task<ApiResult<QString>> call = works.createDraft(body, QLatin1String(WorkStatus::draft));
            const ApiResult<QString> created = co_await call;
            if (created.isErr())
                co_return std::nullopt;
            saved = created.value();
        }
        list.recordSaved(savedDraft(*saved, body));
        co_return saved;
    } catch (const std::exception &e) {
        appLog().d(QStringLiteral("[DraftService] Save draft failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<> DraftService::saveUnsaved(QString text)
{
    if (text.isEmpty())
        co_return;
    try {
        // Taken before the request: this service may be gone by the time it answers.
        WorkApiService &works = m_container.read(workApiServiceProvider);
        QCoro::Task<ApiResult<QString>> call =
            works.createDraft(buildDraftParam(text), QLatin1String(WorkStatus::unsaved));
        co_await call;
    } catch (const std::exception &e) {
        appLog().d(QStringLiteral("[DraftService] Save unsaved draft failed: ") + QString::fromUtf8(e.what()));
    }
}
