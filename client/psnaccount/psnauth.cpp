#include "psnauth.h"

#include <QUrl>

#include "psn_sign_in/settings.h"

namespace PSNAuth {
const QString CLIENT_ID = QStringLiteral(QV_PSN_CLIENT_ID);
const QString CLIENT_SECRET = QStringLiteral(QV_PSN_CLIENT_SECRET);
const QByteArray REDIRECT_PAGE = QByteArrayLiteral(QV_PSN_REDIRECT_PAGE);
const QString SCOPE = QStringLiteral(
    "psn:clientapp referenceDataService:countryConfig.read pushNotification:webSocket.desktop.connect "
    "sessionManager:remotePlaySession.system.update");
const QString TOKEN_URL = QStringLiteral(QV_PSN_SERVICE "/2.0/oauth/token");
const QString LOGIN_URL =
    QStringLiteral(QV_PSN_SERVICE "/2.0/oauth/authorize?"
                   "service_entity=urn:service-entity:psn&response_type=code&client_id=%1&redirect_uri=")
        .arg(CLIENT_ID) +
    QString::fromUtf8(REDIRECT_PAGE) + QStringLiteral("&scope=") + SCOPE +
    QStringLiteral("&request_locale=en_US&ui=pr&service_logo=ps&layout_type=popup&smcid=remoteplay&prompt=always"
                   "&PlatformPrivacyWs1=minimal&");
}  // namespace PSNAuth

namespace PSNAuth {
bool SignInAvailable() {
  const QString host = QUrl(QStringLiteral(QV_PSN_SERVICE)).host();
  const bool placeholder = host.isEmpty() || host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"));
  return !placeholder && !REDIRECT_PAGE.isEmpty();
}
}  // namespace PSNAuth
