/*
 * Accepts only strictly parsed http or https URLs with a host; the other functions build on
 * parseWebUrl.
 */
#include "utils/web_url.h"

QUrl parseWebUrl(const QString &text)
{
    if (text.isEmpty())
        return {};
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    // "http:foo" has the scheme but no host.
    if (url.host().isEmpty())
        return {};
    return url;
}

bool isValidWebUrl(const QString &text)
{
    return parseWebUrl(text).isValid();
}

QString webUrlOrEmpty(const QString &text)
{
    // Returns the original text, not QUrl's normalised form.
    return isValidWebUrl(text) ? text : QString();
}

QString webUrlOrEmpty(const std::optional<QString> &text)
{
    return text ? webUrlOrEmpty(*text) : QString();
}
