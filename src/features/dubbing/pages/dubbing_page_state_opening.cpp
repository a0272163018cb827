/*
 * Sets the editor up from its route arguments and lets pushed pages replace parts of it. setArgs
 * takes a Work or, failing that, a Template from the "extra" argument. initSpeaker runs once: it
 * resets the dubbing notifier, takes the draft's or template's stored param, looks up its speaker,
 * fills text, speed, music and mix, and completes m_openingDone, which untilOpened waits on. The
 * picker tasks stop the player, push a route, check the answer's type and apply it to the
 * notifier, mostly followed by an automatic preview. Every await runs within the page scope or a
 * child of it, so a closed page drops late answers.
 */
#include "features/dubbing/pages/dubbing_page_state.h"

#include "features/dubbing/models/select_music_result.h"
#include "features/dubbing/providers/audio_player_notifier.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/playback_orchestrator.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "features/speaker/services/speaker_api_service.h"
#include "features/works/providers/drafts_notifier.h"
#include "shared/core/router.h"
#include "utils/logger.h"
#include "utils/ssml_converter.h"
#include "utils/text_controller.h"

namespace {

// Matches only when the variant holds exactly T, with no QVariant conversion, so an answer of
// another type gives nullopt rather than a default-built value.
template<typename T>
std::optional<T> editorValueAs(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<T>())
        return value.value<T>();
    return std::nullopt;
}
} // namespace

// ---- opening ----

void DubbingPageState::setArgs(const QVariantMap &args)
{
    m_args = args;
    const QVariant extra = args.value(QStringLiteral("extra"));
    m_work = editorValueAs<Work>(extra);
    // A Work wins: the extra is read as a template only when it is not a Work.
    m_template = m_work ? std::nullopt : editorValueAs<Template>(extra);
    Q_EMIT argsChanged();
}

QString DubbingPageState::ensureCustomFormat(const QString &text)
{
    // Text the SSML parser accepts becomes the editor's own format. Anything it returns nullopt
    // for is kept as it is.
    const std::optional<SSMLParseResult> parsed = SSMLConverter::fromSSML(text);
    return parsed ? parsed->customText : text;
}

MixParams DubbingPageState::mixParamsFromTemplateParam(const TemplateParam &param)
{
    // Unset template fields fall back to fixed values: no voice delay or music start offset, voice
    // 1.0, music 0.5, no loop, a 3000 ms loop gap, bgmVolumeDown off, speed 1.0.
    MixParams mix;
    mix.voiceDelayMs = param.voiceDelayTime.value_or(0);
    mix.bgmStartMs = param.bgmStartTime.value_or(0);
    mix.voiceVolume = param.voiceVolume.value_or(1.0);
    mix.bgmVolume = param.bgmVolume.value_or(0.5);
    mix.voiceLoopMode = param.voiceLoopMode.value_or(false);
    mix.voiceGapMs = param.voiceLoopGap.value_or(3000);
    mix.bgmVolumeDown = param.bgmVolumeDown.value_or(false);
    mix.voiceSpeed = param.voiceSpeed.value_or(1.0);
    return mix;
}

