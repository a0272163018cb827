#pragma once

#include <QMetaType>

// What the login page does when it opens, handed over as the route's extra value.
enum class LoginAction {
    wechat, // start the WeChat sign-in at once
};

Q_DECLARE_METATYPE(LoginAction)
