// Registering a console with its PIN: the library's registration turned into Qt signals on the object's thread, the
// registration input from the dialog's texts, and the storing of a registered console.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "discovery/consolelist.h"
#include "host/host.h"
#include "rovend/log.h"
#include "rovend/regist.h"

class Settings;

// The registration input with the texts it points to.
struct RegistRequest {
  rovend_regist_info_t info{};
  QByteArray host;
  QByteArray online_id;
};

// Fills the input from the dialog: PIN texts as unsigned decimal (0 when not a number or too large); target 800 sends
// psn_id as the online id, any other target its Base64 form's 8 bytes. False, with *error_text set, when the account
// id is not 8 bytes.
bool MakeRegistRequest(const QString& host, const QString& psn_id, const QString& pin, const QString& cpin,
                       bool broadcast, int target, RegistRequest* out, QString* error_text);

// Stores the registered console; unless the dialog's console was discovered, its manual entry (or a new one for the
// typed address) is marked registered with the console's MAC.
void StoreRegisteredConsole(Settings& settings, const RegisteredHost& host, const DisplayServer& dialog_server,
                            const QString& typed_host);

// Why the protocol's key material is not loaded (registration and streams need it), in words a user can act on: the
// variable that names the key file, and for a bad file the file and line; empty when it is loaded.
QString KeyMaterialProblem();

// One running registration. Started by the constructor; deletes itself (deleteLater) after `failed` or `success`.
// A registration the library refuses to start reports its error as a log line, then `failed`.
class QmlRegist : public QObject {
  Q_OBJECT

 public:
  QmlRegist(const rovend_regist_info_t& info, uint32_t log_mask, QObject* parent);
  ~QmlRegist() override;
  bool started() const { return started_; }

 signals:
  void log(uint32_t level, QString msg);
  void failed();
  void success(RegisteredHost host);

 private:
  static void regist_cb(rovend_regist_event_t* event, void* user);
  static void log_cb(uint32_t level, const char* msg, void* user);

  rovend_log_t log_{};
  rovend_regist_t regist_{};
  bool started_ = false;  // stop and fini only follow a successful start
};
