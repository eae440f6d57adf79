// Console records of the client: the MAC that keys them, registered consoles (with their pairing keys), consoles hidden
// from the list, consoles entered by address and consoles seen through the account service.
//
// Each stored record is one element of a settings array; Save/LoadToSettings work on the element the store has
// selected. The four secret fields of a registered console (ap_key, rp_regist_key, rp_key, console_pin) are sealed
// with the user's vault when one is given; a value stored in the clear by an earlier version still reads.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>

#include "data_protect/protect.h"
#include "rovend/common.h"
#include "rovend/regist.h"

class QSettings;

class HostMAC {
 public:
  HostMAC() = default;
  explicit HostMAC(const std::uint8_t bytes[6]) { std::copy(bytes, bytes + 6, mac_.begin()); }

  const std::uint8_t* GetMAC() const { return mac_.data(); }
  // The six bytes as one big-endian 48-bit number: the order of the maps keyed by MAC.
  std::uint64_t GetValue() const;
  bool IsNull() const { return GetValue() == 0; }
  // 12 lower-case hex digits, no separators.
  QString ToString() const { return QString::fromLatin1(ToByteArray().toHex()); }
  QByteArray ToByteArray() const { return QByteArray(reinterpret_cast<const char*>(mac_.data()), 6); }
  // The MAC of exactly six bytes; any other length gives the zero MAC.
  static HostMAC FromByteArray(const QByteArray& bytes);

  bool operator==(const HostMAC& o) const { return mac_ == o.mac_; }
  bool operator<(const HostMAC& o) const { return GetValue() < o.GetValue(); }

 private:
  std::array<std::uint8_t, 6> mac_{};
};

// Seals and opens the secret fields of stored records. Without a vault values are written in the clear (a store that
// is handed to another program, such as an export); reading always accepts a clear value.
class SecretCodec {
 public:
  explicit SecretCodec(const data_protect::Vault* vault = nullptr) : vault_(vault) {}

  // The value to store for a secret text: the sealed text, or the text itself without a vault or when sealing fails.
  QVariant Protect(const QString& plain) const;
  QVariant ProtectBytes(const QByteArray& plain) const;
  // The plain text of a stored value: a sealed text that opens gives its plain text; anything else stays as read.
  QString Reveal(const QVariant& stored) const;
  QByteArray RevealBytes(const QVariant& stored) const;
  // Whether a stored, non-empty value is in the clear (and so should be written back sealed).
  static bool IsClear(const QVariant& stored);

 private:
  const data_protect::Vault* vault_;
};

class RegisteredHost {
 public:
  RegisteredHost() = default;
  explicit RegisteredHost(const rovend_registered_host_t& host);

  RovendTarget GetTarget() const { return target; }
  QString GetAPSSID() const { return ap_ssid; }
  QString GetAPBSSID() const { return ap_bssid; }
  QString GetAPKey() const { return ap_key; }
  QString GetAPName() const { return ap_name; }
  HostMAC GetServerMAC() const { return server_mac; }
  QString GetServerNickname() const { return server_nickname; }
  QByteArray GetRPRegistKey() const { return rp_regist_key; }
  std::uint32_t GetRPKeyType() const { return rp_key_type; }
  QByteArray GetRPKey() const { return rp_key; }
  QString GetConsolePin() const { return console_pin; }
  bool IsPS5() const { return rovend_target_is_ps5(target); }

  // Sets the console PIN of the record to the text, cut at its first NUL character.
  static void SetConsolePin(RegisteredHost& host, QString pin);

  void SaveToSettings(QSettings* settings, const SecretCodec& secrets) const;
  // Overwrites every field from the selected element. Returns whether a secret field was stored in the clear.
  bool LoadFromSettings(QSettings* settings, const SecretCodec& secrets);

 private:
  RovendTarget target = 0;
  QString ap_ssid;
  QString ap_bssid;
  QString ap_key;
  QString ap_name;
  HostMAC server_mac;
  QString server_nickname;
  QByteArray rp_regist_key = QByteArray(16, '\0');
  std::uint32_t rp_key_type = 0;
  QByteArray rp_key = QByteArray(16, '\0');
  QString console_pin;
};

class ManualHost {
 public:
  ManualHost() = default;
  ManualHost(int id, const QString& host, bool registered, const HostMAC& registered_mac)
      : id(id), host(host), registered(registered), registered_mac(registered_mac) {}
  ManualHost(int id, const ManualHost& o) : ManualHost(o) { this->id = id; }

  int GetID() const { return id; }
  QString GetHost() const { return host; }
  bool GetRegistered() const { return registered; }
  HostMAC GetMAC() const { return registered_mac; }
  void SetHost(const QString& h) { host = h; }

  void SaveToSettings(QSettings* settings) const;
  void LoadFromSettings(QSettings* settings);

 private:
  int id = -1;
  QString host;
  bool registered = false;
  HostMAC registered_mac;
};

class HiddenHost {
 public:
  HiddenHost() = default;
  HiddenHost(const HostMAC& mac, const QString& nickname) : server_mac(mac), server_nickname(nickname) {}

  HostMAC GetMAC() const { return server_mac; }
  QString GetNickname() const { return server_nickname; }

  void SaveToSettings(QSettings* settings) const;
  void LoadFromSettings(QSettings* settings);

 private:
  HostMAC server_mac;
  QString server_nickname;
};

// A console found through the account service; never stored.
class PsnHost {
 public:
  PsnHost() = default;
  PsnHost(const QString& duid, const QString& name, bool ps5) : duid(duid), name(name), ps5(ps5) {}

  QString GetDuid() const { return duid; }
  QString GetName() const { return name; }
  bool IsPS5() const { return ps5; }
  RovendTarget GetTarget() const { return ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10; }

 private:
  QString duid;
  QString name;
  bool ps5 = false;
};

Q_DECLARE_METATYPE(HostMAC)
Q_DECLARE_METATYPE(RegisteredHost)
Q_DECLARE_METATYPE(ManualHost)
Q_DECLARE_METATYPE(HiddenHost)
Q_DECLARE_METATYPE(PsnHost)
