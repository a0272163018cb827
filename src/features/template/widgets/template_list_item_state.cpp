/*
 * Backs one template card: the Template shown, escaped title and text markup with the keyword
 * highlighted, and the card's voice from the speaker notifier. It asks the notifier once per
 * template when the voice is not cached, and links to the notifier only after completion, once a
 * container is found. send and download run as coroutines tied to m_scope, which the destructor
 * ends. m_busy keeps a second send or download from starting while one runs.
 */
#include "features/template/widgets/template_list_item_state.h"

#include "features/device/services/send_to_device.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/features/share/share_dialog.h"
#include "shared/features/share/shareable_dubbing.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "shared/services/toaster.h"
#include "shared/services/url_launcher.h"
#include "utils/logger.h"
#include "utils/web_url.h"

#include <QJsonObject>

namespace {
const QString kTemplateItemUnnamed = QStringLiteral("未命名模板");
} // namespace

TemplateListItemState::TemplateListItemState(QObject *parent) : QObject(parent) {}

TemplateListItemState::~TemplateListItemState()
{
    // Ending the scope makes each pending within() on it yield no value, so runSend, runDownload
    // and lookUpSpeaker return without touching the card.
    m_scope->end();
}

void TemplateListItemState::setContainer(ProviderContainer *container)
{
    m_container = container;
    // A container being set counts as completion, so followSpeakers can link to the notifier right
    // away.
    componentComplete();
}

ProviderContainer *TemplateListItemState::container() const
{
    return ProviderContainer::of(this, m_container);
}

void TemplateListItemState::componentComplete()
{
    m_complete = true;
    followSpeakers();
}

QVariant TemplateListItemState::templateValue() const
{
    return QVariant::fromValue(m_template);
}

void TemplateListItemState::setTemplateValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Template>())
        setTemplate(value.value<Template>());
}

void TemplateListItemState::setTemplate(const Template &value)
{
    if (value == m_template)
        return;
    // Only a different id collapses the card; the same template with changed fields keeps its
    // expanded state.
    const bool otherTemplate = value.id != m_template.id;
    m_template = value;
    if (otherTemplate && m_expanded) {
        m_expanded = false;
        Q_EMIT expandedChanged();
    }
    Q_EMIT templateChanged();
    // The new template may name another voice, so the speaker is looked up again.
    updateSpeaker();
}

void TemplateListItemState::setKeyword(const QString &keyword)
{
    if (keyword == m_keyword)
        return;
    m_keyword = keyword;
    // The keyword and colour change only the markup, which QML reads through templateChanged.
    Q_EMIT templateChanged();
}

void TemplateListItemState::setHighlightColor(const QString &color)
{
    if (color == m_highlightColor)
        return;
    m_highlightColor = color;
    Q_EMIT templateChanged();
}

QString TemplateListItemState::title() const
{
    return m_template.param ? m_template.param->dubbingName.value_or(QString()) : QString();
}

QString TemplateListItemState::text() const
{
    return m_template.param ? m_template.param->displayText() : QString();
}

QString TemplateListItemState::titleMarkup() const
{
    return markKeyword(title(), m_keyword, m_highlightColor);
}

QString TemplateListItemState::textMarkup() const
{
    return markKeyword(text(), m_keyword, m_highlightColor);
}

QString TemplateListItemState::audioUrl() const
{
    return webUrlOrEmpty(m_template.audioUrl());
}

QString TemplateListItemState::speakerName() const
{
    return speakerCardName(m_speaker ? &*m_speaker : nullptr);
}

QString TemplateListItemState::avatarUrl() const
{
    return speakerCardAvatar(m_speaker ? &*m_speaker : nullptr);
}

