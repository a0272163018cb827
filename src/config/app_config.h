#pragma once

#include <QString>
#include <QUrl>

// The service environments; the position decides the API base URL.
enum class AppEnv { prod, test, dev, lan };

// The build's configuration: fixed by the entry before anything reads it.
class AppConfig {
public:
    static AppEnv env();
    static void setEnv(AppEnv env);

    // The environment this binary was configured for (a release build is always prod).
    static AppEnv builtEnv();

    // https on the default port for prod and test; http for dev (default port) and lan (port 20000).
    static QUrl apiBaseUrl(AppEnv env);
    // The base URL of the current environment, or the override that tests set to reach a
    // stand-in service on a free port.
    static QUrl apiBaseUrl();
    static void setApiBaseUrlOverride(const QUrl &url);

    static constexpr bool enableDeviceDebug = false;
};
