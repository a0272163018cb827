/*
 * Loads a markdown document compiled into the resources, chosen by the name in the page arguments,
 * together with its title. The name goes only through a fixed table of resource paths.
 */
#include "shared/pages/md_page_state.h"

#include "utils/logger.h"

#include <QFile>

QString MdPageState::resourceFor(const QString &name)
{
    static const struct {
        QLatin1String name;
        QLatin1String resource;
    } documents[] = {
        {QLatin1String("user_agreement"), QLatin1String(":/assets/md/user_agreement.md")},
        {QLatin1String("privacy_policy"), QLatin1String(":/assets/md/privacy_policy.md")},
        {QLatin1String("dubbing_package_agreement"), QLatin1String(":/assets/md/dubbing_package_agreement.md")},
    };
    // A linear scan of the three entries with an exact, case-sensitive match.
    for (const auto &doc : documents) {
        if (name == doc.name)
            return doc.resource;
    }
    return {};
}

void MdPageState::setArgs(const QVariantMap &args)
{
    if (m_args == args)
        return;
    m_args = args;
    m_title = args.value(QStringLiteral("title")).toString();
    // Cleared first, so an unknown name or an unreadable resource leaves no earlier document
    // showing.
    m_markdown.clear();
    const QString resource = resourceFor(args.value(QStringLiteral("name")).toString());
    if (resource.isEmpty()) {
        appLog().w(QStringLiteral("[MdPage] no document with the requested name"));
    } else {
        QFile file(resource);
        if (file.open(QIODevice::ReadOnly))
            m_markdown = QString::fromUtf8(file.readAll());
        else
            appLog().e(QStringLiteral("[MdPage] cannot read ") + resource);
    }
    // Emitted even when loading failed, so the title still updates.
    Q_EMIT stateChanged();
}
