#pragma once

#include "shared/core/api_error.h"
#include "shared/core/api_request.h"

#include <QObject>

// The last failure hook: finds the ApiError of a failed request (the service's own
// {"error": {...}} body wins over the transport failure) and reports the two conditions that
// concern the whole application. What happens on them is wired outside (sign-out and login,
// phone binding); the request layer knows no screens.
class ErrorInterceptor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `ofTheSignIn`: the request was sent with the sign-in now held, or none is held, so a
    // refusal of it is a lost sign-in (sessionInvalid).
    ApiError onError(ApiRequest &request, HttpOutcome &failure, bool ofTheSignIn = true);

    // The error a failure stands for: the body's "error" object, or what its transport failure
    // maps to. `unreadable` tells an "error" object that could not be read.
    static ApiError errorOf(HttpOutcome &failure, bool *unreadable = nullptr);

    // The kind a transport failure maps to when the body holds no "error" object.
    static ApiError fromTransport(const HttpOutcome &failure);

Q_SIGNALS:
    void sessionInvalid();
    void phoneBindingRequired();
};
