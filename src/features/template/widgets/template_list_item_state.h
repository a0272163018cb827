#pragma once

#include "features/dubbing/models/template.h"
#include "features/speaker/models/speaker.h"
#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class ProviderContainer;
class SpeakerNotifier;

// One template card: its title and text (the keyword marked), its voice, and the "发送" and
// "下载" actions. "去制作" belongs to the page that shows the card. Service texts are plain: the
// view shows `title`/`text` as plain text, or the escaped `titleMarkup`/`textMarkup` while a
// keyword is marked.
class TemplateListItemState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariant templateValue READ templateValue WRITE setTemplateValue NOTIFY templateChanged)
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY templateChanged)
    Q_PROPERTY(QString highlightColor READ highlightColor WRITE setHighlightColor NOTIFY templateChanged)
    Q_PROPERTY(bool hasParam READ hasParam NOTIFY templateChanged)
    Q_PROPERTY(QString title READ title NOTIFY templateChanged)
    Q_PROPERTY(QString text READ text NOTIFY templateChanged)
    Q_PROPERTY(bool marked READ marked NOTIFY templateChanged)
    Q_PROPERTY(QString titleMarkup READ titleMarkup NOTIFY templateChanged)
    Q_PROPERTY(QString textMarkup READ textMarkup NOTIFY templateChanged)
    Q_PROPERTY(QString audioUrl READ audioUrl NOTIFY templateChanged)
    Q_PROPERTY(bool speakerKnown READ speakerKnown NOTIFY speakerChanged)
    Q_PROPERTY(QString speakerName READ speakerName NOTIFY speakerChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY speakerChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY expandedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit TemplateListItemState(QObject *parent = nullptr);
    ~TemplateListItemState() override;

    // Tests give the container directly; in QML it is the engine's.
    void setContainer(ProviderContainer *container);

    QVariant templateValue() const;
    void setTemplateValue(const QVariant &value);
    void setTemplate(const Template &value);
    const Template &templateRecord() const { return m_template; }
    QString keyword() const { return m_keyword; }
    void setKeyword(const QString &keyword);
    QString highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QString &color);

    bool hasParam() const { return m_template.param.has_value(); }
    QString title() const;
    QString text() const;
    bool marked() const { return !m_keyword.isEmpty(); }
    QString titleMarkup() const;
    QString textMarkup() const;
    // The preview link when it is a web address; empty otherwise (the play button is disabled).
    QString audioUrl() const;
    bool speakerKnown() const { return m_speaker.has_value(); }
    QString speakerName() const;
    QString avatarUrl() const;
    bool isExpanded() const { return m_expanded; }
    bool busy() const { return m_busy; }

    Q_INVOKABLE void toggleExpanded();
    // The card is on screen again: a voice still missing is asked for.
    Q_INVOKABLE void shown();
    // "发送": downloads the audio and opens the device-send page with the named copy.
    Q_INVOKABLE void send();
    QCoro::Task<> runSend();
    // "下载": the save dialog of the share and download code.
    Q_INVOKABLE void download();
    QCoro::Task<> runDownload();

    // `text` with every exact occurrence of `keyword` marked in `color`; every piece escaped, so
    // markup in the text shows as text. Line breaks become <br>.
    static QString markKeyword(const QString &text, const QString &keyword, const QString &color);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void templateChanged();
    void speakerChanged();
    void expandedChanged();
    void busyChanged();

private:
    ProviderContainer *container() const;
    void followSpeakers();
    void updateSpeaker();
    QCoro::Task<> lookUpSpeaker(int id);
    void setBusy(bool busy);

    QPointer<ProviderContainer> m_container;
    QPointer<SpeakerNotifier> m_speakers;
    Template m_template;
    QString m_keyword;
    QString m_highlightColor = QStringLiteral("#E53935");
    std::optional<Speaker> m_speaker;
    // The voice this card has asked for, until the lookup found nothing: asked once per use.
    int m_askedSpeakerId = 0;
    bool m_expanded = false;
    bool m_busy = false;
    bool m_complete = false;
    // What the card's presses start (a send's download, the save dialog) ends with the card.
    WorkScopePtr m_scope = WorkScope::create(QStringLiteral("template card"));
};
