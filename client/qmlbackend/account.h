// The back-end's defaults for the console maker's account: the token refresh through `PSNToken` and the account's
// console list through the protocol library.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "qmlbackend/qmlbackend.h"

// Refreshes the tokens in `settings` with a `PSNToken` made as a child of `parent` (deleted after its `Finished`);
// `done` is called once: Success, Error with the error text, or Unauthorized (the refresh token was refused) with it.
void RefreshWithPsnToken(Settings* settings, QObject* parent, const PsnRequestOptions& options,
                         const QString& refresh_token, std::function<void(TokenRefreshResult, const QString&)> done);

// rovend_holepunch_list_devices for the account's PS5 consoles, the library's list copied and freed.
RovendErrorCode ListPsnDevices(const QByteArray& access_token, rovend_log_t* log,
                               std::vector<rovend_holepunch_device_info_t>* devices);

// The hexadecimal text (lower case) of a console's 32-byte device id.
QString DuidText(const uint8_t (&duid)[32]);

// The device id of the entry that stands for the account's main PS4 (named kMainPS4Console), which the device list
// never names: 32 bytes of "A".
QString MainPs4Duid();