QString TemplateListItemState::markKeyword(const QString &text, const QString &keyword, const QString &color)
{
    auto escape = [](const QString &piece) {
        return piece.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    // With no keyword, the whole text is only escaped, with each newline turned into <br>.
    if (keyword.isEmpty())
        return escape(text);
    const QString marked = QStringLiteral("<font color=\"%1\">%2</font>").arg(color.toHtmlEscaped(), escape(keyword));
    // Splitting on the raw keyword and joining with the coloured keyword marks each case-sensitive
    // match. The pieces are escaped one by one, so the keyword is matched in unescaped text; for
    // example, "a<b" with keyword "<" gives a, the font tag around &lt;, then b.
    const QStringList pieces = text.split(keyword, Qt::KeepEmptyParts, Qt::CaseSensitive);
    QStringList escaped;
    escaped.reserve(pieces.size());
    for (const QString &piece : pieces)
        escaped.append(escape(piece));
    return escaped.join(marked);
}

void TemplateListItemState::toggleExpanded()
{
    m_expanded = !m_expanded;
    Q_EMIT expandedChanged();
}

void TemplateListItemState::followSpeakers()
{
    // Links once: after the notifier is set, or before completion, the call does nothing.
    if (m_speakers || !m_complete)
        return;
    ProviderContainer *c = container();
    if (!c)
        return;
    m_speakers = &c->read(speakerProvider);
    connect(m_speakers, &SpeakerNotifier::stateChanged, this, &TemplateListItemState::updateSpeaker);
    updateSpeaker();
}

void TemplateListItemState::updateSpeaker()
{
    std::optional<Speaker> next;
    // 0 stands for no speaker id; only ids from 1 up are looked up below.
    const int id = m_template.param ? m_template.param->speakerId.value_or(0) : 0;
    if (const Speaker *cached = m_speakers && m_template.param ? m_speakers->state().find(m_template.param->speakerId) : nullptr)
        next = *cached;
    // Signals only when the cached voice differs from the one shown.
    if (next != m_speaker) {
        m_speaker = next;
        Q_EMIT speakerChanged();
    }
    // A missing voice is asked for once while the card shows this template.
    if (!m_speaker && m_speakers && id >= 1 && id != m_askedSpeakerId) {
        m_askedSpeakerId = id;
        lookUpSpeaker(id);
    }
}

QCoro::Task<> TemplateListItemState::lookUpSpeaker(int id)
{
    const WorkScopePtr card = m_scope;
    const std::optional<std::optional<Speaker>> found = co_await within(card, m_speakers->getSpeaker(id));
    // No value: the card's scope ended while waiting.
    if (!found)
        co_return;
    // A lookup that found nothing is not kept: the card's next use (shown again, the catalogue
    // answering) asks again.
    if (!*found && m_askedSpeakerId == id)
        m_askedSpeakerId = 0;
}

void TemplateListItemState::shown()
{
    // Re-reads the cache and may ask again for a voice whose earlier lookup found nothing.
    updateSpeaker();
}

void TemplateListItemState::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void TemplateListItemState::send()
{
    // Ignored while another send or download is running.
    if (!m_busy)
        runSend();
}

QCoro::Task<> TemplateListItemState::runSend()
{
    QPointer<ProviderContainer> c = container();
    if (!c || !m_template.param)
        co_return;
    const QString url = audioUrl();
    // A template without a usable web URL for its audio gets a toast instead of a send.
    if (url.isEmpty()) {
        c->read(toasterProvider).show(QStringLiteral("该模板暂无音频"));
        co_return;
    }
    // The file name is built from the dubbing name, or the unnamed label, and the clock's current
    // time.
    const QString fileName = ShareableDubbing::buildDownloadFileName(
        m_template.param->dubbingName.value_or(kTemplateItemUnnamed), c->read(clockProvider).now());
    const WorkScopePtr card = m_scope;
    setBusy(true);
    QCoro::Task<> sending = sendAudioToDevice(*c, url, fileName, card);
    // When the card's scope ended first, busy is left as it is, since the card is going away.
    if (!co_await within(card, std::move(sending)))
        co_return;
    setBusy(false);
}

void TemplateListItemState::download()
{
    if (!m_busy)
        runDownload();
}

QCoro::Task<> TemplateListItemState::runDownload()
{
    QPointer<ProviderContainer> c = container();
    if (!c || !m_template.param)
        co_return;
    // The template's param as a JSON object, used with the template id and the current time to
    // build the shareable dubbing.
    const QJsonObject param = m_template.param->toJson().toJsonValue().toObject();
    const ShareableDubbing dubbing =
        ShareableDubbing::fromTemplateParam(param, m_template.id, c->read(clockProvider).now());
    setBusy(true);
    QCoro::Task<bool> sharing = ShareDialog::show(*c, dubbing);
    // The dialog's bool answer is not used: busy clears when it finishes, unless the card's scope
    // ended first.
    if (!co_await within(m_scope, std::move(sharing)))
        co_return;
    setBusy(false);
}
