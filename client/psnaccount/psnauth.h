// The PSN sign-in constants, from the build configuration (the account service and redirect page are empty
// placeholders unless the build names them).
#pragma once

#include <QByteArray>
#include <QString>

// In namespace PSNAuth: the PSN sign-in constants, under the name the account code reads them with.
namespace PSNAuth {
extern const QString CLIENT_ID;
extern const QString CLIENT_SECRET;
extern const QByteArray REDIRECT_PAGE;
extern const QString TOKEN_URL;
extern const QString LOGIN_URL;
// The scope of the sign-in, as the authorize address and the token requests carry it.
extern const QString SCOPE;
// Whether this build names the account's sign-in service and redirect page (false for empty or ".invalid"
// placeholders): without them the sign-in cannot work and is not offered.
bool SignInAvailable();
}  // namespace PSNAuth
