/*
 * Holds the process-wide service environment and an optional base URL override, and turns an
 * environment into the API base URL. `apiBaseUrl()` returns the override whenever it is valid;
 * otherwise it uses the current environment, which is prod until `setEnv` changes it.
 */
#include "config/app_config.h"

#include "build_config.h"

namespace {
AppEnv g_env = AppEnv::prod;
QUrl g_override;
} // namespace

AppEnv AppConfig::env()
{
    return g_env;
}

void AppConfig::setEnv(AppEnv env)
{
    g_env = env;
}

AppEnv AppConfig::builtEnv()
{
    // Any build name other than test, dev or lan reads as prod, including an empty one.
    const QLatin1String name(MIRAVO_APP_ENV_NAME);
    if (name == QLatin1String("test"))
        return AppEnv::test;
    if (name == QLatin1String("dev"))
        return AppEnv::dev;
    if (name == QLatin1String("lan"))
        return AppEnv::lan;
    return AppEnv::prod;
}

QUrl AppConfig::apiBaseUrl(AppEnv env)
{
    QUrl url;
    switch (env) {
    case AppEnv::prod:
        url.setScheme(QStringLiteral("https"));
        url.setHost(QStringLiteral(MIRAVO_HOST_PROD));
        break;
    case AppEnv::test:
        url.setScheme(QStringLiteral("https"));
        url.setHost(QStringLiteral(MIRAVO_HOST_TEST));
        break;
    case AppEnv::dev:
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral(MIRAVO_HOST_DEV));
        break;
    case AppEnv::lan:
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral(MIRAVO_HOST_LAN));
        url.setPort(20000);
        break;
    }
    return url;
}

QUrl AppConfig::apiBaseUrl()
{
    // A default-constructed QUrl is invalid, so setting `QUrl()` as the override clears it.
    if (g_override.isValid())
        return g_override;
    return apiBaseUrl(g_env);
}

void AppConfig::setApiBaseUrlOverride(const QUrl &url)
{
    g_override = url;
}
