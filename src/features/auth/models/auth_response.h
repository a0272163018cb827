#pragma once

#include "shared/core/json_reader.h"
#include "shared/models/token_pair.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The answer of both logins. A pair exists only when the service sent a non-empty access token;
// a WeChat login usually answers with a pending token that must first be bound to a phone.
struct AuthResponse {
    std::optional<TokenPair> tokens;
    bool isNewUser = false;
    bool phoneBindingRequired = false;
    std::optional<QString> pendingToken;

    static JsonRead<AuthResponse> fromJson(const QJsonObject &json);
    friend bool operator==(const AuthResponse &, const AuthResponse &) = default;
};

// The answer of a binding with a pending token. Missing tokens read as "".
struct BindPhoneResponse {
    TokenPair tokens;
    bool isNewUser = false;

    static JsonRead<BindPhoneResponse> fromJson(const QJsonObject &json);
    friend bool operator==(const BindPhoneResponse &, const BindPhoneResponse &) = default;
};

// The answer of an SMS-code request.
struct SendCodeResponse {
    int resendAfter = 60; // seconds
    int codeLength = 6;

    static JsonRead<SendCodeResponse> fromJson(const QJsonObject &json);
    friend bool operator==(const SendCodeResponse &, const SendCodeResponse &) = default;
};

enum class SendCodePurpose { login, bindPhone };

// The text sent as `purpose`: "login" or "bind_phone".
QString sendCodePurposeText(SendCodePurpose purpose);
