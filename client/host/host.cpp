#include "host/host.h"

#include <QSettings>
#include <QtGlobal>

#include <cstring>

namespace {

// A fixed-size character field of the library: UTF-8 up to the first NUL byte or the end of the field.
template <std::size_t N>
QString field_text(const char (&field)[N]) {
  const void* nul = std::memchr(field, '\0', N);
  const auto len = nul ? static_cast<const char*>(nul) - field : static_cast<std::ptrdiff_t>(N);
  return QString::fromUtf8(field, len);
}

// A byte field of a stored element: taken only when it has exactly `size` bytes, else `size` zero bytes.
QByteArray sized(const QByteArray& bytes, int size) { return bytes.size() == size ? bytes : QByteArray(size, '\0'); }

bool is_sealed_text(const QVariant& v) {
  if (v.typeId() != QMetaType::QString) return false;
  const QByteArray utf8 = v.toString().toUtf8();
  return data_protect::is_sealed(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace

std::uint64_t HostMAC::GetValue() const {
  std::uint64_t v = 0;
  for (std::uint8_t b : mac_) v = (v << 8) | b;
  return v;
}

HostMAC HostMAC::FromByteArray(const QByteArray& bytes) {
  if (bytes.size() != 6) return HostMAC();
  return HostMAC(reinterpret_cast<const std::uint8_t*>(bytes.constData()));
}

QVariant SecretCodec::Protect(const QString& plain) const {
  if (!vault_ || plain.isEmpty()) return plain;
  const QByteArray utf8 = plain.toUtf8();
  auto sealed = vault_->seal(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  // Without a usable key file the value can't be protected; it is kept as the earlier versions kept it rather than lost,
  // and said so.
  if (!sealed) {
    qWarning("A secret is stored unprotected: %s", sealed.error().text().c_str());
    return plain;
  }
  return QString::fromStdString(*sealed);
}

QVariant SecretCodec::ProtectBytes(const QByteArray& plain) const {
  if (!vault_) return plain;
  const QVariant sealed = Protect(QString::fromLatin1(plain.toBase64()));
  return is_sealed_text(sealed) ? sealed : QVariant(plain);
}

QString SecretCodec::Reveal(const QVariant& stored) const {
  const QString text = stored.toString();
  if (!vault_ || !is_sealed_text(stored)) return text;
  const QByteArray utf8 = text.toUtf8();
  const std::string plain = vault_->open_or_keep(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  return QString::fromStdString(plain);
}

QByteArray SecretCodec::RevealBytes(const QVariant& stored) const {
  if (!vault_ || !is_sealed_text(stored)) return stored.toByteArray();
  const QByteArray utf8 = stored.toString().toUtf8();
  auto plain = vault_->open(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  if (!plain) return utf8;  // a value that can't be opened stays as read
  return QByteArray::fromBase64(QByteArray::fromStdString(*plain));
}

bool SecretCodec::IsClear(const QVariant& stored) {
  if (!stored.isValid() || is_sealed_text(stored)) return false;
  if (stored.typeId() == QMetaType::QByteArray) return !stored.toByteArray().isEmpty();
  return !stored.toString().isEmpty();
}

RegisteredHost::RegisteredHost(const rovend_registered_host_t& host)
    : target(host.target),
      ap_ssid(field_text(host.ap_ssid)),
      ap_bssid(field_text(host.ap_bssid)),
      ap_key(field_text(host.ap_key)),
      ap_name(field_text(host.ap_name)),
      server_mac(host.server_mac),
      server_nickname(field_text(host.server_nickname)),
      rp_regist_key(host.rp_regist_key, sizeof(host.rp_regist_key)),
      rp_key_type(host.rp_key_type),
      rp_key(reinterpret_cast<const char*>(host.rp_key), sizeof(host.rp_key)),
      console_pin(QString::number(host.console_pin)) {}

void RegisteredHost::SetConsolePin(RegisteredHost& host, QString pin) {
  const qsizetype nul = pin.indexOf(QChar(u'\0'));
  if (nul >= 0) pin.truncate(nul);
  host.console_pin = pin;
}

void RegisteredHost::SaveToSettings(QSettings* settings, const SecretCodec& secrets) const {
  settings->setValue("target", static_cast<int>(target));
  settings->setValue("ap_ssid", ap_ssid);
  settings->setValue("ap_bssid", ap_bssid);
  settings->setValue("ap_key", secrets.Protect(ap_key));
  settings->setValue("ap_name", ap_name);
  settings->setValue("server_nickname", server_nickname);
  settings->setValue("server_mac", server_mac.ToByteArray());
  settings->setValue("rp_regist_key", secrets.ProtectBytes(rp_regist_key));
  settings->setValue("rp_key_type", rp_key_type);
  settings->setValue("rp_key", secrets.ProtectBytes(rp_key));
  settings->setValue("console_pin", secrets.Protect(console_pin));
}

bool RegisteredHost::LoadFromSettings(QSettings* settings, const SecretCodec& secrets) {
  target = static_cast<RovendTarget>(settings->value("target").toInt());
  ap_ssid = settings->value("ap_ssid").toString();
  ap_bssid = settings->value("ap_bssid").toString();
  ap_name = settings->value("ap_name").toString();
  server_nickname = settings->value("server_nickname").toString();
  server_mac = HostMAC::FromByteArray(settings->value("server_mac").toByteArray());
  rp_key_type = settings->value("rp_key_type").toUInt();

  const QVariant stored_ap_key = settings->value("ap_key");
  const QVariant stored_regist_key = settings->value("rp_regist_key");
  const QVariant stored_rp_key = settings->value("rp_key");
  const QVariant stored_pin = settings->value("console_pin");
  ap_key = secrets.Reveal(stored_ap_key);
  rp_regist_key = sized(secrets.RevealBytes(stored_regist_key), 16);
  rp_key = sized(secrets.RevealBytes(stored_rp_key), 16);
  console_pin = secrets.Reveal(stored_pin);
  return SecretCodec::IsClear(stored_ap_key) || SecretCodec::IsClear(stored_regist_key) ||
         SecretCodec::IsClear(stored_rp_key) || SecretCodec::IsClear(stored_pin);
}

void ManualHost::SaveToSettings(QSettings* settings) const {
  settings->setValue("id", id);
  settings->setValue("host", host);
  settings->setValue("registered", registered);
  settings->setValue("registered_mac", registered_mac.ToByteArray());
}

void ManualHost::LoadFromSettings(QSettings* settings) {
  id = settings->value("id", -1).toInt();
  host = settings->value("host").toString();
  registered = settings->value("registered").toBool();
  registered_mac = HostMAC::FromByteArray(settings->value("registered_mac").toByteArray());
}

void HiddenHost::SaveToSettings(QSettings* settings) const {
  settings->setValue("server_nickname", server_nickname);
  settings->setValue("server_mac", server_mac.ToByteArray());
}

void HiddenHost::LoadFromSettings(QSettings* settings) {
  server_nickname = settings->value("server_nickname").toString();
  server_mac = HostMAC::FromByteArray(settings->value("server_mac").toByteArray());
}
