#pragma once

#include "shared/core/completer.h"
#include "shared/core/router.h"
#include "shared/pages/routed_page_state.h"
#include "features/dubbing/models/dubbing_state.h"
#include "features/dubbing/models/template.h"
#include "features/works/models/work.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickTextDocument>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class AudioPlayerNotifier;
class DubbingNotifier;
class PlaybackOrchestrator;
class TextController;
template<typename T>
class DerivedValue;

// The dubbing editor: the text with its marks, the speaker, the music, the mix, the preview, the
// export and the leave flows. The view binds to these properties and calls the operations; every
// rule lives here. The definitions are in one file per part of the page: dubbing_page_state.cpp
// (the page's life and the text), then _opening (the argument and the pickers), _speakers (the
// strip), _preview (the playback bar and the processing panel), _audio_settings, _tracks (the
// waveforms), _export (with its panel) and _leave (every way out).
class DubbingPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int textLength READ textLength NOTIFY textLengthChanged)
    Q_PROPERTY(int caret READ caret NOTIFY textChanged)
    Q_PROPERTY(bool editing READ isEditing NOTIFY editorChanged)
    // The playback bar's speaker: its name, or "选择主播" without one, and its avatar. An export
    // keeps showing the voice it exports with.
    Q_PROPERTY(QString speakerName READ speakerName NOTIFY editorChanged)
    Q_PROPERTY(QString speakerAvatar READ speakerAvatar NOTIFY editorChanged)
    // A synthesis exists and nothing is being processed.
    Q_PROPERTY(bool downloadEnabled READ downloadEnabled NOTIFY editorChanged)
    // The settings sheet shows the editing state's settings (an error keeps them), else nothing.
    Q_PROPERTY(bool hasMixSettings READ hasMixSettings NOTIFY editorChanged)
    Q_PROPERTY(bool hasSynthesis READ hasSynthesis NOTIFY editorChanged)
    // The speaker strip: {id, name, avatar} of the first category's voices, the current one first
    // when the category lacks it.
    Q_PROPERTY(QVariantList stripSpeakers READ stripSpeakers NOTIFY stripChanged)
    // Changes only with the voice (the strip centres it then, never on an edit).
    Q_PROPERTY(int currentSpeakerId READ currentSpeakerId NOTIFY currentSpeakerChanged)
    Q_PROPERTY(bool stripLoading READ stripLoading NOTIFY stripChanged)
    Q_PROPERTY(bool showWaveforms READ showWaveforms NOTIFY editorChanged)
    Q_PROPERTY(QString musicName READ musicName NOTIFY editorChanged)
    Q_PROPERTY(QVariantList voicePeaks READ voicePeaks NOTIFY editorChanged)
    Q_PROPERTY(QVariantList musicPeaks READ musicPeaks NOTIFY editorChanged)
    Q_PROPERTY(int voicePeaksPerSecond READ voicePeaksPerSecond NOTIFY editorChanged)
    Q_PROPERTY(int musicPeaksPerSecond READ musicPeaksPerSecond NOTIFY editorChanged)
    Q_PROPERTY(int musicDurationMs READ musicDurationMs NOTIFY editorChanged)
    // Mix settings (the settings drawer and the waveforms).
    Q_PROPERTY(double voiceVolume READ voiceVolume NOTIFY editorChanged)
    Q_PROPERTY(double bgmVolume READ bgmVolume NOTIFY editorChanged)
    Q_PROPERTY(double voiceSpeed READ voiceSpeed NOTIFY editorChanged)
    Q_PROPERTY(int voiceGapMs READ voiceGapMs NOTIFY editorChanged)
    Q_PROPERTY(bool voiceLoopMode READ voiceLoopMode NOTIFY editorChanged)
    Q_PROPERTY(bool bgmVolumeDown READ bgmVolumeDown NOTIFY editorChanged)
    Q_PROPERTY(int voiceDelayMs READ voiceDelayMs NOTIFY editorChanged)
    Q_PROPERTY(int bgmStartMs READ bgmStartMs NOTIFY editorChanged)
    // Playback bar.
    Q_PROPERTY(int playerStatus READ playerStatus NOTIFY playerChanged)
    Q_PROPERTY(double progress READ progress NOTIFY playerChanged)
    Q_PROPERTY(double bufferedProgress READ bufferedProgress NOTIFY playerChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY playerChanged)
    Q_PROPERTY(qint64 totalMs READ totalMs NOTIFY playerChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    // The processing panel.
    Q_PROPERTY(bool processingShown READ processingShown NOTIFY processingChanged)
    Q_PROPERTY(QString processingMessage READ processingMessage NOTIFY processingChanged)
    Q_PROPERTY(int processingProgress READ processingProgress NOTIFY processingChanged)
    // The export progress panel.
    Q_PROPERTY(bool exportShown READ exportShown NOTIFY exportChanged)
    Q_PROPERTY(QString exportText READ exportText NOTIFY exportChanged)
    Q_PROPERTY(int exportPercent READ exportPercent NOTIFY exportChanged)
public:
    explicit DubbingPageState(QObject *parent = nullptr);
    ~DubbingPageState() override;

    QVariantMap args() const { return m_args; }
    // "extra": a Work, a Template, or anything else for a new dubbing.
    void setArgs(const QVariantMap &args);

    TextController &textController() { return *m_text; }
    QString text() const;
    int textLength() const { return m_textLength; }
    // Text set by code (and by tests): no input rules.
    Q_INVOKABLE void setText(const QString &text);
    // An edit the user committed in the field (never an input method's preedit), with the caret or
    // selection after it; the field's rules apply.
    Q_INVOKABLE void userEdited(const QString &text, int selectionStart, int selectionEnd);
    int caret() const;
    // Puts a pause mark of `seconds` at the caret (or over the selection) of the field.
    Q_INVOKABLE void insertPause(double seconds, int selectionStart, int selectionEnd);
    // Brings the field's document to the editor's text as an edit, after the field's change has
    // been handled: a rule's change to what the user typed joins the user's undo step, text set by
    // other code (a pause from the bar, a template) is a step of its own, and the first text of an
    // empty field leaves no step behind.
    Q_INVOKABLE void syncField(QQuickTextDocument *document);

    QVariantList stripSpeakers() const;
    int currentSpeakerId() const;
    bool stripLoading() const;
    // A chip of the strip: a new speaker is taken and previewed; the selected one does nothing.
    Q_INVOKABLE void speakerTapped(int speakerId);
    // Loads the categories and the first category's first page when missing.
    QCoro::Task<> ensureStripLoaded();

    bool isEditing() const;
    QString speakerName() const;
    QString speakerAvatar() const;
    bool downloadEnabled() const;
    bool hasMixSettings() const;
    bool hasSynthesis() const;
    bool showWaveforms() const;
    QString musicName() const;
    QVariantList voicePeaks() const;
    QVariantList musicPeaks() const;
    int voicePeaksPerSecond() const;
    int musicPeaksPerSecond() const;
    int musicDurationMs() const;
    double voiceVolume() const { return mix().voiceVolume; }
    double bgmVolume() const { return mix().bgmVolume; }
    double voiceSpeed() const { return mix().voiceSpeed; }
    int voiceGapMs() const { return mix().voiceGapMs; }
    bool voiceLoopMode() const { return mix().voiceLoopMode; }
    bool bgmVolumeDown() const { return mix().bgmVolumeDown; }
    int voiceDelayMs() const { return mix().voiceDelayMs; }
    int bgmStartMs() const { return mix().bgmStartMs; }

    int playerStatus() const;
    double progress() const;
    double bufferedProgress() const;
    qint64 positionMs() const;
    // The preview's length, else the synthesis result's, else 0.
    qint64 totalMs() const;
    bool isBusy() const;
    Q_INVOKABLE static QString formatTime(qint64 ms);
    // The settings drawer's value texts: a volume as 0..100, a gap in whole seconds.
    Q_INVOKABLE static QString percentText(double volume);
    Q_INVOKABLE static QString gapText(int gapMs);

    bool processingShown() const { return m_processingShown; }
    QString processingMessage() const { return m_processingMessage; }
    int processingProgress() const { return m_processingProgress; }
    bool exportShown() const { return m_exportShown; }
    QString exportText() const;
    int exportPercent() const;

    // Opening: reset the editor and fill it from the argument (after the first frame in QML).
    Q_INVOKABLE void open()
    {
        initSpeaker();
        ensureStripLoaded();
    }
    QCoro::Task<> initSpeaker();
    QCoro::Task<> applyTemplate(Template chosen);
    Q_INVOKABLE void chooseTemplate() { chooseTemplateTask(); }
    QCoro::Task<> chooseTemplateTask();
    Q_INVOKABLE void chooseBgm() { chooseBgmTask(); }
    QCoro::Task<> chooseBgmTask();
    Q_INVOKABLE void showCorrectionPage() { showCorrectionPageTask(); }
    QCoro::Task<> showCorrectionPageTask();
    Q_INVOKABLE void chooseSpeaker() { chooseSpeakerTask(); }
    QCoro::Task<> chooseSpeakerTask();
    // Opens a picker with the preview stopped and the field's focus taken: its answer, or nothing
    // when the page went away meanwhile.
    QCoro::Task<std::optional<QVariant>> openPicker(QString route);
    Q_INVOKABLE void openHelp();

    // Preview control. The preview belongs to the editor while no other page covers it: a page
    // that comes over it (a picker, the help, a login) ends the preview's work and stops the
    // player, and a press or an automatic preview while covered does nothing.
    QCoro::Task<> startPlayback(bool restart);
    Q_INVOKABLE void handlePlayPreview() { startPlayback(false); }
    Q_INVOKABLE void handleDoneAndPlay() { startPlayback(true); }
    void autoPlayAfterSettingsChange();
    Q_INVOKABLE void cancelProcessing();
    Q_INVOKABLE void seekToProgress(double fraction);

    // Settings drawer: a change is stored at once; its end asks for one new mix.
    Q_INVOKABLE void setVoiceVolume(double value);
    Q_INVOKABLE void setBgmVolume(double value);
    Q_INVOKABLE void setVoiceSpeed(double value);
    Q_INVOKABLE void setVoiceGapMs(int value);
    Q_INVOKABLE void setVoiceLoopMode(bool on);
    Q_INVOKABLE void setBgmVolumeDown(bool on);
    Q_INVOKABLE void settingsChangeEnd() { remixAfterMixParamsChange(); }
    QCoro::Task<> remixAfterMixParamsChange();

    // Waveforms.
    Q_INVOKABLE void waveformDragStart();
    Q_INVOKABLE void voiceDelayChanged(int delayMs);
    Q_INVOKABLE void bgmStartChanged(int startMs);
    Q_INVOKABLE void removeBgm();
    void updateDelayToMixParams(std::optional<int> voiceDelayMs, std::optional<int> bgmStartMs);
    QCoro::Task<> onWaveformDragEnd();

    // Export and leave.
    Q_INVOKABLE void handleExport() { handleExportTask(); }
    QCoro::Task<> handleExportTask(std::optional<QString> retryTitle = {});
    // Every way out of the editor (the app bar's arrow and the back keys, a navigation that would
    // remove it, the window's close) asks the router's leave guard: refused or cancelled while
    // work runs, else the leave question when there is text.
    QCoro::Task<Router::LeaveAnswer> askToLeave();
    // While the export request runs, toasts that it does; while a preview is prepared, cancels
    // that. True when it did either: the request to leave is taken so.
    bool refuseOrCancelWork();
    // 保存草稿: true once the draft is saved (the editor may go).
    QCoro::Task<bool> saveDraft();
    // 直接退出: the editor may go; leaving saves the unsaved copy (signed in), on values taken now.
    Router::LeaveAnswer unsavedCopyOnLeaving();
    // Whether leaving would offer to save: there is text, and it is not a draft as it was last
    // opened or saved.
    Q_INVOKABLE bool hasUnsavedText() const;
    // What a navigation would make the editor lose, or refuse for: text, an export, a preparation.
    bool holdsSomething() const;

Q_SIGNALS:
    void argsChanged();
    void textChanged();
    void textLengthChanged();
    void editorChanged();
    void currentSpeakerChanged();
    void stripChanged();
    void playerChanged();
    void busyChanged();
    void processingChanged();
    void exportChanged();
    // The view takes the keyboard focus from the text field.
    void focusTaken();
    // The view opens the settings drawer.
    void audioSettingsRequested();

protected:
    void onAttached() override;
    void onLeft() override;

private:
    const MixParams &mix() const;
    // The editing state's voice; while an export runs, the one of the state it exports from.
    std::optional<Speaker> shownSpeaker() const;
    void followShownSpeaker();
    DubbingNotifier &dubbing() const;
    PlaybackOrchestrator &orchestrator();
    // The page left (or its state goes): the preview stops and its audio is released without
    // touching the editor state.
    void onEnded();
    // Begins the preview's owner when the page is on top, ends it when another page covers it.
    void followCover();
    // A new preview's owner when the page is on top, no dialog or panel of its own covers it, and
    // the last one has ended.
    void renewPreview();
    // A dialog or panel of the editor over it (the leave question, the export's dialogs and its
    // panel) ends the preview's owner while it shows, as a page over the editor does: a new mix
    // asked for before it (a slider, a waveform drag) never plays under it. Once the last one has
    // gone, the editor previews anew.
    class PreviewCover {
    public:
        explicit PreviewCover(DubbingPageState &page);
        ~PreviewCover();
        PreviewCover(const PreviewCover &) = delete;
        PreviewCover &operator=(const PreviewCover &) = delete;

    private:
        QPointer<DubbingPageState> m_page;
    };
    void onTextControllerChanged();
    void onDubbingStateChanged(const DubbingState &previous, const DubbingState &next);
    void updateProcessingPanel();
    void showProcessingPanel();
    void closeProcessingPanel();
    QCoro::Task<> handleQuotaExceeded();
    void changeMix(MixParams params);
    // Completes once the editing state is filled from the argument: true, or false when the page
    // went meanwhile.
    QCoro::Task<bool> untilOpened();
    // The draft body the editor would save with `text`.
    DraftParam draftBody(const QString &text) const;
    // The editor holds a draft id and the body of that draft as it was opened or last saved.
    bool showsSavedDraft() const;
    static QString ensureCustomFormat(const QString &text);
    static MixParams mixParamsFromTemplateParam(const TemplateParam &param);

    QVariantMap m_args;
    std::optional<Work> m_work;
    std::optional<Template> m_template;
    std::unique_ptr<TextController> m_text;
    bool m_joinUserEdit = false; // the next field sync replaces the user's own edit
    bool m_syncingField = false; // the field's changes are the editor's own meanwhile
    int m_textLength = 0;
    // The preview's owner: the page while no other page covers it and no leave question is open
    // (ended meanwhile).
    WorkScopePtr m_previewScope;
    int m_previewCovers = 0; // dialogs and panels of the editor over it (PreviewCover)
    // The template being applied: a newer one ends it, so a voice that arrives late is dropped.
    WorkScopePtr m_templateApplication;
    bool m_opened = false;
    // True once the editing state is filled from the argument; false when the page went first.
    std::shared_ptr<Completer<bool>> m_openingDone;
    std::shared_ptr<AudioPlayerNotifier> m_player;
    std::shared_ptr<PlaybackOrchestrator> m_orchestrator;
    std::shared_ptr<DerivedValue<bool>> m_busy;
    DubbingState m_lastState;
    std::optional<Speaker> m_editingSpeaker; // of the last editing state
    int m_shownSpeakerId = 0;
    std::optional<QString> m_retryTitle;
    std::optional<DraftParam> m_savedDraft; // the draft's body as opened or last saved
    std::optional<QString> m_openingDraftText; // a draft's text as opened, while its voice is looked up
    bool m_processingShown = false;
    QString m_processingMessage;
    int m_processingProgress = 0;
    bool m_exportShown = false;
    bool m_exporting = false; // the export request runs (its panel closes during a recovery)
    bool m_leaving = false; // the editor goes on its own (an export done)
};
