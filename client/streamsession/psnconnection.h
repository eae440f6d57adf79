#pragma once

// The internet share of a stream session: the holepunch session made at construction, the connection set-up that the
// back-end's worker thread runs before the session starts (UPnP discovery, session creation, the ctrl offer, session
// start and the ctrl hole punch), and its cancellation from the GUI thread.
//
// The holepunch session itself is reached through HolepunchCalls, so the session never names the holepunch module's
// functions directly; the program binds the module's calls once it is built in, tests bind a scripted fake. Without a
// binding no holepunch session can be made and an internet session fails to build.

#include "rovend/common.h"
#include "rovend/log.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/thread_annotations.h"

using HolepunchSession = void*;

// The holepunch port kinds the set-up uses.
enum class HolepunchPortType { Ctrl = 0, Data = 1 };

class HolepunchCalls {
 public:
  virtual ~HolepunchCalls() = default;
  // null on failure
  virtual HolepunchSession SessionInit(const QByteArray& token, rovend_log_t* log) = 0;
  virtual void ForcePortGuessing(HolepunchSession session, bool enabled) = 0;
  virtual void SetPortGuessingPorts(HolepunchSession session, int count) = 0;
  virtual void SetPortGuessingSocks(HolepunchSession session, int count) = 0;
  virtual RovendErrorCode UpnpDiscover(HolepunchSession session) = 0;
  virtual RovendErrorCode SessionCreate(HolepunchSession session) = 0;
  virtual RovendErrorCode CreateOffer(HolepunchSession session, HolepunchPortType port) = 0;
  virtual RovendErrorCode SessionStart(HolepunchSession session, const uint8_t* device_uid, int console_type) = 0;
  virtual RovendErrorCode PunchHole(HolepunchSession session, HolepunchPortType port) = 0;
  // Ends the set-up's waits (any thread); stop_notifications also ends the push-notification channel.
  virtual void MainThreadCancel(HolepunchSession session, bool stop_notifications) = 0;
  // Frees a holepunch session that the library session never took over.
  virtual void SessionFini(HolepunchSession session) = 0;
};

// The calls bound into the program (none until the holepunch module is built in); tests replace them.
HolepunchCalls* GetHolepunchCalls();
void SetHolepunchCalls(HolepunchCalls* calls);

// The 32-byte device id from its hexadecimal text: pairs of hex digits, high digit first, until the text ends, the 32
// bytes are full or a pair holds another character; a text of odd length gives 32 zero bytes.
std::array<uint8_t, 32> DuidToBytes(const QString& duid);

class PsnConnection {
 public:
  PsnConnection(HolepunchCalls* calls, rovend_log_t* log, bool port_guessing, int port_count, int socket_count);
  // Cancels a set-up that is still running on another thread and waits for it to return, then frees the holepunch
  // session unless the library session took it over.
  ~PsnConnection();
  PsnConnection(const PsnConnection&) = delete;
  PsnConnection& operator=(const PsnConnection&) = delete;

  RovendErrorCode Initiate(const QString& token);
  RovendErrorCode Connect(const QString& duid, bool ps5);  // worker thread
  void Cancel(bool stop_notifications);                    // any thread
  HolepunchSession Session() const { return session; }
  // The library session owns the holepunch session from now on.
  void HandOver() { handed_over = true; }

 private:
  HolepunchCalls* calls;
  rovend_log_t* log;
  bool port_guessing;
  int port_count;
  int socket_count;
  HolepunchSession session = nullptr;
  bool handed_over = false;
  base::Mutex mutex;  // guards connecting
  base::CondVar idle;
  bool connecting QV_GUARDED_BY(mutex) = false;
};
