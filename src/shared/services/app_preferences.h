#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class KeyValueStore;

// Typed access to the keys the frame owns. Caches nothing: every read sees the last write.
class AppPreferences {
public:
    explicit AppPreferences(KeyValueStore &store) : m_store(store) {}

    // Whole days since 1970-01-01 UTC on which the upgrade dialog was last shown; 0 when never.
    qint64 lastUpdateShowTime() const;
    void setLastUpdateShowTime(qint64 days);

    bool userTermAgreed() const;
    void setUserTermAgreed(bool agreed);

    bool downloadHintDismissed() const;
    void setDownloadHintDismissed(bool dismissed);

    // The folder of the files last picked in an open dialog; empty when none.
    QString lastOpenFolder() const;
    void setLastOpenFolder(const QString &folder);

    // The hour stamp of a popup's last showing, kept in a group of its own under the popup's
    // name percent-encoded (so no name can reach another key or make a sub-group).
    std::optional<qint64> popupStamp(const QString &name) const;
    void setPopupStamp(const QString &name, qint64 hours);
    static QString popupStampKey(const QString &name);

    static constexpr const char *kPopupStampGroup = "popup_stamp";
    static constexpr const char *kLastUpdateShowTime = "LAST_UPDATE_SHOW_TIME";
    static constexpr const char *kUserTermAgreed = "USER_TERM_AGREED";
    static constexpr const char *kDownloadHintDismissed = "DOWNLOAD_HINT_DISMISSED";
    static constexpr const char *kLastOpenFolder = "LAST_OPEN_FOLDER";

private:
    KeyValueStore &m_store;
};