QCoro::Task<> DubbingPageState::initSpeaker()
{
    // m_opened makes this run at most once per page, whatever calls it again.
    if (m_opened || !container() || scope()->isEnded())
        co_return;
    m_opened = true;
    ProviderContainer &c = *container();
    DubbingNotifier &notifier = dubbing();
    notifier.reset();
    // A draft opens as last saved: the copy it was handed (a list's row taken before an editor
    // saved it, say the editor this one takes the place of) gives way to the drafts list's.
    if (m_work && m_work->isDraft()) {
        if (std::optional<Work> latest = c.read(draftsProvider).find(m_work->id))
            m_work = std::move(latest);
    }
    // A work's param takes precedence over a template's. With neither, the default speaker path
    // below runs.
    std::optional<TemplateParam> param;
    if (m_work && m_work->param)
        param = m_work->param;
    else if (m_template && m_template->param)
        param = m_template->param;
    appLog().d(QStringLiteral("[DubbingPage] _initSpeaker() called, template: %1, draft: %2")
                   .arg(m_template ? QStringLiteral("has template") : QStringLiteral("null"),
                        m_work ? QStringLiteral("has draft") : QStringLiteral("null")));
    if (!param) {
        SpeakerNotifier &speakers = c.read(speakerProvider);
        // The outer optional is empty when the page scope ends during the lookup. The inner one is
        // passed on as it is, so editing can start without a speaker.
        const std::optional<std::optional<Speaker>> speaker = co_await within(scope(), speakers.getDefaultSpeaker(scope()));
        if (!speaker)
            co_return;
        // Whatever was typed during the lookup is the text.
        notifier.initEditing(*speaker, m_text->text());
        // Completing here releases untilOpened waiters, such as a draft save asked for during the
        // lookup.
        m_openingDone->complete(true);
        Q_EMIT editorChanged();
        co_return;
    }
    const QString text = ensureCustomFormat(param->text.value_or(QString()));
    // The text is in the field before the speaker lookup, so the user sees it and can type during
    // the wait.
    m_text->setText(text);
    const std::optional<QString> draftId =
        m_work && m_work->isDraft() ? std::optional<QString>(m_work->id) : std::nullopt;
    // Until the opening ends, showsSavedDraft compares the field against this text, because the
    // editor holds no draft id yet.
    if (draftId)
        m_openingDraftText = text;
    std::optional<Speaker> speaker;
    // Ids below 1 mean no stored speaker. The lookup is skipped and editing starts without one.
    const int speakerId = param->speakerId.value_or(0);
    if (speakerId >= 1) {
        SpeakerApiService &api = c.read(speakerApiServiceProvider);
        const std::optional<ApiResult<Speaker>> detail = co_await within(scope(), api.getSpeakerDetail(speakerId));
        // Empty when the page scope ended. m_openingDone is then not completed, and untilOpened
        // waiters end with the scope.
        if (!detail)
            co_return;
        if (detail->isOk())
            speaker = detail->value();
        else
            appLog().w(QStringLiteral("[DubbingPage] Failed to load speaker: ") + detail->error().text());
    }
    // The field's text, with what was typed into it during the lookup.
    notifier.initEditing(speaker, m_text->text(), param->voiceSpeed.value_or(1.0), draftId);
    // A stored speaker that failed to load is still kept as the stored voice, by id and sample
    // rate, using Speaker's default maximum when the param has no rate.
    if (!speaker && speakerId >= 1)
        notifier.setStoredVoice({speakerId, param->sampleRate.value_or(Speaker::defaultMaxSampleRate)});
    if (param->bgmUrl && !param->bgmUrl->isEmpty())
        notifier.setPendingBgm(*param->bgmUrl, param->bgmName.value_or(QString()));
    // Applied after initEditing, so the template's mix replaces whatever editing started with.
    notifier.updateMixParams(mixParamsFromTemplateParam(*param));
    // As stored: what was typed during the lookup is a change.
    if (draftId)
        m_savedDraft = draftBody(text);
    // Cleared only after m_savedDraft is set, so showsSavedDraft moves from the text comparison to
    // the draft comparison with no gap.
    m_openingDraftText.reset();
    m_openingDone->complete(true);
    Q_EMIT editorChanged();
}

QCoro::Task<> DubbingPageState::applyTemplate(Template chosen)
{
    if (!chosen.param || !container() || scope()->isEnded())
        co_return;
    // The application is the page's until a newer template takes the editor: a voice that
    // arrives after that, or after the editor left, is dropped.
    const WorkScopePtr application = scope()->child(QStringLiteral("template"));
    // Ending the previous application's scope makes its pending speaker lookup come back empty, so
    // an older template cannot overwrite the newer one.
    if (const WorkScopePtr previous = std::exchange(m_templateApplication, application))
        previous->end();
    const TemplateParam param = *chosen.param;
    m_player->stop(true);
    DubbingNotifier &notifier = dubbing();
    const QString text = ensureCustomFormat(param.text.value_or(QString()));
    m_text->setText(text);
    // Both the field and the notifier get the text, so the editing state does not wait for a
    // keystroke.
    notifier.updateText(text);
    const int speakerId = param.speakerId.value_or(0);
    if (speakerId > 0) {
        SpeakerApiService &api = container()->read(speakerApiServiceProvider);
        const std::optional<ApiResult<Speaker>> detail = co_await within(application, api.getSpeakerDetail(speakerId));
        // Empty when this application or the page ended. The mix and music below are then not
        // applied either.
        if (!detail)
            co_return;
        if (detail->isOk())
            notifier.updateSpeaker(detail->value());
        else
            appLog().w(QStringLiteral("[DubbingPage] Failed to load speaker: ") + detail->error().text());
    }
    notifier.updateMixParams(mixParamsFromTemplateParam(param));
    // A template without music removes any music chosen before, rather than keeping it.
    if (param.bgmUrl && !param.bgmUrl->isEmpty())
        notifier.setPendingBgm(*param.bgmUrl, param.bgmName.value_or(QString()));
    else
        notifier.removeBgm();
    // Heard only in sight: a voice that came while a picker covers the editor previews nothing.
    autoPlayAfterSettingsChange();
    appLog().d(QStringLiteral("[DubbingPage] Template applied: speaker=%1").arg(speakerId));
}

