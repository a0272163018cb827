#pragma once

#include "shared/services/login_launcher.h"
#include "shared/services/url_launcher.h"

#include <QList>
#include <QUrl>

// Counts the requests to start the sign-in flow.
class FakeLoginLauncher final : public LoginLauncher {
public:
    void startLogin() override { ++starts; }

    int starts = 0;
};

// Records the addresses handed to the system and answers with `answer`.
class FakeUrlLauncher final : public UrlLauncher {
public:
    bool openOutside(const QUrl &url) override
    {
        opened.append(url);
        return answer;
    }

    QList<QUrl> opened;
    bool answer = true;
};

#include "shared/services/process_launcher.h"

#include <QStringList>

// Records the programs it was asked to start and answers with `answer`.
class FakeProcessLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, QString *error) override
    {
        started.append(program);
        if (!answer && error)
            *error = QStringLiteral("not allowed");
        return answer;
    }

    QStringList started;
    bool answer = true;
};