QCoro::Task<> DubbingPageState::chooseTemplateTask()
{
    // Only the page on top opens the template list.
    if (!isOnTop())
        co_return;
    Q_EMIT focusTaken();
    m_player->stop();
    const QString route = QStringLiteral("templates");
    const std::optional<QVariant> answer = co_await within(scope(), router()->pushNamed(route));
    if (!answer)
        co_return;
    // An answer that is not a Template leaves the editor unchanged.
    if (const std::optional<Template> chosen = editorValueAs<Template>(*answer))
        co_await applyTemplate(*chosen);
}

QCoro::Task<std::optional<QVariant>> DubbingPageState::openPicker(QString route)
{
    if (!container() || scope()->isEnded())
        co_return std::nullopt;
    m_player->stop();
    Q_EMIT focusTaken();
    // The player is stopped and focus is given up even when no picker is pushed.
    if (!isOnTop())
        co_return std::nullopt;
    const std::optional<QVariant> answer = co_await within(scope(), router()->pushNamed(route));
    co_return answer;
}

QCoro::Task<> DubbingPageState::chooseBgmTask()
{
    const QString route = QStringLiteral("musicPicker");
    const std::optional<QVariant> answer = co_await openPicker(route);
    if (!answer)
        co_return;
    const std::optional<SelectMusicResult> result = editorValueAs<SelectMusicResult>(*answer);
    if (!result)
        co_return;
    DubbingNotifier &notifier = dubbing();
    // An empty audio URL removes the music instead of setting it.
    if (result->audioUrl.isEmpty()) {
        notifier.removeBgm();
        co_return;
    }
    if (const DubbingStateEditing *editing = notifier.editing()) {
        // Only a track other than the current one changes the mix, through copyWith(std::nullopt,
        // 0). The same URL keeps the mix as it is.
        const bool same = editing->bgmResult && editing->bgmResult->bgmUrl == result->audioUrl;
        if (!same)
            notifier.updateMixParams(editing->mixParams.copyWith(std::nullopt, 0));
    }
    notifier.setPendingBgm(result->audioUrl, result->name);
    // Cleared after the new music is set, so the next preview is not built on the old mix.
    orchestrator().invalidateCache();
    autoPlayAfterSettingsChange();
}

QCoro::Task<> DubbingPageState::showCorrectionPageTask()
{
    if (!isOnTop())
        co_return;
    if (m_text->text().trimmed().isEmpty()) {
        toast(QStringLiteral("请输入配音内容"));
        co_return;
    }
    Q_EMIT focusTaken();
    const QString route = QStringLiteral("textCorrection");
    const std::optional<QVariant> answer = co_await within(scope(), router()->pushNamed(route, m_text->text()));
    // An answer that is not a string leaves the text as it is.
    if (!answer || answer->metaType() != QMetaType::fromType<QString>())
        co_return;
    const QString corrected = answer->toString();
    // Unchanged text triggers no update and no preview.
    if (corrected == m_text->text())
        co_return;
    m_text->setText(corrected);
    dubbing().updateText(corrected);
    autoPlayAfterSettingsChange();
}

QCoro::Task<> DubbingPageState::chooseSpeakerTask()
{
    const QString route = QStringLiteral("speakerPicker");
    const std::optional<QVariant> answer = co_await openPicker(route);
    if (!answer)
        co_return;
    if (const std::optional<Speaker> speaker = editorValueAs<Speaker>(*answer)) {
        dubbing().updateSpeaker(*speaker);
        autoPlayAfterSettingsChange();
    }
}

void DubbingPageState::openHelp()
{
    // The help page's answer is not awaited.
    if (isOnTop())
        router()->pushNamed(QStringLiteral("help"));
}

QCoro::Task<bool> DubbingPageState::untilOpened()
{
    // The local shared_ptr keeps the completer alive for the whole wait.
    std::shared_ptr<Completer<bool>> opening = m_openingDone;
    const std::optional<bool> opened = co_await within(scope(), opening->wait());
    // False when the page scope ended first, or when the opening completed with false.
    co_return opened && *opened;
}
